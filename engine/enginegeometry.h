#pragma once
// The sampling arithmetic of the three engine operations, shared by the
// operations themselves and by the composed map of the pipeline. Everything
// that depends only on a row or only on a column is worked out once, with the
// very expressions the per-pixel formulas use, so the sample positions come
// out the same to the last bit.
#include <QtGlobal>
#include <climits>
#include <cmath>
#include <vector>

class ConvertImage;

// truncateToInt, inline for the inner loops.
inline int truncInt(double v)
{
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int>(v) : INT_MIN;
}

// The low 16 bits of the truncation, taken as a signed value.
inline int truncateToShort(double v)
{
    const unsigned low = static_cast<unsigned>(truncInt(v)) & 0xFFFFu;
    return low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low);
}

// Within 1e-14 of std::atan(t), as the turn's fast estimates use it (on
// quotients); the sampling's margins are made for errors a thousand times
// larger. For tests.
double atanApprox(double t);

// The projection of convertImage for one pair of source and destination sizes.
struct Projection
{
    bool walks = false; // some row is walked (rows firstY ... lastY)
    qint64 firstY = 0;
    qint64 lastY = -1;
    int srcW = 0, srcH = 0, outW = 0, outH = 0, half = 0;
    double d = 0, f = 0, toRad = 0, rowsPer90 = 0;
    qint64 cx = 0, cy = 0;
    std::vector<double> cosC, sinC; // by output column
};

// canProject() false gives a projection that walks no row.
bool canProject(const ConvertImage &e);
Projection makeProjection(const ConvertImage &e, int srcW, int srcH, int outW, int outH);
// Distance from the disk centre, in source pixels, at which row y samples.
double sampleRadius(const Projection &p, qint64 y);

// The source pixel that output column col samples at radius r, if inside.
inline bool projectSample(const Projection &p, int col, double r, int *sx, int *sy)
{
    const qint64 x = truncateToShort(p.cosC[col] * r) + p.cx;
    if (x < 0 || x >= p.srcW)
        return false;
    const qint64 y = truncateToShort(p.sinC[col] * r) + p.cy;
    if (y < 0 || y >= p.srcH)
        return false;
    *sx = static_cast<int>(x);
    *sy = static_cast<int>(y);
    return true;
}

// The turn of rotateImage on a w x h source, with the column terms of the
// first `columns` columns.
struct Turn
{
    int mode = 3, w = 0, h = 0;
    double toRad = 0, sb = 0, cb = 0;
    // The fast path in sample units: a degree, and the margins within which
    // the fast arctangent may have strayed.
    double columnsPerDegree = 0, rowsPerDegree = 0, degreesPerRadian = 0;
    double marginX = 0, marginY = 0;
    std::vector<double> cosL, sinL;
};

struct TurnRow
{
    double s1, c1, a, b;
};

struct Turned
{
    double x, y, z;
};

template <int Mode>
inline Turned turnedBy(const Turn &t, const TurnRow &r, double px, double py)
{
    if (Mode == 2)
        return {t.cb * px + t.sb * py, py * t.cb - px * t.sb, r.s1};
    if (Mode == 3)
        return {px, t.cb * py + r.a, r.b - py * t.sb};
    return {t.cb * px + r.a, py, r.b - px * t.sb};
}

Turn makeTurn(double pi, int mode, int angle, int w, int h, int columns);
TurnRow turnRow(const Turn &t, int y);

inline Turned turnedPoint(const Turn &t, const TurnRow &r, int x)
{
    const double px = t.cosL[x] * r.c1;
    const double py = t.sinL[x] * r.c1;
    if (t.mode == 2)
        return turnedBy<2>(t, r, px, py);
    if (t.mode == 3)
        return turnedBy<3>(t, r, px, py);
    return turnedBy<0>(t, r, px, py);
}

// Within this many degrees of 0 or 360 the longitude's branches may differ.
// The fast estimates err by less than 1e-12 degrees.
constexpr double kTurnDegreeMargin = 1e-9;

// The samples of the first n columns of a row that a fast estimate decides
// for sure; INT_MIN for both where it cannot.
void turnEstimates(const Turn &t, const TurnRow &r, int n, int *sx, int *sy);

// The sample rows and columns of the first n pixels of row y: a fast
// arctangent decides wherever it cannot be wrong by the margins; near a
// truncation boundary the formulas as written decide. A point without a
// longitude (x and y both 0) gets INT_MIN for both.
void turnSamples(const Turn &t, int y, int n, int *sx, int *sy);

// The column shift of moveImage's drawing on width w; false when the angle
// is not finite and nothing is painted.
bool moveShift(int w, double angle, int *shift);
