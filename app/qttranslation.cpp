/*
 * Picks the locale for Qt's own texts and swaps the one translator that holds them; the first
 * function's result feeds the second, where empty means English.
 */
#include "qttranslation.h"

#include "langgroup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString qtTranslationLocale(const QString &langFileName, UiLanguage language)
{
    QString named = LangGroup(langFileName, QStringLiteral("main")).text(QStringLiteral("qt_translation")).trimmed();
    if (named.isEmpty())
        named = language == UiLanguage::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
    const QLocale locale(named);
    // QLocale turns a name it doesn't know into C.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return QString();
    return locale.name();
}

bool installQtTranslation(QTranslator &translator, const QString &locale)
{
    // Removed first, so both early returns leave Qt's English and not the previous language.
    QCoreApplication::removeTranslator(&translator);
    if (locale.isEmpty())
        return false;
    // "pt_BR" falls back to "pt" when Qt has no Brazilian file.
    if (!translator.load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}
