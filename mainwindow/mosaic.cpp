#include "mainwindow.h"

#include "mosaicdialog.h"

namespace {

// The job the dialog last held, for its next opening in this session.
MosaicJob &sessionJob()
{
    static MosaicJob job;
    return job;
}

} // namespace

void MainWindow::on_actionMosaic_triggered()
{
    MosaicDialog dialog(this);
    dialog.langFileName = langFileName;
    dialog.readShowString();
    dialog.job = sessionJob();
    dialog.currentPicture = srcImage.isNull() ? QString() : loadFileName;
    dialog.currentGeometry = conversionSettings();
    dialog.exec();
    sessionJob() = dialog.job;
}
