#include "mainwindow.h"

#include "diskfit.h"
#include "messagebox.h"
#include "modelmap.h"
#include "ui_mainwindow.h"


void MainWindow::on_btnFit_clicked()
{
    fitCircle();
}

void MainWindow::on_actionFit_triggered()
{
    fitCircle();
}

// Fits the circle to the disk in the picture; when no disk is found the
// circle stays as it was and the user is told why.
void MainWindow::fitCircle()
{
    if (srcImage.isNull())
        return;
    DiskFitOptions options;
    outlineShape(conversionSettings(), &options.axisRatio, &options.minorAxisAngle);
    const DiskFit fit = fitDisk(srcImage, options);
    if (!fit.found) {
        showMessage(this, QMessageBox::Warning, ui->btnFit->text(), showString["fit_failed"] + fit.reason);
        return;
    }
    ModelSettings s = conversionSettings();
    takeFoundCircle(&s, fit.centerX, fit.centerY, fit.radius);
    setRealCircle(s.centerX, s.centerY, s.radius);
    fitShown = fit;
    fitCircleTaken = conversionSettings();
    setCircleSelected(true);
    refreshCircle();
}

// The fit's figures stay on the view while the circle is the fitted one.
bool MainWindow::fitNoteApplies(double a, double b, double r) const
{
    return fitShown.found && a == fitCircleTaken.centerX && b == fitCircleTaken.centerY && r == fitCircleTaken.radius;
}

QString MainWindow::fitNote() const
{
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    return showString["fit_result"]
            .arg(px(fitShown.sigmaCenterX), px(fitShown.sigmaCenterY), px(fitShown.sigmaRadius))
            .arg(qRound(fitShown.limbShare * 100));
}

