#pragma once

// Lets freed picture and map buffers serve the next frame. glibc gives
// blocks this large fresh pages from the kernel every time, which it must
// zero first: for 8192 x 4096 maps that costs as much as the conversion.
// One arena grown without limit keeps them instead; the memory then stays
// at the peak the frames in flight reach.
void reuseLargeBlocks();
