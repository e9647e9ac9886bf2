// The interface in Japanese and English: every text of every window has both
// built in, English shows no Japanese and fits the forms, the language is
// switched at once, and the English language file shipped as an example
// lists every key.
#include "batchconvertdialog.h"
#include "langgroup.h"
#include "mosaicdialog.h"
#include "myimage.h"
#include "option.h"
#include "privatewindow.h"
#include "status.h"
#include "testutil.h"
#include "uilanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace {

using Files = PrivateWindow::Files;

// Hiragana, katakana, CJK punctuation and ideographs, full-width forms.
bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// The language menu names each language in itself.
bool languageName(const QString &text)
{
    return text == QStringLiteral("日本語");
}

// Sets the interface's language for one test and puts Japanese back after.
struct Language
{
    explicit Language(UiLanguage l) { setUiLanguage(l); }
    ~Language() { setUiLanguage(UiLanguage::Japanese); }
};

// Every window and dialog of the program, read as the program reads them,
// on one language file (none when empty).
struct AllWindows
{
    explicit AllWindows(const QByteArray &languageFile = QByteArray())
        : main(languageFile.isEmpty() ? Files() : Files{{}, languageFile})
    {
        option.langFileName = main.window.langFileName;
        option.readShowString();
        batch.langFileName = main.window.langFileName;
        batch.readShowString();
        mosaic.langFileName = main.window.langFileName;
        mosaic.readShowString();
        // As the batch run sets it up.
        status.setStop(main.probe.showString().value("batch_btn_stop"));
    }
    QList<QWidget *> windows() { return {&main.window, &option, &batch, &status, &mosaic}; }
    QList<QMap<QString, QString>> tables()
    {
        return {main.probe.showString(), option.showString, batch.showString, mosaic.showString};
    }

    PrivateWindow main;
    Option option;
    BatchConvertDialog batch;
    Status status;
    MosaicDialog mosaic;
};

// Every text a user can read in `top` and its children, with where it is.
QList<QPair<QString, QString>> textsOf(QWidget *top)
{
    QList<QPair<QString, QString>> out;
    auto add = [&out](const QObject *o, const char *what, const QString &text) {
        if (!text.isEmpty())
            out.append({o->objectName() + "." + what, text});
    };
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        if (w->isWindow())
            add(w, "windowTitle", w->windowTitle());
        add(w, "toolTip", w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(w, "text", l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(w, "text", b->text());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            add(w, "placeholderText", e->placeholderText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, qPrintable(QString("item %1").arg(i)), c->itemText(i));
        if (auto *m = qobject_cast<QMenu *>(w))
            add(w, "title", m->title());
    }
    for (QAction *a : top->findChildren<QAction *>())
        add(a, "text", a->text());
    return out;
}

QStringList japaneseIn(AllWindows &all)
{
    QStringList found;
    for (QWidget *w : all.windows())
        for (const auto &t : textsOf(w))
            if (hasJapanese(t.second) && !languageName(t.second))
                found << t.first + ": " + t.second;
    for (const auto &table : all.tables())
        for (auto it = table.begin(); it != table.end(); ++it)
            if (hasJapanese(it.value()))
                found << "message " + it.key() + ": " + it.value();
    return found;
}

// Where a text shown in a form of fixed geometry is cut: it needs more room
// than its widget gives it, as the style lays the widget out.
QStringList clippedIn(QWidget *top)
{
    QStringList cut;
    auto report = [&cut](const QWidget *w, const QString &text, QSize need, QSize room) {
        const bool lines = text.contains('\n') || need.width() == 0;
        if (need.width() > room.width() || (lines && need.height() > room.height()))
            cut << QString("%1 \"%2\" needs %3x%4, has %5x%6")
                           .arg(w->objectName(), text)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
    };
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty())
                continue;
            if (l->wordWrap())
                report(l, l->text(), {0, l->heightForWidth(l->width())}, l->size());
            else
                report(l, l->text(), l->sizeHint(), l->size());
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            QSize need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
            if (!b->icon().isNull())
                need.rwidth() += b->iconSize().width() + 4;
            report(b, b->text(), need, room.size());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *b = static_cast<QAbstractButton *>(w);
            report(b, b->text(), b->sizeHint(), b->size());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i)
                report(c, c->itemText(i), c->fontMetrics().size(Qt::TextSingleLine, c->itemText(i)), field.size());
        }
    }
    return cut;
}

// A value as the language file writes it: quoted, with its escapes.
QString iniValue(const QString &text)
{
    QString v = text;
    v.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    return "\"" + v + "\"";
}

// The English language file as the program's built-in texts make it.
QByteArray englishFile(const QList<LangGroup::BuiltIn> &texts)
{
    QString out = QStringLiteral(
            "; The English texts of sferalo-convert, as built in. To change some of them, or\n"
            "; to translate the interface into another language, copy this file beside the\n"
            "; program, named after it (sferalo-convert_lang.ini), or into the configuration\n"
            "; folder (~/.config/sferalo-convert/), and edit the texts: a key left out or\n"
            "; left empty shows the built-in text of the language chosen in View > Language.\n"
            "; Texts are UTF-8, in double quotes; \\n is a line break. A text that follows a\n"
            "; file name or a number starts with the space it needs.\n"
            "; qt_translation: the language of Qt's own buttons and dialogs (\"ja\", \"de\",\n"
            "; ...; \"en\" for Qt's English).\n");
    QString group;
    for (const LangGroup::BuiltIn &t : texts) {
        if (t.group != group) {
            group = t.group;
            out += "\n[" + group + "]\n";
            if (group == "main")
                out += "qt_translation=\"en\"\n";
        }
        out += t.key + "=" + iniValue(t.english) + "\n";
    }
    return out.toUtf8();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList linesOf(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).split('\n');
}

QStringList missingFrom(const QStringList &lines, const QStringList &from)
{
    QStringList missing;
    for (const QString &l : lines)
        if (!from.contains(l))
            missing << l;
    return missing;
}

} // namespace

class LanguagesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyHasBothLanguages();
    void exampleFileListsEveryKey();
    void englishShowsNoJapanese_data();
    void englishShowsNoJapanese();
    void englishFitsTheForms_data();
    void englishFitsTheForms();
    void switchingAppliesAtOnce();
    void languageFileStaysOnTop();
    void startLanguage_data();
    void startLanguage();
};

void LanguagesTest::everyKeyHasBothLanguages()
{
    AllWindows all;
    const QList<LangGroup::BuiltIn> texts = LangGroup::builtInTexts();
    QStringList wrong;
    for (const LangGroup::BuiltIn &t : texts) {
        const QString name = t.group + "/" + t.key;
        if (t.japanese.isEmpty())
            wrong << name + ": no Japanese text";
        if (t.english.isEmpty())
            wrong << name + ": no English text (give it beside the key, where the window reads it)";
        else if (hasJapanese(t.english))
            wrong << name + ": Japanese in the English text: " + t.english;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    // The groups of the language file, each with its keys.
    QSet<QString> groups;
    for (const LangGroup::BuiltIn &t : texts)
        groups.insert(t.group);
    QCOMPARE(groups, (QSet<QString>{"main", "config", "batch_convert", "mosaic"}));
    QVERIFY2(texts.size() >= 100, qPrintable(QString::number(texts.size())));
}

// The example is what a translator starts from: complete and current. On a
// difference the file it should be is written into the build folder.
void LanguagesTest::exampleFileListsEveryKey()
{
    AllWindows all;
    const QByteArray expected = englishFile(LangGroup::builtInTexts());
    const QByteArray shipped = fileBytes(SFERALO_LANG_EXAMPLE);
    if (shipped != expected) {
        testutil::writeFile(SFERALO_LANG_EXPECTED, expected);
        const QStringList missing = missingFrom(linesOf(expected), linesOf(shipped));
        const QStringList stale = missingFrom(linesOf(shipped), linesOf(expected));
        QFAIL(qPrintable(QString("%1 is not current (the current one is %2)\nmissing:\n%3\nnot built in:\n%4")
                                 .arg(SFERALO_LANG_EXAMPLE, SFERALO_LANG_EXPECTED, missing.join('\n'),
                                      stale.join('\n'))));
    }
}

// `example`: the Japanese interface under the shipped English file.
void LanguagesTest::englishShowsNoJapanese_data()
{
    QTest::addColumn<bool>("example");
    QTest::newRow("built-in English") << false;
    QTest::newRow("Japanese with the English language file") << true;
}

void LanguagesTest::englishShowsNoJapanese()
{
    QFETCH(bool, example);
    Language language(example ? UiLanguage::Japanese : UiLanguage::English);
    AllWindows all(example ? fileBytes(SFERALO_LANG_EXAMPLE) : QByteArray());
    const QStringList found = japaneseIn(all);
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    QCOMPARE(all.main.window.windowTitle(), QString("Sferalo Image Converter 1.02"));
}

// The forms have fixed geometry, drawn for the 9 and 10 point fonts that
// desktops use (the Japanese texts need as much); whichever font family the
// machine has, at those sizes no English text may need more room than its
// widget has. A single line is judged by its width (its height is the
// font's, whatever the language), several lines by both.
void LanguagesTest::englishFitsTheForms_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("9 pt") << 9;
    QTest::newRow("10 pt") << 10;
}

void LanguagesTest::englishFitsTheForms()
{
    QFETCH(int, pointSize);
    Language language(UiLanguage::English);
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    AllWindows all;
    if (QFontMetrics(font).horizontalAdvance("Sferalo") <= 0)
        QSKIP("no font on this machine draws Latin letters: nothing can be measured");
    qInfo("measured in %s", qPrintable(QFontInfo(font).family()));
    QStringList cut;
    for (QWidget *w : all.windows()) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        cut += clippedIn(w);
        w->hide();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

// Every text of the window, by object.
QMap<QString, QString> snapshot(PrivateWindow &w)
{
    QMap<QString, QString> all;
    for (const auto &t : textsOf(&w.window))
        all.insert(t.first, t.second);
    for (auto it = w.probe.showString().begin(); it != w.probe.showString().end(); ++it)
        all.insert("message " + it.key(), it.value());
    return all;
}

// View > Language changes every text at once and back again, keeps the
// picture shown, and the choice is written at the close.
void LanguagesTest::switchingAppliesAtOnce()
{
    Language language(UiLanguage::Japanese);
    PrivateWindow w;
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(w.path("globe.png"));
    w.probe.loadFileName() = w.path("globe.png");
    w.probe.loadImage();
    const QMap<QString, QString> japanese = snapshot(w);
    auto *english = w.window.findChild<QAction *>("actionLanguageEnglish");
    auto *nihongo = w.window.findChild<QAction *>("actionLanguageJapanese");
    QVERIFY(english && nihongo);
    QVERIFY(nihongo->isChecked() && !english->isChecked());

    english->trigger();
    QCOMPARE(uiLanguage(), UiLanguage::English);
    QVERIFY(english->isChecked() && !nihongo->isChecked());
    QCOMPARE(w.widget<QLabel>("label_1")->text(), QString("1) Open a picture"));
    QCOMPARE(w.window.findChild<QMenu *>("menuLanguage")->title(), QString("Language"));
    QCOMPARE(w.window.windowTitle(), QString("Sferalo Image Converter 1.02"));
    QCOMPARE(w.probe.showString().value("open_error"), QString(" cannot be opened"));
    QCOMPARE(w.widget<MyImage>("label")->picture().size(), QSize(120, 90));
    QStringList found;
    for (const auto &t : textsOf(&w.window))
        if (hasJapanese(t.second) && !languageName(t.second))
            found << t.first + ": " + t.second;
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));

    nihongo->trigger();
    QCOMPARE(uiLanguage(), UiLanguage::Japanese);
    QCOMPARE(snapshot(w), japanese);

    english->trigger();
    w.window.close();
    QSettings s(w.settingsFile(), QSettings::IniFormat);
    QCOMPARE(s.value("Language").toString(), QString("en"));
}

// A text of the language file wins in either language, before and after a
// switch; the others follow the switch.
void LanguagesTest::languageFileStaysOnTop()
{
    Language language(UiLanguage::Japanese);
    PrivateWindow w(Files{{}, QByteArray("[main]\nbtn_open=Öffnen\nopen_error=\" nicht lesbar\"\n")});
    auto *english = w.window.findChild<QAction *>("actionLanguageEnglish");
    auto *nihongo = w.window.findChild<QAction *>("actionLanguageJapanese");
    for (QAction *choice : {english, nihongo, english}) {
        choice->trigger();
        QCOMPARE(w.widget<QPushButton>("btnImageRead")->text(), QStringLiteral("Öffnen"));
        QCOMPARE(w.probe.showString().value("open_error"), QString(" nicht lesbar"));
        QCOMPARE(w.widget<QPushButton>("btnConvert")->text(),
                 choice == english ? QString("Convert") : QStringLiteral("画像変換"));
    }
}

// `file`: the settings file (none when null); `system`: the system's
// languages, first choice first.
void LanguagesTest::startLanguage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("expected");
    const QStringList ja{"ja-JP"}, en{"en-US"};
    QTest::newRow("first start, Japanese system") << QByteArray() << ja << "ja";
    QTest::newRow("first start, Japanese without a country") << QByteArray() << QStringList{"ja"} << "ja";
    QTest::newRow("first start, English system") << QByteArray() << en << "en";
    QTest::newRow("first start, German system") << QByteArray() << QStringList{"de-DE", "ja-JP"} << "en";
    QTest::newRow("first start, C locale") << QByteArray() << QStringList{"C"} << "en";
    QTest::newRow("first start, no language") << QByteArray() << QStringList() << "en";
    QTest::newRow("earlier version's file") << QByteArray("Radius=5\n") << en << "ja";
    QTest::newRow("empty file") << QByteArray("") << en << "ja";
    QTest::newRow("English chosen") << QByteArray("Language=en\n") << ja << "en";
    QTest::newRow("Japanese chosen") << QByteArray("Language=ja\n") << en << "ja";
    QTest::newRow("upper case") << QByteArray("Language=EN\n") << ja << "en";
    QTest::newRow("unknown language") << QByteArray("Language=fr\n") << en << "ja";
    QTest::newRow("key inside a section") << QByteArray("[main]\nLanguage=en\n") << ja << "ja";
}

void LanguagesTest::startLanguage()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, system);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString settings = dir.filePath("sferalo-convert.ini");
    if (!file.isNull())
        testutil::writeFile(settings, file);
    QCOMPARE(languageCode(::startLanguage(settings, system)), expected);
}

QTEST_MAIN(LanguagesTest)
#include "test_languages.moc"
