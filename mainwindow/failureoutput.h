#pragma once
#include <cstdio>

// Where a silent batch writes its one line per failure. Standard error
// itself may be closed off there, since libraries (libpng) write their own
// lines straight to it.
inline std::FILE *&failureOutput()
{
    static std::FILE *out = stderr;
    return out;
}
