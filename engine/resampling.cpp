/*
 * Turns the resampling kinds into their setting texts and back; reading compares with the very
 * names that writing gives, so the two directions agree, and `*r` stays untouched when no name
 * matches.
 */
#include "resampling.h"

const char *resamplingName(Resampling r)
{
    switch (r) {
    case Resampling::Nearest:
        return "nearest";
    case Resampling::Bilinear:
        return "bilinear";
    case Resampling::Bicubic:
        return "bicubic";
    case Resampling::Adaptive:
        break;
    }
    return "adaptive";
}

bool resamplingFromName(const QString &name, Resampling *r)
{
    const QString n = name.trimmed().toLower();
    for (Resampling m : {Resampling::Nearest, Resampling::Bilinear, Resampling::Bicubic, Resampling::Adaptive}) {
        if (n == QLatin1String(resamplingName(m))) {
            *r = m;
            return true;
        }
    }
    return false;
}
