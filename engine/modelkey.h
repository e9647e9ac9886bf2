#pragma once
#include "cameramodel.h"

#include <QtGlobal>
#include <cstring>

// What a kept lookup of a camera model depends on: the picture's layout and
// every setting of the geometry, compared bit for bit.
struct ModelKey
{
    int srcW = 0, srcH = 0;
    qsizetype stride = 0;
    CameraModel model = CameraModel::Classic;
    SweepAxis sweep = SweepAxis::Y;
    int outW = 0, outH = 0;
    double values[8] = {};

    bool operator==(const ModelKey &o) const
    {
        return srcW == o.srcW && srcH == o.srcH && stride == o.stride && model == o.model && sweep == o.sweep
                && outW == o.outW && outH == o.outH && std::memcmp(values, o.values, sizeof values) == 0;
    }
};

inline ModelKey modelKey(int srcW, int srcH, qsizetype stride, const ModelSettings &s)
{
    ModelKey k;
    k.srcW = srcW;
    k.srcH = srcH;
    k.stride = stride;
    k.model = s.model;
    k.sweep = s.model == CameraModel::Geostationary ? s.sweep : SweepAxis::Y;
    k.outW = s.outputSizeX;
    k.outH = s.outputSizeY;
    const double v[8] = {s.centerX, s.centerY, s.radius, s.distance, flatteningOf(s),
                         s.latitude, s.longitude, s.azimuth};
    std::memcpy(k.values, v, sizeof v);
    return k;
}
