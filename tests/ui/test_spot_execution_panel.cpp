/*
 * Checks a panel of six order buttons laid out in three rows of two: their captions, positions and
 * colours, the signal each click emits, and the common switch that enables or disables them. Test
 * rows name a button by a string, which a lookup table turns into a pointer to the panel's member,
 * so one test body serves all six. A recorder attached to the panel lists the emitted signals in
 * order, and comparing the whole list also rules out extra ones. The captions come from a small
 * JSON text parsed before the first test.
 */
#include <QGridLayout>
#include <QPushButton>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/signal_recorder.h"
#include "ui/widgets/spot_execution_panel.h"

using namespace corvane;

namespace {

using Member = QPushButton* SpotExecutionPanel::*;

// Turns a button's name from a test row into a pointer to member, which the caller applies to its
// own panel with ".*". The table is built once, on the first call. An unknown name makes at()
// throw instead of handing back a null member.
Member member_named(const QString& name)
{
    static const std::map<QString, Member> members {
        { QStringLiteral("buy_btn"), &SpotExecutionPanel::buy_btn },
        { QStringLiteral("sell_btn"), &SpotExecutionPanel::sell_btn },
        { QStringLiteral("buy_all_btn"), &SpotExecutionPanel::buy_all_btn },
        { QStringLiteral("sell_all_btn"), &SpotExecutionPanel::sell_all_btn },
        { QStringLiteral("cancel_last_btn"), &SpotExecutionPanel::cancel_last_btn },
        { QStringLiteral("cancel_all_btn"), &SpotExecutionPanel::cancel_all_btn },
    };
    return members.at(name);
}

} // namespace

class TestSpotExecutionPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // "buttons.sell_all" is left out on purpose: a missing key gives an empty caption.
        LanguageManager::initialize_from(nlohmann::ordered_json::parse(R"({"texts": {"buttons": {
            "buy": "买入", "sell": "卖出", "buy_all": "全部买入",
            "cancel_last": "撤销最新", "cancel_all": "全部撤单"}}})"));
    }

    void buttons_data()
    {
        // The name serves twice: it selects the panel's member and must also be that button's
        // object name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("min_height");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("disabled_background");
        QTest::newRow("buy") << "buy_btn"
                             << "买入" << 50 << 0 << 0 << "#2ebd85"
                             << "#1a5c42";
        QTest::newRow("sell") << "sell_btn"
                              << "卖出" << 50 << 0 << 1 << "#f6465d"
                              << "#6b2631";
        QTest::newRow("buy all") << "buy_all_btn"
                                 << "全部买入" << 50 << 1 << 0 << "#ff9800"
                                 << "#664400";
        // An empty caption must not cost the button anything else: height, position and colours
        // are checked as for the others.
        QTest::newRow("sell all, caption key missing") << "sell_all_btn"
                                                       << "" << 50 << 1 << 1 << "#ff9800"
                                                       << "#664400";
        // The two cancel buttons have a minimum height of 40 against 50 for the four order
        // buttons.
        QTest::newRow("cancel last") << "cancel_last_btn"
                                     << "撤销最新" << 40 << 2 << 0 << "#444"
                                     << "#2a2a2a";
        QTest::newRow("cancel all") << "cancel_all_btn"
                                    << "全部撤单" << 40 << 2 << 1 << "#8b0000"
                                    << "#3a0000";
    }
    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, min_height);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, background);
        QFETCH(QString, disabled_background);

        SpotExecutionPanel panel;
        // The call binds tighter than ".*", so the member is looked up first and then applied to
        // this panel.
        QPushButton* button = panel.*member_named(name);
        QVERIFY(button);
        QCOMPARE(panel.findChild<QPushButton*>(name), button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->minimumHeight(), min_height);

        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        QVERIFY(grid);
        // The spans are fetched only because getItemPosition fills all four values; the test
        // compares just the row and the column.
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
        QCOMPARE(r, row);
        QCOMPARE(c, column);

        // Plain rule first with the button's colour; the disabled rule last, so it wins over hover.
        const QStringList rules = button->styleSheet().split(QLatin1Char('\n'));
        // The style sheet holds one rule per line, so the split gives four entries and the first
        // and last can be checked by position.
        QCOMPARE(rules.size(), 4);
        // The closing semicolon belongs to the expected prefix: without it "#444" would also
        // accept a longer colour such as "#444444".
        QVERIFY(rules.first().startsWith(QStringLiteral("QPushButton { background-color: ") + background + u';'));
        QVERIFY(rules.last().startsWith(
            QStringLiteral("QPushButton:disabled { background-color: ") + disabled_background + u';'));
    }

    void one_click_one_signal_none_while_disabled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("signal");
        QTest::newRow("buy") << "buy_btn"
                             << "buy";
        QTest::newRow("sell") << "sell_btn"
                              << "sell";
        QTest::newRow("buy all") << "buy_all_btn"
                                 << "buy_all";
        QTest::newRow("sell all, empty caption") << "sell_all_btn"
                                                 << "sell_all";
        QTest::newRow("cancel last") << "cancel_last_btn"
                                     << "cancel_last";
        QTest::newRow("cancel all") << "cancel_all_btn"
                                    << "cancel_all";
    }
    void one_click_one_signal_none_while_disabled()
    {
        QFETCH(QString, name);
        QFETCH(QString, signal);

        SpotExecutionPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QPushButton* button = panel.*member_named(name);
        // Attached after the panel is shown, so the log holds only what the clicks below cause.
        SignalRecorder log(&panel);

        QTest::mouseClick(button, Qt::LeftButton);
        // Comparing the full list proves two things at once: the signal came exactly once, and no
        // other button's signal came with it.
        QCOMPARE(log.emitted(), QStringList { signal });
        QCOMPARE(log.arguments(signal).front().size(), 0); // no argument

        panel.set_enabled(false);
        // Emptied so that the first click does not count against the disabled button.
        log.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        // click() does nothing on a disabled button, so the one switch stops the mouse and calls
        // from code alike.
        button->click(); // the hotkey dispatch's road
        QCOMPARE(log.emitted(), QStringList {});

        panel.set_enabled(true);
        // The log was still empty before this click, so the single entry also shows that clicks
        // made while disabled were not kept and delivered later.
        button->click();
        QCOMPARE(log.emitted(), QStringList { signal });
    }

    void set_enabled_switches_all_six_together()
    {
        SpotExecutionPanel panel;
        const QList<QPushButton*> buttons = panel.findChildren<QPushButton*>();
        // A seventh button would fail here, which forces a decision on whether set_enabled has to
        // cover it too.
        QCOMPARE(buttons.size(), 6);
        // Each state is set twice in a row: a repeated call must keep the state, not toggle it.
        for (bool enabled : { false, false, true, true }) {
            panel.set_enabled(enabled);
            for (QPushButton* button : buttons)
                QCOMPARE(button->isEnabled(), enabled);
            // The buttons are switched one by one while the panel stays enabled; disabling the
            // panel itself would take everything in it along.
            QVERIFY(panel.isEnabled());
        }
    }

    void buy_all_and_sell_all_look_alike()
    {
        SpotExecutionPanel panel;
        // Compares the complete style sheets, including the two middle rules that the buttons test
        // does not look at.
        QCOMPARE(panel.buy_all_btn->styleSheet(), panel.sell_all_btn->styleSheet());
    }
};

QTEST_MAIN(TestSpotExecutionPanel)
#include "test_spot_execution_panel.moc"
