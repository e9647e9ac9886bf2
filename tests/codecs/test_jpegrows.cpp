/*
 * Encodes the same image twice, once through encodeJpegRows, which fetches its pixels in bands
 * through a callback, and once through QImageWriter, and compares the two files byte for byte.
 * Data rows supply the image, the quality and an optional density. The images come from seeded
 * noise or a formula, so a failing row fails again on the next run. Sizes the encoder has to
 * refuse are tested apart, with a callback that fails the test if it is called.
 */
#include "jpegrows.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>
#include <random>

namespace {

QImage noise(int w, int h, QImage::Format format, quint32 seed)
{
    std::mt19937 rng(seed);
    // Filled as straight ARGB32 and converted at the end: for a premultiplied format the
    // conversion scales the colours by alpha, whereas raw random bits would give colours larger
    // than their alpha.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, rng());
    return img.convertToFormat(format);
}

// Smooth colours, as maps have them, where the encoder's choices show more
// than on noise.
QImage gradient(int w, int h)
{
    // In this format setPixel stores the value unchanged, so a hole keeps its colour bytes under
    // alpha 0. Pixel (1, 2) is one: 1 * 7 + 2 = 9 divides by 3.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, (x + y) % 256, (x * 7 + y) % 3 ? 255 : 0));
    return img;
}

QByteArray qtBytes(const QImage &map, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(map))
        qFatal("Qt cannot write the map: %s", qPrintable(writer.errorString()));
    return bytes;
}

QByteArray rowBytes(const QImage &map, int quality, QString *error = nullptr)
{
    QByteArray bytes;
    // Rows are packed without padding, three bytes a pixel, and rgb runs on from one row to the
    // next: at width 17 the second row starts at byte 51.
    const auto band = [&](int first, int count, uchar *rgb) {
        for (int i = 0; i < count; ++i) {
            // Needs an image of 32 bits a pixel. The colours go out as stored: alpha is dropped
            // and premultiplication is not undone.
            const QRgb *line = reinterpret_cast<const QRgb *>(map.constScanLine(first + i));
            for (int x = 0; x < map.width(); ++x, rgb += 3) {
                rgb[0] = uchar(qRed(line[x]));
                rgb[1] = uchar(qGreen(line[x]));
                rgb[2] = uchar(qBlue(line[x]));
            }
        }
    };
    if (!encodeJpegRows(map.width(), map.height(), quality, QSize(map.dotsPerMeterX(), map.dotsPerMeterY()), band,
                        &bytes, error))
        return QByteArray();
    return bytes;
}

} // namespace

class JpegRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void sameFileAsQt_data();
    void sameFileAsQt();
    void refusedSizes();
};

void JpegRowsTest::sameFileAsQt_data()
{
    QTest::addColumn<QImage>("map");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("dpm"); // 0: the image's own
    const QImage premultiplied = noise(333, 77, QImage::Format_ARGB32_Premultiplied, 1);
    QTest::newRow("translucent premultiplied noise, 85") << premultiplied << 85 << 0;
    QTest::newRow("quality 1") << premultiplied << 1 << 0;
    QTest::newRow("quality 100") << premultiplied << 100 << 0;
    QTest::newRow("straight alpha") << noise(64, 300, QImage::Format_ARGB32, 2) << 85 << 0;
    // Neither 17 nor 35 is a multiple of 8, the side of a JPEG block, so blocks at both edges are
    // only partly covered by the image.
    QTest::newRow("opaque, a height not of whole bands") << noise(17, 35, QImage::Format_RGB32, 3) << 60 << 0;
    QTest::newRow("one pixel") << noise(1, 1, QImage::Format_ARGB32_Premultiplied, 4) << 85 << 0;
    QTest::newRow("gradient with holes, 2048 wide") << gradient(2048, 100) << 85 << 0;
    // 72 / 0.0254 is 2834.6 dots a metre, rounded to 2835.
    QTest::newRow("72 dpi") << premultiplied << 85 << 2835;
    QTest::newRow("100 dots a centimetre") << premultiplied << 85 << 10000;
    // 12.34 dots a centimetre or about 31.3 an inch, whole in neither unit.
    QTest::newRow("a density of neither") << premultiplied << 85 << 1234;
}

// The file is Qt's to the byte, so maps written either way are one map.
void JpegRowsTest::sameFileAsQt()
{
    QFETCH(QImage, map);
    QFETCH(int, quality);
    QFETCH(int, dpm);
    if (dpm) {
        map.setDotsPerMeterX(dpm);
        map.setDotsPerMeterY(dpm);
    }
    const QByteArray ours = rowBytes(map, quality);
    // rowBytes returns an empty array when the encoder refuses, so this tells a refusal from a
    // file that differs.
    QVERIFY(!ours.isEmpty());
    QCOMPARE(ours, qtBytes(map, quality));
}

void JpegRowsTest::refusedSizes()
{
    QString error;
    QByteArray bytes;
    const auto nothing = [](int, int, uchar *) { QFAIL("no rows are asked for"); };
    // One more than the 65500 that the error text has to name.
    QVERIFY(!encodeJpegRows(65501, 2, 85, QSize(3780, 3780), nothing, &bytes, &error));
    QVERIFY2(error.contains("65500"), qPrintable(error));
    QVERIFY(!encodeJpegRows(0, 2, 85, QSize(3780, 3780), nothing, &bytes, &error));
    QVERIFY(bytes.isEmpty());
}

QTEST_GUILESS_MAIN(JpegRowsTest)
#include "test_jpegrows.moc"
