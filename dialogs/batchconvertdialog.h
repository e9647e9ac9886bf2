#pragma once
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Ui {
class BatchConvertDialog;
}

// Chooses the inputs, order, output folder and naming of a batch run. Works on
// copies: the caller sets the members, runs exec() and reads them back.
class BatchConvertDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BatchConvertDialog(QWidget *parent = nullptr);
    ~BatchConvertDialog() override;

    // Texts of the "batch_convert" group of the language file; needs langFileName.
    void readShowString();
    int exec() override;

    QStringList batchFileList;
    QString outputFolder;
    // Start folder of the two input dialogs; follows the user's choices.
    QString inputFolder;
    QString langFileName;
    // 0 by name ascending, 1 newest first; any other value checks neither button.
    int inputFileSortType = 0;
    // 0 input base name, 1 map_0, map_1, ...
    int outputFileNameType = 0;
    bool openFiler = false;
    bool overwrite = false;
    bool fitEach = false; // each picture's circle fitted anew
    QMap<QString, QString> showString;

private slots:
    void on_btnSelectFiles_clicked();
    void on_btnSelectFolder_clicked();
    void on_btnOutputFolder_clicked();
    void on_btnConvert_clicked();
    void on_btnClose_clicked();

private:
    void showSelectCount();
    void readWidgets();

    Ui::BatchConvertDialog *ui;
};
