#pragma once
// Finds the disk of a globe in a picture: the limb's circle, measured to a
// fraction of a pixel from many rays, with the terminator, the picture's
// border, stars and moons left out, and a thin glowing atmosphere told
// from the limb.
//
// Positions follow the camera models (cameramodel.h): the centre of the
// top-left pixel is (0, 0).
#include <QImage>
#include <QString>
#include <optional>

struct DiskGuess
{
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
};

struct DiskFitOptions
{
    // Where the disk roughly is; unset: found from the picture.
    std::optional<DiskGuess> guess;
    // Rays across the limb; 0: one per 1.4 px of the outline, 720 to 4096,
    // so that a big disk's limb is read all along and not in samples (twice
    // as many on a crescent once its light is known).
    int rays = 0;
    // The outline's shape for an oblate globe: the projected ellipse's minor
    // over major axis, and the minor axis's direction in the picture
    // (radians from +x toward +y). The fit then finds the centre and the
    // major semi-axis, reported as the radius.
    double axisRatio = 1.0;
    double minorAxisAngle = 0.0;
    // The camera's distance from the globe's centre in its radii, when
    // known (0: far); a low sun's light at the limb depends on it.
    double distance = 0.0;
};

struct DiskFit
{
    bool found = false;
    QString reason;  // why not, when not found: "no disk", "too little limb"
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
    // One standard deviation, from the fit's covariance with the edges of
    // one stretch of the limb taken as sharing their errors (texture there
    // moves them together) and a share of the blur for the edge model's bias.
    double sigmaCenterX = 0.0;
    double sigmaCenterY = 0.0;
    double sigmaRadius = 0.0;
    double limbShare = 0.0;  // share of the circle's 360 degrees the kept edges cover
    int edgePoints = 0;      // edge points the fit kept
};

DiskFit fitDisk(const QImage &picture, const DiskFitOptions &options = {});
