#include "dialogtests.h"

#include "batchconvertdialog.h"
#include "option.h"
#include "status.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <vector>

int execDriven(QDialog &dialog, const std::function<void()> &drive)
{
    testutil::onNextModal([&dialog, &drive](QWidget *) {
        // Leave the poll first, so that boxes opened by drive get answered.
        QTimer::singleShot(0, &dialog, [&dialog, &drive] {
            if (!testutil::waitUntilActive(&dialog))
                qWarning("execDriven: the dialog never became the active window");
            drive();
            if (dialog.isVisible())
                dialog.reject();
        });
    });
    return dialog.exec();
}

QString languageFile(const QByteArray &content)
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return testutil::writeFile(dirs.back()->path() + "/sferalo-convert_lang.ini", content);
}

// A slot whose name matches no signal is never called; Qt only warns.
void TestDialogs::formsConnectEverySlot()
{
    testutil::MessageLog log;
    {
        Status status;
        Option option;
        BatchConvertDialog batch;
    }
    QVERIFY2(!log.contains("connectSlotsByName"), qPrintable(log.lines().join('\n')));
}

QTEST_MAIN(TestDialogs)
