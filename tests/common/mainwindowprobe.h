/*
 * Forwards a test's reads, writes and calls to a MainWindow that it holds by reference. Many
 * accessors return a reference to the window's own field, so a test changes the very state the
 * window works on, but such a write runs none of the window's code: whatever depends on the field
 * has to be brought up to date by a separate call. The circle is stored as whole numbers plus a
 * fraction, which the real-valued accessors add up.
 */
#pragma once
// Reads and sets the main window's state from tests. Prefer driving the window
// through its widgets; this is for what no widget shows.
#include "mainwindow.h"
#include "previewwindow.h"

#include <QTimer>

class MainWindowProbe
{
public:
    // Only the reference is kept, so the window must outlive the probe. PrivateWindow keeps to
    // this by declaring its window before its probe.
    explicit MainWindowProbe(MainWindow &w) : w(w) {}

    // This is the whole part only, and writing it leaves the fraction alone: with a fraction of
    // 0.25, setting 100 here makes realCenterX() return 100.25. The same holds for centerY and
    // radius.
    int &centerX() { return w.centerX; }
    int &centerY() { return w.centerY; }
    int &radius() { return w.radius; }
    bool &circleSelected() { return w.circleSelected; }
    CameraModel &cameraModel() { return w.cameraModel; }
    // An empty optional is a state of its own, distinct from 0; assign std::nullopt to get it.
    std::optional<double> &flattening() { return w.flattening; }
    SweepAxis &sweep() { return w.sweep; }
    const DiskFit &fitShown() const { return w.fitShown; }
    QString fitNote() const { return w.fitNote(); }
    // Whether the view shows the fit's figures for the circle as it is now.
    bool fitNoteShown() const
    {
        // Asks with the same sums as realCenterX(), realCenterY() and realRadius(), so a shift of
        // part of a pixel counts here too.
        return w.fitNoteApplies(w.centerX + w.circleFraction.x, w.centerY + w.circleFraction.y,
                                w.radius + w.circleFraction.r);
    }
    // The circle as the real-valued models take it.
    double realCenterX() const { return w.centerX + w.circleFraction.x; }
    double realCenterY() const { return w.centerY + w.circleFraction.y; }
    double realRadius() const { return w.radius + w.circleFraction.r; }
    void setRealCircle(double x, double y, double r) { w.setRealCircle(x, y, r); }
    // Assigning a picture here does not touch imageWidth or imageHeight, which are fields of their
    // own.
    QImage &srcImage() { return w.srcImage; }
    double &viewZoom() { return w.viewZoom; }
    void applyAutoSize() { w.applyAutoSize(); }
    int &imageWidth() { return w.imageWidth; }
    int &imageHeight() { return w.imageHeight; }
    double &distance() { return w.distance; }
    int &outputSizeX() { return w.outputSizeX; }
    int &outputSizeY() { return w.outputSizeY; }
    int &outputFormat() { return w.outputFormat; }
    int &outputQuality() { return w.outputQuality; }
    double &latitude() { return w.latitude; }
    double &longitude() { return w.longitude; }
    double &azimuth() { return w.azimuth; }
    int &penSize() { return w.penSize; }
    QColor &penColor() { return w.penColor; }
    bool &autoPreview() { return w.autoPreview; }
    bool &autoSize() { return w.autoSize; }
    bool &showPreviewWindow() { return w.showPreviewWindow; }
    bool &overwrite() { return w.overwrite; }
    bool &openFiler() { return w.openFiler; }
    bool &batchFit() { return w.batchFit; }
    int &magnifierZoom() { return w.magnifierZoom; }
    int &inputFileSortType() { return w.inputFileSortType; }
    int &outputFileNameType() { return w.outputFileNameType; }
    int &commandLineBatch() { return w.commandLineBatch; }
    QStringList &batchFileList() { return w.batchFileList; }
    QString &inputFolder() { return w.inputFolder; }
    QString &outputFolder() { return w.outputFolder; }
    QString &loadFileName() { return w.loadFileName; }
    QString &saveFileName() { return w.saveFileName; }
    QMap<QString, QString> &showString() { return w.showString; }
    double &outputRatioX() { return w.outputRatioX; }
    double &outputRatioY() { return w.outputRatioY; }
    int &repeatDelay() { return w.repeatDelay; }
    // The pointer is a copy: a test can stop or start the timer but not exchange it. To keep it
    // from firing, stop it before the event loop runs, as PrivateWindow does.
    QTimer *startupTimer() { return w.startupTimer; }
    QTimer *repeatTimer() { return w.repeatTimer; }
    PreviewWindow *previewWindow() { return w.previewWindow; }

    // Operations the window runs itself; tests call them where no widget does.
    void loadImage() { w.loadImage(); }
    QImage convertImage() { return w.convertImage(); }
    ModelSettings conversionSettings() const { return w.conversionSettings(); }
    void updateSelect() { w.updateSelect(); }
    void saveSetting() { w.saveSetting(); }
    // Runs inside the caller and returns when the work is done. If a call like this opens a modal
    // box, the test is held up in it, so queue the answer with onNextModal beforehand.
    void batchConvert() { w.batchConvert(); }
    void configConvert() { w.configConvert(); }
    // Called directly, so the test need not wait for a timer.
    void clickTimer() { w.click_timer(); }
    void timeout() { w.timeout(); }

private:
    MainWindow &w;
};
