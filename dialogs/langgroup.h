#pragma once
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

// One group of the language file, open for reading, over the built-in texts
// of the interface's language (uilanguage.h). Every key comes with both
// built-in texts: the Japanese one is the form's (widget keys) or given
// (message keys), the English one is given beside the key, so a new key
// gets its English text where it is read. A key whose value in the file is
// missing, empty or not a single text (an unquoted comma makes a list)
// reads as empty, and an empty text never replaces a built-in one.
class LangGroup
{
public:
    LangGroup(const QString &fileName, const QString &group);
    ~LangGroup();

    // The file's own text for `key`, empty when it has none.
    QString text(const QString &key);

    // The text `key` shows: the file's, else the built-in one of the
    // interface's language.
    QString pick(const char *key, const QString &japanese, const char *english);

    // Widget keys: the widget's text (a menu's title, a dialog's title, a
    // tool tip, a placeholder, a combo box item).
    void applyText(const char *key, QLabel *label, const char *english);
    void applyText(const char *key, QAbstractButton *button, const char *english);
    void applyText(const char *key, QAction *action, const char *english);
    void applyText(const char *key, QMenu *menu, const char *english);
    void applyTitle(const char *key, QWidget *window, const char *english);
    void applyToolTip(const char *key, QWidget *widget, const char *english);
    void applyPlaceholder(const char *key, QLineEdit *field, const char *english);
    void applyItem(const char *key, QComboBox *box, int index, const char *english);
    // Message key: the text into the table.
    void store(QMap<QString, QString> &table, const char *key, const QString &japanese, const char *english);

    // A key read without an English text still builds and shows Japanese;
    // the texts test names it.
    template <class W>
    [[deprecated("give the key its English text")]] void applyText(const char *key, W *widget)
    {
        applyText(key, widget, nullptr);
    }
    [[deprecated("give the key its English text")]] void store(QMap<QString, QString> &table, const char *key,
                                                              const QString &japanese)
    {
        store(table, key, japanese, nullptr);
    }
    [[deprecated("give the key its English text")]] void applyTitle(const char *key, QWidget *window)
    {
        applyTitle(key, window, nullptr);
    }

    // Every key read so far in this process, with both built-in texts
    // (an English text missing is empty): what a translator's template lists.
    struct BuiltIn
    {
        QString group;
        QString key;
        QString japanese;
        QString english;
    };
    static QList<BuiltIn> builtInTexts();

private:
    QString groupName;
    QSettings settings;
};
