#pragma once
#include <QMap>
#include <QSettings>
#include <QString>

class QWidget;

// One group of the language file, open for reading. A key whose value is
// missing, empty or not a single text (an unquoted comma makes a list) reads
// as empty, and an empty text never replaces a built-in one.
class LangGroup
{
public:
    LangGroup(const QString &fileName, const QString &group);
    ~LangGroup();

    QString text(const QString &key);

    // Widget key: sets the text on the widget (label, button, check box, action
    // or menu title) when the file has one.
    template <class W> void applyText(const QString &key, W *widget)
    {
        const QString t = text(key);
        if (!t.isEmpty())
            widget->setText(t);
    }
    // Message key: the file's text, or the built-in one, into the table.
    void store(QMap<QString, QString> &table, const QString &key, const QString &builtIn);
    // "title" of a dialog: replaces the form's title only when not empty.
    void applyTitle(const QString &key, QWidget *window);

private:
    QSettings settings;
};
