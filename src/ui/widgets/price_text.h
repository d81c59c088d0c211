#pragma once
// Prices as the panels show them.

#include <QString>

namespace corvane {

// Prices show at least four decimals; an instrument whose tick has more shows the tick's decimals.
inline constexpr int min_price_decimals = 4;
inline constexpr int max_price_decimals = 16;

// The decimals for an instrument's tick decimals: at least four, at most sixteen.
int price_decimals(int tick_decimals);

// Fixed decimals, correctly rounded and locale-free. A price that is not zero is never shown as zero: when the
// decimals are too few for it (0.00001234 at four), it gets as many as four significant digits need.
QString price_text(double price, int decimals);

} // namespace corvane
