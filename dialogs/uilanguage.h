#pragma once
// The language of the interface: one for the whole program, chosen in the
// View menu and kept in the settings file.
#include <QString>
#include <QStringList>

enum class UiLanguage { Japanese, English };

UiLanguage uiLanguage();
void setUiLanguage(UiLanguage language);

// The settings file's value: "ja" or "en".
QString languageCode(UiLanguage language);
// Anything but "en" reads as Japanese, as a file of the earlier program does.
UiLanguage languageOfCode(const QString &code);

// The settings key that keeps the choice.
inline QString languageKey()
{
    return QStringLiteral("Language");
}

// The language a start shows: the settings file's choice; Japanese for a
// file without one (an earlier version wrote it, and its user reads
// Japanese); with no settings file yet, the system's first language
// (`uiLanguages`, as QLocale lists them): Japanese for ja*, else English.
UiLanguage startLanguage(const QString &settingsFile, const QStringList &uiLanguages);
