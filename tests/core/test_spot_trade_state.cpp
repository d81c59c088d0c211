/*
 * These data-driven tests pin down how SpotTradeState rounds quantities, sizes orders, places
 * bracket prices, splits an instrument id and stores its settings. A slot ending in _data fills a
 * table, and QtTest then runs the slot of the same name once per row. Each run builds a new state,
 * sets its public fields, calls the method and compares the result with the row, so no row depends
 * on another. The sizing tests share one input struct, copied into the state before the first call
 * because the methods read the fields at call time.
 */
#include <QTest>

#include <limits>

#include "core/spot_trade_state.h"
#include "support/comparable_text.h"

using namespace corvane;

namespace {

// NaN makes every ordered comparison false, so a guard such as "zero or less" does not stop it.
// The rows that use it expect a size of 0.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();

// Inputs of the sizing tests. Rows name only the fields they change, and designated initializers
// must follow the declaration order, so reordering these members breaks the tables. The default
// price of 0 stands for no price yet.
struct Book {
    double price = 0.0;
    double base = 0.0;
    double quote = 0.0;
    double lot_sz = 0.0001;
    double quote_lot_sz = 0.01;
    // Equal to the default lot step, so a quantity of one whole step just passes the minimum and
    // anything smaller has already been rounded to 0.
    double min_sz = 0.0001;
    int buy_ratio = 10;
    int sell_ratio = 10;
};

// Sets just the fields that sizing reads; the rest of the state keeps its defaults. It has to run
// before the sizing calls.
void apply(SpotTradeState& s, const Book& b)
{
    s.current_price = b.price;
    s.base_ccy_available = b.base;
    s.quote_ccy_available = b.quote;
    s.lot_sz = b.lot_sz;
    s.quote_lot_sz = b.quote_lot_sz;
    s.min_sz = b.min_sz;
    s.buy_ratio_percent = b.buy_ratio;
    s.sell_ratio_percent = b.sell_ratio;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Expected output for a state with default settings. It is compared as text, so the key order and
// the number form count too: ratios in percent are whole numbers (10), prices and bracket ratios
// are floating point (2.0).
const char* const default_dict
    = R"({"inst_id":"BTC-USDT","ratio_percent":10,"buy_ratio_percent":10,"sell_ratio_percent":10,)"
      R"("strategy_price_mode":"symmetric","symmetric_ratio":2.0,"upper_ratio":3.0,"lower_ratio":2.0,)"
      R"("manual_high_price":0.0,"manual_low_price":0.0,"strategy_type":"oco"})";

} // namespace

// Lets QtTest carry a Book in a table column. The macro has to stand at global scope, hence its
// place after the unnamed namespace.
Q_DECLARE_METATYPE(Book)

class TestSpotTradeState : public QObject {
    Q_OBJECT
private slots:
    // The expected value is the largest multiple of the step that does not exceed the quantity. A
    // quantity that is negative or not finite gives 0, and a step of zero or less switches the
    // rounding off.
    void lot_size_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("step");
        QTest::addColumn<bool>("use_quote");
        QTest::addColumn<double>("adjusted");
        // The binary quotients of the first three fall just below a whole number; the decimal floor keeps them.
        QTest::newRow("0.29 / 0.01") << 0.29 << 0.01 << false << 0.29;
        // In doubles 0.6 / 0.2 is 2.9999999999999996, so a plain floor would keep two steps and
        // return 0.4.
        QTest::newRow("0.6 / 0.2") << 0.6 << 0.2 << false << 0.6;
        QTest::newRow("2.3 / 0.0001") << 2.3 << 0.0001 << false << 2.3;
        // 1234.56 steps are cut to 1234, giving 0.1234; rounding to nearest would give 0.1235,
        // more than is held.
        QTest::newRow("cut to the step") << 0.123456 << 0.0001 << false << 0.1234;
        QTest::newRow("eight decimals") << 0.123456789 << 1e-08 << false << 0.12345678;
        QTest::newRow("whole step") << 1234.5 << 10.0 << false << 1230.0;
        QTest::newRow("below one step") << 0.00009 << 0.0001 << false << 0.0;
        // The step need not be a power of ten: 0.0000456 / 0.000015 is 3.04, so three steps
        // remain, 0.000045.
        QTest::newRow("step with six decimals") << 0.0000456 << 1.5e-05 << false << 4.5e-05;
        QTest::newRow("quote step") << 99.999 << 0.01 << true << 99.99;
        QTest::newRow("zero step: unchanged") << 0.123456789 << 0.0 << false << 0.123456789;
        QTest::newRow("negative step: unchanged") << 0.123456789 << -0.01 << true << 0.123456789;
        QTest::newRow("zero quantity") << 0.0 << 0.01 << false << 0.0;
        QTest::newRow("negative quantity") << -5.0 << 0.01 << false << 0.0;
        QTest::newRow("not a number") << nan_v << 0.01 << false << 0.0;
        // A zero step normally returns the quantity as it is, but the finiteness rule comes first,
        // so infinity still becomes 0.
        QTest::newRow("infinite, zero step") << inf_v << 0.0 << true << 0.0;
    }
    void lot_size()
    {
        QFETCH(double, qty);
        QFETCH(double, step);
        QFETCH(bool, use_quote);
        QFETCH(double, adjusted);
        SpotTradeState s;
        // The other step is set apart, so a mix-up of the two shows.
        s.lot_sz = use_quote ? 0.5 : step;
        // With the wrong step of 0.5, 0.29 would come out as 0 and 99.999 as 99.5.
        s.quote_lot_sz = use_quote ? step : 0.5;
        // QCOMPARE on plain doubles tolerates a small relative difference, which could hide a
        // rounding slip; both sides therefore go through exact().
        QCOMPARE(exact(s.adjust_to_lot_size(qty, use_quote)), exact(adjusted));
    }

    // The planned columns hold the ratio of the balance cut to the step, before any minimum is
    // tested. The order columns repeat that size when the verdict is "buy" or "sell", and are 0
    // when it is "insufficient".
    void order_sizes_data()
    {
        QTest::addColumn<Book>("book");
        QTest::addColumn<double>("buy_amount");
        QTest::addColumn<QString>("buy_verdict");
        QTest::addColumn<double>("sell_qty");
        QTest::addColumn<QString>("sell_verdict");
        QTest::addColumn<double>("planned_buy");
        QTest::addColumn<double>("planned_sell");
        QTest::newRow("before the first snapshot")
            << Book {} << 0.0 << "insufficient" << 0.0 << "insufficient" << 0.0 << 0.0;
        QTest::newRow("ratios on the grid")
            << Book { .base = 0.0123456, .quote = 1000.0, .lot_sz = 1e-08, .sell_ratio = 50 } << 100.0 << "buy"
            << 0.0061728 << "sell" << 100.0 << 0.0061728;
        // The coin test divides the amount by the price. At price 0 it is left out, and the buy of
        // 10 passes on the quote step alone.
        QTest::newRow("no price skips the coin test")
            << Book { .quote = 100.0 } << 10.0 << "buy" << 0.0 << "insufficient" << 10.0 << 0.0;
        // 10 % of 40 is 4, and 4 / 50000 buys 0.00008 coins, under the minimum of 0.0001. The
        // order is refused while the planned amount stays 4.
        QTest::newRow("amount buys less than the minimum")
            << Book { .price = 50000.0, .quote = 40.0 } << 0.0 << "insufficient" << 0.0 << "insufficient" << 4.0 << 0.0;
        // 5 / 50000 is exactly 0.0001, so the minimum itself is accepted.
        QTest::newRow("amount buys exactly the minimum")
            << Book { .price = 50000.0, .quote = 50.0 } << 5.0 << "buy" << 0.0 << "insufficient" << 5.0 << 0.0;
        QTest::newRow("amount equal to the quote step")
            << Book { .quote = 0.1 } << 0.01 << "buy" << 0.0 << "insufficient" << 0.01 << 0.0;
        // 10 % of 0.09 is 0.009, less than one quote step of 0.01, so even the planned amount is
        // 0.
        QTest::newRow("amount below the quote step")
            << Book { .quote = 0.09 } << 0.0 << "insufficient" << 0.0 << "insufficient" << 0.0 << 0.0;
        QTest::newRow("quantity equal to the minimum")
            << Book { .base = 0.001 } << 0.0 << "insufficient" << 0.0001 << "sell" << 0.0 << 0.0001;
        QTest::newRow("quantity below the minimum")
            << Book { .base = 0.0009 } << 0.0 << "insufficient" << 0.0 << "insufficient" << 0.0 << 0.0;
        // The ratio step must not disturb the decimal floor: 100 % of 0.29 has to stay 29 steps of
        // 0.01, not 28.
        QTest::newRow("whole balance stays on the grid") << Book { .base = 0.29, .lot_sz = 0.01, .sell_ratio = 100 }
                                                         << 0.0 << "insufficient" << 0.29 << "sell" << 0.0 << 0.29;
        // 10 % of 2.3 and of 0.7 land on the grid in decimal; their binary products fall a hair below it.
        QTest::newRow("a tenth on the decimal grid")
            << Book { .base = 2.3, .quote = 0.7 } << 0.07 << "buy" << 0.23 << "sell" << 0.07 << 0.23;
        QTest::newRow("balances not finite") << Book { .price = 50000.0, .base = nan_v, .quote = inf_v } << 0.0
                                             << "insufficient" << 0.0 << "insufficient" << 0.0 << 0.0;
        // Without steps the plain products remain: 10 % of 33.333 and 50 % of 0.123456789. The
        // minimum quantity still applies and is met.
        QTest::newRow("zero steps leave the sizes unrounded")
            << Book { .base = 0.123456789, .quote = 33.333, .lot_sz = 0.0, .quote_lot_sz = 0.0, .sell_ratio = 50 }
            << 3.3333 << "buy" << 0.0617283945 << "sell" << 3.3333 << 0.0617283945;
    }
    void order_sizes()
    {
        QFETCH(Book, book);
        QFETCH(double, buy_amount);
        QFETCH(QString, buy_verdict);
        QFETCH(double, sell_qty);
        QFETCH(QString, sell_verdict);
        QFETCH(double, planned_buy);
        QFETCH(double, planned_sell);
        SpotTradeState s;
        apply(s, book);
        // The pair is ordered buy amount first, sell quantity second.
        const auto [planned_amount, planned_qty] = s.calc_operate_amounts();
        QCOMPARE(exact(planned_amount), exact(planned_buy));
        QCOMPARE(exact(planned_qty), exact(planned_sell));

        // Each sizing call recomputes from the fields as they stand, not from an earlier result.
        s.buy_operate_amount = s.sell_operate_qty = -1.0;
        // The -1 set just before is a marker no sizing row expects, so a call that reused the
        // stored amount would show.
        const auto [amount, buy] = s.get_buy_order_amount();
        QCOMPARE(exact(amount), exact(buy_amount));
        QCOMPARE(text(buy), buy_verdict);
        s.buy_operate_amount = s.sell_operate_qty = -1.0;
        const auto [qty, sell] = s.get_sell_order_qty();
        QCOMPARE(exact(qty), exact(sell_qty));
        QCOMPARE(text(sell), sell_verdict);
        // Both fields were reset before the sell call, so that call alone must have refreshed the
        // buy side too. They hold the planned sizes even where the order itself was refused.
        QCOMPARE(exact(s.buy_operate_amount), exact(planned_buy));
        QCOMPARE(exact(s.sell_operate_qty), exact(planned_sell));
    }

    // The checks run from coarse to fine: no balance, then nothing left after rounding, then for a
    // buy too few coins at the current price. Each has its own message, and a usable size comes
    // with QString().
    void whole_balance_data()
    {
        QTest::addColumn<Book>("book");
        QTest::addColumn<double>("buy_amount");
        QTest::addColumn<QString>("buy_message");
        QTest::addColumn<double>("sell_qty");
        QTest::addColumn<QString>("sell_message");
        QTest::newRow("empty balances") << Book {} << 0.0 << QStringLiteral("计价货币余额为0") << 0.0
                                        << QStringLiteral("基础货币余额为0");
        QTest::newRow("negative balances")
            << Book { .base = -1.0, .quote = -1.0 } << 0.0 << QStringLiteral("计价货币余额为0") << 0.0
            << QStringLiteral("基础货币余额为0");
        // The balances are positive but round to 0, which gives the message about the smallest
        // unit instead of the one about a zero balance.
        QTest::newRow("below the smallest unit")
            << Book { .base = 0.00005, .quote = 0.005 } << 0.0 << QStringLiteral("计价货币余额不足最小交易单位") << 0.0
            << QStringLiteral("基础货币余额不足最小下单量");
        // 4 / 50000 is 0.00008 coins, too few to buy, while 0.29 is a whole number of lots. One
        // side can fail without affecting the other.
        QTest::newRow("amount buys less than the minimum")
            << Book { .price = 50000.0, .base = 0.29, .quote = 4.0, .lot_sz = 0.01 } << 0.0
            << QStringLiteral("买入金额对应的币数量不足最小下单量") << 0.29 << QString();
        // The ratios of 10 % play no part here: 40.009 is cut to 40.0, not to 4.0.
        QTest::newRow("whole balances") << Book { .price = 50000.0, .base = 0.123456789, .quote = 40.009 } << 40.0
                                        << QString() << 0.1234 << QString();
        QTest::newRow("no price skips the coin test")
            << Book { .quote = 4.0 } << 4.0 << QString() << 0.0 << QStringLiteral("基础货币余额为0");
        QTest::newRow("exactly the minimums")
            << Book { .base = 0.0001, .quote = 0.01 } << 0.01 << QString() << 0.0001 << QString();
        // Neither infinity nor NaN counts as zero or less, so the zero balance message does not
        // appear; both are rounded to 0 and reported as too small.
        QTest::newRow("balances not finite")
            << Book { .base = inf_v, .quote = nan_v } << 0.0 << QStringLiteral("计价货币余额不足最小交易单位") << 0.0
            << QStringLiteral("基础货币余额不足最小下单量");
        QTest::newRow("zero steps keep the balances")
            << Book { .base = 0.123456789, .quote = 33.333, .lot_sz = 0.0, .quote_lot_sz = 0.0 } << 33.333 << QString()
            << 0.123456789 << QString();
    }
    void whole_balance()
    {
        QFETCH(Book, book);
        QFETCH(double, buy_amount);
        QFETCH(QString, buy_message);
        QFETCH(double, sell_qty);
        QFETCH(QString, sell_message);
        SpotTradeState s;
        apply(s, book);
        // Markers that differ from each other and from the expected sizes, checked again after
        // both calls.
        s.buy_operate_amount = 1.5;
        s.sell_operate_qty = 2.5;
        const auto [amount, buy] = s.get_all_buy_amount();
        QCOMPARE(exact(amount), exact(buy_amount));
        QCOMPARE(text(buy), buy_message);
        const auto [qty, sell] = s.get_all_sell_qty();
        QCOMPARE(exact(qty), exact(sell_qty));
        QCOMPARE(text(sell), sell_message);
        // The planned ratio sizes are left alone.
        QCOMPARE(s.buy_operate_amount, 1.5);
        QCOMPARE(s.sell_operate_qty, 2.5);
    }

    // Symmetric mode moves the price by one ratio both ways, asymmetric mode by an upper and a
    // lower ratio, and other modes take the manual prices. Results go to the nearest tick, unlike
    // quantities, which are cut down.
    void bracket_prices_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("tick");
        QTest::addColumn<double>("manual_high");
        QTest::addColumn<double>("manual_low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::newRow("symmetric") << "symmetric" << 65000.0 << 0.1 << 0.0 << 0.0 << 66300.0 << 63700.0;
        QTest::newRow("asymmetric") << "asymmetric" << 65000.0 << 0.1 << 0.0 << 0.0 << 66950.0 << 63700.0;
        // 0.123456 * 1.02 is 0.12592512, rounded to 0.1259; 0.123456 * 0.98 is 0.12098688, rounded
        // up to 0.1210.
        QTest::newRow("symmetric, four decimals") << "symmetric" << 0.123456 << 0.0001 << 0.0 << 0.0 << 0.1259 << 0.121;
        // The manual prices of 9 and 8 are set to show that they are no fallback when the ratio
        // modes lack a price.
        QTest::newRow("symmetric, no price") << "symmetric" << 0.0 << 0.01 << 9.0 << 8.0 << 0.0 << 0.0;
        QTest::newRow("asymmetric, no price") << "asymmetric" << 0.0 << 0.01 << 9.0 << 8.0 << 0.0 << 0.0;
        QTest::newRow("manual on the tick") << "manual" << 0.0 << 0.1 << 65432.123 << 0.0 << 65432.1 << 0.0;
        // As a double 1.005 lies slightly under its decimal value, so the quotient is just below
        // 100.5 and gives 100 ticks.
        QTest::newRow("manual, quotient below the half") << "manual" << 1.0 << 0.01 << 1.005 << 0.994 << 1.0 << 0.99;
        // Both quotients are exact halves: 1.5 goes to 2 ticks, 0.5, and 0.5 goes to 0 ticks.
        // Rounding halves up would make the low price 0.25.
        QTest::newRow("manual, exact halves to even") << "manual" << 1.0 << 0.25 << 0.375 << 0.125 << 0.5 << 0.0;
        // 3.04 ticks become 3, and 6.67 ticks become 7, which is 0.000105.
        QTest::newRow("manual, six-decimal tick")
            << "manual" << 1.0 << 1.5e-05 << 0.0000456 << 0.0001 << 4.5e-05 << 0.000105;
        // Mode names are case-sensitive, so "Manual" matches no ratio mode and the current price
        // is ignored.
        QTest::newRow("unknown mode is manual")
            << "Manual" << 65000.0 << 0.1 << 70000.04 << 60000.06 << 70000.0 << 60000.1;
        QTest::newRow("zero tick: unchanged") << "manual" << 1.0 << 0.0 << 1.23456 << 0.98765 << 1.23456 << 0.98765;
    }
    void bracket_prices()
    {
        QFETCH(QString, mode);
        QFETCH(double, price);
        QFETCH(double, tick);
        QFETCH(double, manual_high);
        QFETCH(double, manual_low);
        QFETCH(double, high);
        QFETCH(double, low);
        SpotTradeState s;
        s.strategy_price_mode = mode.toStdString();
        s.current_price = price;
        s.tick_sz = tick;
        s.symmetric_ratio = 2.0;
        // Differs from the lower ratio, so swapping the two in asymmetric mode would change both
        // prices.
        s.upper_ratio = 3.0;
        s.lower_ratio = 2.0;
        s.manual_high_price = manual_high;
        s.manual_low_price = manual_low;
        const auto [h, l] = s.calc_strategy_prices();
        QCOMPARE(exact(h), exact(high));
        QCOMPARE(exact(l), exact(low));
    }

    // The base is the piece before the first hyphen and the quote the piece after it. Without a
    // second piece the quote falls back to USDT, even for an empty id, while further pieces are
    // ignored.
    void currencies_data()
    {
        QTest::addColumn<QString>("inst_id");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("quote");
        QTest::newRow("pair") << "BTC-USDT"
                              << "BTC"
                              << "USDT";
        QTest::newRow("no hyphen") << "BTC"
                                   << "BTC"
                                   << "USDT";
        QTest::newRow("three pieces") << "BTC-USDC-X"
                                      << "BTC"
                                      << "USDC";
        QTest::newRow("empty") << ""
                               << ""
                               << "USDT";
    }
    void currencies()
    {
        QFETCH(QString, inst_id);
        QFETCH(QString, base);
        QFETCH(QString, quote);
        SpotTradeState s;
        s.inst_id = inst_id.toStdString();
        QCOMPARE(text(s.get_base_ccy()), base);
        QCOMPARE(text(s.get_quote_ccy()), quote);
    }

    // Each row gives a stored map and the full map expected after reading it. Absent keys take
    // defaults, and an absent side ratio takes the common ratio before the default of 10.
    void dictionary_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("restored");
        QTest::newRow("empty map: defaults") << "{}" << default_dict;
        QTest::newRow("common ratio fills both sides")
            << R"({"ratio_percent":25})"
            << R"({"inst_id":"BTC-USDT","ratio_percent":25,"buy_ratio_percent":25,"sell_ratio_percent":25,)"
               R"("strategy_price_mode":"symmetric","symmetric_ratio":2.0,"upper_ratio":3.0,"lower_ratio":2.0,)"
               R"("manual_high_price":0.0,"manual_low_price":0.0,"strategy_type":"oco"})";
        // Every value differs from its default, so a key that is not written or not read cannot
        // pass unnoticed.
        const char* const full
            = R"({"inst_id":"ETH-USDT","ratio_percent":30,"buy_ratio_percent":40,"sell_ratio_percent":60,)"
              R"("strategy_price_mode":"manual","symmetric_ratio":5.0,"upper_ratio":4.5,"lower_ratio":1.25,)"
              R"("manual_high_price":3500.5,"manual_low_price":3000.0,"strategy_type":"short_tp"})";
        QTest::newRow("round trip") << full << full;
        QTest::newRow("extra keys ignored")
            << R"({"inst_id":"ETH-USDT","ratio_percent":30,"buy_ratio_percent":40,"sell_ratio_percent":60,)"
               R"("strategy_price_mode":"manual","symmetric_ratio":5.0,"upper_ratio":4.5,"lower_ratio":1.25,)"
               R"("manual_high_price":3500.5,"manual_low_price":3000.0,"strategy_type":"short_tp","lot_sz":1})"
            << full;
        // Nothing is converted: the text "30" is no number, true is not 1, and 40.5 is no whole
        // percentage. The common ratio is unusable as well, so both sides end at 10.
        QTest::newRow("wrong types count as absent")
            << R"({"inst_id":null,"ratio_percent":"30","buy_ratio_percent":40.5,"sell_ratio_percent":true,)"
               R"("strategy_price_mode":1,"symmetric_ratio":"5","upper_ratio":[],"lower_ratio":{},)"
               R"("manual_high_price":false,"manual_low_price":null,"strategy_type":0})"
            << default_dict;
        // 60.0 is accepted as a whole number and written back as 60, in contrast to 40.5 above.
        QTest::newRow("side ratio of the wrong type takes the common ratio")
            << R"({"ratio_percent":30,"buy_ratio_percent":"x","sell_ratio_percent":60.0})"
            << R"({"inst_id":"BTC-USDT","ratio_percent":30,"buy_ratio_percent":30,"sell_ratio_percent":60,)"
               R"("strategy_price_mode":"symmetric","symmetric_ratio":2.0,"upper_ratio":3.0,"lower_ratio":2.0,)"
               R"("manual_high_price":0.0,"manual_low_price":0.0,"strategy_type":"oco"})";
    }
    void dictionary()
    {
        QFETCH(QString, stored);
        QFETCH(QString, restored);
        SpotTradeState s;
        // Changed beforehand, so that a key left unread would show.
        s.from_dict(nlohmann::ordered_json::parse(
            R"({"inst_id":"X-Y","ratio_percent":1,"buy_ratio_percent":2,"sell_ratio_percent":3,)"
            R"("strategy_price_mode":"asymmetric","symmetric_ratio":9.0,"upper_ratio":9.0,"lower_ratio":9.0,)"
            R"("manual_high_price":9.0,"manual_low_price":9.0,"strategy_type":"long_tp"})"));
        s.lot_sz = 0.5;
        s.current_price = 7.0;
        // Reading into a used state must replace every stored setting; a key missing from the map
        // goes back to its default and does not keep the value loaded before.
        s.from_dict(nlohmann::ordered_json::parse(stored.toStdString()));
        QCOMPARE(dumped(s.to_dict()), restored);
        // The snapshot fields are not part of the stored form.
        QCOMPARE(s.lot_sz, 0.5);
        QCOMPARE(s.current_price, 7.0);
    }

    // An empty object is valid and means defaults, but JSON null is refused with an exception.
    void dictionary_refuses_a_non_object()
    {
        SpotTradeState s;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.from_dict(nlohmann::ordered_json(nullptr)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSpotTradeState)
#include "test_spot_trade_state.moc"
