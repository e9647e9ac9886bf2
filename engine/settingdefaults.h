#pragma once
// The default of every setting the program keeps: what a new settings file,
// the settings dialog's defaults button and a bare conversion start from.

namespace defaults {

constexpr double distance = 100.0; // globe radii: practically a parallel view
constexpr int outputSizeX = 2048;
constexpr int outputSizeY = 1024;
constexpr int outputFormat = 0; // 0 JPG, 1 PNG
constexpr int outputQuality = 85;
constexpr int penSize = 3;
constexpr const char *penColor = "#FFFF0000"; // opaque red, as #AARRGGBB

} // namespace defaults
