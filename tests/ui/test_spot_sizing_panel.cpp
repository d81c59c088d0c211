/*
 * Checks a panel with separate buy and sell ratios, two balance labels, a buy amount and a sell
 * quantity. One group of tests drives the ratios through setters and slider keys and looks at
 * labels, getters and emissions of value_changed. Another writes balances and amounts and expects
 * exact texts and colours with no signal at all. The last one lays the panel out at two widths and
 * compares label geometry. The captions loaded in initTestCase are shared, while each test or row
 * builds its own panel.
 */
#include <cmath>
#include <limits>

#include <QLabel>
#include <QSlider>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/signal_recorder.h"
#include "ui/widgets/spot_sizing_panel.h"

using namespace corvane;

class TestSpotSizingPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/panel_texts.json"); }

    void starts_at_ten_percent_with_placeholders()
    {
        SpotSizingPanel panel;
        QCOMPARE(panel.get_buy_ratio(), 10);
        QCOMPARE(panel.get_sell_ratio(), 10);
        // The placeholder has no space between the currency and the caption, while the text
        // written by an update does ("BTC 可用: 0"), so the two forms are compared as they stand.
        QCOMPARE(panel.base_ccy_label->text(), QStringLiteral("BTC可用: --"));
        QCOMPARE(panel.quote_ccy_label->text(), QStringLiteral("USDT可用: --"));
        QCOMPARE(panel.buy_slider_label->text(), QStringLiteral("买入: 10%"));
        QCOMPARE(panel.sell_slider_label->text(), QStringLiteral("卖出: 10%"));
        QCOMPARE(panel.buy_amount_label->text(), QStringLiteral("买入金额: -- USDT"));
        QCOMPARE(panel.sell_qty_label->text(), QStringLiteral("卖出数量: -- BTC"));
        for (QSlider* slider : { panel.buy_slider, panel.sell_slider }) {
            QCOMPARE(slider->minimum(), 1);
            QCOMPARE(slider->maximum(), 100);
            QCOMPARE(slider->orientation(), Qt::Horizontal);
        }
    }

    void ratio_setters_data()
    {
        QTest::addColumn<bool>("sell");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("emissions");
        // Zero is raised to 1, which still differs from the initial 10, so the clamped call emits
        // once.
        QTest::newRow("buy below range") << false << 0 << false << 1 << "买入: 1%" << 1;
        QTest::newRow("buy above range") << false << 250 << false << 100 << "买入: 100%" << 1;
        QTest::newRow("sell negative") << true << -3 << false << 1 << "卖出: 1%" << 1;
        // Ten is already set, so the call ends without an emission although the label is correct.
        QTest::newRow("buy current value") << false << 10 << false << 10 << "买入: 10%" << 0;
        // Blocking hides the signal only; the ratio and its label still move to 25.
        QTest::newRow("sell blocked") << true << 25 << true << 25 << "卖出: 25%" << 0;
        QTest::newRow("sell in range") << true << 55 << false << 55 << "卖出: 55%" << 1;
    }
    void ratio_setters()
    {
        QFETCH(bool, sell);
        QFETCH(int, percent);
        QFETCH(bool, blocked);
        QFETCH(int, expected);
        QFETCH(QString, label);
        QFETCH(int, emissions);

        SpotSizingPanel panel;
        SignalRecorder log(&panel);
        panel.blockSignals(blocked);
        if (sell)
            panel.set_sell_ratio(percent);
        else
            panel.set_buy_ratio(percent);
        // Lifted before the checks; emissions dropped while blocked are not delivered afterwards.
        panel.blockSignals(false);

        QCOMPARE(sell ? panel.get_sell_ratio() : panel.get_buy_ratio(), expected);
        QCOMPARE((sell ? panel.sell_slider_label : panel.buy_slider_label)->text(), label);
        QCOMPARE(log.count(QStringLiteral("value_changed")), emissions);
        // The other ratio stays; get_ratio is always the buy ratio.
        QCOMPARE(sell ? panel.get_buy_ratio() : panel.get_sell_ratio(), 10);
        QCOMPARE(panel.get_ratio(), panel.get_buy_ratio());
    }

    // The window reads the ratios and rewrites the labels inside the emission, so the label must be current.
    void trader_move_updates_label_before_emitting()
    {
        SpotSizingPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QStringList seen;
        // The lambda runs inside the emission and notes label and ratio at that moment. Reading
        // them after the key press would not tell whether the label was updated before or after
        // the signal.
        connect(&panel, &SpotSizingPanel::value_changed, &panel, [&] {
            seen << panel.sell_slider_label->text() + QStringLiteral(" / ") + QString::number(panel.get_sell_ratio());
        });
        // Right moves the slider by a single step of 1 and PageUp by a page of 10, so the sell
        // ratio goes from 10 to 11 and then to 21.
        QTest::keyClick(panel.sell_slider, Qt::Key_Right);
        QTest::keyClick(panel.sell_slider, Qt::Key_PageUp);
        QCOMPARE(seen, (QStringList { QStringLiteral("卖出: 11% / 11"), QStringLiteral("卖出: 21% / 21") }));
        // get_ratio follows the buy side, so moving the sell slider leaves it at 10.
        QCOMPARE(panel.get_ratio(), 10);
        QCOMPARE(panel.buy_slider_label->text(), QStringLiteral("买入: 10%"));
    }

    void updates_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        const QString yellow = QStringLiteral("color: #ffcc00; font-size: 11pt;");
        const QString grey = QStringLiteral("color: #666; font-size: 11pt;");
        const QString teal = QStringLiteral("color: #4ec9b0; font-size: 11pt;");
        const QString green = QStringLiteral("color: #2ebd85; font-size: 11pt; font-weight: bold;");
        const QString red = QStringLiteral("color: #f6465d; font-size: 11pt; font-weight: bold;");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each row starts from a panel whose base balance was last written as zero (grey).
        QTest::newRow("base zero") << "base" << 0.0 << "BTC"
                                   << "BTC 可用: 0" << grey;
        // The panel is grey from the zero written before, so this row shows that a positive
        // balance sets the colour back to yellow.
        QTest::newRow("base positive again") << "base" << 2.5 << "BTC"
                                             << "BTC 可用: 2.500000" << yellow;
        // A negative base balance is shown as a plain 0 in grey, unlike the quote balance, which
        // keeps its sign and decimals (-5.00).
        QTest::newRow("base negative") << "base" << -1.0 << "ETH"
                                       << "ETH 可用: 0" << grey;
        // A NaN is neither above, below nor equal to zero, so the branch it falls into depends on
        // how the test is written. The expected outcome is the same as for zero.
        QTest::newRow("base not a number") << "base" << nan << "BTC"
                                           << "BTC 可用: 0" << grey;
        // Base balances have six decimals, so the seventh is rounded: 0.0000125 shows as 0.000013.
        QTest::newRow("base rounds to six") << "base" << 0.0000125 << "BTC"
                                            << "BTC 可用: 0.000013" << yellow;
        QTest::newRow("quote zero") << "quote" << 0.0 << "USDT"
                                    << "USDT 可用: 0.00" << teal;
        QTest::newRow("quote negative") << "quote" << -5.0 << "USDT"
                                        << "USDT 可用: -5.00" << teal;
        QTest::newRow("quote large, no separators") << "quote" << 1234567.891 << "USDC"
                                                    << "USDC 可用: 1234567.89" << teal;
        QTest::newRow("amount") << "amount" << 12.5 << "USDT"
                                << "买入金额: 12.50 USDT" << green;
        QTest::newRow("amount below the tie") << "amount" << 2.675 << "USDT"
                                              << "买入金额: 2.67 USDT" << green;
        // 0.125 is exactly representable in binary and therefore a true tie. It goes to the even
        // digit, 0.12, where rounding half up would give 0.13.
        QTest::newRow("amount exact tie to even") << "amount" << 0.125 << "USDT"
                                                  << "买入金额: 0.12 USDT" << green;
        // Quantities in the base currency have six decimals, amounts in the quote currency two.
        QTest::newRow("qty") << "qty" << 0.0001 << "BTC"
                             << "卖出数量: 0.000100 BTC" << red;
        QTest::newRow("qty whole") << "qty" << 3.0 << "ETH"
                                   << "卖出数量: 3.000000 ETH" << red;
    }
    void updates()
    {
        QFETCH(QString, target);
        QFETCH(double, value);
        QFETCH(QString, symbol);
        QFETCH(QString, text);
        QFETCH(QString, style);

        QLocale::setDefault(QLocale(QLocale::German)); // decimals must not follow the locale
        SpotSizingPanel panel;
        // Every row starts from the grey zero state, so a colour that was merely left over cannot
        // pass for one that was set.
        panel.update_base_ccy_balance(0.0);
        SignalRecorder log(&panel);
        QLabel* label = nullptr;
        // Picks the update call and the label that belongs to it. The last branch takes every
        // other target, which in the rows is "qty".
        if (target == u"base") {
            panel.update_base_ccy_balance(value, symbol);
            label = panel.base_ccy_label;
        } else if (target == u"quote") {
            panel.update_quote_ccy_balance(value, symbol);
            label = panel.quote_ccy_label;
        } else if (target == u"amount") {
            panel.update_buy_amount(value, symbol);
            label = panel.buy_amount_label;
        } else {
            panel.update_sell_qty(value, symbol);
            label = panel.sell_qty_label;
        }
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the German default would then stay in force for the following tests.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->styleSheet(), style);
        QCOMPARE(log.emitted(), QStringList {});
    }

    void update_all_labels_amount_with_quote_and_quantity_with_base()
    {
        SpotSizingPanel panel;
        // The order is base balance, quote balance, buy amount, sell quantity. With no symbols
        // given, the labels read BTC and USDT.
        panel.update_all(0.5, 100.0, 10.0, 0.05);
        QCOMPARE(panel.base_ccy_label->text(), QStringLiteral("BTC 可用: 0.500000"));
        QCOMPARE(panel.quote_ccy_label->text(), QStringLiteral("USDT 可用: 100.00"));
        QCOMPARE(panel.buy_amount_label->text(), QStringLiteral("买入金额: 10.00 USDT"));
        QCOMPARE(panel.sell_qty_label->text(), QStringLiteral("卖出数量: 0.050000 BTC"));

        // A second call on the same panel replaces the symbols in all four labels. The zeros
        // differ by label: a base balance of zero is a bare 0, a quantity of zero keeps its six
        // decimals.
        panel.update_all(0.0, 7.0, 0.7, 0.0, QStringLiteral("ETH"), QStringLiteral("USDC"));
        QCOMPARE(panel.base_ccy_label->text(), QStringLiteral("ETH 可用: 0"));
        QCOMPARE(panel.quote_ccy_label->text(), QStringLiteral("USDC 可用: 7.00"));
        QCOMPARE(panel.buy_amount_label->text(), QStringLiteral("买入金额: 0.70 USDC"));
        QCOMPARE(panel.sell_qty_label->text(), QStringLiteral("卖出数量: 0.000000 ETH"));
    }

    // The balances sit at the left and right edges of one line while both fit; a narrower panel gives the quote
    // balance a line of its own rather than cutting either.
    void balances_at_the_edges_or_one_per_line_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("one_line");
        QTest::newRow("window width") << 350 << true;
        QTest::newRow("narrow") << 200 << false;
    }
    void balances_at_the_edges_or_one_per_line()
    {
        QFETCH(int, width);
        QFETCH(bool, one_line);
        SpotSizingPanel panel;
        panel.update_all(0.5, 12345.67, 1234.56, 0.05, QStringLiteral("BTC"), QStringLiteral("USDT"));
        // The height needed depends on whether the balances wrap, so it is asked for at this very
        // width before both are fixed.
        panel.setFixedSize(width, panel.heightForWidth(width));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QRect base = panel.base_ccy_label->geometry();
        const QRect quote = panel.quote_ccy_label->geometry();
        QCOMPARE(base.left(), 0);
        // A label at least as wide as its size hint has room for its whole text, so nothing is cut
        // at either width.
        for (const QLabel* label : { panel.base_ccy_label, panel.quote_ccy_label })
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        if (one_line) {
            QCOMPARE(quote.top(), base.top());
            // QRect::right() is the last pixel column inside the rectangle: at a width of 350 the
            // edge is 349.
            QCOMPARE(quote.right(), width - 1);
        } else {
            // bottom() is the last row inside the label, so a strictly greater top means the two
            // lines do not overlap.
            QVERIFY(quote.top() > base.bottom());
            QCOMPARE(quote.left(), 0);
            // The wrapped line has to push the slider down too, or it would cover the quote
            // balance.
            QVERIFY(panel.buy_slider->geometry().top() > quote.bottom());
        }
    }
};

QTEST_MAIN(TestSpotSizingPanel)
#include "test_spot_sizing_panel.moc"
