// Pressing a button on the trader's behalf: one click at once, only on a button that is there and enabled, and
// the pressed look for a moment afterwards.

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

#include "ui/shell/press_button.h"

using namespace corvane;
using namespace std::chrono_literals;

class TestPressButton : public QObject {
    Q_OBJECT

private slots:
    // The click is not held back by the pressed look: it has landed, once, when the call returns.
    void clicks_at_once_then_shows_pressed()
    {
        QPushButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(press_button(&button, 20ms));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(button.isDown());
        QTRY_VERIFY(!button.isDown());
        QTest::qWait(50);
        QCOMPARE(clicked.count(), 1);
    }

    void refused_on_a_disabled_or_missing_button()
    {
        QPushButton button;
        button.setEnabled(false);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(!press_button(&button, 1ms));
        QVERIFY(!press_button(nullptr, 1ms));
        QVERIFY(!button.isDown());
        QTest::qWait(20);
        QCOMPARE(clicked.count(), 0);
    }

    // Disabled while the press still shows (a disconnect right after the chord): the click that landed stays the
    // only one, and the button is released.
    void disabled_while_shown_pressed()
    {
        QPushButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QVERIFY(press_button(&button, 30ms));
        button.setEnabled(false);
        QTRY_VERIFY(!button.isDown());
        QTest::qWait(20);
        QCOMPARE(clicked.count(), 1);
    }

    // Deleted by a receiver of its click, or while it shows pressed: nothing touches it afterwards.
    void deleted_by_its_click_or_while_shown_pressed()
    {
        auto* doomed = new QPushButton;
        QObject::connect(doomed, &QPushButton::clicked, doomed, [doomed] { delete doomed; });
        QVERIFY(press_button(doomed, 10ms));

        auto button = std::make_unique<QPushButton>();
        QVERIFY(press_button(button.get(), 10ms));
        button.reset();
        QTest::qWait(40);
    }
};

QTEST_MAIN(TestPressButton)
#include "test_press_button.moc"
