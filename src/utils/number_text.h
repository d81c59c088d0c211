#pragma once
// Number text as the exchange and the window read it.
//
// Every size and price the program shows, logs or sends goes through these helpers, so that rounding follows
// the stated rule and never the locale, printf or QString::number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::num {

// The shortest text that reads back as the same double, in the display/log form:
// "100.0", "0.0001", "5e-05", "1e+16", "-0.5", "nan", "inf".
// Exponent form is used below 1e-4 and from 1e16 on; whole numbers keep a ".0".
std::string shortest_text(double value);

// The wire form: the same shortest digits, never in exponent form ("0.00005", "100.0", "10000000000000000.0").
// Not finite values give "nan" / "inf" / "-inf"; callers refuse those before anything is sent.
std::string wire_text(double value);

// Fixed decimals, correctly rounded from the double's exact value (half-to-even on exact ties), locale-free:
// fixed_text(2.675, 2) == "2.67" (the double is below 2.675), fixed_text(0.125, 2) == "0.12".
std::string fixed_text(double value, int decimals);

// Round half to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
double round_half_even(double value);

// The double nearest to the decimal `value` rounds to with `decimals` digits after the point (half-to-even on
// exact ties of the double's exact value): round_to_decimals(66300.00000000001, 1) == 66300.0.
double round_to_decimals(double value, int decimals);

// Snaps value to the nearest multiple of step (an exact half of the binary quotient goes to the even multiple),
// then to the step's decimals, so the result is the double nearest to a grid price:
// round_to_step(65432.123, 0.1) == 65432.1, round_to_step(0.375, 0.25) == 0.5.  Zero comes back as +0.0.
// A step that is not above zero (or not finite) and a value that is not finite are returned unchanged.
double round_to_step(double value, double step);

// The true number of decimals of a number's shortest text: 0.01 -> 2, 1.5e-05 -> 6, 1 -> 0, 10 -> 0;
// the sign is ignored, and zero and values that are not finite give 0.
int step_decimals(double step);

// Floors value to a multiple of step on the decimal digits of both, not on their binary doubles:
// floor_to_step(0.29, 0.01) == 0.29.  A step that is not above zero, or a value that is not finite, returns value.
double floor_to_step(double value, double step);

// Floors the share value * percent / 100 to a multiple of step, exactly on the decimal digits: 10 % of 2.3 on a
// 0.0001 grid is 0.23, where the binary product 0.22999999999999998 would lose a step.  A step that is not above
// zero (or not finite), or a share that is not finite, gives the binary share value * (percent / 100.0).
double floor_percent_to_step(double value, std::int64_t percent, double step);

// Strict parsing of a whole text as a finite number.  Surrounding blanks are allowed, one leading sign too;
// empty text, trailing garbage, a second sign, "nan", "inf" and values out of the double's range
// ("1e400", "1e-400") are refused.
std::optional<double> parse_number(std::string_view text);

// Truncates toward zero after clamping into the 64-bit integer range; NaN gives nullopt.
std::optional<std::int64_t> truncate_to_int(double value);

} // namespace corvane::num
