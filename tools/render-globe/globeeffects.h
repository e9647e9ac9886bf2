#pragma once
// What a real camera adds to a rendered globe: blur, noise, stars and JPEG
// compression. Each is reproducible from its seed.
#include <QImage>

// The picture blurred by a Gaussian of `sigma` pixels (edges clamped), RGB32.
QImage gaussianBlurred(const QImage &picture, double sigma);
// Gaussian noise of `sigma` levels added to every channel, clamped to 0..255.
void addNoise(QImage *picture, double sigma, quint32 seed);
// `count` stars of 1 to 3 pixels, brightness 120 to 255, on black pixels only.
void addStars(QImage *picture, int count, quint32 seed);
// The picture written as JPEG of `quality` and read back.
QImage jpegRoundTrip(const QImage &picture, int quality);
