#pragma once
// The fixed numbers of the projection, shared by the per-pixel arithmetic of
// ConvertImage and the composed lookup of the pipeline.

constexpr double kPi = 3.141592653589793;

// Share of the rows of 90 degrees left out inside the limb, where a pixel
// mixes globe and space.
constexpr double kEdgeMargin = 0.01;

// Radial adjustment of the sample radius rho, in focal lengths f off the view
// axis: up to kAdjustStart * f rho is used as it is, up to kAdjustEnd * f it
// grows at kAdjustSlope of the rate, beyond that it is rho less the fixed
// (kAdjustEnd - kAdjustStart) * (1 - kAdjustSlope) * f, continuous at both
// ends. The limb lies at f / sqrt(D^2 - 1), so only cameras within about 10
// globe radii reach it, pulling samples near the limb inward.
constexpr double kAdjustStart = 0.1;
constexpr double kAdjustEnd = 0.114;
constexpr double kAdjustSlope = 0.9;

// The 16-bit sample offsets reach this far from the disk centre.
constexpr int kMaxDiskRadius = 32767;
constexpr int kMinDiskRadius = -32768;
