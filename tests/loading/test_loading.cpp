// The picture loader on what frames of a time-lapse really look like: files
// still being written (cut short), camera extras (EXIF thumbnails, rotation,
// data after the end), special files that would block or never end, and
// headers that ask for more memory than a decoder may take; the picture file
// names; and the settings under which a map would come out blank.
#include "bytepaths.h"
#include "hostilepictures.h"
#include "pngbytes.h"
#include "imagecompare.h"
#include "mappipeline.h"
#include "pictureloading.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// Lets the type travel in a QVariant, which is how QTest::addColumn and QFETCH pass a column's
// value to a test.
Q_DECLARE_METATYPE(MapSettings)
Q_DECLARE_METATYPE(MapProblem)

namespace pics = hostilepictures;
using pngbytes::be16;
using pngbytes::be32;

namespace {

// A 16-bit RGBA PNG header claiming width x height, with a token of data.
QByteArray png16Claiming(quint32 width, quint32 height)
{
    // After the two sizes come depth 16, colour type 6 (RGBA), then compression, filter and
    // interlace, all 0. The length 5 is given because the literal holds NULs, at which a plain
    // conversion would stop.
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x10\x06\0\0\0", 5);
    // qCompress puts a four-byte length before the zlib stream; mid(4) drops it, as IDAT holds the
    // bare stream. The 64 bytes inside are far less than one row of the widths claimed in this
    // test.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngbytes::chunk("IHDR", header)
            + pngbytes::chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + pngbytes::chunk("IEND", QByteArray());
}

QByteArray jpeg(const QImage &image)
{
    return pics::encoded(image, "jpg");
}

// Cut halfway through the last scan's entropy-coded data, as a frame still
// being written is.
QByteArray cutInScan(const QByteArray &jpegBytes)
{
    // Taking the last scan marker skips the one inside an EXIF thumbnail, which comes earlier.
    // Entropy-coded data cannot imitate it, since a 0xFF byte there is followed by a stuffed 0.
    const int sos = jpegBytes.lastIndexOf(QByteArray("\xff\xda", 2));
    // The two bytes after the marker give the header's length, counting themselves but not the
    // marker: with length 12 the data starts at sos + 14.
    const int data = sos + 2 + qFromBigEndian<quint16>(jpegBytes.constData() + sos + 2);
    // The 2 taken off is the end-of-image marker. With data at 600 in a file of 1602 bytes, 600 +
    // 1000 / 2 = 1100 bytes stay.
    return jpegBytes.left(data + (jpegBytes.size() - 2 - data) / 2);
}

// An EXIF APP1 segment (big-endian TIFF): IFD0 with the orientation when it
// is not 0, and an IFD1 pointing at `thumbnail` (a whole JPEG) when given.
QByteArray exifSegment(int orientation, const QByteArray &thumbnail)
{
    const int entries0 = orientation ? 1 : 0;
    // Offsets count from the "MM". IFD0 starts at 8 and takes a two-byte count, 12 bytes an entry
    // and a four-byte link, so IFD1 lies at 14 without the orientation and at 26 with it. A link
    // of 0 says that no IFD follows.
    const quint32 ifd1 = thumbnail.isEmpty() ? 0 : quint32(8 + 2 + 12 * entries0 + 4);
    QByteArray tiff = QByteArray("MM\0\x2a", 4) + be32(8) + be16(quint16(entries0));
    // Tag, type 3 (SHORT), count 1, value. A SHORT fills only the first half of the four-byte
    // value field, so two zero bytes must pad it or everything after it would shift.
    if (orientation)
        tiff += be16(0x0112) + be16(3) + be32(1) + be16(quint16(orientation)) + be16(0);
    tiff += be32(ifd1);
    if (!thumbnail.isEmpty()) {
        // The thumbnail follows IFD1's count, two entries and closing link: 14 + 2 + 24 + 4 = 44
        // when there is no orientation.
        const quint32 at = ifd1 + 2 + 2 * 12 + 4;
        // The two entries give the thumbnail's offset and its length, both of type 4 (LONG). The
        // be32(0) ends the IFD chain; change the number of entries and `at` must change too.
        tiff += be16(2) + be16(0x0201) + be16(4) + be32(1) + be32(at) + be16(0x0202) + be16(4) + be32(1)
                + be32(quint32(thumbnail.size())) + be32(0) + thumbnail;
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. It is a 16-bit field, so
    // payload and thumbnail together must stay within 65533 bytes.
    return QByteArray("\xff\xe1", 2) + be16(quint16(payload.size() + 2)) + payload;
}

// `jpegBytes` with an EXIF segment right after its start-of-image marker.
QByteArray withExif(const QByteArray &jpegBytes, int orientation, const QByteArray &thumbnail = QByteArray())
{
    return jpegBytes.left(2) + exifSegment(orientation, thumbnail) + jpegBytes.mid(2);
}

// Bytes such as a video appended to a photo: binary, holding a scan marker
// with no end-of-image marker after it.
QByteArray binaryTrailer()
{
    // The literal is split because "f" is a hexadecimal digit and would otherwise be read as part
    // of \x18.
    QByteArray bytes = QByteArray("\0\0\0\x18" "ftypmp42", 12);
    // The remainders run from 0 to 250, so this stretch holds no 0xFF and thus no marker by
    // accident.
    for (int i = 0; i < 4000; ++i)
        bytes += char((i * 7919 + 13) % 251);
    // A check that looked for the end of the picture only after the last scan marker would find
    // none here, and take a whole photo for a cut one.
    bytes += QByteArray("\xff\xda\x00\x0c", 4) + QByteArray(500, '\x5a');
    return bytes;
}

// Reads one number from this process's status file, such as "VmPeak:" with its colon. Returns -1
// when the file cannot be opened or no line starts with `field`.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // From "VmPeak:   123456 kB" the field name is cut off, the blanks trimmed, and the part
    // before the next space, 123456, converted.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Everything one loadPicture call yields, held by value so that a worker thread can hand it back
// through a future.
struct Loaded
{
    bool ok = false;
    QImage image;
    QString why;
};

Loaded load(const QString &path)
{
    Loaded l;
    l.ok = loadPicture(path, l.image, &l.why);
    return l;
}

// The bounds are loose because JPEG does not keep colours exactly; pure red may come back slightly
// off.
bool reddish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

// QtTest runs the private slots in the order declared, initTestCase first, and calls a test once
// for each row of its _data slot. The tests share `dir`, which is deleted with the object, so
// files pile up there during the run and each needs a name of its own.
class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesAsWritten_data();
    void picturesAsWritten();
    void specialFilesAreRefusedAtOnce_data();
    void specialFilesAreRefusedAtOnce();
    void largeAtTheDecodersDepthIsRefusedBeforeDecoding();
    void exifOrientationIsApplied_data();
    void exifOrientationIsApplied();
    void pictureSuffixes_data();
    void pictureSuffixes();
    void dialogFiltersGetEveryPattern_data();
    void dialogFiltersGetEveryPattern();
    void folderListingTakesEveryPicture();
    void mapProblems_data();
    void mapProblems();
    void fileNamesKeepTheirBytes_data();
    void fileNamesKeepTheirBytes();
    void anyBytesComeBack();
    void namesThatAreNotUtf8AreLoaded();

private:
    QString make(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
};

// Writes `bytes` to a file in `dir`, replacing one of the same name, and returns its path. A
// failure aborts the whole run, since a QVERIFY here would only return from this helper and not
// stop the calling test.
QString TestLoading::make(const QString &name, const QByteArray &bytes)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestLoading::initTestCase()
{
    // Called before any test converts a file name, so that the byte round trips further down are
    // all checked with it in effect.
    useByteSafeFileNames();
    QVERIFY(dir.isValid());
}

// `reasons`: what a refusal may say; empty for a picture that loads, which
// must then be what QImage::load makes of the same file.
void TestLoading::picturesAsWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("reasons");

    const QImage picture = pics::noise(64, 48);
    const QByteArray png = pics::encoded(picture, "png");
    const QByteArray jpg = jpeg(picture);
    const QByteArray gif = pics::gif(picture);
    const QByteArray thumbnail = jpeg(pics::noise(16, 12, 7));
    const QStringList loads;
    const QStringList incomplete{"is incomplete"};

    QTest::newRow("PNG") << png << loads;
    QTest::newRow("JPEG") << jpg << loads;
    QTest::newRow("GIF") << gif << loads;
    QTest::newRow("JPEG cut in its scan") << cutInScan(jpg) << incomplete;
    QTest::newRow("JPEG with an EXIF thumbnail") << withExif(jpg, 0, thumbnail) << loads;
    // The thumbnail brings an end-of-image marker of its own before the main scan.
    QTest::newRow("JPEG with an EXIF thumbnail, cut in its scan") << cutInScan(withExif(jpg, 0, thumbnail))
                                                                  << incomplete;
    QTest::newRow("JPEG and text after its end") << jpg + "camera notes\n" << loads;
    QTest::newRow("JPEG and zeros after its end") << jpg + QByteArray(4096, '\0') << loads;
    QTest::newRow("JPEG and binary data after its end") << jpg + binaryTrailer() << loads;
    // IEND is 12 bytes: length, type and checksum of four each, with no data. Either reason will
    // do, as the refusal may come from a check for the end or from the decoder.
    QTest::newRow("PNG without IEND") << png.left(png.size() - 12) << QStringList{"is incomplete", "cannot be read"};
    QTest::newRow("GIF without trailer") << gif.left(gif.size() - 1) << incomplete;
    // Cut anywhere its data holds the trailer's byte value, as about one in
    // 256 cuts is. The image data starts after the header, the 256-colour
    // palette and the image descriptor.
    const int data = 13 + 3 * 256 + 10 + 1;
    // The search starts at 13 + 768 + 11 = 792, the last 1 being the code-size byte before the
    // data. The cut file then ends in 0x3B just as a whole one does. The picture must be noisy
    // enough to hold that byte, or the search would run on to the real trailer and nothing would
    // be cut.
    QTest::newRow("GIF cut just after a data byte 0x3B") << gif.left(gif.indexOf(';', data) + 1) << incomplete;
}

void TestLoading::picturesAsWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, reasons);
    // The suffix names no picture format, so the format has to be found from the content. The
    // row's tag becomes the file name, so a tag must not contain a slash.
    const QString path = make(QString("%1.pic").arg(QTest::currentDataTag()).replace(' ', '_'), bytes);
    const Loaded l = load(path);
    if (reasons.isEmpty()) {
        QVERIFY2(l.ok, qPrintable(l.why));
        QVERIFY(l.why.isEmpty());
        COMPARE_IMAGES(l.image, QImage(path));
        // A null image measures 0 x 0, so this also rules out that both sides failed to decode and
        // so compared equal.
        QCOMPARE(l.image.size(), QSize(64, 48));
    } else {
        QVERIFY(!l.ok);
        // The whole text must equal one of the listed reasons; a longer message containing it does
        // not pass.
        QVERIFY2(reasons.contains(l.why), qPrintable(l.why));
        QVERIFY(l.image.isNull());
    }
}

void TestLoading::specialFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("reasons");
    const QStringList notRegular{"is not a regular file"};
    // Opening a FIFO for reading waits for a writer; one never comes.
    QTest::newRow("FIFO named like a picture") << "fifo" << notRegular;
    QTest::newRow("folder named like a picture") << "folder" << QStringList{"is not a regular file", "cannot be read"};
    // Endless data: reading it all would never end.
    QTest::newRow("character device") << "device" << notRegular;
}

void TestLoading::specialFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, reasons);
    QString path = dir.path() + "/special-" + kind + ".png";
    if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (QFileInfo::exists("/dev/zero"))
        path = QStringLiteral("/dev/zero");
    else
        QSKIP("no /dev/zero here");

    // Loading runs on another thread so that a call that blocks shows up as a timeout instead of
    // hanging the test. The path is captured by value because that thread may outlast a reference.
    auto result = std::async(std::launch::async, [path] { return load(path); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        if (kind == "fifo") {
            // Let a blocked open go, so that the failure is reported.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing succeeds only while a reader has the FIFO open or is
            // waiting to. It lets the reader's own open go through, and closing it then gives the
            // reader end of file.
            if (fd >= 0)
                ::close(fd);
            // The future of std::async waits in its destructor, so leaving through QFAIL with the
            // loader still blocked would hang as well.
            result.wait();
        }
        QFAIL("loadPicture did not return: it waits on the file");
    }
    const Loaded l = result.get();
    QVERIFY(!l.ok);
    QVERIFY2(reasons.contains(l.why), qPrintable(l.why));
    QVERIFY(l.image.isNull());
}

// 65535 x 8192 pixels pass the 2^29-pixel bound, but a 16-bit RGBA decoder
// takes 8 bytes a pixel: 4 GiB, twice what Qt 5 can carry.
void TestLoading::largeAtTheDecodersDepthIsRefusedBeforeDecoding()
{
    const quint32 width = 65535, height = 8192;
    // 65535 x 8192 is 536862720, just under 2^29 = 536870912. The picture must pass this bound, or
    // the refusal would come from the pixel count and not from the memory needed.
    QVERIFY(qint64(width) * height <= maxPicturePixels);
    const QString path = make("deep.png", png16Claiming(width, height));
    // Plugins loaded first, so that their mappings do not count.
    QVERIFY(load(make("small.png", pics::encoded(pics::noise(8, 8), "png"))).ok);

    // VmPeak is a high-water mark, so even a buffer freed before loadPicture returns would show in
    // the difference.
    const qint64 peakBefore = statusKiB("VmPeak:");
    const Loaded l = load(path);
    const qint64 peakAfter = statusKiB("VmPeak:");

    QVERIFY(!l.ok);
    QVERIFY(l.image.isNull());
    QVERIFY2(l.why.startsWith("is too large (needs ") && l.why.endsWith(" MB)"), qPrintable(l.why));
    // "is too large (needs " is 20 characters and " MB)" is 4, which leaves the number. The
    // picture takes 4294901760 bytes at 8 a pixel, so 4096 is the smallest figure that passes;
    // 4095 << 20 falls short. Rewording the message means changing the 20 and the 4.
    const qint64 mb = l.why.mid(20).chopped(4).toLongLong();
    // At least the picture at its own depth, whatever copy comes on top.
    QVERIFY2(mb << 20 >= qint64(width) * height * 8, qPrintable(l.why));
    // Without this, two failed readings of -1 would differ by 0 and pass the next check.
    QVERIFY(peakBefore > 0);
    // Counted in KiB: the limit is 256 MiB, while decoding at full depth would add about 4 GiB.
    QVERIFY2(peakAfter - peakBefore < 256 * 1024,
             qPrintable(QString("address space grew by %1 MiB").arg((peakAfter - peakBefore) / 1024)));
}

// The picture's top-left quadrant is red; `corner` is where it must be shown
// (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
void TestLoading::exifOrientationIsApplied_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("corner");
    QTest::newRow("1: as stored") << 1 << QSize(40, 20) << 0;
    QTest::newRow("3: turned half round") << 3 << QSize(40, 20) << 3;
    // A clockwise quarter turn takes the top-left corner to the top right and swaps the sides, 40
    // x 20 becoming 20 x 40; the anticlockwise one takes it to the bottom left.
    QTest::newRow("6: turned 90 degrees clockwise") << 6 << QSize(20, 40) << 1;
    QTest::newRow("8: turned 90 degrees anticlockwise") << 8 << QSize(20, 40) << 2;
}

void TestLoading::exifOrientationIsApplied()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(int, corner);
    // The sides differ so that a missing quarter turn shows in the size alone. The red block fills
    // a quarter, 20 x 10.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = make(QString("turned-%1.jpg").arg(orientation), withExif(jpeg(stored), orientation));

    const Loaded l = load(path);
    QVERIFY2(l.ok, qPrintable(l.why));
    QCOMPARE(l.image.size(), size);
    // The centres follow the numbering of `corner`. For 40 x 20 they are (10,5), (30,5), (10,15)
    // and (30,15), well away from the colour edges, where JPEG smears.
    const int w = size.width(), h = size.height();
    const QPoint centres[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    // The comparison works both ways: the expected quadrant must be red and the other three must
    // not.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(reddish(l.image.pixel(centres[i])) == (i == corner),
                 qPrintable(QString("quadrant %1 is #%2").arg(i).arg(l.image.pixel(centres[i]), 8, 16)));
}

void TestLoading::pictureSuffixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("picture");
    for (const char *name : {"a.png", "a.jpg", "a.jpeg", "a.jpe", "a.gif", "A.PNG", "b.JPeG", "c.JPE", "d.Gif",
                             "/x/frames.2024/f.jpg"})
        QTest::newRow(name) << name << true;
    // Only an ending of the file's own name counts: a bare "png" has no dot, "a.png.txt" ends
    // otherwise, and in the last path the suffix belongs to the folder.
    for (const char *name : {"a.tif", "a.ini", "a", "png", "a.png.txt", "/x/frames.jpg/f"})
        QTest::newRow(name) << name << false;
}

void TestLoading::pictureSuffixes()
{
    QFETCH(QString, path);
    QFETCH(bool, picture);
    QCOMPARE(hasPictureSuffix(path), picture);
}

void TestLoading::dialogFiltersGetEveryPattern_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("the window's filter") << QString("画像ファイル (*.gif *.png *.jpg)");
    QTest::newRow("every pattern there") << QString("Pictures (*.png *.jpg *.jpeg *.jpe *.gif)");
    QTest::newRow("patterns in capitals") << QString("Pictures (*.PNG *.JPG)");
    QTest::newRow("another pattern kept") << QString("Pictures (*.bmp *.gif)");
    QTest::newRow("empty list") << QString("Pictures ()");
}

void TestLoading::dialogFiltersGetEveryPattern()
{
    QFETCH(QString, filter);
    // "Pictures (*.bmp *.gif)" gives the label "Pictures " and the patterns *.bmp and *.gif;
    // chopped(1) drops the closing bracket.
    const QString label = filter.left(filter.indexOf('('));
    const QStringList given = filter.mid(label.size() + 1).chopped(1).split(' ', Qt::SkipEmptyParts);

    const QString result = withPictureFilters(filter);
    QVERIFY2(result.startsWith(label + "(") && result.endsWith(")"), qPrintable(result));
    const QStringList patterns = result.mid(label.size() + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    // The caller's patterns must stay in front, in their own order and spelling; additions may
    // only follow them.
    QCOMPARE(patterns.mid(0, given.size()), given);
    // Each picture pattern must occur exactly once whatever its case, so a given *.PNG already
    // stands for *.png. The pattern is escaped because * and . mean something else in a regular
    // expression.
    for (const QString &p : pictureNameFilters())
        QVERIFY2(patterns.filter(QRegularExpression("^" + QRegularExpression::escape(p) + "$",
                                                    QRegularExpression::CaseInsensitiveOption))
                                 .size() == 1,
                 qPrintable(result));
    // Applying the function to its own result must add nothing.
    QCOMPARE(withPictureFilters(result), result);
}

void TestLoading::folderListingTakesEveryPicture()
{
    QTemporaryDir folder;
    const QStringList pictures{"a.png", "b.JPG", "c.jpeg", "d.jpe", "e.GIF"};
    // The files stay empty, so the listing can go by their names alone.
    for (const QString &name : pictures + QStringList{"f.tif", "g.ini", "h", "i.png.txt"})
        QFile(folder.path() + "/" + name).open(QIODevice::WriteOnly);
    QDir d(folder.path());
    // QDir matches name filters without regard to case unless told otherwise, which is how b.JPG
    // and e.GIF get in. Each name starts with a different letter, so the expected order does not
    // depend on case.
    d.setNameFilters(pictureNameFilters());
    QCOMPARE(d.entryList(QDir::Files, QDir::Name), pictures);
}

void TestLoading::mapProblems_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<MapSettings>("settings");
    QTest::addColumn<MapProblem>("problem");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QSize size(100, 80);
    MapSettings sane;
    // Every refusal row but the first changes these settings in one respect. The circle spans x 15
    // to 85 and y 5 to 75, wholly inside the 100 x 80 picture.
    sane.centerX = 50, sane.centerY = 40, sane.radius = 35, sane.distance = 6.6;
    sane.outputSizeX = 256, sane.outputSizeY = 128, sane.latitude = 20, sane.longitude = -40, sane.azimuth = 10;
    auto with = [&](auto change) {
        // Works on a copy, so one row's change does not leak into the next.
        MapSettings s = sane;
        change(s);
        return s;
    };

    QTest::newRow("sane") << size << sane << MapProblem::None;
    QTest::newRow("no picture") << QSize() << sane << MapProblem::NoPicture;
    QTest::newRow("latitude NaN") << size << with([&](MapSettings &s) { s.latitude = nan; })
                                  << MapProblem::AngleNotNumber;
    QTest::newRow("latitude inf") << size << with([&](MapSettings &s) { s.latitude = inf; })
                                  << MapProblem::AngleNotNumber;
    QTest::newRow("longitude -inf") << size << with([&](MapSettings &s) { s.longitude = -inf; })
                                    << MapProblem::AngleNotNumber;
    QTest::newRow("longitude NaN") << size << with([&](MapSettings &s) { s.longitude = nan; })
                                   << MapProblem::AngleNotNumber;
    QTest::newRow("azimuth NaN") << size << with([&](MapSettings &s) { s.azimuth = nan; })
                                 << MapProblem::AngleNotNumber;
    QTest::newRow("azimuth inf") << size << with([&](MapSettings &s) { s.azimuth = inf; })
                                 << MapProblem::AngleNotNumber;
    QTest::newRow("distance 1") << size << with([](MapSettings &s) { s.distance = 1; }) << MapProblem::NothingVisible;
    QTest::newRow("distance 0.5") << size << with([](MapSettings &s) { s.distance = 0.5; })
                                  << MapProblem::NothingVisible;
    // Every ordered comparison with NaN is false, so a plain test for distance <= 1 would let this
    // one through.
    QTest::newRow("distance NaN") << size << with([&](MapSettings &s) { s.distance = nan; })
                                  << MapProblem::NothingVisible;
    QTest::newRow("distance just over 1") << size << with([](MapSettings &s) { s.distance = 1.05; })
                                          << MapProblem::None;
    QTest::newRow("radius 40000") << size << with([](MapSettings &s) { s.radius = 40000; })
                                  << MapProblem::DiskTooLarge;
    QTest::newRow("output 0 x 0") << size << with([](MapSettings &s) { s.outputSizeX = s.outputSizeY = 0; })
                                  << MapProblem::OutputSize;
    QTest::newRow("output 100000 x 100000")
            << size << with([](MapSettings &s) { s.outputSizeX = s.outputSizeY = 100000; }) << MapProblem::OutputSize;
    // With radius 35 the circle reaches x = -1, one short of the first column.
    QTest::newRow("circle left of the picture") << size << with([](MapSettings &s) { s.centerX = -36; })
                                                << MapProblem::CircleOffPicture;
    QTest::newRow("circle above the picture") << size << with([](MapSettings &s) { s.centerY = -36; })
                                              << MapProblem::CircleOffPicture;
    // The centre (124,104) is 25 off the corner pixel (99,79) both ways: 1250 squared against 35
    // squared = 1225, so the circle just misses. Its bounding box starts at x = 89 and y = 69 and
    // does overlap the picture, so comparing boxes is not enough.
    QTest::newRow("circle beyond the bottom right")
            << size << with([](MapSettings &s) { s.centerX = 99 + 25, s.centerY = 79 + 25; })
            << MapProblem::CircleOffPicture;
    // 3-4-5: the circle line runs through the corner pixel and no other.
    QTest::newRow("circle touching the top-left pixel")
            << size << with([](MapSettings &s) { s.centerX = -3, s.centerY = -4, s.radius = 5; }) << MapProblem::None;
    // The corner is 5 away and the radius is 4, yet the bounding box reaches (1,0), inside the
    // picture.
    QTest::newRow("circle just missing the top-left pixel")
            << size << with([](MapSettings &s) { s.centerX = -3, s.centerY = -4, s.radius = 4; })
            << MapProblem::CircleOffPicture;
    QTest::newRow("circle touching the bottom-right pixel")
            << size << with([](MapSettings &s) { s.centerX = 99 + 4, s.centerY = 79 + 3, s.radius = 5; })
            << MapProblem::None;
}

void TestLoading::mapProblems()
{
    QFETCH(QSize, picture);
    QFETCH(MapSettings, settings);
    QFETCH(MapProblem, problem);
    QCOMPARE(int(mapProblem(picture, settings)), int(problem));
    // Every refusal has a reason to tell the user.
    QCOMPARE(QString(describe(problem)).isEmpty(), problem == MapProblem::None);
}

// Guiless: a QCoreApplication is enough for QImage, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLoading)
void TestLoading::fileNamesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name"); // the string; empty: the bytes are no UTF-8, checked by escapes
    QTest::newRow("ASCII") << QByteArray("frame_001.jpg") << QString("frame_001.jpg");
    QTest::newRow("UTF-8, Japanese") << QByteArray("\xe5\x9c\xb0\xe7\x90\x83.png") << QString::fromUtf8("地球.png");
    // In UTF-16 this character is the pair D83C DF0D. Its second half is a low surrogate, as the
    // escapes for stray bytes are, and must not be taken for one.
    QTest::newRow("UTF-8 beyond the BMP") << QByteArray("\xf0\x9f\x8c\x8d.png") << QString::fromUtf8("\xf0\x9f\x8c\x8d.png");
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xe9.jpg") << QString();
    // Split because "b" is a hexadecimal digit and would be read as part of \x80.
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80" "b") << QString();
    // Decoded loosely this is "/", which would change the path and come back as one byte instead
    // of two.
    QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << QString();
    // These bytes spell U+DCE9, within the range the test expects for escaped bytes. Read as a
    // character, it could not be told from an escape on the way back.
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xa9") << QString();
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString();
    QTest::newRow("a sequence cut short") << QByteArray("x\xe5\x9c") << QString();
}

// Valid UTF-8 reads as itself; whatever is not still comes back as the
// bytes it was, through every conversion Qt makes with the locale's codec.
void TestLoading::fileNamesKeepTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const QString read = fileNameFromBytes(bytes);
    // An escaped byte shows as a lone surrogate from U+DC80 to U+DCFF, a range with one value for
    // each byte from 0x80 to 0xFF.
    if (!name.isEmpty())
        QCOMPARE(read, name);
    else
        QVERIFY(std::any_of(read.begin(), read.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }));
    QCOMPARE(fileNameBytes(read), bytes);
    QCOMPARE(QFile::encodeName(QFile::decodeName(bytes)), bytes);
    QCOMPARE(QString::fromLocal8Bit(bytes).toLocal8Bit(), bytes);
}

void TestLoading::anyBytesComeBack()
{
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 11, so the empty name is covered too. Two bytes in three are 0x80
        // or above, which mixes valid, broken and cut sequences; the rest may be anything, NUL
        // included.
        QByteArray bytes(int(rng() % 12), '\0');
        for (char &b : bytes)
            b = char(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x100);
        QCOMPARE(fileNameBytes(fileNameFromBytes(bytes)), bytes);
    }
}

void TestLoading::namesThatAreNotUtf8AreLoaded()
{
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(0xff336699u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    // The file is made with plain system calls from raw bytes, so its name on disk does not depend
    // on the conversion being tested.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9 \xff.png";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
    ::close(fd);
    QImage loaded;
    QString why;
    QVERIFY2(loadPicture(QFile::decodeName(raw), loaded, &why), qPrintable(why));
    // PNG is lossless, so the pixels must match exactly; only the format the loader picked may
    // differ and is converted first.
    QCOMPARE(loaded.convertToFormat(QImage::Format_RGB32), picture);
    // A folder listing must give the same string as decodeName, so that a name picked from a
    // listing leads back to the file.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).contains(QFile::decodeName("caf\xe9 \xff.png")));
}

#include "test_loading.moc"
