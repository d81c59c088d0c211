/*
 * Reads typed fields out of a JSON map and reports a bad one as a ValidationError that carries its
 * path. The typed readers look the field up through given, return the fallback when it is absent,
 * and check the JSON type before converting. An error starts with the bare field name and gains a
 * prefix from within at each enclosing record.
 */
#include "utils/record.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

std::string message(const std::string& field, const std::string& reason)
{
    if (field.empty())
        return reason;
    return field + ": " + reason;
}

} // namespace

// The base class is built first, so message reads both texts before they are moved into the
// members.
ValidationError::ValidationError(std::string field, std::string reason)
    : std::runtime_error(message(field, reason))
    , _field(std::move(field))
    , _reason(std::move(reason))
{
}

// Builds a new error from the bare reason, so the path is not repeated in the message: "api_key"
// within "api_keys.1" gives "api_keys.1.api_key". An empty field becomes the parent alone, without
// a trailing dot.
ValidationError ValidationError::within(const std::string& parent) const
{
    return ValidationError(_field.empty() ? parent : parent + "." + _field, _reason);
}

namespace record {

void require_map(const Json& fields)
{
    if (!fields.is_object())
        throw ValidationError({}, "input should be a map of named values");
}

// The pointer refers into fields and must not outlive it. On a value that is not an object find
// gives end(), so without require_map first a list would read as all defaults.
const Json* given(const Json& fields, const char* name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &*found;
}

std::string text(const Json& fields, const char* name, std::string fallback)
{
    const Json* value = given(fields, name);
    if (!value)
        return fallback;
    if (!value->is_string())
        throw ValidationError(name, "input should be a text");
    return value->get<std::string>();
}

std::optional<std::string> text_or_null(const Json& fields, const char* name, std::optional<std::string> fallback)
{
    const Json* value = given(fields, name);
    if (!value)
        return fallback;
    // An explicit null overrides the fallback; only an absent field takes it.
    if (value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw ValidationError(name, "input should be a text or null");
    return value->get<std::string>();
}

bool boolean(const Json& fields, const char* name, bool fallback)
{
    const Json* value = given(fields, name);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        throw ValidationError(name, "input should be a boolean");
    return value->get<bool>();
}

int integer(const Json& fields, const char* name, int fallback, std::optional<int> min, std::optional<int> max)
{
    const Json* value = given(fields, name);
    if (!value)
        return fallback;
    // A double holds every int exactly, and larger 64-bit values may round but stay outside the
    // int range, so the comparisons below remain correct.
    double whole = 0;
    if (value->is_number_unsigned())
        whole = static_cast<double>(value->get<std::uint64_t>());
    else if (value->is_number_integer())
        whole = static_cast<double>(value->get<std::int64_t>());
    else if (value->is_number_float() && std::isfinite(value->get<double>())
        && std::trunc(value->get<double>()) == value->get<double>())
        whole = value->get<double>();
    else
        throw ValidationError(name, "input should be a whole number");
    if (min && whole < *min)
        throw ValidationError(name, "input should be greater than or equal to " + std::to_string(*min));
    if (max && whole > *max)
        throw ValidationError(name, "input should be less than or equal to " + std::to_string(*max));
    // Needed even without min and max, because converting an out-of-range double to int is
    // undefined behaviour.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        throw ValidationError(name, "input is out of range");
    return static_cast<int>(whole);
}

double number(const Json& fields, const char* name, double fallback)
{
    const Json* value = given(fields, name);
    if (!value)
        return fallback;
    if (!value->is_number())
        throw ValidationError(name, "input should be a number");
    return value->get<double>();
}

Json text_or_null_map(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace record
} // namespace corvane
