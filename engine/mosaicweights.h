#pragma once
// How much a picture counts at a point of the globe, as pure functions of
// mu, the cosine of the view angle there (the angle between the surface's
// normal and the direction to the camera), so that tests can call them.
#include "mosaicjob.h"

#include <algorithm>
#include <cmath>

// The blending's constants, derived once from its settings.
struct BlendWeights
{
    double power = 2.0;
    // The power when it is a whole number up to 16, else -1: repeated
    // products then stand in for pow(), the loop's dearest call.
    int wholePower = 2;
    // The feather runs in mu from muZero (the maximum view angle: weight 0)
    // to muFull (featherAngle degrees inside it: full weight).
    double muZero = 0.0;
    double muFull = 0.0;
    // Limb darkening: brightness divided by mu^(2k - 1) when `correct`.
    bool correct = false;
    double darkExponent = 0.0;
};

BlendWeights blendWeights(const MosaicBlend &b);

// Beyond the usable limit a picture still counts this little (times mu), so
// that a point only such views see is shown by them rather than left empty,
// while anywhere a usable view exists it decides.
constexpr double kBeyondLimitWeight = 1e-6;
// Darkening correction stops growing below this mu (about 87 degrees): the
// weights there are nearly 0 and the picture's own noise would blow up.
constexpr double kDarkCorrectionFloor = 0.05;

// C1 step from 0 at t <= 0 to 1 at t >= 1.
inline double smoothStep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// mu^n by squaring.
inline double wholePow(double mu, int n)
{
    double r = 1.0;
    for (double p = mu; n > 0; n >>= 1, p *= p)
        if (n & 1)
            r *= p;
    return r;
}

// The weight of a view at mu, 0 for mu <= 0 (hidden), tiny beyond the
// usable limit. `edge` is the fall towards the picture's border (0 to 1).
inline double viewWeight(const BlendWeights &b, double mu, double edge)
{
    if (!(mu > 0.0))
        return 0.0;
    double w = 0.0;
    if (mu > b.muZero) {
        const double feather = b.muFull > b.muZero ? smoothStep((mu - b.muZero) / (b.muFull - b.muZero)) : 1.0;
        w = (b.wholePower >= 0 ? wholePow(mu, b.wholePower) : std::pow(mu, b.power)) * feather * edge;
    }
    return w + kBeyondLimitWeight * mu;
}

// What a picture's brightness is multiplied by at mu to undo the darkening.
inline double darkCorrection(const BlendWeights &b, double mu)
{
    return b.correct ? std::pow(std::max(mu, kDarkCorrectionFloor), -b.darkExponent) : 1.0;
}

// The fall of the weight towards the border of a w x h picture at (x, y)
// (the top-left pixel's centre at (0, 0)): smooth over `band` pixels, so a
// disk the frame cuts leaves no hard seam either.
inline double edgeFall(double x, double y, int w, int h, double band)
{
    const double d = std::min(std::min(x + 0.5, w - 0.5 - x), std::min(y + 0.5, h - 0.5 - y));
    return smoothStep(d / band);
}
