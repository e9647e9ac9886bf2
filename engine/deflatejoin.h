#pragma once
// Raw deflate streams compressed apart (a band of rows each, on its own
// core) joined into one: every stream but the last is left open, its final
// block made an ordinary one and closed by an empty stored block, so that
// it ends on a byte and the next stream's bits follow as they are.
#include <cstddef>
#include <cstdint>

// Where the last block of the complete raw deflate stream `data` starts (its
// BFINAL bit) and ends, in bits from the first byte's lowest bit. False for
// anything that is no complete stream.
bool finalDeflateBlock(const uint8_t *data, size_t size, size_t *headerBit, size_t *endBit);

// Rewrites a complete raw deflate stream of `*size` bytes in place so that it
// continues: `data` must have room for 5 bytes more. False (nothing changed)
// when the stream cannot be read.
bool leaveDeflateOpen(uint8_t *data, size_t *size);

// The Adler-32 of two pieces one after the other, from theirs and the second
// one's length.
uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
