#pragma once
// The default of every setting the program keeps (what a new settings file,
// the settings dialog's defaults button and a bare conversion start from),
// and the ranges the settings dialog accepts.

namespace defaults {

constexpr double distance = 100.0; // globe radii: practically a parallel view
constexpr int outputSizeX = 2048;
constexpr int outputSizeY = 1024;
constexpr int outputFormat = 0; // 0 JPG, 1 PNG
constexpr int outputQuality = 85;
constexpr int penSize = 3; // screen pixels
constexpr int magnifierZoom = 4; // screen pixels a picture pixel in the loupe
constexpr const char *penColor = "#FFFF0000"; // opaque red, as #AARRGGBB

} // namespace defaults

namespace ranges {

template <class T>
struct Range
{
    T lo, hi;
    // False for NaN, which compares false with both bounds.
    constexpr bool holds(T v) const { return v >= lo && v <= hi; }
};

constexpr Range<double> distance{1.0, 100.0};
constexpr Range<int> outputSize{1024, 8192}; // each way
constexpr Range<int> outputQuality{1, 100};
constexpr Range<int> penSize{1, 32};
constexpr Range<double> latitude{-90.0, 90.0};
constexpr Range<double> longitude{-180.0, 180.0};
constexpr Range<double> azimuth{0.0, 360.0};

} // namespace ranges
