#include "ui/widgets/price_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "utils/number_text.h"

namespace corvane {

int price_decimals(int tick_decimals)
{
    return std::clamp(tick_decimals, min_price_decimals, max_price_decimals);
}

QString price_text(double price, int decimals)
{
    std::string text = num::fixed_text(price, price_decimals(decimals));
    const bool shows_zero = text.find_first_not_of("-0.") == std::string::npos;
    if (shows_zero && price != 0.0 && std::isfinite(price)) {
        // The first significant digit of 0.00001234 is the fifth decimal: 5 + 3 decimals show four digits.
        const int first_digit = -int(std::floor(std::log10(std::fabs(price))));
        text = num::fixed_text(price, first_digit + 3);
    }
    return QString::fromStdString(text);
}

} // namespace corvane
