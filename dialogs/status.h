#pragma once
#include <QDialog>
#include <QString>

namespace Ui {
class Status;
}

// Progress of a batch run: a percentage bar, a "cur / max" counter and a stop
// button whose flag the run polls between files.
class Status : public QDialog
{
    Q_OBJECT

public:
    explicit Status(QWidget *parent = nullptr);
    ~Status() override;

    void setMax(int max);
    void setCur(int cur);
    void setStop(QString text);

    // Set only by the stop button and never cleared: one dialog per run.
    bool stopFlag;
    int maxValue = 0;
    int curValue = 0;

private slots:
    void on_btnStop_clicked();

private:
    Ui::Status *ui;
};
