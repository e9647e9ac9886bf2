#pragma once
#include <climits>

// Truncation toward zero to int. NaN and values an int cannot hold give
// INT_MIN, as the processor's own conversion does, instead of undefined
// behaviour.
inline int truncateToInt(double v)
{
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int>(v) : INT_MIN;
}

// The low 16 bits of the truncation, taken as a signed value: a disk sample's
// offset from the centre is held in 16 bits.
inline int truncateToShort(double v)
{
    const unsigned low = static_cast<unsigned>(truncateToInt(v)) & 0xFFFFu;
    return low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low);
}
