/*
 * Keeps the current interface language in one file-local variable and converts it to and from its
 * settings code. startLanguage only works out a choice; it takes effect when passed to
 * setUiLanguage.
 */
#include "uilanguage.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// Japanese until a start says otherwise: windows built without one (in
// tests, say) show the built-in texts they always had.
UiLanguage current = UiLanguage::Japanese;

} // namespace

UiLanguage uiLanguage()
{
    return current;
}

void setUiLanguage(UiLanguage language)
{
    current = language;
}

QString languageCode(UiLanguage language)
{
    return language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("ja");
}

UiLanguage languageOfCode(const QString &code)
{
    return code.trimmed().compare(QLatin1String("en"), Qt::CaseInsensitive) == 0 ? UiLanguage::English
                                                                                 : UiLanguage::Japanese;
}

UiLanguage startLanguage(const QString &settingsFile, const QStringList &uiLanguages)
{
    if (QFileInfo::exists(settingsFile)) {
        QSettings s(settingsFile, QSettings::IniFormat);
        // Set before the first read, since Qt 5 otherwise decodes ini files as Latin-1.
        s.setIniCodec("UTF-8");
        return languageOfCode(s.value(languageKey()).toString());
    }
    // An empty list gives an empty string here, so the start is in English.
    const QString first = uiLanguages.value(0);
    return first.startsWith(QLatin1String("ja"), Qt::CaseInsensitive) ? UiLanguage::Japanese : UiLanguage::English;
}
