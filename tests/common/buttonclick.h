#pragma once
// Mouse clicks on buttons where the button takes them. A check box or radio
// button takes a click only on its indicator and its text, and how wide the
// text is depends on the fonts installed: a click at the widget's middle
// lands on empty space on some machines and is lost.
#include <QPoint>
#include <Qt>

class QAbstractButton;

namespace testutil {

// Where a user would click `button`, in its own coordinates: the middle of
// the indicator the style draws for a check box or radio button (either
// layout direction), the middle of any other button.
QPoint clickPoint(const QAbstractButton *button);

// Presses and releases `mouseButton` there, as real mouse events.
void clickButton(QAbstractButton *button, Qt::MouseButton mouseButton = Qt::LeftButton);

} // namespace testutil
