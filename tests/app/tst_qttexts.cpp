// Qt's own texts (the buttons of its boxes) in the interface's language, as
// the program sets them up at start from its language file.
#include "qttranslation.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// What Qt's own file for `locale` makes of a box's Cancel button.
QString translatedCancel(const QString &locale)
{
    QTranslator reference;
    if (!reference.load(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qtbase_" + locale + ".qm"))
        return QString();
    return reference.translate("QPlatformTheme", "Cancel");
}

QString cancelButtonText()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text();
}

} // namespace

class QtTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void followTheLanguageFile_data();
    void followTheLanguageFile();
    void followTheChoiceAtOnce();
};

// `file`: the language file (none when null); `locale`: the one chosen;
// `qm`: Qt's file whose texts the buttons then show (none: Qt's English).
void QtTextsTest::followTheLanguageFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("qm");
    QTest::addColumn<bool>("english"); // the interface's language
    QTest::newRow("no language file: Japanese") << QByteArray() << "ja_JP" << "ja" << false;
    QTest::newRow("English interface: Qt's English") << QByteArray() << "" << "" << true;
    QTest::newRow("English interface, no key") << QByteArray("[main]\ntitle=Globe\n") << "" << "" << true;
    QTest::newRow("English interface, the file names German") << QByteArray("[main]\nqt_translation=de\n") << "de_DE"
                                                              << "de" << true;
    QTest::newRow("English interface, the file names Japanese") << QByteArray("[main]\nqt_translation=ja\n") << "ja_JP"
                                                                << "ja" << true;
    QTest::newRow("no key: Japanese") << QByteArray("[main]\ntitle=Globe\n") << "ja_JP" << "ja" << false;
    QTest::newRow("key of another group") << QByteArray("[batch_convert]\nqt_translation=en\n") << "ja_JP" << "ja" << false;
    QTest::newRow("English") << QByteArray("[main]\nqt_translation=en\n") << "" << "" << false;
    QTest::newRow("British English") << QByteArray("[main]\nqt_translation=en_GB\n") << "" << "" << false;
    QTest::newRow("German") << QByteArray("[main]\nqt_translation=de\n") << "de_DE" << "de" << false;
    QTest::newRow("no language at all") << QByteArray("[main]\nqt_translation=nonsense\n") << "" << "" << false;
}

void QtTextsTest::followTheLanguageFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, locale);
    QFETCH(QString, qm);
    QFETCH(bool, english);
    QTemporaryDir dir;
    const QString lang = dir.filePath("sferalo-convert_lang.ini");
    if (!file.isNull())
        testutil::writeFile(lang, file);
    const QString expected = qm.isEmpty() ? QStringLiteral("Cancel") : translatedCancel(qm);
    QVERIFY2(!expected.isEmpty() && (qm.isEmpty() || expected != "Cancel"),
             qPrintable("no translation of Qt for " + qm + " (Debian package qttranslations5-l10n)"));

    QCOMPARE(qtTranslationLocale(lang, english ? UiLanguage::English : UiLanguage::Japanese), locale);
    QTranslator translator;
    QCOMPARE(installQtTranslation(translator, locale), !qm.isEmpty());
    QCOMPARE(cancelButtonText(), expected);
}

// Choosing the interface's language anew takes the translation back out
// or puts it in again, on the same translator.
void QtTextsTest::followTheChoiceAtOnce()
{
    const QString japanese = translatedCancel("ja");
    QVERIFY2(!japanese.isEmpty(), "no translation of Qt for ja (Debian package qttranslations5-l10n)");
    QTemporaryDir dir;
    const QString lang = dir.filePath("none_lang.ini");
    QTranslator translator;
    for (UiLanguage l : {UiLanguage::Japanese, UiLanguage::English, UiLanguage::Japanese, UiLanguage::English}) {
        installQtTranslation(translator, qtTranslationLocale(lang, l));
        QCOMPARE(cancelButtonText(), l == UiLanguage::Japanese ? japanese : QString("Cancel"));
    }
}

QTEST_MAIN(QtTextsTest)
#include "tst_qttexts.moc"
