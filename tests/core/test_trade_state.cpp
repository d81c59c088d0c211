/*
 * Checks how the trade state turns balance, leverage, price and contract value into contract
 * counts, margins and strategy prices, and how its settings survive storage as JSON. The numeric
 * tests are table driven: each row sets up a fresh TradeState, runs the calculation and compares
 * the outcome with the row's figures. The dictionary tests mostly compare the text of to_dict(),
 * so key order and number format count too. A last test reads the margin mode in one thread while
 * another writes it.
 */
#include <QTest>

#include <atomic>
#include <limits>
#include <thread>

#include "core/trade_state.h"
#include "support/comparable_text.h"

using namespace corvane;

namespace {

constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();

// Inputs for one row, with defaults that keep the arithmetic easy: one contract is worth 0.01 *
// 50000 = 500, and 10 % of 1000 at leverage 10 buys 1000 / 500 = 2. Rows override members by name,
// and C++ requires those names in declaration order, so reordering the members can break the rows.
struct Market {
    std::string margin_mode = "cross";
    double balance = 1000.0;
    int ratio = 10;
    double ct_val = 0.01;
    double price = 50000.0;
    int lever_cross = 10;
    int lever_long = 10;
    int lever_short = 10;
    double long_pos_value = 0.0;
    double short_pos_value = 0.0;
    std::string size_mode = "ratio";
    std::int64_t fixed_size = 1;
};

// Rows fill this by position, so the member order must match the column heading in sizing_data().
// All values are whole contracts.
struct Sizes {
    std::int64_t open_long, open_short, target, close_long, close_short;
    std::int64_t max_open_long, max_open_short, max_long_pos, max_short_pos, max_available;
};

// Copies every Market field but leaves TradeState::leverage alone; margin_estimates() sets that
// one itself.
void apply(TradeState& s, const Market& m)
{
    s.margin_mode = m.margin_mode;
    s.available_balance = m.balance;
    s.ratio_percent = m.ratio;
    s.ct_val = m.ct_val;
    s.current_price = m.price;
    s.lever_cross = m.lever_cross;
    s.lever_long = m.lever_long;
    s.lever_short = m.lever_short;
    s.long_pos_value = m.long_pos_value;
    s.short_pos_value = m.short_pos_value;
    s.size_mode = m.size_mode;
    s.fixed_size = m.fixed_size;
}

// What to_dict() gives for a fresh TradeState. It is compared as text, so 2.0 may not become 2,
// and lever_short must stay ahead of lever_cross.
const char* const default_dict
    = R"({"inst_id":"BTC-USDT-SWAP","size_mode":"ratio","ratio_percent":10,"fixed_size":1,)"
      R"("strategy_price_mode":"symmetric","symmetric_ratio":2.0,"upper_ratio":3.0,"lower_ratio":2.0,)"
      R"("manual_high_price":0.0,"manual_low_price":0.0,"strategy_type":"oco","lever_long":10,"lever_short":10,)"
      R"("lever_cross":10,"user_selected_margin_mode":"cross"})";

} // namespace

Q_DECLARE_METATYPE(Market)
Q_DECLARE_METATYPE(Sizes)

class TestTradeState : public QObject {
    Q_OBJECT
private slots:
    // In ratio mode the open sizes are balance * ratio / 100 * leverage / u, rounded up and at
    // least 1; the maxima leave out the ratio and round down. Closing sizes are the same
    // percentage of the position in contracts, rounded up, and 0 without a position. In the two
    // fixed-size modes the open and closing sizes are the fixed size instead.
    void sizing_data()
    {
        QTest::addColumn<Market>("market");
        QTest::addColumn<Sizes>("sizes");
        // u = ct_val * price is 500 unless a row says otherwise.
        //                                         open L/S  tgt close L/S  max open L/S  pos L/S  avail
        QTest::newRow("no price yet") << Market { .price = 0.0 } << Sizes { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1 };
        // With u at 0 there is nothing to divide by: the maxima fall to 0, while the open, target
        // and available sizes stay at 1.
        QTest::newRow("no contract value") << Market { .ct_val = 0.0 } << Sizes { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1 };
        QTest::newRow("cross, whole quotient") << Market {} << Sizes { 2, 2, 2, 0, 0, 20, 20, 0, 0, 20 };
        QTest::newRow("cross ignores the side leverages")
            << Market { .lever_cross = 20, .lever_long = 10, .lever_short = 3 }
            << Sizes { 4, 4, 4, 0, 0, 40, 40, 0, 0, 40 };
        // Long gives 100 * 20 / 500 = 4; short gives 100 * 2 / 500 = 0.4, which rounds up to 1.
        // The target and available sizes match the long side, the larger one here.
        QTest::newRow("isolated per side")
            << Market { .margin_mode = "isolated", .lever_cross = 5, .lever_long = 20, .lever_short = 2 }
            << Sizes { 4, 1, 4, 0, 0, 40, 4, 0, 0, 40 };
        // The balance gives 2.000001 contracts at 10 %, so 3 to open, but 20.00001 when used in
        // full, which is cut to 20.
        QTest::newRow("quotient just above whole rounds up")
            << Market { .balance = 1000.0005 } << Sizes { 3, 3, 3, 0, 0, 20, 20, 0, 0, 20 };
        QTest::newRow("100 %: open size one above the maximum")
            << Market { .ratio = 100, .price = 30000.0 } << Sizes { 34, 34, 34, 0, 0, 33, 33, 0, 0, 33 };
        QTest::newRow("100 %, whole quotient")
            << Market { .ratio = 100 } << Sizes { 20, 20, 20, 0, 0, 20, 20, 0, 0, 20 };
        QTest::newRow("leverage 0") << Market { .lever_cross = 0 } << Sizes { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1 };
        // The long position is 250 / 500 = 0.5 contracts: 10 % of it rounds up to 1, while its
        // whole-contract maximum is 0. The short one is 25 contracts, so 10 % is 2.5 and 3 are
        // closed. The available size is the largest of the maxima, so 25 beats the 20 that could
        // be opened.
        QTest::newRow("positions") << Market { .long_pos_value = 250.0, .short_pos_value = 12500.0 }
                                   << Sizes { 2, 2, 2, 1, 3, 20, 20, 0, 25, 25 };
        QTest::newRow("balance 0") << Market { .balance = 0.0 } << Sizes { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1 };
        // The sizes stop at the int64 maximum; converting so large a double straight to an integer
        // is undefined in C++.
        QTest::newRow("quotient beyond the integer range")
            << Market { .balance = 1e300 } << Sizes { big, big, big, 0, 0, big, big, 0, 0, big };
        // NaN fails every ordered comparison, so a plain range check can miss it. The expected
        // sizes are the same as for balance 0.
        QTest::newRow("nan balance") << Market { .balance = std::numeric_limits<double>::quiet_NaN() }
                                     << Sizes { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1 };
        // A fixed size of 0 is kept for opening and closing, but the target size does not go below
        // 1.
        QTest::newRow("contracts mode, fixed 0")
            << Market { .size_mode = "fixed", .fixed_size = 0 } << Sizes { 0, 0, 1, 0, 0, 20, 20, 0, 0, 20 };
        // The closing sizes are 5 although there is no position; the maxima still come from
        // balance and leverage.
        QTest::newRow("contracts mode, fixed 5")
            << Market { .size_mode = "contracts", .fixed_size = 5 } << Sizes { 5, 5, 5, 5, 5, 20, 20, 0, 0, 20 };
    }
    void sizing()
    {
        QFETCH(Market, market);
        QFETCH(Sizes, sizes);
        TradeState s;
        apply(s, market);
        // These two calls compute and store the sizes. The field checks below read what they left
        // in s, so they have to run first.
        QCOMPARE(s.calc_max_available_size(), sizes.max_available);
        QCOMPARE(s.calc_target_size(), sizes.target);
        QCOMPARE(s.open_long_size, sizes.open_long);
        QCOMPARE(s.open_short_size, sizes.open_short);
        QCOMPARE(s.target_size, sizes.target);
        QCOMPARE(s.close_long_size, sizes.close_long);
        QCOMPARE(s.close_short_size, sizes.close_short);
        QCOMPARE(s.max_open_long_size, sizes.max_open_long);
        QCOMPARE(s.max_open_short_size, sizes.max_open_short);
        QCOMPARE(s.max_long_pos_size, sizes.max_long_pos);
        QCOMPARE(s.max_short_pos_size, sizes.max_short_pos);
        QCOMPARE(s.max_available_size, sizes.max_available);
        QCOMPARE(s.get_slider_max(), std::max<std::int64_t>(sizes.max_available, 1));
    }

    void slider_max_reads_the_stored_maxima()
    {
        TradeState s;
        s.max_available_size = 3;
        s.max_long_pos_size = 7;
        s.max_short_pos_size = 5;
        QCOMPARE(s.get_slider_max(), std::int64_t(7));
        s.max_available_size = 0;
        s.max_long_pos_size = 0;
        s.max_short_pos_size = 0;
        QCOMPARE(s.get_slider_max(), std::int64_t(1));
    }

    // Margin is size * u / leverage, with u = 500 by default. The long and short estimates pick
    // their leverage by margin mode, while calc_amount_for_size() takes the leverage field in
    // either mode.
    void margin_estimates_data()
    {
        QTest::addColumn<Market>("market");
        QTest::addColumn<int>("leverage");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("long_margin");
        QTest::addColumn<double>("short_margin");
        QTest::addColumn<double>("any_margin");
        QTest::newRow("cross") << Market {} << 10 << qint64(2) << 100.0 << 100.0 << 100.0;
        // Cross mode divides by the cross leverage, whatever the side leverages hold from the preferences.
        QTest::newRow("cross uses lever_cross") << Market { .lever_cross = 20, .lever_long = 10, .lever_short = 5 }
                                                << 20 << qint64(4) << 100.0 << 100.0 << 100.0;
        QTest::newRow("isolated per side")
            << Market { .margin_mode = "isolated", .lever_cross = 50, .lever_long = 20, .lever_short = 2 } << 20
            << qint64(4) << 100.0 << 1000.0 << 100.0;
        // Three leverages give three results for 4 * 500 = 2000: 20 gives 100, the default 10
        // gives 200, and 5 gives 400.
        QTest::newRow("calc_amount_for_size uses leverage")
            << Market { .margin_mode = "isolated", .lever_long = 20 } << 5 << qint64(4) << 100.0 << 200.0 << 400.0;
        QTest::newRow("no price") << Market { .price = 0.0 } << 10 << qint64(4) << 0.0 << 0.0 << 0.0;
        QTest::newRow("no contract value") << Market { .ct_val = 0.0 } << 10 << qint64(4) << 0.0 << 0.0 << 0.0;
        // Leverage 0 yields a margin of 0 rather than a division by zero, and only for the
        // estimate that uses it.
        QTest::newRow("leverage 0") << Market { .margin_mode = "isolated", .lever_long = 0, .lever_short = 10 } << 0
                                    << qint64(4) << 0.0 << 200.0 << 0.0;
        QTest::newRow("cross leverage 0") << Market { .lever_cross = 0 } << 10 << qint64(4) << 0.0 << 0.0 << 200.0;
    }
    void margin_estimates()
    {
        QFETCH(Market, market);
        QFETCH(int, leverage);
        QFETCH(qint64, size);
        QFETCH(double, long_margin);
        QFETCH(double, short_margin);
        QFETCH(double, any_margin);
        TradeState s;
        apply(s, market);
        s.leverage = leverage;
        // QCOMPARE treats nearly equal doubles as equal, so both sides go through exact() first.
        QCOMPARE(exact(s.calc_amount_for_long_size(size)), exact(long_margin));
        QCOMPARE(exact(s.calc_amount_for_short_size(size)), exact(short_margin));
        QCOMPARE(exact(s.calc_amount_for_size(size)), exact(any_margin));
    }

    // The pairs buy/long and sell/short open a position. The pairs sell/long and buy/short close
    // one and use the closing size, or the open size of that side when the closing size is 0. The
    // remaining rows, with other letter case or another side name, get the target size.
    void size_for_action_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("pos_side");
        QTest::addColumn<qint64>("close_long");
        QTest::addColumn<qint64>("close_short");
        QTest::addColumn<qint64>("size");
        QTest::newRow("open long") << "buy"
                                   << "long" << qint64(2) << qint64(3) << qint64(4);
        QTest::newRow("open short") << "sell"
                                    << "short" << qint64(2) << qint64(3) << qint64(5);
        QTest::newRow("close long by ratio") << "sell"
                                             << "long" << qint64(2) << qint64(3) << qint64(2);
        QTest::newRow("close long, no position") << "sell"
                                                 << "long" << qint64(0) << qint64(3) << qint64(4);
        QTest::newRow("close short by ratio") << "buy"
                                              << "short" << qint64(2) << qint64(3) << qint64(3);
        QTest::newRow("close short, no position") << "buy"
                                                  << "short" << qint64(2) << qint64(0) << qint64(5);
        QTest::newRow("case-sensitive") << "BUY"
                                        << "long" << qint64(2) << qint64(3) << qint64(7);
        QTest::newRow("net side") << "buy"
                                  << "net" << qint64(2) << qint64(3) << qint64(7);
    }
    void size_for_action()
    {
        QFETCH(QString, side);
        QFETCH(QString, pos_side);
        QFETCH(qint64, close_long);
        QFETCH(qint64, close_short);
        QFETCH(qint64, size);
        TradeState s;
        // These values differ from each other and from the closing sizes in the rows, so the
        // result shows which field was picked.
        s.open_long_size = 4;
        s.open_short_size = 5;
        s.target_size = 7;
        s.close_long_size = close_long;
        s.close_short_size = close_short;
        QCOMPARE(qint64(s.get_size_for_action(side.toStdString(), pos_side.toStdString())), size);
    }

    // High is price * (1 + ratio / 100) and low is price * (1 - ratio / 100). Symmetric mode uses
    // one ratio for both, asymmetric mode 3 % up and 2 % down, so 200 gives 206 and 196. Manual
    // prices are returned as entered and need no market price.
    void strategy_prices_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::newRow("symmetric") << "symmetric" << 100.0 << 102.0 << 98.0;
        QTest::newRow("asymmetric") << "asymmetric" << 200.0 << 206.0 << 196.0;
        QTest::newRow("symmetric, no price") << "symmetric" << 0.0 << 0.0 << 0.0;
        // The swap prices are for display only and are not snapped to a tick.
        QTest::newRow("symmetric, not on a tick") << "symmetric" << 0.123456 << 0.12592512 << 0.12098687999999999;
        QTest::newRow("manual without a price") << "manual" << 0.0 << 70000.5 << 60000.25;
        QTest::newRow("unknown mode is manual") << "Symmetric" << 100.0 << 70000.5 << 60000.25;
    }
    void strategy_prices()
    {
        QFETCH(QString, mode);
        QFETCH(double, price);
        QFETCH(double, high);
        QFETCH(double, low);
        TradeState s;
        s.strategy_price_mode = mode.toStdString();
        s.current_price = price;
        s.symmetric_ratio = 2.0;
        s.upper_ratio = 3.0;
        s.lower_ratio = 2.0;
        s.manual_high_price = 70000.5;
        s.manual_low_price = 60000.25;
        const auto [h, l] = s.calc_strategy_prices();
        QCOMPARE(exact(h), exact(high));
        QCOMPARE(exact(l), exact(low));
    }

    void dictionary_defaults_and_order()
    {
        TradeState s;
        QCOMPARE(dumped(s.to_dict()), QString::fromUtf8(default_dict));
        // Every stored field changed, then an empty map: each absent key resets its field to the default.
        s.from_dict(nlohmann::ordered_json::parse(
            R"({"inst_id":"ETH-USDT-SWAP","size_mode":"fixed","ratio_percent":55,"fixed_size":0,)"
            R"("strategy_price_mode":"manual","symmetric_ratio":5,"upper_ratio":4.5,"lower_ratio":1.25,)"
            R"("manual_high_price":3500.5,"manual_low_price":3000.0,"strategy_type":"short_tp","lever_long":20,)"
            R"("lever_short":3,"lever_cross":50,"user_selected_margin_mode":"isolated"})"));
        s.from_dict(nlohmann::ordered_json::object());
        QCOMPARE(dumped(s.to_dict()), QString::fromUtf8(default_dict));
    }

    void dictionary_round_trip()
    {
        const auto stored = nlohmann::ordered_json::parse(
            R"({"inst_id":"ETH-USDT-SWAP","size_mode":"ratio","ratio_percent":55,"fixed_size":0,)"
            R"("strategy_price_mode":"asymmetric","symmetric_ratio":5.0,"upper_ratio":4.5,"lower_ratio":1.25,)"
            R"("manual_high_price":3500.5,"manual_low_price":3000.0,"strategy_type":"long_tp","lever_long":20,)"
            R"("lever_short":3,"lever_cross":50,"user_selected_margin_mode":"isolated"})");
        // An unknown key is read without error and is not written back.
        auto with_extra = stored;
        with_extra["close_ratio"] = 50;
        TradeState s;
        // Set to differ from the stored "isolated", so the check further down shows that
        // from_dict() changes the user's choice and not this field.
        s.margin_mode = "cross";
        s.current_price = 123.0;
        s.from_dict(with_extra);
        QCOMPARE(dumped(s.to_dict()), dumped(stored));
        QCOMPARE(QString::fromStdString(s.user_selected_margin_mode()), QStringLiteral("isolated"));
        // The sizing mode copy and the market fields are not part of the stored form.
        QCOMPARE(QString::fromStdString(s.margin_mode), QStringLiteral("cross"));
        QCOMPARE(s.current_price, 123.0);

        TradeState only_instrument;
        // Moved off the default of 10 to show that loading a single key also resets the fields it
        // does not mention.
        only_instrument.ratio_percent = 40;
        only_instrument.from_dict(nlohmann::ordered_json { { "inst_id", "SOL-USDT-SWAP" } });
        auto expected = nlohmann::ordered_json::parse(default_dict);
        expected["inst_id"] = "SOL-USDT-SWAP";
        QCOMPARE(dumped(only_instrument.to_dict()), dumped(expected));
    }

    // A value of the wrong JSON type or outside the field's range counts as absent: the field gets
    // its default and from_dict() does not throw.
    void dictionary_wrong_types_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("text in a whole number") << "ratio_percent"
                                                << R"("25")";
        QTest::newRow("fraction in a whole number") << "lever_long"
                                                    << "12.5";
        QTest::newRow("beyond int range") << "lever_cross"
                                          << "3000000000";
        QTest::newRow("beyond int64 range") << "fixed_size"
                                            << "18446744073709551615";
        QTest::newRow("boolean in a whole number") << "lever_short"
                                                   << "true";
        QTest::newRow("null in a number") << "symmetric_ratio"
                                          << "null";
        QTest::newRow("text in a number") << "manual_high_price"
                                          << R"("1.5")";
        QTest::newRow("number in a text") << "inst_id"
                                          << "42";
        QTest::newRow("object in a text") << "user_selected_margin_mode"
                                          << R"({"mode":"isolated"})";
        QTest::newRow("array in a text") << "strategy_type"
                                         << R"(["oco"])";
    }
    void dictionary_wrong_types()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TradeState s;
        // Every field named in the rows starts off its default, so the final comparison tells a
        // reset from a value merely left alone.
        s.inst_id = "X";
        s.ratio_percent = 99;
        s.lever_long = s.lever_short = s.lever_cross = 77;
        s.fixed_size = 9;
        s.symmetric_ratio = 9.0;
        s.manual_high_price = 9.0;
        s.strategy_type = "long_tp";
        s.set_user_selected_margin_mode("isolated");
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        data[key.toStdString()] = nlohmann::ordered_json::parse(value.toStdString());
        s.from_dict(data);
        QCOMPARE(dumped(s.to_dict()), QString::fromUtf8(default_dict));
    }

    void dictionary_whole_float_fills_a_whole_number()
    {
        TradeState s;
        s.from_dict(nlohmann::ordered_json::parse(R"({"ratio_percent":25.0,"lever_long":20})"));
        QCOMPARE(s.ratio_percent, 25);
        QCOMPARE(s.lever_long, 20);
    }

    void dictionary_refuses_a_non_object()
    {
        TradeState s;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.from_dict(nlohmann::ordered_json::array()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.from_dict(nlohmann::ordered_json("trading")));
    }

    void margin_mode_read_from_another_thread()
    {
        TradeState s;
        std::atomic<bool> done { false };
        std::atomic<int> bad { 0 };
        // Looks for a string that is neither value, as a read overlapping a write could give
        // without synchronisation. The first read may come before any write and then sees the
        // default, cross.
        std::thread reader([&] {
            while (!done.load()) {
                const std::string m = s.user_selected_margin_mode();
                if (m != "cross" && m != "isolated")
                    bad.fetch_add(1);
            }
        });
        // The last i is 19999, which is odd, so the final value is cross.
        for (int i = 0; i < 20000; ++i)
            s.set_user_selected_margin_mode(i % 2 ? "cross" : "isolated");
        done = true;
        // The join comes before the checks because a failed QCOMPARE returns at once, and
        // destroying a thread that is still joinable terminates the program.
        reader.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(QString::fromStdString(s.user_selected_margin_mode()), QStringLiteral("cross"));
    }
};

QTEST_GUILESS_MAIN(TestTradeState)
#include "test_trade_state.moc"
