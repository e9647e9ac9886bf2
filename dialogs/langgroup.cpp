/*
 * Finds the text for a key in one group of a language file, falling back to the built-in English
 * or Japanese, and puts it on a widget or into a table. The apply functions and store() go through
 * pick(), which also enters the built-in texts in a catalogue shared by the whole program. The
 * form's original text is kept as a property on the widget itself, so it outlasts the LangGroup
 * that read it.
 */
#include "langgroup.h"

#include "uilanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace {

// By group, then key: the order a template file lists them in.
QMap<QString, QMap<QString, LangGroup::BuiltIn>> &catalogue()
{
    // A local static is made at its first use, so it does not depend on the order in which globals
    // are set up.
    static QMap<QString, QMap<QString, LangGroup::BuiltIn>> seen;
    return seen;
}

// The form's own text of a widget: taken the first time, so that switching
// languages back and forth always starts again from the form.
QString formText(QObject *object, const QByteArray &what, const QString &now)
{
    // `what` keeps several texts of one object apart, such as "text" and "toolTip".
    const QByteArray name = "sferaloFormText." + what;
    const QVariant kept = object->property(name.constData());
    if (kept.isValid())
        return kept.toString();
    object->setProperty(name.constData(), now);
    return now;
}

} // namespace

LangGroup::LangGroup(const QString &fileName, const QString &group)
    : groupName(group), settings(fileName, QSettings::IniFormat)
{
    // Must come before the first value is read; the INI format would not otherwise be read as
    // UTF-8.
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
}

LangGroup::~LangGroup()
{
    settings.endGroup();
}

QString LangGroup::text(const QString &key)
{
    return settings.value(key).toString();
}

// The language file wins, then English if that is the language in use and a text was given, then
// Japanese. An empty entry in the file counts as missing.
QString LangGroup::pick(const char *key, const QString &japanese, const char *english)
{
    const QString name = QString::fromLatin1(key);
    const QString englishText = english ? QString::fromUtf8(english) : QString();
    // Entered even when the file has a text; a later call with the same group and key replaces the
    // entry.
    catalogue()[groupName][name] = BuiltIn{groupName, name, japanese, englishText};
    const QString t = text(name);
    if (!t.isEmpty())
        return t;
    if (uiLanguage() == UiLanguage::English && !englishText.isEmpty())
        return englishText;
    return japanese;
}

void LangGroup::applyText(const char *key, QLabel *label, const char *english)
{
    label->setText(pick(key, formText(label, "text", label->text()), english));
}

void LangGroup::applyText(const char *key, QAbstractButton *button, const char *english)
{
    button->setText(pick(key, formText(button, "text", button->text()), english));
}

void LangGroup::applyText(const char *key, QAction *action, const char *english)
{
    action->setText(pick(key, formText(action, "text", action->text()), english));
}

void LangGroup::applyText(const char *key, QMenu *menu, const char *english)
{
    menu->setTitle(pick(key, formText(menu, "title", menu->title()), english));
}

void LangGroup::applyTitle(const char *key, QWidget *window, const char *english)
{
    window->setWindowTitle(pick(key, formText(window, "windowTitle", window->windowTitle()), english));
}

void LangGroup::applyToolTip(const char *key, QWidget *widget, const char *english)
{
    widget->setToolTip(pick(key, formText(widget, "toolTip", widget->toolTip()), english));
}

void LangGroup::applyPlaceholder(const char *key, QLineEdit *field, const char *english)
{
    field->setPlaceholderText(pick(key, formText(field, "placeholderText", field->placeholderText()), english));
}

void LangGroup::applyItem(const char *key, QComboBox *box, int index, const char *english)
{
    // The index is part of the property's name ("item0", "item1"), since one box holds many texts.
    box->setItemText(index, pick(key, formText(box, "item" + QByteArray::number(index), box->itemText(index)), english));
}

void LangGroup::store(QMap<QString, QString> &table, const char *key, const QString &japanese, const char *english)
{
    table[QString::fromLatin1(key)] = pick(key, japanese, english);
}

// Lists only what pick() has been asked for so far, so the groups wanted must have been loaded
// before.
QList<LangGroup::BuiltIn> LangGroup::builtInTexts()
{
    QList<BuiltIn> all;
    for (const auto &group : catalogue())
        for (const BuiltIn &b : group)
            all.append(b);
    return all;
}
