#pragma once
// Maps through the perspective and geostationary camera models
// (cameramodel.h has the conventions). Each map pixel looks at the globe at
// its own centre; the lookup gives it the real picture position where that
// point is seen (ModelLookup), and the sampling step then takes a colour
// there. The samples of a geometry are kept for the next map with the same
// geometry (the frames of a batch), as the classic pipeline keeps its own.
#include "cameramodel.h"
#include "diskfit.h"
#include "geostationarymodel.h"
#include "mappipeline.h"
#include "pinholemodel.h"

#include <QImage>
#include <QPolygonF>
#include <QString>

// One of the two camera models, set up.
struct ModelCamera
{
    CameraModel model = CameraModel::Perspective;
    PerspectiveCamera perspective;
    GeostationaryCamera geostationary;
};

// Checks `s` and derives its camera; the reason when refused, else empty.
// The classic model has no camera of this kind and is refused.
QString setUpModelCamera(const ModelSettings &s, ModelCamera *camera);

// Globe (geodetic degrees) to picture position; false where hidden.
bool modelForward(const ModelCamera &c, double latDeg, double lonDeg, double *x, double *y);
// Picture position to globe; false off the globe.
bool modelInverse(const ModelCamera &c, double x, double y, double *latDeg, double *lonDeg);
// The globe's outline in the picture, `points` positions around it: for a
// sphere the circle, for an oblate globe the projected spheroid.
QPolygonF modelOutline(const ModelCamera &c, int points);

// The shape of the outline of `s`'s globe in the picture, for fitting it:
// the minor over the major axis of the projected ellipse and the minor
// axis's direction (radians from +x toward +y). A ratio of 1 for a sphere,
// the classic model or settings the model refuses.
void outlineShape(const ModelSettings &s, double *ratio, double *minorAngle);

// What the disk fit needs to know of a globe of these settings: its
// outline's shape and the camera's distance.
DiskFitOptions fitOptionsFor(const ModelSettings &s);

// Why `s` cannot make a map of a picture of `size` that shows anything, in a
// short English sentence; empty when it can. Beside the settings' own checks
// (mapProblem, modelSettingsProblem) the globe must reach the picture.
QString conversionProblem(const QSize &picture, const ModelSettings &s);

// Where each pixel of an outputSizeX x outputSizeY map looks in the picture.
class ModelLookup
{
public:
    // As setUpModelCamera.
    QString setUp(const ModelSettings &s);

    int width() const { return w; }
    int height() const { return h; }
    const ModelCamera &camera() const { return cam; }

    // The picture positions of the pixels of map row y (width() of each),
    // NaN where the globe hides the pixel's centre.
    void row(int y, double *xs, double *ys) const;

private:
    ModelCamera cam;
    MapColumns columns;
    int w = 0;
    int h = 0;
};

// Nearest sampling: for each of n positions, the offset y * stride + x of
// the pixel of a w x h picture that contains it, -1 outside the picture
// or for NaN.
void nearestSamples(const double *xs, const double *ys, int n, int w, int h, qsizetype stride, qint32 *index);

// The classic model's settings; false when the centre or the radius is not
// a whole number of pixels within the int range.
bool classicSettings(const ModelSettings &s, MapSettings *classic);
// The classic settings as model settings of the classic model.
ModelSettings modelSettings(const MapSettings &classic);

// The map of `picture` through the model of `s`, in `format`: transparent
// black where the globe is not seen, elsewhere, with s.resample nearest, the
// picture pixel that contains the point seen at the map pixel's centre (its
// geodetic latitude and longitude), else what resamplemap.h says. ARGB32_Premultiplied and ARGB32 maps are written
// directly, other formats converted from whichever of them has their kind
// of alpha (premultiplied for formats without alpha). The classic model gives
// makeMap's map (bit for bit) in `format`. Work is shared out as makeMap's
// is, with events processed between blocks on the GUI thread. Returns a
// null image and sets *problem to the reason when the picture is null, the
// settings are refused (modelSettingsProblem, or mapProblem for the classic
// model) or memory runs out.
QImage makeModelMap(const QImage &picture, const ModelSettings &s,
                    QImage::Format format = QImage::Format_ARGB32_Premultiplied, QString *problem = nullptr);

// makeModelMap's ARGB32_Premultiplied map of `picture`, made a band of rows
// at a time as a writer asks for them, so that the map never exists whole;
// only when the samples of this geometry are kept from earlier maps (the
// frames of a batch), else empty. For settings conversionProblem accepts.
MapRows keptMapRows(const QImage &picture, const ModelSettings &s);

// Forgets the kept samples (benchmarks start a batch cold with it).
void dropModelMaps();
