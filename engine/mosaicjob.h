#pragma once
// A mosaic job: several pictures of one globe, each with its own geometry,
// blended into one map. Kept as an INI file (README, "Mosaics"): the top
// level holds the output and the blending, one group [PictureN] per
// picture. A picture's geometry takes the keys of the settings and circle
// parameter files, read from the files its Settings and Params keys name
// and then from its own group, so existing files can be referred to.
#include "cameramodel.h"

#include <QList>
#include <QString>

struct MosaicEntry
{
    QString picture;       // absolute, or relative to the job's folder
    ModelSettings geometry; // its output size is the job's
    // Files the geometry was read from, kept so that saving names them again.
    QString settingsFile;
    QString paramsFile;
};

struct MosaicBlend
{
    // Weight of a picture at a map pixel: cos(view angle)^power, feathered
    // to 0 over the last featherAngle degrees before maxViewAngle. Power 2
    // came out best on rendered globes: the least error against the truth
    // (sharper than 1, less noisy than 3 and up) and half the step that
    // power 8 leaves where gains are not matched.
    double power = 2.0;
    double maxViewAngle = 80.0;
    double featherAngle = 15.0;
    bool matchGains = false;
    // Limb darkening divided out by Minnaert's law with the light taken
    // from the camera (mu0 = mu): brightness mu^(2k - 1).
    bool limbCorrection = false;
    double minnaert = 0.7;
};

struct MosaicJob
{
    QList<MosaicEntry> entries;
    int outputSizeX = 4096;
    int outputSizeY = 2048;
    int outputFormat = 1; // 1 PNG (keeps the transparency), anything else JPG
    int outputQuality = 85;
    QString output; // absolute, or relative to the job's folder
    MosaicBlend blend;

    bool png() const { return outputFormat == 1; }
    const char *formatName() const { return png() ? "png" : "jpg"; }
};

namespace mosaicjob {

// Reads the job at `path`; relative picture, file and output paths are
// made absolute against its folder. False, with `error` saying why (the
// group and key at fault), for a missing or unreadable file, a value that
// is no number, a picture without a circle or a job without pictures.
bool read(const QString &path, MosaicJob *job, QString *error = nullptr);

// The job as its file holds it, paths relative to `folder` where they lie
// inside it. Geometry keys are written in each group in full.
QByteArray text(const MosaicJob &job, const QString &folder);

// Writes text(job, the file's folder) to `path` (the file is the old one
// or the complete new one).
bool write(const QString &path, const MosaicJob &job, QString *error = nullptr);

// Why the blending settings cannot be used, in a short English sentence;
// empty when they can.
QString blendProblem(const MosaicBlend &b);

} // namespace mosaicjob
