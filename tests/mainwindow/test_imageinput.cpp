// Opening a picture: the proposed circle and output name, the open dialog,
// drag and drop, and pictures that cannot be read.
#include "flowfixture.h"

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

using namespace testutil;

namespace {

// Encodes in memory rather than to a file, so that unreadable_data can cut the bytes at a chosen
// length before unreadable() writes them out.
QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// Gives the window's whole-number circle as "x y r", the same form as fields(), so that one
// expected string serves for both the held values and the shown ones.
QString numbers(Flow &f)
{
    return QString("%1 %2 %3").arg(f.probe.centerX()).arg(f.probe.centerY()).arg(f.probe.radius());
}

QString fields(Flow &f)
{
    return f.line("lineCenterX")->text() + " " + f.line("lineCenterY")->text() + " " + f.line("lineRadius")->text();
}

} // namespace

class TestImageInput : public QObject
{
    Q_OBJECT

private slots:
    void proposedCircle_data();
    void proposedCircle();
    void secondPictureKeepsCircle();
    void proposedName_data();
    void proposedName();
    void openDialog();
    void openDialogCancelled();
    void drop_data();
    void drop();
    void unreadable_data();
    void unreadable();
};

// The picture is 101 x 80. Half of each side in whole numbers gives the centre (50, 40), and 98 %
// of half the smaller side, 0.98 * 40 = 39.2, gives the radius 39. One zero is enough to replace
// all three numbers: in "70 0 20" the 70 and the 20 go as well.
void TestImageInput::proposedCircle_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("selected");
    QTest::newRow("no circle: centre and 98 % of the half size") << "0 0 0" << "50 40 39" << true;
    QTest::newRow("a zero among the numbers is replaced") << "70 0 20" << "50 40 39" << true;
    QTest::newRow("a set circle stays, even off the picture") << "300 200 100" << "300 200 100" << true;
    QTest::newRow("a negative number stays, not shown") << "-5 40 30" << "-5 40 30" << false;
}

void TestImageInput::proposedCircle()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, selected);
    Flow f;
    // The numbers go in before the load, because the load decides whether to keep the circle or to
    // propose one.
    const QStringList n = before.split(' ');
    f.probe.centerX() = n[0].toInt();
    f.probe.centerY() = n[1].toInt();
    f.probe.radius() = n[2].toInt();
    StrayBox stray;
    f.load(f.savePicture("small.png", Flow::picture(101, 80)));
    QVERIFY(!stray.shown());
    QCOMPARE(numbers(f), after);
    QCOMPARE(fields(f), after);
    QCOMPARE(f.probe.circleSelected(), selected);
    QCOMPARE(f.view()->circleSelected, selected);
    QCOMPARE(f.probe.imageWidth(), 101);
    QCOMPARE(f.probe.imageHeight(), 80);
    // Without a selected circle nothing may be drawn over the picture, so the view has to equal
    // the source pixel for pixel.
    if (!selected)
        QCOMPARE(f.shown(), f.probe.srcImage().convertToFormat(QImage::Format_ARGB32));
}

// The circle proposed for the first picture counts as a set one from then on. A new proposal for
// 300 x 200 would be 150 100 98, so the unchanged numbers show that none was made.
void TestImageInput::secondPictureKeepsCircle()
{
    Flow f;
    f.load(f.savePicture("first.png", Flow::picture(101, 80)));
    QCOMPARE(numbers(f), QString("50 40 39"));
    f.load(f.savePicture("second.png", Flow::picture(300, 200)));
    QCOMPARE(numbers(f), QString("50 40 39"));
    QCOMPARE(f.probe.imageWidth(), 300);
    QVERIFY(f.probe.circleSelected());
}

void TestImageInput::proposedName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("base name ends at the first dot") << "earth.2019.png" << 0 << "SF-earth.jpg";
    QTest::newRow("a dot file has an empty base name") << ".hidden.png" << 0 << "SF-.jpg";
    QTest::newRow("PNG output") << "earth.png" << 1 << "SF-earth.png";
}

// The picture lies in a subfolder, which shows that the proposed file goes beside its source. The
// field holds the bare name, while the full path is in saveFileName() and the tool tip.
void TestImageInput::proposedName()
{
    QFETCH(QString, source);
    QFETCH(int, format);
    QFETCH(QString, name);
    Flow f;
    QDir(f.dir.path()).mkdir("pics");
    f.probe.outputFormat() = format;
    f.load(f.savePicture("pics/" + source, Flow::picture(40, 30), "PNG"));
    QVERIFY(!f.probe.srcImage().isNull());
    const QString expected = f.dir.path() + "/pics/" + name;
    QCOMPARE(f.line("lineSaveFilename")->text(), name);
    QCOMPARE(f.probe.saveFileName(), expected);
    QCOMPARE(f.line("lineSaveFilename")->toolTip(), expected);
}

void TestImageInput::openDialog()
{
    Flow f;
    QDir(f.dir.path()).mkdir("last");
    // This file is never created, only its folder is: the dialog has to start in the folder of the
    // last name even when the picture itself is gone.
    f.probe.loadFileName() = f.dir.path() + "/last/gone.png";
    const QString chosen = f.savePicture("chosen.png", Flow::picture(60, 50));
    FileDialogSeen seen;
    answerNextFileDialog(&seen, {chosen});
    StrayBox stray;
    f.clickForDialog("btnImageRead");
    QVERIFY(!stray.shown());
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QString("表示したい画像ファイルを選択して下さい"));
    // The language file's filter, with the JPEG names it lacks.
    QCOMPARE(seen.filters, QStringList{"画像ファイル (*.gif *.png *.jpg *.jpeg *.jpe)"});
    QCOMPARE(seen.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(seen.directory, f.dir.path() + "/last");
    QCOMPARE(f.probe.loadFileName(), chosen);
    QCOMPARE(f.probe.srcImage().size(), QSize(60, 50));
}

// An empty list of files answers the dialog as a cancel. The earlier name, picture and circle must
// all survive it.
void TestImageInput::openDialogCancelled()
{
    Flow f;
    const QString first = f.savePicture("first.png", Flow::picture(60, 50));
    f.load(first);
    FileDialogSeen seen;
    answerNextFileDialog(&seen, {});
    f.clickForDialog("btnImageRead");
    QVERIFY(seen.shown);
    QCOMPARE(f.probe.loadFileName(), first);
    QCOMPARE(f.probe.srcImage().size(), QSize(60, 50));
    QVERIFY(f.probe.circleSelected());
}

void TestImageInput::drop_data()
{
    // Items are file names made in the test folder, or URLs taken as they are.
    QTest::addColumn<QStringList>("items");
    // Entering and loading are separate columns because they can differ: plain text is let in over
    // the window and yet loads nothing.
    QTest::addColumn<bool>("enterAccepted");
    QTest::addColumn<bool>("loads");
    QTest::newRow("MAP.JPG, suffix in capitals") << QStringList{"MAP.JPG"} << true << true;
    QTest::newRow("a gif") << QStringList{"globe.gif"} << true << true;
    QTest::newRow(".jpeg is taken") << QStringList{"map.jpeg"} << true << true;
    QTest::newRow(".JPE is taken") << QStringList{"map.JPE"} << true << true;
    QTest::newRow(".bmp is refused") << QStringList{"map.bmp"} << false << false;
    QTest::newRow("a web link is refused") << QStringList{"http://example.com/map.png"} << false << false;
    QTest::newRow("two pictures are refused") << QStringList{"a.png", "b.png"} << false << false;
    QTest::newRow("data without links passes, loads nothing") << QStringList{} << true << false;
}

void TestImageInput::drop()
{
    QFETCH(QStringList, items);
    QFETCH(bool, enterAccepted);
    QFETCH(bool, loads);
    Flow f;
    QList<QUrl> urls;
    for (const QString &item : items) {
        if (item.startsWith("http")) {
            urls << QUrl(item);
            continue;
        }
        // Capitals let "map.jpeg" and "map.JPE" both match the "JP" test below, whatever the case
        // of the name.
        const QString suffix = QFileInfo(item).suffix().toUpper();
        // GIF cannot be written (the content is sniffed); Qt writes JPEG as "JPG".
        const QByteArray format = suffix == "GIF" ? "PNG" : suffix.startsWith("JP") ? "JPG" : suffix.toLatin1();
        urls << QUrl::fromLocalFile(f.savePicture(item, Flow::picture(50, 40), format.constData()));
    }
    // Both events keep a pointer to this object, so it has to outlive them.
    QMimeData mime;
    if (items.isEmpty())
        mime.setText("plain text");
    else
        mime.setUrls(urls);

    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.window, &enter);
    QCOMPARE(enter.isAccepted(), enterAccepted);

    StrayBox stray;
    // Sent straight to the window even when the enter event was refused, so the drop handler has
    // to turn unsuitable data away by itself.
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.window, &drop);
    QVERIFY(!stray.shown());
    QCOMPARE(!f.probe.srcImage().isNull(), loads);
    // The list is empty in the plain text row. The conditional reads its first entry only where a
    // load is expected.
    QCOMPARE(f.probe.loadFileName(), loads ? urls.first().toLocalFile() : QString());
}

// The cut PNG keeps its signature and header, which take 33 bytes, so it is recognised before its
// data runs out. The byte arrays "folder" and "missing" are markers that unreadable() compares
// with, not file contents.
void TestImageInput::unreadable_data()
{
    const QImage img = Flow::diskPicture(200, 150);
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a picture") << "notes.png" << QByteArray("just some text\n");
    QTest::newRow("truncated PNG") << "cut.png" << encoded(img, "PNG").left(300);
    QTest::newRow("JPEG cut before its image data") << "cut.jpg" << encoded(img, "JPG").left(100);
    QTest::newRow("zero bytes") << "empty.gif" << QByteArray();
    QTest::newRow("a folder named x.png") << "x.png" << QByteArray("folder");
    QTest::newRow("a missing file") << "missing.jpg" << QByteArray("missing");
}

// A good picture and circle are loaded first, so that there is something to lose. The failed load
// clears the picture, its name and the selection, but leaves the numbers in the fields and the
// proposed output name.
void TestImageInput::unreadable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    Flow f;
    f.loadWithCircle(Flow::picture(300, 200), 150, 100, 90);
    const QString proposal = f.line("lineSaveFilename")->text();
    const QString path = f.path(name);
    if (bytes == "folder")
        QDir(f.dir.path()).mkdir(name);
    else if (bytes != "missing")
        writeFile(path, bytes);

    // The first answer is for the expected warning. The StrayBox queued after it would notice a
    // second box.
    BoxSeen box;
    answerNextBox(&box);
    StrayBox stray;
    f.load(path);
    QVERIFY(!stray.shown());
    QVERIFY(box.shown);
    QCOMPARE(box.title, QString("開く"));
    QCOMPARE(box.text, path + " は開けませんでした");
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY(f.probe.srcImage().isNull());
    QVERIFY(f.probe.loadFileName().isEmpty());
    QVERIFY(!f.probe.circleSelected());
    QVERIFY(!f.view()->circleSelected);
    QVERIFY(f.view()->picture().isNull());
    QCOMPARE(fields(f), QString("150 100 90"));
    QCOMPARE(f.line("lineSaveFilename")->text(), proposal);
}

// The class is defined in a .cpp file, so the moc output for its Q_OBJECT macro has to be included
// after it, or the test does not link.
QTEST_MAIN(TestImageInput)
#include "test_imageinput.moc"
