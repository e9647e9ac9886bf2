/*
 * Finds the point where a button takes a click and sends a mouse click there. For check boxes and
 * radio buttons the current style is asked for the indicator's rectangle; other buttons use the
 * middle of their own.
 */
#include "buttonclick.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace testutil {

QPoint clickPoint(const QAbstractButton *button)
{
    QStyle::SubElement indicator;
    if (qobject_cast<const QRadioButton *>(button))
        indicator = QStyle::SE_RadioButtonIndicator;
    else if (qobject_cast<const QCheckBox *>(button))
        indicator = QStyle::SE_CheckBoxIndicator;
    else
        return button->rect().center();
    // What the widget's own initStyleOption (protected) fills in for the
    // indicator's place: its rectangle, direction, text and icon.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    // The option carries the layout direction from initFrom, so a right-to-left widget gives the
    // indicator's mirrored place.
    return button->style()->subElementRect(indicator, &option, button).center();
}

void clickButton(QAbstractButton *button, Qt::MouseButton mouseButton)
{
    if (!button)
        qFatal("clickButton: no such button");
    const QPoint at = clickPoint(button);
    // A point outside the widget only brings a warning; the click is still sent.
    if (!button->rect().contains(at))
        qWarning("clickButton: %s has no room for its indicator", qPrintable(button->objectName()));
    QTest::mouseClick(button, mouseButton, Qt::NoModifier, at);
}

} // namespace testutil
