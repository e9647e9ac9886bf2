#pragma once
#include <QImage>
#include <QString>
#include <QtTest>

namespace testutil {

// Empty when equal bit for bit (pixels, format, size, resolution), else what differs.
QString difference(const QImage &a, const QImage &b);

} // namespace testutil

#define COMPARE_IMAGES(actual, expected)                                                           \
    do {                                                                                           \
        const QString diff_ = testutil::difference(actual, expected);                              \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                              \
    } while (false)
