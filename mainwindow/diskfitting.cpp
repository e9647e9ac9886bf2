#include "mainwindow.h"

#include "diskfit.h"
#include "messagebox.h"
#include "modelmap.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QScrollArea>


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
    const DiskFit fit = fitDisk(srcImage, fitOptionsFor(conversionSettings()));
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

// Over the view's top-left corner, where panning and zooming leave it.
void MainWindow::setUpFitNote()
{
    fitNoteLabel = new QLabel(ui->scrollArea->viewport());
    fitNoteLabel->setObjectName("fitNote");
    fitNoteLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    fitNoteLabel->setStyleSheet("QLabel { background: rgba(0, 0, 0, 160); color: white; padding: 3px 6px; }");
    fitNoteLabel->move(8, 8);
    fitNoteLabel->hide();
}

void MainWindow::showFitNote(bool shown)
{
    if (shown) {
        fitNoteLabel->setText(fitNote());
        fitNoteLabel->adjustSize();
        fitNoteLabel->raise();
    }
    fitNoteLabel->setVisible(shown);
}

QString MainWindow::fitNote() const
{
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    return showString["fit_result"]
            .arg(px(fitShown.sigmaCenterX), px(fitShown.sigmaCenterY), px(fitShown.sigmaRadius))
            .arg(qRound(fitShown.limbShare * 100));
}

