/*
 * Checks the functions of namespace num that turn doubles into text and back, round or floor them
 * onto a step, and cut them to 64-bit integers. A slot whose name ends in _data fills a table, and
 * Qt Test then runs the slot of the same name once per row, which fetches the columns by name and
 * compares one call's result with the expected value. Results that are doubles are mostly compared
 * through exact(), because QCOMPARE on bare doubles accepts values that are merely close, and the
 * last bit is what many rows are about. Only the locale slot changes process-wide state, and it
 * undoes this before its first check.
 */
#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>
#include <locale>

#include "support/comparable_text.h"
#include "utils/number_text.h"

using namespace corvane;

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();
// As a double this limit becomes 2^63, one more than the integer itself, while int_min is exactly
// -2^63. That is why truncate_data expects a clamp at the upper end but an exact hit at the lower
// one.
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();

// A global C++ locale with a decimal comma and digit grouping, as a German desktop would give to streams.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character value 3, not the digit, asks for groups of three, so a stream using this facet
    // writes 1234.5 as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    // The two text forms differ only in when they use an exponent. The shortest form switches to
    // one below 1e-4 and from 1e16 upwards, while the wire form stays positional at any size. The
    // rows sit on both sides of each switch: 0.0001 against 5e-05, and 9999999999999998.0 against
    // 1e16.
    void shortest_and_wire_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("wire");
        QTest::newRow("whole") << 100.0 << "100.0"
                               << "100.0";
        QTest::newRow("small positional") << 0.0001 << "0.0001"
                                          << "0.0001";
        QTest::newRow("below 1e-4") << 5e-05 << "5e-05"
                                    << "0.00005";
        QTest::newRow("mantissa digits") << 1.5e-05 << "1.5e-05"
                                         << "0.000015";
        QTest::newRow("positional with digits") << 0.00015 << "0.00015"
                                                << "0.00015";
        QTest::newRow("tiny") << 1e-08 << "1e-08"
                              << "0.00000001";
        QTest::newRow("negative tiny") << -2.5e-06 << "-2.5e-06"
                                       << "-0.0000025";
        // The smallest positive double. Its wire form needs 323 zeros after the point before the
        // 5, so a fixed buffer sized for ordinary numbers would not hold it.
        QTest::newRow("subnormal") << 5e-324 << "5e-324" << QStringLiteral("0.") + QString(323, u'0') + QChar(u'5');
        QTest::newRow("large") << 1e16 << "1e+16"
                               << "10000000000000000.0";
        QTest::newRow("large with digits") << 1.2345e22 << "1.2345e+22"
                                           << "12345000000000000000000.0";
        // Doubles of this size are 2 apart, so this is the last one before 1e16 and the largest
        // that still prints without an exponent.
        QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0"
                                         << "9999999999999998.0";
        // The sum is not the double nearest to 0.3, so it needs all 17 digits; a shorter text
        // would read back as another value.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004"
                                             << "0.30000000000000004";
        QTest::newRow("negative") << -2.5 << "-2.5"
                                  << "-2.5";
        QTest::newRow("zero") << 0.0 << "0.0"
                              << "0.0";
        QTest::newRow("nan") << nan_v << "nan"
                             << "nan";
        QTest::newRow("inf") << inf_v << "inf"
                             << "inf";
        QTest::newRow("-inf") << -inf_v << "-inf"
                              << "-inf";
    }
    void shortest_and_wire()
    {
        QFETCH(double, value);
        QFETCH(QString, shortest);
        QFETCH(QString, wire);
        QCOMPARE(QString::fromStdString(num::shortest_text(value)), shortest);
        QCOMPARE(QString::fromStdString(num::wire_text(value)), wire);
        // Both forms read back as the same double.
        if (std::isfinite(value)) {
            // The dereference relies on the isfinite test above: parse_number gives no value for
            // nan and inf, as the rows of parse_data demand.
            QCOMPARE(exact(*num::parse_number(shortest.toStdString())), exact(value));
            QCOMPARE(exact(*num::parse_number(wire.toStdString())), exact(value));
        }
    }

    // Rounding works on the exact binary value, not on the digits in the source. The literal 2.675
    // is stored slightly below itself and gives 2.67, while 2.345 is stored slightly above and
    // gives 2.35. Only values that binary holds exactly, such as 0.125 or 2.5, are true ties, and
    // those go to the even digit.
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("double below the half") << 2.675 << 2 << "2.67";
        QTest::newRow("double above the half") << 2.345 << 2 << "2.35";
        QTest::newRow("exact tie to even, down") << 0.125 << 2 << "0.12";
        QTest::newRow("exact tie to even, up") << 0.375 << 2 << "0.38";
        QTest::newRow("tie at the point, even") << 2.5 << 0 << "2";
        QTest::newRow("tie at the point, odd") << 3.5 << 0 << "4";
        QTest::newRow("padding") << 0.00005 << 8 << "0.00005000";
        // The carry runs through the point: 99.999 becomes 100.00 and gains a digit in front.
        QTest::newRow("quote amount") << 99.999 << 2 << "100.00";
        // Twenty decimals reach past the shortest form and show the stored value of 0.1, so the
        // digits after the first 1 are not padded with zeros.
        QTest::newRow("exact binary value") << 0.1 << 20 << "0.10000000000000000555";
        QTest::newRow("large, no exponent") << 1e21 << 2 << "1000000000000000000000.00";
        QTest::newRow("negative decimals count as 0") << 123.456 << -1 << "123";
        QTest::newRow("negative") << -1.25 << 1 << "-1.2";
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(num::fixed_text(value, decimals)), text);
    }

    void independent_of_the_locale()
    {
        // The new locale owns the facet and deletes it once no locale refers to it, so nothing is
        // freed here by hand. The call returns the locale that was in force, which is needed to
        // restore it.
        const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
        // The C++ locale above reaches streams and the QLocale default reaches Qt formatting, so
        // both routes to a decimal comma are covered.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const std::string fixed = num::fixed_text(1234.5, 2);
        const std::string shortest = num::shortest_text(1234.5);
        const std::string wire = num::wire_text(5e-05);
        const auto parsed = num::parse_number("1234.5");
        // Even with a comma locale in force the comma must be refused, not read as a decimal sign.
        const auto comma = num::parse_number("1234,5");
        // Both locales are reset before the first check, because a failing QCOMPARE returns from
        // the slot at once and would leave the comma locale to the slots that follow.
        std::locale::global(previous);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(fixed, std::string("1234.50"));
        QCOMPARE(shortest, std::string("1234.5"));
        QCOMPARE(wire, std::string("0.00005"));
        QVERIFY(parsed && *parsed == 1234.5);
        QVERIFY(!comma);
    }

    void half_even_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("1.5") << 1.5 << 2.0;
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        // This row and the next are the doubles directly beside 2.5. They must go to the nearer
        // whole number and not be treated as ties.
        QTest::newRow("below the half") << 2.4999999999999996 << 2.0;
        QTest::newRow("above the half") << 2.5000000000000004 << 3.0;
        // This is 2^52 + 1, where doubles have no fraction bits left. Adding 0.5 and flooring
        // would give 4503599627370498, because the sum itself is rounded to even, so such a value
        // has to come back untouched.
        QTest::newRow("beyond the fraction bits") << 4503599627370497.0 << 4503599627370497.0;
    }
    void half_even()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(exact(num::round_half_even(value)), exact(rounded));
    }

    // The value is divided by the step, the quotient is rounded half to even, and the product is
    // cleaned to the decimals of the step. For example 1234.5 / 5 is 246.9, which rounds to 247
    // and gives 1235. The cleaning matters because a bare product can carry binary noise, as in
    // 66300.00000000001.
    void round_to_step_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("rounded");
        QTest::newRow("tick 0.1") << 65432.123 << 0.1 << 65432.1;
        QTest::newRow("binary product cleaned") << 66300.00000000001 << 0.1 << 66300.0;
        QTest::newRow("quotient just below the half") << 1.005 << 0.01 << 1.0;
        QTest::newRow("exact half to even, down") << 0.125 << 0.25 << 0.0;
        QTest::newRow("exact half to even, up") << 0.375 << 0.25 << 0.5;
        QTest::newRow("four decimals, up") << 0.12592512 << 0.0001 << 0.1259;
        QTest::newRow("four decimals, carry") << 0.12098688 << 0.0001 << 0.121;
        // The quotient 3.04 rounds to 3, giving 0.000045. The step 1.5e-05 has six decimals, and
        // cleaning to the five its exponent suggests would lose the final 5.
        QTest::newRow("step with six decimals") << 0.0000456 << 1.5e-05 << 4.5e-05;
        QTest::newRow("whole step") << 1234.5 << 5.0 << 1235.0;
        QTest::newRow("zero") << 0.0 << 0.01 << 0.0;
        // The quotient -0.4 rounds to negative zero, which must not reach the caller as -0.0.
        QTest::newRow("small negative gives +0") << -0.004 << 0.01 << 0.0;
        QTest::newRow("zero step unchanged") << 1.23456 << 0.0 << 1.23456;
        QTest::newRow("negative step unchanged") << 1.23456 << -0.01 << 1.23456;
        // A NaN step has to be caught separately, since a test such as step <= 0 is false for NaN.
        QTest::newRow("nan step unchanged") << 1.23456 << nan_v << 1.23456;
    }
    void round_to_step()
    {
        QFETCH(double, value);
        QFETCH(double, step);
        QFETCH(double, rounded);
        QCOMPARE(exact(num::round_to_step(value, step)), exact(rounded));
    }

    void round_to_decimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("rounded");
        QTest::newRow("product error") << 0.30000000000000004 << 1 << 0.3;
        QTest::newRow("exact tie to even") << 0.125 << 2 << 0.12;
        // Scaling first would go wrong here: 2.675 * 100 is exactly 267.5 as a double, a false tie
        // that goes to 268 and so to 2.68. The stored value lies below the half, so 2.67 is right,
        // in line with fixed_text.
        QTest::newRow("double below the half") << 2.675 << 2 << 2.67;
        QTest::newRow("no decimals") << 1230.4 << 0 << 1230.0;
    }
    void round_to_decimals()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, rounded);
        QCOMPARE(exact(num::round_to_decimals(value, decimals)), exact(rounded));
    }

    // Counts the decimals of the shortest decimal form without a bare ".0", so 1.0 has none. In
    // exponent form the mantissa's decimals add to the exponent: 1.5e-05 has 1 + 5 = 6. Zero and
    // nan give 0.
    void step_decimals_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::newRow("0.0001") << 0.0001 << 4;
        QTest::newRow("0.01") << 0.01 << 2;
        QTest::newRow("0.5") << 0.5 << 1;
        QTest::newRow("0.00015") << 0.00015 << 5;
        QTest::newRow("1.0") << 1.0 << 0;
        QTest::newRow("10.0") << 10.0 << 0;
        QTest::newRow("1e-05") << 1e-05 << 5;
        QTest::newRow("1e-08") << 1e-08 << 8;
        QTest::newRow("5e-05") << 5e-05 << 5;
        QTest::newRow("2.5e-06 has 7") << 2.5e-06 << 7;
        QTest::newRow("1.5e-05 has 6") << 1.5e-05 << 6;
        QTest::newRow("all digits of a sum") << 0.1 + 0.2 << 17;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("nan") << nan_v << 0;
    }
    void step_decimals()
    {
        QFETCH(double, step);
        QFETCH(int, decimals);
        QCOMPARE(num::step_decimals(step), decimals);
    }

    // Flooring has to work on the decimal digits of both numbers. A floor of the binary quotient
    // 28.999999999999996 would turn 0.29 at step 0.01 into 0.28 and lose a whole step of a value
    // already on the grid.
    void floor_on_decimal_digits_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("floored");
        // The binary quotients of the first three fall just below the whole number (28.999999999999996).
        QTest::newRow("0.29 / 0.01") << 0.29 << 0.01 << 0.29;
        QTest::newRow("0.6 / 0.2") << 0.6 << 0.2 << 0.6;
        QTest::newRow("2.3 / 0.0001") << 2.3 << 0.0001 << 2.3;
        QTest::newRow("below the next step") << 0.299 << 0.01 << 0.29;
        QTest::newRow("cut to four") << 0.123456 << 0.0001 << 0.1234;
        QTest::newRow("cut to eight") << 0.123456789 << 1e-08 << 0.12345678;
        QTest::newRow("already on the grid") << 0.5 << 1e-08 << 0.5;
        QTest::newRow("half step") << 12.34 << 0.5 << 12.0;
        QTest::newRow("step above one") << 1234.5 << 10.0 << 1230.0;
        QTest::newRow("just below the next") << 99.999 << 0.01 << 99.99;
        QTest::newRow("below one step") << 0.00009 << 0.0001 << 0.0;
        // The quotient is about 66667.7, and 66667 * 0.000015 is 1.000005.
        QTest::newRow("step with six decimals") << 1.0000155 << 1.5e-05 << 1.000005;
        // Three steps of 0.1 multiplied in binary give 0.30000000000000004 again, so the result
        // must be formed in decimal to come out as 0.3.
        QTest::newRow("binary noise of a product") << 0.30000000000000004 << 0.1 << 0.3;
        // Flooring goes towards minus infinity, not zero: -29.5 steps become -30.
        QTest::newRow("negative goes down") << -0.295 << 0.01 << -0.3;
        QTest::newRow("zero step unchanged") << 0.123 << 0.0 << 0.123;
        QTest::newRow("huge value") << 1e30 << 1.0 << 1e30;
    }
    void floor_on_decimal_digits()
    {
        QFETCH(double, value);
        QFETCH(double, step);
        QFETCH(double, floored);
        QCOMPARE(exact(num::floor_to_step(value, step)), exact(floored));
    }

    // Takes a percentage of the value and floors it in one go, because a share computed first in
    // binary already lies too low. A tenth of 2.3 would be 0.22999999999999998 and floor to 0.2299
    // instead of 0.23. Percentages above 100 and below 0 are not clamped: 250 percent of 1.5 is
    // 3.75, which floors to 3.7.
    void floor_percent_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("percent");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("floored");
        // The binary shares of the first two are 0.22999999999999998 and 0.06999999999999999.
        QTest::newRow("a tenth of 2.3") << 2.3 << qint64(10) << 0.0001 << 0.23;
        QTest::newRow("a tenth of 0.7") << 0.7 << qint64(10) << 0.01 << 0.07;
        QTest::newRow("half on eight decimals") << 0.0123456 << qint64(50) << 1e-08 << 0.0061728;
        QTest::newRow("cut below the step") << 33.333 << qint64(10) << 0.01 << 3.33;
        QTest::newRow("whole balance") << 0.29 << qint64(100) << 0.01 << 0.29;
        QTest::newRow("step with six decimals") << 0.0000912 << qint64(50) << 1.5e-05 << 4.5e-05;
        QTest::newRow("percent above 100") << 1.5 << qint64(250) << 0.1 << 3.7;
        QTest::newRow("zero percent") << 5.0 << qint64(0) << 0.01 << 0.0;
        QTest::newRow("negative goes down") << 0.295 << qint64(-100) << 0.01 << -0.3;
        QTest::newRow("huge value falls back to binary") << 1e30 << qint64(1) << 1e-08 << 1e28;
        // Without a usable step there is nothing to floor to, so the plain share comes back.
        QTest::newRow("zero step: binary share") << 0.123456789 << qint64(50) << 0.0 << 0.0617283945;
        QTest::newRow("nan value unchanged") << nan_v << qint64(10) << 0.01 << nan_v;
    }
    void floor_percent()
    {
        QFETCH(double, value);
        QFETCH(qint64, percent);
        QFETCH(double, step);
        QFETCH(double, floored);
        QCOMPARE(exact(num::floor_percent_to_step(value, percent, step)), exact(floored));
    }

    // Accepted text is a single finite decimal number, with blanks around it and one sign allowed.
    // The whole text must be used up, so a valid start such as "1.5" in "1.5x" is not enough. In
    // the refused rows the value column is filler that parse() does not compare.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "100" << true << 100.0;
        QTest::newRow("wire form") << "0.00005" << true << 5e-05;
        QTest::newRow("exponent form") << "5e-05" << true << 5e-05;
        QTest::newRow("surrounding blanks") << " \t1.5\n" << true << 1.5;
        QTest::newRow("leading plus") << "+2" << true << 2.0;
        QTest::newRow("negative") << "-3.25" << true << -3.25;
        QTest::newRow("no leading digit") << ".5" << true << 0.5;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blanks only") << "   " << false << 0.0;
        QTest::newRow("trailing garbage") << "1.5x" << false << 0.0;
        QTest::newRow("two numbers") << "1.5 2" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("sign only") << "+" << false << 0.0;
        // A parser that strips a plus and hands on the rest would read this as -1, so a second
        // sign must be refused explicitly.
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("two plus signs") << "++1" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("-infinity") << "-infinity" << false << 0.0;
        // A number too large for a double is refused instead of becoming infinity.
        QTest::newRow("overflow") << "1e400" << false << 0.0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto parsed = num::parse_number(text.toStdString());
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(exact(*parsed), exact(value));
    }

    // The fraction is cut towards zero, so -2.9 gives -2 where a floor would give -3. Values
    // outside the 64-bit range, infinities included, clamp to the nearer limit, since C++ leaves a
    // plain cast of them undefined. NaN has no nearer limit and gives no value.
    void truncate_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("result");
        QTest::newRow("positive fraction") << 2.9 << true << qint64(2);
        QTest::newRow("negative fraction") << -2.9 << true << qint64(-2);
        QTest::newRow("zero") << 0.0 << true << qint64(0);
        QTest::newRow("2^63 clamps") << 9223372036854775808.0 << true << qint64(int_max);
        QTest::newRow("-2^63 exact") << -9223372036854775808.0 << true << qint64(int_min);
        QTest::newRow("huge") << 1e300 << true << qint64(int_max);
        QTest::newRow("-huge") << -1e300 << true << qint64(int_min);
        QTest::newRow("inf") << inf_v << true << qint64(int_max);
        QTest::newRow("-inf") << -inf_v << true << qint64(int_min);
        QTest::newRow("nan refused") << nan_v << false << qint64(0);
    }
    void truncate()
    {
        QFETCH(double, value);
        QFETCH(bool, ok);
        QFETCH(qint64, result);
        const auto t = num::truncate_to_int(value);
        QCOMPARE(t.has_value(), ok);
        if (ok)
            QCOMPARE(qint64(*t), result);
    }
};

// Runs the slots with a core application and no window system. The include after it brings in the
// meta-object code, which Q_OBJECT needs when its class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNumberText)
#include "test_number_text.moc"
