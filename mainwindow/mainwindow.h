#pragma once
#include "cameramodel.h"
#include "diskfit.h"
#include "settingdefaults.h"
#include "viewoverlay.h"
#include "uilanguage.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QActionGroup;
class QLabel;
class QLineEdit;
class QPainter;
class QSettings;
class QTimer;
class Magnifier;
class PreviewWindow;
class Status;
struct MapSettings;

namespace Ui {
class MainWindow;
}

// The program's only primary window; owns the picture, the selection circle,
// every conversion and batch setting and the preview window.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    // Tests read and set the window's state through this class of theirs.
    friend class MainWindowProbe;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Loads the texts of the language file, then the settings file.
    void readShowString();
    // Exit status of a "/batch" run: 0 when every file was converted.
    int batchExitCode() const { return batchFailures ? 1 : 0; }
    bool silentBatch() const { return commandLine.value(1) == QLatin1String("/batch"); }
    // The program's path and its arguments, as the start-up step reads them.
    QStringList commandLine = QCoreApplication::arguments();

    QString settingFileName;
    QString langFileName;

signals:
    // The interface's language was chosen anew (Qt's own texts follow it).
    void languageChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void on_btnImageRead_clicked();
    void on_btnConvert_clicked();
    void on_btnSizeUp_clicked();
    void on_btnSizeDown_clicked();
    void on_btnUp_clicked();
    void on_btnDown_clicked();
    void on_btnLeft_clicked();
    void on_btnRight_clicked();
    void on_lineCenterX_editingFinished();
    void on_lineCenterY_editingFinished();
    void on_lineRadius_editingFinished();
    void clearFieldMark();
    void on_label_clicked(int x, int y);
    void on_label_size_changed(int x, int y, int r);
    void on_label_size_changing(int cx, int cy, int x1, int y1, int x2, int y2, int x, int y);
    void on_label_mouseleftdown(int x, int y);
    void on_label_mouseleftup(int x, int y);
    void on_label_mouserightup();
    void on_label_mouse_move(int x, int y);
    void on_label_nudge(int dx, int dy, int dr);
    void on_btnFit_clicked();
    void on_actionZoom_In_triggered();
    void on_actionZoom_Out_triggered();
    void on_actionZoom_Fit_triggered();
    void on_actionZoom_Actual_triggered();
    void on_label_zoom_at(int steps, int x, int y);
    void on_actionFit_triggered();
    void on_label_band_changing(int cx, int cy, int r);
    void dragPreviewTick();
    void timeout();
    void click_timer();
    void on_actionConvert_Save_triggered();
    void on_actionAuto_Preview_triggered(bool checked);
    void on_actionBatch_Convert_triggered();
    void on_actionMosaic_triggered();
    void on_actionAuto_Size_triggered(bool checked);
    void on_actionPreview_Window_triggered(bool checked);
    void on_actionSave_Param_triggered();
    void on_actionLoad_Param_triggered();
    void on_actionSetting_triggered();
    void on_actionParam_Reset_triggered();
    void slotPreviewWindowHidden();
    void on_btnPreview_clicked();
    void on_btnBrowse_clicked();
    void on_btnRight_pressed();
    void on_btnDown_pressed();
    void on_btnLeft_pressed();
    void on_btnUp_pressed();
    void on_btnSizeUp_pressed();
    void on_btnSizeDown_pressed();
    void on_actionLanguageJapanese_triggered();
    void on_actionLanguageEnglish_triggered();

private:
    // diskfitting.cpp
    void fitCircle();
    bool fitNoteApplies(double a, double b, double r) const;
    QString fitNote() const;
    void setUpFitNote();
    void showFitNote(bool shown);
    // texts.cpp, settings.cpp
    void readTexts();
    void showLanguageChoice();
    void chooseLanguage(UiLanguage language);
    void readSettings();
    void readModel(const QSettings &s);
    void checkSettingsText();
    void tellSettingsProblem(const QString &text);
    void saveSetting();
    // paramfiles.cpp
    void writeParam();
    void readParam();
    // imageinput.cpp
    void loadImage();
    void showOpenError();
    void proposeOutputName();
    // circlecontrols.cpp
    void updateScreenParameter();
    void nudgePressed(int dx, int dy, int dr);
    void nudgeClicked(int dx, int dy, int dr);
    void nudgeReleased();
    void applyStep(int factor = 1);
    void showDragged(double x, double y, double r);
    void previewDragged(double x, double y, double r);
    QImage mapOf(const QImage &picture, const ModelSettings &s);
    void setCircleSelected(bool selected);
    void setOverrideCursor(Qt::CursorShape shape);
    void clearOverrideCursor();
    void connectNudgeReleases();
    void setStep(int dx, int dy, int dr);
    void proposeCircle();
    void applyTypedCircle();
    void refreshCircle();
    // magnifier.cpp
    void setUpMagnifier();
    void setMagnifierZoom(int zoom);
    QPoint magnifierCorner(QPointF focus, int side) const;
    void showMagnifier(QPointF pointer);
    void magnifyNudge();
    void hideMagnifier();
    // views: the overlay and the view's display mode
    void updateSelect();
    ViewOverlay overlayPen(bool dotted) const;
    void drawSelection(int a, int b, int r, bool dotted);
    bool drawModelSelection(double a, double b, double r, bool dotted);
    void applyAutoSize();
    void zoomBy(double factor, QPoint anchor);
    void setAutoSizeChecked(bool on);
    QPoint viewCentre() const;
    // pipeline.cpp
    bool updateParameter();
    void markRefused(QLineEdit *field);
    void unmark(QLineEdit *field);
    QString circleText(int which) const;
    void updatePreview();
    QImage convertImage();
    MapSettings mapSettings() const;
    ModelSettings conversionSettings() const;
    bool realCircle() const { return cameraModel != CameraModel::Classic; }
    void setRealCircle(double x, double y, double r);
    void tellConversionProblem(const QString &why);
    void takeModel(CameraModel model, std::optional<double> f, SweepAxis axis);
    // saving.cpp
    QString getFormat() const;
    const char *getFormatChar() const;
    bool writeMap(const QImage &map, const QString &path, QString *error = nullptr) const;
    QString outputPath() const;
    bool confirmOverwrite();
    // batchrun.cpp
    void configConvert();
    void batchConvert();
    void orderBatchFiles();
    bool convertBatchFile(const QString &path, const QString &output, QString *why);
    bool takeFittedCircle(const QImage &picture, ModelSettings *settings, QString *why) const;
    QStringList batchOutputs() const;
    bool batchReplacesInputs(const QStringList &outputs);
    bool batchNamesClash(QStringList *outputs);
    bool batchNamesRefused(QStringList *outputs);
    int convertBatchFiles(Status &status, const QStringList &outputs, QStringList *failures);
    void reportBatch(Status &status, int count, int succeeded, const QStringList &failures);

    Ui::MainWindow *ui;
    QImage srcImage;
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    double distance = defaults::distance;
    double outputRatioX = 0.0;
    double outputRatioY = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    int commandLineBatch = 1;
    int outputSizeX = defaults::outputSizeX;
    int outputSizeY = defaults::outputSizeY;
    int inputFileSortType = 0;
    int outputFileNameType = 0;
    bool autoPreview = false;
    bool batchFit = false; // the batch fits each picture's circle anew
    bool autoSize = true;
    double viewZoom = 1.0; // view pixels per picture pixel, when not fitted
    Magnifier *magnifier = nullptr;
    QLabel *fitNoteLabel = nullptr; // the last fit's figures, in the view's corner
    QTimer *magnifierTimer = nullptr;
    int magnifierZoom = defaults::magnifierZoom; // screen pixels a picture pixel in the loupe; 0: none
    // The pointer's last place over the view, in picture pixels.
    QPointF lastPointer;
    bool circleSelected = false;
    bool radiusDrag = false;
    bool centerDrag = false;
    bool deselectPending = false;
    int dragStartX = 0;
    int dragStartY = 0;
    int penSize = defaults::penSize;
    QColor penColor;
    int outputQuality = defaults::outputQuality;
    int outputFormat = defaults::outputFormat;
    int repeatDelay = 0;
    int repeatTicks = 0; // steps a held nudge has repeated
    // The preview of a dragged circle: the last state waits while a map is made.
    QTimer *dragPreviewTimer = nullptr;
    ModelSettings draggedCircle;
    bool dragPreviewBusy = false;
    bool dragPreviewWaiting = false;
    int previewGeneration = 0; // counts the maps of the circle itself
    // The last fit, shown on the view while the circle is the one it gave.
    DiskFit fitShown;
    ModelSettings fitCircleTaken;
    int stepX = 0;
    int stepY = 0;
    int stepRadius = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    // The classic model takes the circle in whole pixels; in the others it
    // is real: centerX + circleFraction.x, and so on.
    CameraModel cameraModel = CameraModel::Classic;
    std::optional<double> flattening;
    SweepAxis sweep = SweepAxis::Y;
    struct
    {
        double x = 0.0, y = 0.0, r = 0.0;
    } circleFraction;
    // Why the last conversion of a real-valued model gave no map.
    QString conversionRefused;
    QMap<QString, QString> showString;
    bool openFiler = true;
    bool overwrite = true;
    QStringList batchFileList;
    QString inputFolder;
    QString outputFolder;
    QString loadFileName;
    QString saveFileName;
    QTimer *startupTimer = nullptr;
    QTimer *repeatTimer = nullptr;
    PreviewWindow *previewWindow = nullptr;
    QActionGroup *languageGroup = nullptr;
    bool showPreviewWindow = false;
    // Files that a "/batch" run could not convert (for the exit status).
    int batchFailures = 0;
    bool batchRunning = false;
    // The settings file is no INI text: it is kept, never rewritten.
    bool settingsKept = false;
    bool settingsProblemTold = false;
    bool closeAfterBatch = false;
    // The window's geometries as read: a "/batch" run shows no window and
    // writes them back unchanged.
    QByteArray readGeometry;
    QByteArray readPreviewGeometry;
};
