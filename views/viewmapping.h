#pragma once
#include <QPoint>
#include <QSize>

// Mapping between view pixels and picture pixels for a view that scales its
// picture to fit with the aspect ratio kept, anchored at the top left.
namespace viewmapping {

// Picture pixels per view pixel: the larger of the two size ratios.
inline double viewScale(QSize picture, QSize view)
{
    return qMax(double(picture.width()) / double(view.width()), double(picture.height()) / double(view.height()));
}

// View pixels per picture pixel, for painting: the smaller ratio.
inline double paintScale(QSize picture, QSize view)
{
    return qMin(double(view.width()) / double(picture.width()), double(view.height()) / double(picture.height()));
}

// A view coordinate in picture pixels, truncated toward zero.
inline int toPicture(int v, double scale)
{
    return int(v * scale);
}

inline QPoint toPicture(QPoint p, double scale)
{
    return QPoint(toPicture(p.x(), scale), toPicture(p.y(), scale));
}

} // namespace viewmapping
