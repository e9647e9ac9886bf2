/*
 * Answers modal dialogs, waits for conditions and runs copies of the built program. Answers wait
 * in one queue for the whole process; a short timer looks for an active modal widget and hands it
 * to the answer at the front, from within that widget's own event loop. The waiting helpers keep
 * the event loop turning until a condition holds or time runs out. ProgramCopy starts the
 * executable from a temporary folder with an environment made for it, and either collects its
 * result or leaves it running.
 */
#include "testutil.h"

#include "permissions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>

namespace testutil {

namespace {

struct ModalQueue {
    std::deque<std::function<void(QWidget *)>> pending;
    // The widget answered last. As a QPointer it turns null when that widget is destroyed, so a
    // new dialog at the same address is not taken for the old one.
    QPointer<QWidget> last;
    // True while a timer is pending, which keeps it to one timer at a time.
    bool polling = false;
};

ModalQueue &queue()
{
    static ModalQueue q;
    return q;
}

void poll();

// Each poll is a timer of its own, so that a poll can fire inside a modal
// that an earlier answer opened (a timer never fires inside its own slot).
void schedulePoll()
{
    queue().polling = true;
    QTimer::singleShot(5, QCoreApplication::instance(), poll);
}

// Polls for a new active modal widget; a poll is not a fixed sleep: the
// answer comes as soon as the box is up.
void poll()
{
    ModalQueue &q = queue();
    q.polling = false;
    if (q.pending.empty())
        return;
    QWidget *w = QApplication::activeModalWidget();
    // The widget answered last may still be active for a while, and without this check it would
    // use up the next answer as well.
    if (!w || w == q.last || !w->isVisible()) {
        schedulePoll();
        return;
    }
    q.last = w;
    // The answer leaves the queue and the next poll is set up before the call, because the call
    // may not return for a while: if it clicks a button that opens a second box, that box is
    // answered by a poll firing inside the call.
    auto answer = q.pending.front();
    q.pending.pop_front();
    if (!q.pending.empty())
        schedulePoll();
    answer(w);
}

} // namespace

void onNextModal(std::function<void(QWidget *)> answer)
{
    ModalQueue &q = queue();
    q.pending.push_back(std::move(answer));
    if (!q.polling)
        schedulePoll();
}

// The answer is given later, from a poll, so *seen must still exist then. It may be null when
// nothing needs recording.
void answerNextBox(BoxSeen *seen, QMessageBox::StandardButton button)
{
    onNextModal([seen, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            qWarning("answerNextBox: the modal widget is a %s, not a message box", w->metaObject()->className());
            // Closing the unexpected dialog lets its exec() return, so the test does not hang;
            // seen->shown stays false and gives the mix-up away.
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        if (seen) {
            seen->shown = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        }
        // button() returns null when the box has no such button; the box is then rejected so that
        // it still closes.
        QAbstractButton *b = box->button(button);
        if (b)
            b->click();
        else
            box->reject();
    });
}

void answerNextFileDialog(FileDialogSeen *seen, const QStringList &paths)
{
    onNextModal([seen, paths](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        if (!fd) {
            qWarning("answerNextFileDialog: the modal widget is a %s", w->metaObject()->className());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        if (seen) {
            seen->shown = true;
            seen->title = fd->windowTitle();
            seen->filters = fd->nameFilters();
            seen->directory = fd->directory().absolutePath();
            seen->fileMode = fd->fileMode();
            seen->acceptMode = fd->acceptMode();
            seen->preselected = fd->selectedFiles();
        }
        if (paths.isEmpty()) {
            fd->reject();
            return;
        }
        // The widget-based dialog of the offscreen platform: choose, then close
        // it accepted without its own checks (existence, replace question).
        if (paths.size() == 1) {
            // selectFile() leaves a focused name field alone, so write the name
            // into the field itself.
            const QFileInfo chosen(paths.first());
            fd->setDirectory(chosen.absolutePath());
            if (auto *edit = fd->findChild<QLineEdit *>("fileNameEdit"))
                edit->setText(chosen.absoluteFilePath());
            else
                fd->selectFile(paths.first());
        } else {
            // Several files are entered as a quoted list of bare names, such as "a.png" "b.png",
            // looked up in the folder of the first path. They must therefore all lie in one
            // folder.
            QString joined;
            for (const QString &p : paths)
                joined += "\"" + QFileInfo(p).fileName() + "\" ";
            fd->setDirectory(QFileInfo(paths.first()).absolutePath());
            fd->selectFile(joined.trimmed());
        }
        // done() is protected in QFileDialog but public in QDialog, hence the cast. Calling
        // accept() would bring in the dialog's own checks.
        static_cast<QDialog *>(fd)->done(QDialog::Accepted);
    });
}

bool waitFor(std::function<bool()> cond, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so it is tried at least once even with ms at 0,
    // and one that already holds returns without running any events.
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Sleeps briefly, so that waiting with no events to handle does not keep a processor busy.
        QTest::qWait(1);
    }
    return true;
}

bool waitUntilActive(QWidget *window, int ms)
{
    const bool active = waitFor([window] { return window->isActiveWindow(); }, ms);
    QCoreApplication::sendPostedEvents();
    return active;
}

ProgramCopy::ProgramCopy(const QString &fileName)
{
    exePath = tmp.path() + "/" + fileName;
    QFile::copy(QStringLiteral(SFERALO_EXE), exePath);
    QFile::setPermissions(exePath, QFile::permissions(QStringLiteral(SFERALO_EXE)));
}

QString ProgramCopy::settingsFile() const
{
    // baseName() ends at the first dot: sferalo-convert gives sferalo-convert.ini, and a name like
    // a.b.exe would give a.ini.
    return tmp.path() + "/" + QFileInfo(exePath).baseName() + ".ini";
}

QString ProgramCopy::languageFile() const
{
    return tmp.path() + "/" + QFileInfo(exePath).baseName() + "_lang.ini";
}

QProcessEnvironment ProgramCopy::processEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
    env.insert("XDG_CONFIG_HOME", config.path());
    // Applied last, so a test's variables win over the system's and over the three set above.
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    return env;
}

void ProgramCopy::startIn(QProcess &p, const QStringList &args, Permissions permissions) const
{
    p.setProcessEnvironment(processEnvironment());
    p.setWorkingDirectory(tmp.path());
    const QStringList prefix = permissions == Permissions::Obeyed ? obeyPermissionsPrefix() : QStringList();
    if (prefix.isEmpty())
        p.start(exePath, args);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{exePath} + args);
}

// The process belongs to parent. It is returned even when the start failed, so the caller has to
// look at its state.
QProcess *ProgramCopy::start(const QStringList &args, QObject *parent, Permissions permissions) const
{
    auto *p = new QProcess(parent);
    startIn(*p, args, permissions);
    p->waitForStarted();
    return p;
}

ProgramCopy::Result ProgramCopy::run(const QStringList &args, int ms, Permissions permissions) const
{
    QProcess p;
    startIn(p, args, permissions);
    Result r;
    r.finished = p.waitForFinished(ms);
    // After the kill a second wait lets the process end, so that its exit status and output are
    // complete. A program killed here counts as crashed too, so look at finished first.
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Replaces what the file held. The path is returned whether or not the file could be opened.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace testutil
