#pragma once
// The three operations of ConvertImage on scan lines and threads.
#include <QImage>

class ConvertImage;

// Returns the error count of the projection (samples in rows beyond half).
int projectInto(const ConvertImage &e, const QImage &src, QImage &dst, bool alias);
void rotateInto(const ConvertImage &e, int mode, int angle, const QImage &src, QImage &dst, bool alias);
void moveInto(double angle, const QImage &src, QImage &dst);
