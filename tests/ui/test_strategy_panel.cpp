/*
 * Checks a panel that derives a high and a low price from the current price and a ratio, or takes
 * both from manual inputs, and hands them on with a strategy type when its button is pressed. Most
 * cases are small scripts: apply() runs the steps on a panel, describe() condenses what is then
 * visible and stored into one line, and a recorder counts the signals. The tests of prices and
 * execution run each row on the plain panel and on the spot panel, the others on the plain one.
 * The captions are loaded once before all tests.
 */
#include <memory>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/comparable_text.h"
#include "support/signal_recorder.h"
#include "ui/widgets/strategy_panel.h"

using namespace corvane;

namespace {

// Steps separated by ";", each "verb arg [arg]": how the window and the trader drive the panel.
void apply(StrategyPanel& panel, const QString& steps)
{
    // Empty parts are skipped, so an empty script leaves the panel untouched; the row "before any
    // price" relies on that.
    for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Steps are written with a space after the semicolon, hence the trim. Words that are
        // absent come back from value() as empty strings, so no step needs a length check.
        const QStringList w = step.trimmed().split(QLatin1Char(' '));
        const QString verb = w.value(0);
        const QString arg = w.value(1);
        // Converted for every verb, whether it takes a number or not: a word such as "manual"
        // gives 0, which its branch does not use. The conversion follows the C locale and accepts
        // "nan" and "inf", which some rows pass.
        const double a = arg.toDouble();
        const double b = w.value(2).toDouble();
        // Two quote marks stand for an empty mode, so that a row shows plainly that the argument
        // is empty and not forgotten.
        if (verb == u"mode")
            panel.set_price_mode(arg == u"''" ? QString() : arg);
        else if (verb == u"symmetric")
            panel.set_symmetric_ratio(a);
        else if (verb == u"upper")
            panel.set_upper_ratio(a);
        else if (verb == u"lower")
            panel.set_lower_ratio(a);
        else if (verb == u"manual")
            panel.set_manual_prices(a, b);
        else if (verb == u"type")
            panel.set_strategy_type(arg);
        else if (verb == u"price")
            panel.update_current_price(a);
        else if (verb == u"prices")
            panel.update_prices(a, b);
        else if (verb == u"decimals")
            panel.set_price_decimals(arg.toInt());
        else if (verb == u"enable")
            panel.set_enabled(a != 0);
        else
            QTest::qFail(qPrintable(QStringLiteral("unknown step ") + step), __FILE__, __LINE__);
    }
}

// Everything the trader sees, in one line.
QString describe(const StrategyPanel& panel)
{
    QStringList editors;
    // Asks whether the editor was hidden, not whether it is visible: in a panel that was never
    // shown, isVisible() would be false for every child.
    if (!panel.symmetric_widget->isHidden())
        editors << QStringLiteral("symmetric");
    if (!panel.asymmetric_widget->isHidden())
        editors << QStringLiteral("asymmetric");
    if (!panel.manual_widget->isHidden())
        editors << QStringLiteral("manual");
    const auto [high, low] = panel.get_manual_prices();
    // The order is mode, visible editors, the three ratios, their labels, manual high and low,
    // type, and the two price labels. The labels contain percent signs, so they go in with the
    // last call, which fills its eight places in one pass and does not scan the inserted text for
    // markers.
    return QStringLiteral("%1 [%2] %3/%4/%5 [%6,%7,%8] %9/%10 %11 | %12, %13")
        .arg(panel.get_price_mode(), editors.join(u','))
        .arg(panel.get_symmetric_ratio())
        .arg(panel.get_upper_ratio())
        .arg(panel.get_lower_ratio())
        .arg(panel.symmetric_label->text(), panel.upper_label->text(), panel.lower_label->text(), exact(high),
            exact(low), panel.get_strategy_type(), panel.high_price_label->text(), panel.low_price_label->text());
}

// Hands out either panel through the base type, so one test body covers both. Deleting through
// that pointer works because QObject's destructor is virtual.
std::unique_ptr<StrategyPanel> make_panel(bool spot)
{
    if (spot)
        return std::make_unique<SpotStrategyPanel>();
    return std::make_unique<StrategyPanel>();
}

} // namespace

class TestStrategyPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/panel_texts.json"); }

    void starts_symmetric_with_defaults()
    {
        StrategyPanel panel;
        QCOMPARE(describe(panel),
            QStringLiteral("symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: --, 低: --"));
        QVERIFY(panel.execute_btn->isEnabled());
        QCOMPARE(panel.execute_btn->text(), QStringLiteral("执行策略"));
        QCOMPARE(panel.findChild<QPushButton*>(QStringLiteral("execute_btn")), panel.execute_btn);
        QCOMPARE(panel.type_tabs->count(), 3);
        QCOMPARE(panel.type_tabs->tabText(1), QStringLiteral("做多止盈"));
        for (QSlider* slider : { panel.symmetric_slider, panel.upper_slider, panel.lower_slider }) {
            QCOMPARE(slider->minimum(), 1);
            QCOMPARE(slider->maximum(), 20);
        }
        QCOMPARE(panel.high_spin->decimals(), 4);
        QCOMPARE(panel.high_spin->maximum(), 9999999.0);
        // Without a current price both are zero, even though the manual inputs already stand at
        // 0.0001: only the manual mode reads those.
        QCOMPARE(panel.get_prices(), std::make_pair(0.0, 0.0));
    }

    void get_prices_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        // The default ratio of 2 gives 100 * 1.02 = 102 and 100 * 0.98 = 98.
        QTest::newRow("symmetric") << "price 100" << 102.0 << 98.0;
        QTest::newRow("symmetric widest") << "price 100; symmetric 20" << 120.0 << 80.0;
        QTest::newRow("symmetric small price") << "price 3.3; symmetric 2" << 3.3 * (1 + 0.02) << 3.3 * (1 - 0.02);
        QTest::newRow("no price yet") << "symmetric 5" << 0.0 << 0.0;
        // The upper and lower defaults differ, 3 and 2, so a mix-up of the two sides would show:
        // 103 above and 98 below.
        QTest::newRow("asymmetric") << "price 100; mode asymmetric" << 103.0 << 98.0;
        // The price comes last, so it has to be combined with ratios set earlier: 50 * 1.10 = 55
        // and 50 * 0.96 = 48.
        QTest::newRow("asymmetric set ratios") << "mode asymmetric; upper 10; lower 4; price 50" << 55.0 << 48.0;
        QTest::newRow("manual ignores the price") << "price 100; mode manual; manual 110 90" << 110.0 << 90.0;
        // The panel does not order or reject the pair; whoever receives the prices gets them as
        // entered.
        QTest::newRow("manual high below low, unchanged") << "mode manual; manual 110 120" << 110.0 << 120.0;
        // 0.00004 would round to zero at four decimals, but the input's lower limit lifts it to
        // 0.0001.
        QTest::newRow("manual rounds to four decimals") << "mode manual; manual 1.23456 0.00004" << 1.2346 << 0.0001;
        // Manual values can be set in any mode. They are stored, but the prices keep coming from
        // the ratio until the mode changes.
        QTest::newRow("ratio mode keeps manual values aside") << "manual 110 90; price 100" << 102.0 << 98.0;
    }
    void get_prices()
    {
        QFETCH(QString, steps);
        QFETCH(double, high);
        QFETCH(double, low);
        for (bool spot : { false, true }) {
            auto panel = make_panel(spot);
            apply(*panel, steps);
            const auto [h, l] = panel->get_prices();
            QCOMPARE(h, high);
            QCOMPARE(l, low);
        }
    }

    void setters_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("params_changed");
        QTest::addColumn<QString>("state");
        // Every row starts from a panel at price 100 (symmetric 2: 102 and 98).
        QTest::newRow("asymmetric")
            << "mode asymmetric" << false << 1
            << "asymmetric [asymmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 103.0000, 低: 98.0000";
        QTest::newRow("same mode again")
            << "mode symmetric" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        QTest::newRow("empty mode is manual")
            << "mode ''" << false << 1 << "manual [manual] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.0001, 低: 0.0001";
        // Modes are matched by exact case. "Manual" is not recognised and ends in the fallback,
        // which is the manual mode, so the price labels switch to the input values.
        QTest::newRow("unknown mode is manual")
            << "mode Manual" << false << 1
            << "manual [manual] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.0001, 低: 0.0001";
        // With signals blocked the editor and the labels still change; only the emission is
        // missing.
        QTest::newRow("blocked mode still shows")
            << "mode manual" << true << 0
            << "manual [manual] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.0001, 低: 0.0001";
        // The fraction is cut off, not rounded: 7.9 becomes 7, which gives 107 and 93.
        QTest::newRow("ratio truncated")
            << "symmetric 7.9" << false << 1
            << "symmetric [symmetric] 7/3/2 [7%,3%,2%] 0.0001/0.0001 oco | 高: 107.0000, 低: 93.0000";
        QTest::newRow("ratio below range")
            << "symmetric 0" << false << 1
            << "symmetric [symmetric] 1/3/2 [1%,3%,2%] 0.0001/0.0001 oco | 高: 101.0000, 低: 99.0000";
        QTest::newRow("negative ratio")
            << "symmetric -3.5" << false << 1
            << "symmetric [symmetric] 1/3/2 [1%,3%,2%] 0.0001/0.0001 oco | 高: 101.0000, 低: 99.0000";
        QTest::newRow("ratio above range")
            << "symmetric 50" << false << 1
            << "symmetric [symmetric] 20/3/2 [20%,3%,2%] 0.0001/0.0001 oco | 高: 120.0000, 低: 80.0000";
        // A NaN has no place in the range, so it is dropped instead of clamped, for both ratios
        // given here.
        QTest::newRow("ratio not a number, ignored")
            << "symmetric nan; upper nan" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        // Infinity does have an order and clamps to 20. The prices stay at 102 and 98 because the
        // lower ratio has no part in symmetric mode.
        QTest::newRow("infinite ratio clamped")
            << "lower inf" << false << 1
            << "symmetric [symmetric] 2/3/20 [2%,3%,20%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        // 2.99 is cut to 2, the ratio already held, so the call counts as no change.
        QTest::newRow("ratio unchanged")
            << "symmetric 2.99" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        QTest::newRow("upper and lower")
            << "upper 5; lower 20.99" << false << 2
            << "symmetric [symmetric] 2/5/20 [2%,5%,20%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        QTest::newRow("blocked ratios still label")
            << "mode asymmetric; upper 6; lower 1" << true << 0
            << "asymmetric [asymmetric] 2/6/1 [2%,6%,1%] 0.0001/0.0001 oco | 高: 106.0000, 低: 99.0000";
        // Zero is clamped to 0.0001, which the first input already holds, so only the second
        // value, cut down to 9999999, is a change and emits.
        QTest::newRow("manual clamped, only the high changes")
            << "manual 0 20000000" << false << 1
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/9999999.0 oco | 高: 102.0000, 低: 98.0000";
        // Three emissions: one for the mode and one for each of the two inputs, as the pair is not
        // reported as a single change.
        QTest::newRow("manual both change")
            << "mode manual; manual 1.23456 2" << false << 3
            << "manual [manual] 2/3/2 [2%,3%,2%] 1.2346/2.0 oco | 高: 1.2346, 低: 2.0000";
        QTest::newRow("strategy type")
            << "type long_tp" << false << 1
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 long_tp | 高: 102.0000, 低: 98.0000";
        // A type that matches no tab is ignored, and the current tab stays selected.
        QTest::newRow("unknown strategy type")
            << "type short" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        QTest::newRow("current tab again")
            << "type oco" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
        QTest::newRow("new price, silent")
            << "price 200" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 204.0000, 低: 196.0000";
        // Prices given by the caller go to the labels only; ratios, manual values and mode stay as
        // they were.
        QTest::newRow("caller's prices, silent")
            << "prices 3.366 3.234" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 3.3660, 低: 3.2340";
        // The labels are not bound by the limits of the manual inputs, so a negative price and one
        // above 9999999 appear as given, at four decimals.
        QTest::newRow("negative caller's price")
            << "prices -0.00005 1e7" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: -0.0001, 低: 10000000.0000";
        QTest::newRow("tick decimals")
            << "decimals 8; prices 0.00001259 0.00001209" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.00001259, 低: 0.00001209";
        // 65000.5 * 1.02 = 66300.51 and 65000.5 * 0.98 = 63700.49, written with the six decimals
        // asked for.
        QTest::newRow("tick decimals on a large price")
            << "decimals 6; price 65000.5" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 66300.510000, 低: 63700.490000";
        // Four decimals are the minimum, so asking for two has no effect: 3.25 * 1.02 = 3.315
        // shows as 3.3150.
        QTest::newRow("fewer tick decimals keep four")
            << "decimals 2; price 3.25" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 3.3150, 低: 3.1850";
        // At four decimals both prices would read 0.0000, so the labels use more digits:
        // 0.00001234 * 1.02 rounds to 0.00001259.
        QTest::newRow("tiny price never shown as zero")
            << "price 0.00001234" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.00001259, 低: 0.00001209";
        // A price that really is zero gets no extra digits, and a negative zero keeps its sign.
        QTest::newRow("zero stays zero")
            << "prices 0 -0" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 0.0000, 低: -0.0000";
        QTest::newRow("disable, silent")
            << "enable 0" << false << 0
            << "symmetric [symmetric] 2/3/2 [2%,3%,2%] 0.0001/0.0001 oco | 高: 102.0000, 低: 98.0000";
    }
    void setters()
    {
        QFETCH(QString, steps);
        QFETCH(bool, blocked);
        QFETCH(int, params_changed);
        QFETCH(QString, state);

        StrategyPanel panel;
        // Set before the recorder is attached, so the starting price has no part in the counts.
        panel.update_current_price(100.0);
        SignalRecorder log(&panel);
        panel.blockSignals(blocked);
        apply(panel, steps);
        panel.blockSignals(false);
        QCOMPARE(log.count(QStringLiteral("params_changed")), params_changed);
        // No setter may trigger a trade, whatever the row does.
        QCOMPARE(log.count(QStringLiteral("execute_strategy")), 0);
        QCOMPARE(describe(panel), state);
    }

    void execute_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        // The button works before a price has arrived and then sends zeros, so the receiver has to
        // expect them.
        QTest::newRow("before any price") << ""
                                          << "oco" << 0.0 << 0.0;
        QTest::newRow("manual long_tp") << "mode manual; manual 110 90; type long_tp"
                                        << "long_tp" << 110.0 << 90.0;
        // A high below the low is passed on in the same order; the panel does not swap them.
        QTest::newRow("manual high below low") << "mode manual; manual 110 120; type long_tp"
                                               << "long_tp" << 110.0 << 120.0;
        QTest::newRow("asymmetric short_tp") << "price 100; mode asymmetric; type short_tp"
                                             << "short_tp" << 103.0 << 98.0;
        // The labels show the caller's prices, but an execute carries the panel's own.
        QTest::newRow("panel prices, not the labels") << "price 100; prices 1 2"
                                                      << "oco" << 102.0 << 98.0;
    }
    void execute()
    {
        QFETCH(QString, steps);
        QFETCH(QString, type);
        QFETCH(double, high);
        QFETCH(double, low);
        for (bool spot : { false, true }) {
            auto panel = make_panel(spot);
            apply(*panel, steps);
            SignalRecorder log(panel.get());
            QTest::mouseClick(panel->execute_btn, Qt::LeftButton);
            // Exactly one signal for the click, and no params_changed along with it.
            QCOMPARE(log.emitted(), QStringList { QStringLiteral("execute_strategy") });
            // The arguments are the type, the high and the low, in this order.
            const QList<QVariant> args = log.arguments(QStringLiteral("execute_strategy")).front();
            QCOMPARE(args.at(0).toString(), type);
            QCOMPARE(args.at(1).toDouble(), high);
            QCOMPARE(args.at(2).toDouble(), low);
        }
    }

    void disabled_panel_only_stops_execute()
    {
        StrategyPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_enabled(false);
        SignalRecorder log(&panel);
        QTest::mouseClick(panel.execute_btn, Qt::LeftButton);
        // The click from code is tried as well as the mouse, as both must be stopped by the
        // disabled button.
        panel.execute_btn->click();
        QCOMPARE(log.emitted(), QStringList {});

        // The inputs stay usable while execution is off, so parameters can still be prepared. The
        // log compared next also shows that the two attempts above left nothing behind.
        QTest::mouseClick(panel.asymmetric_radio, Qt::LeftButton);
        QCOMPARE(log.emitted(), QStringList { QStringLiteral("params_changed") });
        panel.set_enabled(true);
        panel.execute_btn->click();
        QCOMPARE(log.count(QStringLiteral("execute_strategy")), 1);
    }

    // The trader's own changes: one emission each, the mode switch included although two radios toggle.
    void trader_changes_emit_once_each()
    {
        // A widget takes over the default locale when it is constructed, so the German default is
        // needed only around that one line and is put back at once.
        QLocale::setDefault(QLocale(QLocale::German)); // typing a price takes a decimal point anyway
        StrategyPanel panel;
        QLocale::setDefault(QLocale::c());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.update_current_price(100.0);
        SignalRecorder log(&panel);

        QTest::mouseClick(panel.asymmetric_radio, Qt::LeftButton);
        QCOMPARE(log.count(QStringLiteral("params_changed")), 1);
        QCOMPARE(panel.high_price_label->text(), QStringLiteral("高: 103.0000"));

        // The upper ratio goes from 3 to 4, and the high price follows from 103 to 104.
        QTest::keyClick(panel.upper_slider, Qt::Key_Right);
        QCOMPARE(log.count(QStringLiteral("params_changed")), 2);
        QCOMPARE(panel.upper_label->text(), QStringLiteral("4%"));
        QCOMPARE(panel.high_price_label->text(), QStringLiteral("高: 104.0000"));

        QTabBar* bar = panel.type_tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(panel.get_strategy_type(), QStringLiteral("short_tp"));
        QCOMPARE(log.count(QStringLiteral("params_changed")), 3);

        QTest::mouseClick(panel.manual_radio, Qt::LeftButton);
        QCOMPARE(log.count(QStringLiteral("params_changed")), 4);
        // Selects the 0.0001 already in the box, so that the typed digits replace it instead of
        // being inserted into it.
        panel.high_spin->selectAll();
        QTest::keyClicks(panel.high_spin, QStringLiteral("1.5")); // "1" and "1.5" change the value, "1." does not
        QCOMPARE(panel.high_spin->value(), 1.5);
        // Four before the typing plus the two changes of value make six; the unfinished "1." adds
        // none.
        QCOMPARE(log.count(QStringLiteral("params_changed")), 6);
        QCOMPARE(panel.high_price_label->text(), QStringLiteral("高: 1.5000"));
        QCOMPARE(log.count(QStringLiteral("execute_strategy")), 0);
    }
};

QTEST_MAIN(TestStrategyPanel)
#include "test_strategy_panel.moc"
