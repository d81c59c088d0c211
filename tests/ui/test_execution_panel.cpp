/*
 * Checks the two cancel buttons of ExecutionPanel: captions, lookup by object name, signals, the
 * enabled switch and the colours actually painted. Each test shows or builds a fresh panel, and
 * the language texts loaded in initTestCase are the only shared state. The colour test reads
 * pixels from the rendered button, so it covers the style sheet's effect and not just its wording.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/widget_probe.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/open_position_panel.h"

using namespace corvane;

class TestExecutionPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // "buttons.cancel_last" is missing here: its button has an empty caption and still works.
        LanguageManager::initialize_from(
            nlohmann::ordered_json::parse(R"({"texts": {"buttons": {"cancel_all": "全部撤单"}}})"));
    }

    // Plain literals are streamed into QString columns; Qt Test converts them. The empty caption
    // belongs to the key left out of the texts above.
    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("signal_index"); // 0: cancel_last, 1: cancel_all
        QTest::addColumn<bool>("bold");
        QTest::newRow("cancel last, caption missing") << "cancel_last_btn" << QString() << 0 << false;
        QTest::newRow("cancel all") << "cancel_all_btn" << QStringLiteral("全部撤单") << 1 << true;
    }
    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, signal_index);
        QFETCH(bool, bold);

        ExecutionPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The hotkey dispatch finds the buttons by name.
        auto* button = panel.findChild<QPushButton*>(name);
        QVERIFY(button);
        QCOMPARE(button, signal_index == 0 ? panel.cancel_last_btn : panel.cancel_all_btn);
        QCOMPARE(button->text(), caption);
        QVERIFY(button->height() >= 50);
        QCOMPARE(button->styleSheet().contains(QStringLiteral("bold")), bold);

        QSignalSpy cancel_last(&panel, &ExecutionPanel::cancel_last);
        QSignalSpy cancel_all(&panel, &ExecutionPanel::cancel_all);
        // The row picks which spy must see the clicks, and the other must stay at 0. A button
        // wired to the wrong signal fails on both counts.
        QSignalSpy& mine = signal_index == 0 ? cancel_last : cancel_all;
        QSignalSpy& other = signal_index == 0 ? cancel_all : cancel_last;

        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(test::clicks_through_enabling(panel, button, mine), (QList<int> { 1, 1, 2 }));
        QCOMPARE(mine.at(0).count(), 0); // the checked flag of clicked is not passed on
        QVERIFY(panel.isEnabled());
        QCOMPARE(other.count(), 0);
    }

    // Both panels live at the same time, so an enabled switch that reached beyond its own panel
    // would also turn off the open buttons.
    void panels_switch_apart()
    {
        ExecutionPanel cancels;
        OpenPositionPanel opens;
        cancels.set_enabled(false);
        QVERIFY(!cancels.cancel_last_btn->isEnabled());
        QVERIFY(!cancels.cancel_all_btn->isEnabled());
        QVERIFY(opens.open_long_btn->isEnabled());
        QVERIFY(opens.open_short_btn->isEnabled());
    }

    // The disabled rows place the pointer on the button on purpose: the disabled colour must win
    // over the hover colour, so 0x2a is expected and not 0x55.
    void colours_data()
    {
        QTest::addColumn<bool>("last");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("under_mouse");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("cancel last") << true << true << false << QColor(0x44, 0x44, 0x44);
        QTest::newRow("cancel last hovered") << true << true << true << QColor(0x55, 0x55, 0x55);
        QTest::newRow("cancel last disabled under the pointer") << true << false << true << QColor(0x2a, 0x2a, 0x2a);
        QTest::newRow("cancel all") << false << true << false << QColor(0x8b, 0x00, 0x00);
        QTest::newRow("cancel all disabled under the pointer") << false << false << true << QColor(0x3a, 0x00, 0x00);
    }
    void colours()
    {
        QFETCH(bool, last);
        QFETCH(bool, enabled);
        QFETCH(bool, under_mouse);
        QFETCH(QColor, colour);
        ExecutionPanel panel;
        panel.resize(360, 60);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Comes before the pointer is placed, so in the disabled rows the button is already off
        // when the pointer reaches it.
        panel.set_enabled(enabled);
        QPushButton* button = last ? panel.cancel_last_btn : panel.cancel_all_btn;
        test::point_at(button, under_mouse);
        // Inside the corner, clear of the caption and the rounded edge.
        QCOMPARE(test::colour_at(button, QPoint(8, 8)), colour);
    }
};

QTEST_MAIN(TestExecutionPanel)
#include "test_execution_panel.moc"
