/*
 * Reads fields of exchange replies strictly and renders JSON values as text. optional_text and
 * optional_number go through find_field, which rejects a record that is not an object and tells an
 * absent field from a present one; required_number then turns absence into an error. The errors
 * about a wrong value quote it through json_text.
 */
#include "utils/json_fields.h"

#include <fmt/format.h>

#include "utils/number_text.h"

namespace corvane::json_fields {

std::string json_text(const Json& value)
{
    // The default error handler throws on invalid UTF-8, which would hide the error whose text is
    // being built.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string value_text(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : json_text(value);
}

std::string field_value_text(const Json& record, const char* name)
{
    // find returns end() on a value that is not an object, so no type check is needed.
    const auto field = record.find(name);
    return field == record.end() || field->is_null() ? std::string() : value_text(*field);
}

const Json& first_record(const Json& reply)
{
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array() || data->empty())
        throw ReplyFormatError("the reply carries no data record");
    if (!data->front().is_object())
        throw ReplyFormatError("the reply's first data record is not an object");
    // Refers into reply, which must outlive the result.
    return data->front();
}

const Json* find_field(const Json& record, const char* name)
{
    if (!record.is_object())
        throw ReplyFormatError("record is not a JSON object: " + json_text(record));
    const auto it = record.find(name);
    // A JSON null counts as present: the pointer is not nullptr, and the typed readers then throw.
    return it == record.end() ? nullptr : &*it;
}

std::optional<std::string> optional_text(const Json& record, const char* name)
{
    const Json* value = find_field(record, name);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw ReplyFormatError(fmt::format("\"{}\" is not a text: {}", name, json_text(*value)));
    return value->get<std::string>();
}

std::optional<double> optional_number(const Json& record, const char* name)
{
    const Json* value = find_field(record, name);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        // A text that parse_number rejects falls through to the same error as null or a list.
        if (const auto number = num::parse_number(value->get_ref<const std::string&>()))
            return *number;
    }
    throw ReplyFormatError(fmt::format("\"{}\" is not a number: {}", name, json_text(*value)));
}

double required_number(const Json& record, const char* name)
{
    const std::optional<double> value = optional_number(record, name);
    if (!value)
        throw ReplyFormatError(fmt::format("\"{}\" is missing", name));
    return *value;
}

} // namespace corvane::json_fields
