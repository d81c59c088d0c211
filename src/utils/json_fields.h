#pragma once
// Typed reads of the fields of a JSON object, in two families whose names say what a value of the wrong type
// does.
//
// `..._or_default`: for files a person may edit (the preferences).  A field that is absent or of another JSON
// type (text in a number field, null, a fraction or an out-of-range number in a whole-number field) takes the
// default; these never throw.  A number is a JSON number only.
//
// `optional_...`, `required_...`, `first_record`: for exchange replies, which are read as they come or not at
// all.  An absent field gives nullopt (`optional_...`) or throws (`required_...`); a field that is present but
// does not read as what it should be throws ReplyFormatError, and so does a record that is not an object.
// A number is a JSON number or a decimal text ("0.01"), as the exchange writes them.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

// A reply with code "0" whose form an operation cannot read (no data record, no order id, a balance that is
// not a number), or a reply that is not a JSON object at all.
class ReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_fields {

using Json = nlohmann::ordered_json;

// --- lenient: the default for anything but a value of the right type ---

inline std::string text_or_default(const Json& object, const char* name, const std::string& fallback)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline double number_or_default(const Json& object, const char* name, double fallback)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// A JSON integer within Int's range, or a number with a zero fraction such as 25.0.
template<typename Int> Int whole_or_default(const Json& object, const char* name, Int fallback)
{
    const auto it = object.find(name);
    if (it == object.end())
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

// --- strict: what is there must read ---

// The reply's first data record: ReplyFormatError when "data" is not a non-empty list or its first entry is not
// an object.
const Json& first_record(const Json& reply);

// The field, or nullptr when absent.
const Json* find_field(const Json& record, const char* name);

std::optional<std::string> optional_text(const Json& record, const char* name);
// Present but not a number (an empty text included) throws.
std::optional<double> optional_number(const Json& record, const char* name);
double required_number(const Json& record, const char* name);

// The compact JSON text of a value for an error or log text (invalid UTF-8 replaced).
std::string json_text(const Json& value);

// A value as text: a string as it is, any other value in its compact JSON form (as json_text).
std::string value_text(const Json& value);
// A field of a record as value_text; empty when the field is missing or null, or the record is not an object.
std::string field_value_text(const Json& record, const char* name);

} // namespace json_fields
} // namespace corvane
