#pragma once
// Qt's own texts (the buttons of its boxes, its file dialogs) in the
// interface's language.
#include "uilanguage.h"

#include <QString>

class QTranslator;

// The locale of Qt's texts: the interface's language (Japanese "ja",
// English none), unless the language file's group "main" names another in
// "qt_translation". An English locale ("en", "en_GB") or one that names no
// language means Qt's own English texts: empty.
QString qtTranslationLocale(const QString &langFileName, UiLanguage language = UiLanguage::Japanese);

// Loads Qt's translation for `locale` from Qt's translations folder and
// installs it in the application, in place of what `translator` held;
// false, leaving Qt's English, when there is none to load.
bool installQtTranslation(QTranslator &translator, const QString &locale);
