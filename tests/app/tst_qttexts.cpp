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
};

// `file`: the language file (none when null); `locale`: the one chosen;
// `qm`: Qt's file whose texts the buttons then show (none: Qt's English).
void QtTextsTest::followTheLanguageFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("qm");
    QTest::newRow("no language file: Japanese") << QByteArray() << "ja_JP" << "ja";
    QTest::newRow("no key: Japanese") << QByteArray("[main]\ntitle=Globe\n") << "ja_JP" << "ja";
    QTest::newRow("key of another group") << QByteArray("[batch_convert]\nqt_translation=en\n") << "ja_JP" << "ja";
    QTest::newRow("English") << QByteArray("[main]\nqt_translation=en\n") << "" << "";
    QTest::newRow("British English") << QByteArray("[main]\nqt_translation=en_GB\n") << "" << "";
    QTest::newRow("German") << QByteArray("[main]\nqt_translation=de\n") << "de_DE" << "de";
    QTest::newRow("no language at all") << QByteArray("[main]\nqt_translation=nonsense\n") << "" << "";
}

void QtTextsTest::followTheLanguageFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, locale);
    QFETCH(QString, qm);
    QTemporaryDir dir;
    const QString lang = dir.filePath("sferalo-convert_lang.ini");
    if (!file.isNull())
        testutil::writeFile(lang, file);
    const QString expected = qm.isEmpty() ? QStringLiteral("Cancel") : translatedCancel(qm);
    QVERIFY2(!expected.isEmpty() && (qm.isEmpty() || expected != "Cancel"),
             qPrintable("no translation of Qt for " + qm + " (Debian package qttranslations5-l10n)"));

    QCOMPARE(qtTranslationLocale(lang), locale);
    QTranslator translator;
    QCOMPARE(installQtTranslation(translator, locale), !qm.isEmpty());
    QCOMPARE(cancelButtonText(), expected);
}

QTEST_MAIN(QtTextsTest)
#include "tst_qttexts.moc"
