#include "mainwindow.h"

#include "previewwindow.h"
#include "settingdefaults.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QTimer>

static void initResources()
{
    // The icons live in a static library: make sure they are linked in.
    Q_INIT_RESOURCE(sfmic);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    initResources();
    previewWindow = new PreviewWindow(this);
    ui->setupUi(this);
    ui->lineRadius->setText("0");
    ui->lineCenterX->setText("0");
    ui->lineCenterY->setText("0");
    penColor.setNamedColor(defaults::penColor);
    ui->label->setMouseTracking(true);
    setUpMagnifier();
    setUpFitNote();
    connect(previewWindow, &PreviewWindow::hidden, this, &MainWindow::slotPreviewWindowHidden);
    // As the close box: the settings are saved, a batch stops first.
    connect(ui->actionQuit, &QAction::triggered, this, &QWidget::close);

    startupTimer = new QTimer(this);
    connect(startupTimer, &QTimer::timeout, this, &MainWindow::timeout);
    startupTimer->start(1000);

    repeatTimer = new QTimer(this);
    repeatTimer->setSingleShot(false);
    connect(repeatTimer, &QTimer::timeout, this, &MainWindow::click_timer);
}

MainWindow::~MainWindow()
{
    delete previewWindow;
    delete ui;
}

// During a batch the close waits for the file in flight: the batch stops
// there and closes the window then.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (batchRunning) {
        closeAfterBatch = true;
        event->ignore();
        return;
    }
    saveSetting();
    QMainWindow::closeEvent(event);
}
