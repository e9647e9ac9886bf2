#include "status.h"

#include "ui_status.h"

Status::Status(QWidget *parent)
    : QDialog(parent), ui(new Ui::Status)
{
    ui->setupUi(this);
    stopFlag = false;
}

Status::~Status()
{
    delete ui;
}

// The bar always shows a percentage, never the count.
void Status::setMax(int max)
{
    maxValue = max;
    ui->progStatus->setRange(0, 100);
    ui->progStatus->setValue(0);
}

void Status::setCur(int cur)
{
    curValue = cur;
    // The quotient comes first, then the scaling: 29 of 50 is 57, not 58.
    int percent = 0;
    if (maxValue != 0)
        percent = (int)(((double)cur / (double)maxValue) * 100.0);
    ui->progStatus->setValue(percent);
    ui->lblCount->setText(QString::number(cur) + " / " + QString::number(maxValue));
}

void Status::setStop(QString text)
{
    ui->btnStop->setText(text);
}

void Status::on_btnStop_clicked()
{
    stopFlag = true;
}
