// Writes the seed inputs of the fuzz targets: pictures of every kind the
// program opens, whole and cut short, and the INI files it reads.
#include "hostilepictures.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>

namespace {

// The doubled backslashes put the escapes into the file as text for QSettings to decode. A real
// zero byte here would end the string early when it becomes a QByteArray for write().
const char settingsSeed[] =
        "[General]\n"
        "Geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x3\\x1f\\0\\0\\x2W)\n"
        "PreviewGeometry=@ByteArray()\nPreviewWindow=false\nAutoPreview=true\nAutoSize=true\nPenSize=3\n"
        "PenColor=#ffff0000\nCenterX=20\nCenterY=15\nRadius=14\nDistance=6.6\nOutputSizeX=64\nOutputSizeY=32\n"
        "LoadFileName=/tmp/globe.png\nSaveFileName=/tmp/SF-globe.jpg\nInputFolder=/tmp\nOutputFolder=/tmp/out\n"
        "InputFileSortType=1\nOutputFileNameType=1\nOutputFormat=1\nOutputQuality=85\nLatitude=35.7\n"
        "Longitude=-112\nAzimuth=23\nOverwrite=true\nOpenFiler=false\n";

const char languageSeed[] =
        "[main]\ntitle=Sferalo converter\nbtn_open=Open\nopen_error=\" cannot be opened\"\n"
        "[batch_convert]\ntitle=Batch\n[config]\nerror_mess=Out of range\n";

const char parameterSeed[] = "[General]\nCenterX=1024\nCenterY=980\nRadius=0\n";

// Values at the edges of their types, as an edited file can hold them.
const char absurdSeed[] =
        "[General]\nOutputSizeX=100000\nOutputSizeY=100000\nCenterX=-2147483648\nCenterY=2147483647\n"
        "Radius=2147483647\nDistance=nan\nPenSize=-3\nPenColor=#nothex\nOutputQuality=1000\nLatitude=inf\n"
        "Azimuth=-1e308\nGeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n";

// Replaces a file left by an earlier run; one that cannot be opened is left out without a report.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void pictureSeeds(const QString &folder)
{
    namespace pics = hostilepictures;
    const QImage picture = pics::noise(24, 16);
    for (const char *format : {"png", "jpg", "bmp", "ppm"}) {
        const QByteArray bytes = pics::encoded(picture, format);
        write(folder + "/whole." + format, bytes);
        // Integer halving: 101 bytes keep their first 50, so a decoder meets data that ends early.
        write(folder + "/cut." + format, bytes.left(bytes.size() / 2));
    }
    // Qt reads GIF but has no writer for it, hence a helper apart from encoded().
    write(folder + "/whole.gif", pics::gif(picture));
    write(folder + "/claims-huge.png", pics::pngClaiming(100000, 100000));
    // In settingsFor() one pixel gives centre 0, 0 and, as 1 * 7 / 14 is 0 in integers, radius 0
    // for every choice byte.
    write(folder + "/dot.png", pics::encoded(pics::noise(1, 1), "png"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Built before the count is checked, because Qt may take arguments it recognises out of argc
    // and argv.
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    // QFile creates no folders, so both must exist before the first write.
    QDir().mkpath(root + "/picture");
    QDir().mkpath(root + "/ini");
    pictureSeeds(root + "/picture");
    write(root + "/ini/settings.ini", settingsSeed);
    write(root + "/ini/language.ini", languageSeed);
    write(root + "/ini/parameters.ini", parameterSeed);
    write(root + "/ini/absurd.ini", absurdSeed);
    return 0;
}
