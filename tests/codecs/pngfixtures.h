#pragma once
// PNG files of every kind the format has, written here sample by sample:
// each colour type and bit depth, Adam7, all five filters, split IDATs and
// the ancillary chunks readers treat differently.
#include <QByteArray>
#include <QList>

namespace pngfixtures {

struct Recipe
{
    int width = 37;
    int height = 23;
    int colourType = 2; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    bool transparent = false; // a tRNS chunk that hits pixels
    QList<QByteArray> chunks; // whole chunks put before the image data
    quint32 seed = 1;
};

QByteArray chunk(const char *type, const QByteArray &data);
QByteArray png(const Recipe &recipe);

} // namespace pngfixtures
