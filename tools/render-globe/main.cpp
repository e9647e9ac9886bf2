// render-globe: draws a globe as a camera in orbit sees it, for samples and tests.
#include "globerender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImageReader>
#include <QStringList>
#include <cstdio>

namespace {

// Everything the command line decides. When cells is false and texture is empty, the procedural
// surface is used.
struct Options
{
    GlobeView view;
    QString texture;
    bool cells = false;
    QString output;
};

// The last string of an entry is its default, which value() returns when the option is absent.
// Those defaults therefore replace GlobeView's own initialisers: shading becomes 0.25 here instead
// of 0.2. --center has no default because it depends on --size.
void addOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(
        "Draws a perspective view of a globe: the camera looks at the centre from --distance\n"
        "globe radii above the point --lat/--lon, north up; the disk is --radius pixels\n"
        "around --center. Space is opaque black unless --transparent.");
    p.addHelpOption();
    p.addOptions({
        {"distance", "Camera distance from the centre in globe radii, above 1 (default 6.6).", "D", "6.6"},
        {"lat", "Latitude of the point under the camera in degrees (default 0).", "deg", "0"},
        {"lon", "Longitude of the point under the camera in degrees (default 0).", "deg", "0"},
        {"size", "Picture size (default 1000x1000).", "WxH", "1000x1000"},
        {"radius", "Disk radius in pixels (default 490).", "R", "490"},
        {"center", "Disk centre in picture pixels (default the picture centre).", "X,Y"},
        {"texture", "Equirectangular texture image: longitude -180..180 left to right, "
                    "latitude 90..-90 top to bottom.", "FILE"},
        {"cells", "Paint 10-degree cells whose colours encode their index."},
        {"transparent", "Leave space transparent instead of black."},
        {"shading", "Limb darkening, 0 (none) to 1 (default 0.25; never on --cells).", "K", "0.25"},
        {"supersample", "Samples per pixel along each axis, 1 to 8 (default 1).", "N", "1"},
        {{"o", "output"}, "Output PNG file (required).", "OUT.png"},
    });
}

// Returns false so that callers can report and give up in a single return or || expression.
bool fail(const QString &message)
{
    std::fprintf(stderr, "render-globe: %s\n", qPrintable(message));
    return false;
}

bool readNumber(const QCommandLineParser &p, const QString &name, double *value)
{
    bool ok = false;
    *value = p.value(name).toDouble(&ok);
    return ok || fail(QString("--%1 needs a number, not \"%2\"").arg(name, p.value(name)));
}

// Needs exactly two parts, so "500,400,1" fails. With another number of parts, a and b keep their
// values.
bool readPair(const QString &text, QChar sep, double *a, double *b)
{
    const QStringList parts = text.split(sep);
    bool okA = false, okB = false;
    if (parts.size() == 2) {
        *a = parts[0].toDouble(&okA);
        *b = parts[1].toDouble(&okB);
    }
    return okA && okB;
}

// Fills the size first, since the default centre is derived from it. Stops at the first bad
// option, so one message is printed per run.
bool readGeometry(const QCommandLineParser &p, GlobeView *v)
{
    double w = 0, h = 0;
    if (!readPair(p.value("size"), 'x', &w, &h) || w < 1 || h < 1 || w > 32768 || h > 32768)
        return fail("--size needs WxH with whole sizes from 1 to 32768");
    v->width = int(w);
    v->height = int(h);
    // In continuous coordinates half the width is the true middle: width 1001 gives 500.5, the
    // centre of pixel 500. This has to precede --center, which overwrites both values.
    v->centerX = v->width / 2.0;
    v->centerY = v->height / 2.0;
    if (p.isSet("center") && !readPair(p.value("center"), ',', &v->centerX, &v->centerY))
        return fail("--center needs X,Y");
    if (!readNumber(p, "distance", &v->distance) || !readNumber(p, "radius", &v->radius)
        || !readNumber(p, "lat", &v->latitude) || !readNumber(p, "lon", &v->longitude))
        return false;
    // renderGlobe would return an empty sky for such a distance, so it is refused here with a
    // message. The negated form rejects NaN too.
    if (!(v->distance > 1.0))
        return fail("--distance must be above 1");
    if (!(v->radius > 0.0))
        return fail("--radius must be above 0");
    return true;
}

bool readLook(const QCommandLineParser &p, Options *o)
{
    double samples = 1;
    if (!readNumber(p, "shading", &o->view.shading) || !readNumber(p, "supersample", &samples))
        return false;
    // The cost grows with the square: 8 means 64 rays per pixel.
    if (samples < 1 || samples > 8)
        return fail("--supersample must lie from 1 to 8");
    o->view.supersample = int(samples);
    o->view.transparent = p.isSet("transparent");
    o->cells = p.isSet("cells");
    o->texture = p.value("texture");
    // makeTexture tests cells first, so without this check a texture given as well would be
    // silently ignored.
    if (o->cells && !o->texture.isEmpty())
        return fail("--texture and --cells exclude each other");
    o->output = p.value("output");
    return !o->output.isEmpty() || fail("no output file: use -o OUT.png");
}

// Only the image branch can fail. It then returns a texture around a null image with *ok false, so
// the caller must check ok before rendering.
GlobeTexture makeTexture(const Options &o, bool *ok)
{
    *ok = true;
    if (o.cells)
        return GlobeTexture::cells();
    if (o.texture.isEmpty())
        return GlobeTexture::procedural();
    QImageReader reader(o.texture);
    const QImage image = reader.read();
    if (image.isNull())
        *ok = fail(QString("cannot read %1: %2").arg(o.texture, reader.errorString()));
    return GlobeTexture::fromImage(image);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("render-globe");
    QCommandLineParser parser;
    addOptions(parser);
    // process() itself prints the message and exits for --help, unknown options and missing
    // values, so the code below sees only a well-formed command line.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        fail("unexpected argument " + parser.positionalArguments().first());
        // Exit status 2 stands for a bad command line, 1 for a texture that cannot be read or a
        // picture that cannot be written.
        return 2;
    }
    Options o;
    // Both readers run before any file is touched, so a bad option costs no image loading or
    // rendering.
    if (!readGeometry(parser, &o.view) || !readLook(parser, &o))
        return 2;
    bool ok = false;
    const GlobeTexture texture = makeTexture(o, &ok);
    if (!ok)
        return 1;
    // The format is given explicitly, so the output is PNG whatever the file's extension.
    if (!renderGlobe(o.view, texture).save(o.output, "PNG")) {
        fail("cannot write " + o.output);
        return 1;
    }
    return 0;
}
