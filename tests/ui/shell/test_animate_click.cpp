// Pressing a button on the trader's behalf: the click lands once, later, and only on a button that is still
// there and enabled.

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

#include "ui/shell/animate_click.h"

using namespace corvane;
using namespace std::chrono_literals;

class TestAnimateClick : public QObject {
    Q_OBJECT

private slots:
    void lands_once_later()
    {
        QPushButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(animate_click(&button, 20ms));
        QVERIFY(button.isDown());
        QCOMPARE(clicked.count(), 0);
        QVERIFY(clicked.wait(5000));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!button.isDown());
        QTest::qWait(50);
        QCOMPARE(clicked.count(), 1);
    }

    void refused_on_a_disabled_or_missing_button()
    {
        QPushButton button;
        button.setEnabled(false);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(!animate_click(&button, 1ms));
        QVERIFY(!animate_click(nullptr, 1ms));
        QVERIFY(!button.isDown());
        QTest::qWait(20);
        QCOMPARE(clicked.count(), 0);
    }

    // Disabled while the press shows (a disconnect in between): no click, and the button is released.
    void disabled_before_it_lands()
    {
        QPushButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(animate_click(&button, 30ms));
        button.setEnabled(false);
        QTRY_VERIFY(!button.isDown());
        QTest::qWait(20);
        QCOMPARE(clicked.count(), 0);
    }

    void deleted_before_it_lands()
    {
        auto button = std::make_unique<QPushButton>();
        QVERIFY(animate_click(button.get(), 10ms));
        button.reset();
        QTest::qWait(40);
    }
};

QTEST_MAIN(TestAnimateClick)
#include "test_animate_click.moc"
