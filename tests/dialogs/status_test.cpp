/*
 * Drives the Status dialog through its setters and simulated input, then reads the outcome from
 * its child widgets and public fields. The bar holds a percentage while the label holds the raw
 * count, so the tests compare them separately. Each test builds its own dialog, so no state passes
 * between them.
 */
#include "dialogtests.h"

#include "status.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

void TestDialogs::statusStartsEmptyAfterSetMax()
{
    Status status;
    // The bar keeps its 0 to 100 range although the maximum is 10, and the label stays empty until
    // setCur() runs.
    status.setMax(10);
    auto *bar = child<QProgressBar>(status, "progStatus");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(child<QLabel>(status, "lblCount")->text(), QString());
    QCOMPARE(status.windowTitle(), QString("Dialog"));
}

void TestDialogs::statusShowsTruncatedPercentage_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("cur");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("counter");
    QTest::newRow("3 of 10") << 10 << 3 << 30 << "3 / 10";
    // In doubles 29 / 50 * 100 is 57.99999999999999, which truncates to 57; multiplying first
    // would give 58.
    QTest::newRow("29 of 50 is 57, quotient first") << 50 << 29 << 57 << "29 / 50";
    QTest::newRow("29 of 100 is 28") << 100 << 29 << 28 << "29 / 100";
    QTest::newRow("57 of 100 is 56") << 100 << 57 << 56 << "57 / 100";
    QTest::newRow("58 of 100 is 57") << 100 << 58 << 57 << "58 / 100";
    QTest::newRow("last of 7 is 100") << 7 << 7 << 100 << "7 / 7";
    QTest::newRow("no files shows 0") << 0 << 0 << 0 << "0 / 0";
}

void TestDialogs::statusShowsTruncatedPercentage()
{
    QFETCH(int, max);
    QFETCH(int, cur);
    QFETCH(int, percent);
    QFETCH(QString, counter);
    Status status;
    status.setMax(max);
    status.setCur(cur);
    QCOMPARE(child<QProgressBar>(status, "progStatus")->value(), percent);
    QCOMPARE(child<QLabel>(status, "lblCount")->text(), counter);
    QCOMPARE(status.curValue, cur);
    QCOMPARE(status.maxValue, max);
}

void TestDialogs::statusStopButtonOnlySetsTheFlag()
{
    Status status;
    status.setStop("Stop");
    status.show();
    auto *stop = child<QPushButton>(status, "btnStop");
    QCOMPARE(stop->text(), QString("Stop"));
    QVERIFY(!status.stopFlag);
    // The second click must leave the flag set, not toggle it back.
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(status.stopFlag);
    QVERIFY(status.isVisible());
    QVERIFY(stop->isEnabled());
}

void TestDialogs::statusEscapeOnlyHides()
{
    Status status;
    // Shown first, or the visibility check below would pass without the key.
    status.show();
    QTest::keyClick(&status, Qt::Key_Escape);
    QVERIFY(!status.isVisible());
    QVERIFY(!status.stopFlag);
}
