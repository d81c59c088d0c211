#include "utils/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::num {

namespace {

// Shortest round-trip digits and decimal exponent: value == 0.d1d2d3... * 10^point (digits without sign).
struct Decimal {
    bool negative = false;
    std::string digits; // no leading zeros, at least one digit ("0" for zero)
    int point = 0; // position of the decimal point relative to the first digit
};

Decimal to_decimal(double value)
{
    std::array<char, 64> buf {};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    (void)ec;
    std::string_view s(buf.data(), static_cast<std::size_t>(end - buf.data()));
    Decimal d;
    if (!s.empty() && s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const auto e_pos = s.find('e');
    const std::string_view mant = s.substr(0, e_pos);
    int exp = 0;
    std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    for (char c : mant)
        if (c != '.')
            d.digits.push_back(c);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    d.point = exp + 1;
    return d;
}

std::string non_finite_text(double value)
{
    if (std::isnan(value))
        return "nan";
    return value < 0 ? "-inf" : "inf";
}

// Positional form of a decimal, with ".0" for whole numbers.
std::string positional(const Decimal& d)
{
    std::string out;
    if (d.negative)
        out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(d.point), std::string::npos);
    }
    return out;
}

} // namespace

std::string shortest_text(double value)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    const Decimal d = to_decimal(value);
    const int exp10 = d.point - 1;
    if (value == 0.0 || (exp10 >= -4 && exp10 < 16))
        return positional(d);
    // Exponent form: "d.ddde-05", at least two exponent digits, always signed.
    std::string out;
    if (d.negative)
        out.push_back('-');
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
        out.push_back('.');
        out.append(d.digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    const int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10)
        out.push_back('0');
    out += std::to_string(a);
    return out;
}

std::string wire_text(double value)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    return positional(to_decimal(value));
}

std::string fixed_text(double value, int decimals)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    if (decimals < 0)
        decimals = 0;
    // 309 integer digits + point + up to a few hundred decimals.
    std::string buf(static_cast<std::size_t>(decimals) + 330, '\0');
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc {})
        return non_finite_text(std::numeric_limits<double>::quiet_NaN());
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

double round_half_even(double value)
{
    if (!std::isfinite(value))
        return value;
    const double r = std::round(value); // half away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return r;
}

double round_to_decimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const std::string text = fixed_text(value, decimals);
    double out = value;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

double round_to_step(double value, double step)
{
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value))
        return value;
    const double adjusted = round_half_even(value / step) * step;
    // The product carries the binary error of the step (654321 * 0.1 is 65432.100000000006); the grid price is
    // the decimal with the step's decimals.  Adding 0.0 turns a -0.0 (a small negative value) into 0.0.
    return round_to_decimals(adjusted, step_decimals(step)) + 0.0;
}

int step_decimals(double step)
{
    if (!std::isfinite(step) || step == 0)
        return 0;
    const Decimal d = to_decimal(std::fabs(step));
    const int decimals = static_cast<int>(d.digits.size()) - d.point;
    return decimals > 0 ? decimals : 0;
}

namespace {

// The decimal d times 10^decimals as an integer; nullopt beyond 36 digits.  decimals must cover d's own decimals.
std::optional<__int128> scaled_integer(const Decimal& d, int decimals)
{
    const int shift = d.point + decimals; // number of digits before the scaled point
    if (shift > 36)
        return std::nullopt;
    __int128 acc = 0;
    for (int i = 0; i < shift; ++i) {
        const int digit = i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] - '0' : 0;
        acc = acc * 10 + digit;
    }
    return d.negative ? -acc : acc;
}

// value * multiplier / 10^shift floored to a multiple of step, on the decimal digits of value and step (both
// finite, step above zero); nullopt when the scaled integers do not fit, for the caller's binary fallback.
std::optional<double> exact_floor(double value, std::int64_t multiplier, int shift, double step)
{
    const int decimals = std::max(step_decimals(step), step_decimals(value) + shift);
    const auto vi = scaled_integer(to_decimal(value), decimals - shift);
    const auto si = scaled_integer(to_decimal(step), decimals);
    __int128 product = 0;
    if (!vi || !si || *si <= 0 || __builtin_mul_overflow(*vi, static_cast<__int128>(multiplier), &product))
        return std::nullopt;
    __int128 q = product / *si;
    if (product % *si != 0 && product < 0)
        --q; // floor, not truncation, for negative values
    const __int128 units = q * *si;
    // Back to a double through its decimal text, so that the result is the nearest double to the decimal.
    const bool neg = units < 0;
    __int128 mag = neg ? -units : units;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
        mag /= 10;
    } while (mag > 0);
    std::string text = neg ? "-" : "";
    text += digits;
    text += "e-" + std::to_string(decimals);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

} // namespace

double floor_to_step(double value, double step)
{
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value))
        return value;
    // Beyond 36 scaled digits fall back to binary arithmetic.
    return exact_floor(value, 1, 0, step).value_or(std::floor(value / step) * step);
}

double floor_percent_to_step(double value, std::int64_t percent, double step)
{
    const double share = value * (static_cast<double>(percent) / 100.0);
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(share))
        return share;
    return exact_floor(value, percent, 2, step).value_or(std::floor(share / step) * step);
}

std::optional<double> parse_number(std::string_view text)
{
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a '-' but no '+'; strip one '+' and refuse any sign after it ("+-1").
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc {} || ptr != text.data() + text.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

std::optional<std::int64_t> truncate_to_int(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    constexpr double lo = -9223372036854775808.0; // -2^63, exact
    constexpr double hi = 9223372036854775808.0; // 2^63, exact, one past the maximum
    if (value <= lo)
        return std::numeric_limits<std::int64_t>::min();
    if (value >= hi)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

} // namespace corvane::num
