#pragma once
#include "cameramodel.h"
#include "settingdefaults.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Ui {
class Option;
}

// Settings dialog. Works on copies: the caller sets the members, runs exec()
// and takes the members back only when it was accepted.
class Option : public QDialog
{
    Q_OBJECT

public:
    explicit Option(QWidget *parent = nullptr);
    ~Option() override;

    // Texts of the "config" group of the language file; needs langFileName.
    void readShowString();
    int exec() override;

    double distance = 0.0;
    int outputSizeX = 0;
    int outputSizeY = 0;
    int outputQuality = defaults::outputQuality;
    int outputFormat = defaults::outputFormat;
    QString penColorName = QString::fromLatin1(defaults::penColor);
    int penSize = defaults::penSize;
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    CameraModel model = CameraModel::Classic;
    std::optional<double> flattening; // unset: the model's own globe
    SweepAxis sweep = SweepAxis::Y;
    Resampling resample = Resampling::Adaptive;
    QString langFileName;
    QMap<QString, QString> showString;

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();
    void on_btnDefault_clicked();
    void on_cbModel_currentIndexChanged(int index);

private:
    void readFields();
    bool checkRanges();
    bool flatteningRead(std::optional<double> *f) const;

    QStringList refusedLines; // "field: range" of the last refusal

    Ui::Option *ui;
};
