#pragma once
// The sampling arithmetic of the pipeline's composed lookup, on plain values.
// Everything that depends only on a row or only on a column is worked out
// once, with the very expressions ConvertImage uses per pixel, so the sample
// positions come out the same to the last bit.
#include "engineconstants.h"
#include "truncation.h"

#include <QtGlobal>
#include <climits>
#include <vector>

constexpr double kToRad = kPi / 180.0;

// The circle on the picture and the camera's distance, in globe radii.
struct DiskView
{
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    double distance = 100.0;
};

// Whether any sample can be taken: asin(1/D) needs D >= 1, and the 16-bit
// offsets cannot reach a larger disk.
bool canProject(double distance, int radius);

// The projection of one disk from a srcW x srcH picture into an outW x outH
// polar map, whose 90 degrees of polar angle span ratioY * srcH rows and
// whose 360 degrees of azimuth span ratioX * srcW columns.
struct Projection
{
    bool walks = false; // some row is walked (rows firstY ... lastY)
    qint64 firstY = 0;
    qint64 lastY = -1;
    int srcW = 0, srcH = 0, outW = 0, outH = 0, half = 0;
    double distance = 0, focal = 0, rowsPer90 = 0;
    qint64 cx = 0, cy = 0;
    std::vector<double> cosC, sinC; // by output column
};

// A view that cannot be projected gives a projection that walks no row.
Projection makeProjection(const DiskView &view, double ratioX, double ratioY, int srcW, int srcH, int outW,
                          int outH);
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

// The tilt that brings the pole of a w x h equirectangular map down by
// `angle` whole degrees: a turn about the axis through longitude 0, with the
// column terms of the first `columns` columns.
struct Tilt
{
    int w = 0, h = 0;
    double sinBeta = 0, cosBeta = 0;
    // The fast path in sample units, and the margins within which the fast
    // arctangent may have strayed.
    double columnsPerDegree = 0, rowsPerDegree = 0;
    double marginX = 0, marginY = 0;
    std::vector<double> cosL, sinL;
};

// What the tilt of one row shares: its latitude phi, and the terms of the
// turned point that depend on phi alone.
struct TiltRow
{
    double sinPhi, cosPhi, sinBetaSinPhi, sinPhiCosBeta;
};

struct Turned
{
    double x, y, z;
};

inline Turned turnedPoint(const Tilt &t, const TiltRow &r, double px, double py)
{
    return {px, t.cosBeta * py + r.sinBetaSinPhi, r.sinPhiCosBeta - py * t.sinBeta};
}

Tilt makeTilt(int angle, int w, int h, int columns);
TiltRow tiltRow(const Tilt &t, int y);

// Within this many degrees of 0 or 360 the longitude's branches may differ.
// The fast estimates err by less than 1e-12 degrees.
constexpr double kTiltDegreeMargin = 1e-9;

// Within 1e-14 of std::atan(t), as the tilt's fast estimates use it (on
// quotients); the sampling's margins are made for errors a thousand times
// larger. For tests.
double atanApprox(double t);

// The samples of the first n columns of a row that a fast estimate decides
// for sure; INT_MIN for both where it cannot.
void tiltEstimates(const Tilt &t, const TiltRow &r, int n, int *sx, int *sy);

// The sample rows and columns of the first n pixels of row y: a fast
// arctangent decides wherever it cannot be wrong by the margins; near a
// truncation boundary the exact arithmetic decides. A point without a
// longitude (x and y both 0) gets INT_MIN for both.
void tiltSamples(const Tilt &t, int y, int n, int *sx, int *sy);

// The column shift of a sideways move by `angle` degrees on width w, within
// [-w, w]; false when the angle is not finite and nothing is painted.
bool moveShift(int w, double angle, int *shift);
