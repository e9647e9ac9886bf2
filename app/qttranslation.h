#pragma once
// Qt's own texts (the buttons of its boxes, its file dialogs) in the
// interface's language.
#include <QString>

class QTranslator;

// The locale of Qt's texts: Japanese, as the interface is, unless the
// language file's group "main" names another in "qt_translation". An
// English locale ("en", "en_GB") or one that names no language means Qt's
// own English texts: empty.
QString qtTranslationLocale(const QString &langFileName);

// Loads Qt's translation for `locale` from Qt's translations folder and
// installs it in the application; false, leaving Qt's English, when there
// is none to load.
bool installQtTranslation(QTranslator &translator, const QString &locale);
