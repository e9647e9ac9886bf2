#pragma once
// Pictures of a textured globe from several points of view, made by the
// globe renderer with known geometry, each darkened toward its limb by
// Minnaert's law (light from the camera) and scaled by its own gains: the
// material of the mosaic's tests and benchmark.
#include "globerender.h"
#include "mosaicjob.h"

#include <QImage>
#include <array>
#include <vector>

struct SceneView
{
    double latitude = 0.0;
    double longitude = 0.0;
    std::array<double, 3> gain{{1.0, 1.0, 1.0}};
};

struct Scene
{
    std::vector<GlobeView> views;
    std::vector<QImage> pictures;
    MosaicJob job; // perspective entries with the true geometry; pictures named pic1.png, ...
};

// A smooth texture (brightness 60 to 200) whose every channel varies over
// tens of degrees: sampling blurs it by far less than the tests measure.
GlobeTexture smoothTexture();

// `minnaert` 0.5 adds no darkening. Pictures side x side, disk `radius`.
Scene makeScene(const std::vector<SceneView> &views, const GlobeTexture &texture, double minnaert, int side = 600,
                double radius = 280.0, double distance = 6.6);

// The five views of the tests: around the equator at different latitudes,
// gains differing by up to 15 % between pictures (1 / 0.87).
std::vector<SceneView> fiveViews(bool sameGains);

// mu, the cosine of the angle between the sphere's normal at (lat, lon)
// and the direction to a camera `distance` radii above (lat0, lon0); below
// 0 where the camera cannot see the point.
double viewCosine(double lat, double lon, double lat0, double lon0, double distance);
