/*
 * Checks the two buttons of OpenPositionPanel through Qt Test's data-driven slots: each _data slot
 * fills a table, and the slot of the same name runs once per row on a freshly built panel. One
 * pair covers lookup by name, caption, height and the signal a click emits; the other compares a
 * sampled pixel with the colour expected for side, enabled state and pointer. The language texts
 * are shared by all rows and are loaded once, before the first of them.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/widget_probe.h"
#include "ui/widgets/open_position_panel.h"

using namespace corvane;

class TestOpenPositionPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/swap_panels.json"); }

    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("signal_index"); // 0: open_long, 1: open_short
        QTest::newRow("open long") << "open_long_btn" << QStringLiteral("开多") << 0;
        QTest::newRow("open short") << "open_short_btn" << QStringLiteral("开空") << 1;
    }
    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, signal_index);

        OpenPositionPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The hotkey dispatch finds the buttons by name.
        auto* button = panel.findChild<QPushButton*>(name);
        // QVERIFY leaves the slot on failure, so a null button never reaches the calls below.
        QVERIFY(button);
        QCOMPARE(button, signal_index == 0 ? panel.open_long_btn : panel.open_short_btn);
        QCOMPARE(button->text(), caption);
        QVERIFY(button->height() >= 50);

        QSignalSpy open_long(&panel, &OpenPositionPanel::open_long);
        QSignalSpy open_short(&panel, &OpenPositionPanel::open_short);
        // Both spies listen before the first click, so a click that emits the wrong side's signal
        // is caught by the zero count at the end. For "open short", index 1 makes open_short mine
        // and open_long other.
        QSignalSpy& mine = signal_index == 0 ? open_long : open_short;
        QSignalSpy& other = signal_index == 0 ? open_short : open_long;

        QCOMPARE(test::clicks_through_enabling(panel, button, mine), (QList<int> { 1, 1, 2 }));
        QCOMPARE(mine.at(0).count(), 0); // the checked flag of clicked is not passed on
        QVERIFY(panel.isEnabled());
        QCOMPARE(other.count(), 0);
    }

    void colours_data()
    {
        QTest::addColumn<bool>("long_side");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("under_mouse");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("long") << true << true << false << QColor(0x2e, 0xbd, 0x85);
        QTest::newRow("long hovered") << true << true << true << QColor(0x3d, 0xd9, 0x96);
        QTest::newRow("long disabled") << true << false << false << QColor(0x1a, 0x5c, 0x42);
        // Same colour as the row above: being disabled wins over hovering.
        QTest::newRow("long disabled under the pointer") << true << false << true << QColor(0x1a, 0x5c, 0x42);
        QTest::newRow("short") << false << true << false << QColor(0xf6, 0x46, 0x5d);
        QTest::newRow("short disabled under the pointer") << false << false << true << QColor(0x6b, 0x26, 0x31);
    }
    void colours()
    {
        QFETCH(bool, long_side);
        QFETCH(bool, enabled);
        QFETCH(bool, under_mouse);
        QFETCH(QColor, colour);
        OpenPositionPanel panel;
        panel.resize(360, 60);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Switches the whole panel, not one button, and comes before the pointer is placed and the
        // pixel read.
        panel.set_enabled(enabled);
        QPushButton* button = long_side ? panel.open_long_btn : panel.open_short_btn;
        test::point_at(button, under_mouse);
        // Inside the corner, clear of the caption and the rounded edge.
        QCOMPARE(test::colour_at(button, QPoint(8, 8)), colour);
    }
};

// Supplies a main() with the QApplication that widgets need.
QTEST_MAIN(TestOpenPositionPanel)
#include "test_open_position_panel.moc"
