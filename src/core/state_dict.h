#pragma once
// Typed reads of the trading states' dictionary forms.
//
// The preferences file can be edited by hand, so a stored value of the wrong JSON type (text in a number field,
// null, a fraction or an out-of-range number in a whole-number field) counts as absent: the field takes its
// default, and loading never throws for it.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane::state_dict {

inline std::string text_or(const nlohmann::ordered_json& data, const char* key, const std::string& fallback)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline double number_or(const nlohmann::ordered_json& data, const char* key, double fallback)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_number() ? it->get<double>() : fallback;
}

// A JSON integer within Int's range, or a number with a zero fraction such as 25.0.
template<typename Int> Int whole_or(const nlohmann::ordered_json& data, const char* key, Int fallback)
{
    const auto it = data.find(key);
    if (it == data.end())
        return fallback;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(hi) ? static_cast<Int>(v) : fallback;
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v >= lo && v <= static_cast<std::int64_t>(hi) ? static_cast<Int>(v) : fallback;
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // -2^63 and 2^63 are exact doubles; hi itself may not be, so the upper test is strict against hi + 1.
        const double lo_d = static_cast<double>(lo);
        const double hi_excl = static_cast<double>(hi / 2 + 1) * 2.0;
        if (std::isfinite(v) && v == std::trunc(v) && v >= lo_d && v < hi_excl)
            return static_cast<Int>(v);
    }
    return fallback;
}

} // namespace corvane::state_dict
