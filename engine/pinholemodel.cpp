/*
 * Maps globe positions to picture positions and back for a camera at a finite distance, one point
 * or one map row at a time. setUpPerspective fills the camera that the other functions only read,
 * so it comes first. The row form works from precomputed column and row terms, with no
 * trigonometry per pixel.
 */
#include "pinholemodel.h"

#include <cmath>
#include <limits>

QString setUpPerspective(const ModelSettings &s, PerspectiveCamera *camera)
{
    const QString problem = modelSettingsProblem(s);
    if (!problem.isEmpty())
        return problem;
    camera->frame = cameraFrame(s);
    // With a radius of 300 pixels and a limb angle whose tangent is 0.5, focal is 600.
    camera->focal = s.radius / std::tan(camera->frame.limbAngle);
    return QString();
}

bool perspectiveForward(const PerspectiveCamera &c, double latDeg, double lonDeg, double *x, double *y)
{
    constexpr double degree = 3.14159265358979323846 / 180.0;
    ViewVector v;
    if (!viewVector(c.frame, latDeg * degree, lonDeg * degree, &v))
        return false;
    perspectivePicture(c, v, x, y);
    return true;
}

bool perspectiveInverse(const PerspectiveCamera &c, double x, double y, double *latDeg, double *lonDeg)
{
    double r = 0, u = 0;
    fromPicture(c.frame, c.focal, x, y, &r, &u);
    return surfacePoint(c.frame, r, u, latDeg, lonDeg);
}

void perspectiveRow(const PerspectiveCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs,
                    double *ys)
{
    // Locals, since the stores to xs and ys might otherwise alias them.
    const CameraFrame &f = c.frame;
    const double a = row.a, da = f.distance * row.a;
    const double seen = row.seen, forward = row.forward, up = row.up;
    const double cx = f.centerX, cy = f.centerY;
    const double fc = c.focal * f.cosAz, fs = c.focal * f.sinAz;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double *fwdC = cols.fwdC.data();
    const double *sinDl = cols.sinDl.data();
    const double *upC = cols.upC.data();
    for (int x = 0; x < n; ++x) {
        // The negated comparison sends a NaN sum to the hidden branch, as well as a sum of exactly
        // 1.
        if (!(da * fwdC[x] + seen > 1.0)) {
            xs[x] = nan;
            ys[x] = nan;
            continue;
        }
        const double inv = 1.0 / (forward - a * fwdC[x]);
        const double r = a * sinDl[x] * inv;
        const double u = (up + a * upC[x]) * inv;
        xs[x] = cx + (r * fc - u * fs);
        // The upward part is subtracted because picture rows count downwards: with cosAz 1 and
        // sinAz 0, y is cy - u * focal.
        ys[x] = cy - (r * fs + u * fc);
    }
}
