#pragma once
// Small helpers shared by the test programs: answering modal boxes, recording
// Qt messages, and running a private copy of the real executable.
#include "messagelog.h"

#include <QDialog>
#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testutil {

// Calls `answer` with the next modal widget that becomes active, from inside
// its own event loop. Returns at once; the answer happens when the modal opens.
// Several calls queue up in order; an answer may itself open a modal and
// queue the answer to that one.
void onNextModal(std::function<void(QWidget *)> answer);

// What a message box showed before it was answered.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the next modal with `button`, recording what it showed into *seen.
void answerNextBox(BoxSeen *seen, QMessageBox::StandardButton button = QMessageBox::Ok);

// Answers the next file dialog by choosing `path` (or cancels it when empty),
// recording its title, filter, directory and modes first.
struct FileDialogSeen {
    bool shown = false;
    QString title;
    QStringList filters;
    QString directory;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList preselected;
};
void answerNextFileDialog(FileDialogSeen *seen, const QStringList &paths);

// Runs the event loop until `cond` holds or `ms` pass; true when it held.
bool waitFor(std::function<bool()> cond, int ms = 10000);

// Waits until `window` is the active window and what its activation queued
// has run, as it has by the time a user starts working in it: the platform
// activates a window some time after showing it, and a line edit without the
// focus then drops its selection (a queued call). True when it became active.
bool waitUntilActive(QWidget *window, int ms = 60000);

// A copy of the built program in a private folder, so that its settings and
// language files are the test's own.
class ProgramCopy {
public:
    explicit ProgramCopy(const QString &fileName = QStringLiteral("sferalo-convert"));
    QString dir() const { return tmp.path(); }
    QString exe() const { return exePath; }
    QString path(const QString &name) const { return tmp.path() + "/" + name; }
    QString settingsFile() const;
    QString languageFile() const;

    struct Result {
        int exitCode = -1;
        bool finished = false;
        bool crashed = false;
        QString out;
        QString err;
    };
    // Whether a program started as root may read and write what file
    // permissions forbid (Obeyed: it may not, as for any other user).
    enum class Permissions { AsCaller, Obeyed };
    // Runs the program with `args` on the offscreen platform; waits up to `ms`.
    Result run(const QStringList &args, int ms = 60000, Permissions permissions = Permissions::AsCaller) const;
    // Starts it and leaves it running (offscreen platform).
    QProcess *start(const QStringList &args, QObject *parent, Permissions permissions = Permissions::AsCaller) const;

    // The user's configuration folder the program sees (XDG_CONFIG_HOME): a
    // private one, so that no file of the user's comes in.
    QString configHome() const { return config.path(); }
    // Variables the program gets on top of this process's (LANG, ...); an
    // empty value takes one out.
    QMap<QString, QString> environment;

private:
    QProcessEnvironment processEnvironment() const;
    void startIn(QProcess &p, const QStringList &args, Permissions permissions) const;

    QTemporaryDir tmp;
    QTemporaryDir config;
    QString exePath;
};

// Writes `bytes` into a file; returns its path.
QString writeFile(const QString &path, const QByteArray &bytes);

} // namespace testutil
