#pragma once
// The small layer our configuration records are built on: each record is a plain struct with default member
// values and two explicit functions, from_map (construction from named values, through the readers below) and
// to_map (its fields in declaration order).
//
// The readers take a field from a map of named values: an absent field keeps its default, a value of the wrong
// type or outside the field's range throws ValidationError naming the field.  Names a record does not read are
// ignored.  Numbers convert only without loss (20.0 is an integer, 20.5 is not); texts, truth values and
// numbers never convert into each other.  Assigning a field afterwards is plain C++ and checks nothing.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

using Json = nlohmann::ordered_json;

// A value that a record cannot take.  The message names the field and the rule, never the value: a
// credential must not end up in an error text.
class ValidationError : public std::runtime_error {
public:
    ValidationError(std::string field, std::string reason);

    // Dotted path from the outermost record: "trading.default_leverage", "okx.api_keys.1.api_key";
    // empty when the record itself was given something that is not a map.
    const std::string& field() const { return _field; }
    const std::string& reason() const { return _reason; }

    // The same error seen from the record that holds this one under parent.
    ValidationError within(const std::string& parent) const;

private:
    std::string _field;
    std::string _reason;
};

namespace record {

// Checks that a record was given a map of named values.
void require_map(const Json& fields);

// The value given for name, or nullptr when the field was not given.
const Json* given(const Json& fields, const char* name);

std::string text(const Json& fields, const char* name, std::string fallback);
// Text or null; a null given stays null.
std::optional<std::string> text_or_null(const Json& fields, const char* name, std::optional<std::string> fallback);
bool boolean(const Json& fields, const char* name, bool fallback);
int integer(const Json& fields, const char* name, int fallback, std::optional<int> min = std::nullopt,
    std::optional<int> max = std::nullopt);
double number(const Json& fields, const char* name, double fallback);

Json text_or_null_map(const std::optional<std::string>& value);

// A nested record: its own defaults when not given, errors reported under name.
template<class Record> Record nested(const Json& fields, const char* name)
{
    const Json* value = given(fields, name);
    if (!value)
        return Record {};
    try {
        return Record::from_map(*value);
    } catch (const ValidationError& error) {
        throw error.within(name);
    }
}

// A list of records given as a list of maps; an empty list when not given.
template<class Record> std::vector<Record> list_of(const Json& fields, const char* name)
{
    const Json* value = given(fields, name);
    if (!value)
        return {};
    if (!value->is_array())
        throw ValidationError(name, "input should be a list");
    std::vector<Record> records;
    records.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        try {
            records.push_back(Record::from_map((*value)[i]));
        } catch (const ValidationError& error) {
            throw error.within(std::string(name) + "." + std::to_string(i));
        }
    }
    return records;
}

template<class Record> Json list_map(const std::vector<Record>& records)
{
    Json list = Json::array();
    for (const Record& r : records)
        list.push_back(r.to_map());
    return list;
}

} // namespace record
} // namespace corvane
