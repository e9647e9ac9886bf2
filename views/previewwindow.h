#pragma once
#include <QImage>
#include <QMainWindow>

namespace Ui {
class PreviewWindow;
}

// Shows the last converted map, scaled to the window.
class PreviewWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PreviewWindow(QWidget *parent = nullptr);
    ~PreviewWindow() override;

    void setImage(QImage image);
    // The preview always scales its map; the setting is accepted and not used.
    void setAutoSize(bool on);

signals:
    void hidden();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::PreviewWindow *ui;
};
