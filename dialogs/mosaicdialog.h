#pragma once
#include "mosaicjob.h"

#include <QDialog>
#include <QImage>
#include <QMap>
#include <QString>

namespace Ui {
class MosaicDialog;
}

// Builds, saves and loads mosaic jobs, shows where each picture counts and
// previews the mosaic, and makes it. Works on copies: the caller sets the
// members, runs exec() and reads `job` back (whichever button closed it).
class MosaicDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MosaicDialog(QWidget *parent = nullptr);
    ~MosaicDialog() override;

    // Texts of the "mosaic" group of the language file; needs langFileName.
    void readShowString();
    int exec() override;

    MosaicJob job;
    QString jobFileName; // the job last loaded or saved
    // The window's picture and its settings, for the add-current button;
    // an empty path disables it.
    QString currentPicture;
    ModelSettings currentGeometry;
    QString langFileName;
    QMap<QString, QString> showString;

    // What the two views show (tests look at them).
    const QImage &coverageImage() const { return coverage; }
    const QImage &previewImage() const { return preview; }

private slots:
    void on_btnAddCurrent_clicked();
    void on_btnAddPictures_clicked();
    void on_btnAddSettings_clicked();
    void on_btnRemove_clicked();
    void on_btnOutput_clicked();
    void on_btnLoadJob_clicked();
    void on_btnSaveJob_clicked();
    void on_btnPreview_clicked();
    void on_btnMake_clicked();
    void on_btnClose_clicked();
    void on_tablePictures_cellChanged(int row, int column);

private:
    void showJob();
    void showEntry(int row, const MosaicEntry &e);
    void addEntry(const MosaicEntry &e);
    bool readJob(QString *why);
    bool jobReady();
    bool readEntry(int row, MosaicEntry *e, QString *why) const;
    void refreshCoverage();
    QString chooseFile(const QString &title, const QString &filter, bool save, const QString &start);
    QStringList choosePictures();
    void tell(const QString &text);
    MosaicEntry entryWithPicture(const QString &path, const ModelSettings &geometry) const;

    Ui::MosaicDialog *ui;
    QList<MosaicEntry> entries; // the files each row's geometry came from
    QImage coverage;
    QImage preview;
    bool filling = false; // the table is being filled: its changes are ours
    bool busy = false;    // a mosaic is being made (events run meanwhile)
};
