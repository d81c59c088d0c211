#include "core/combo_order_placement.h"

#include <algorithm>
#include <string_view>

#include "api/okx_transport.h"
#include "utils/number_text.h"

namespace corvane {

std::string order_id(const nlohmann::ordered_json& reply)
{
    return api::field_text(json_fields::first_record(reply), "ordId");
}

ComboOrderResult placement_failed(ComboOrderRegistry& registry, const char* general, std::exception_ptr error)
{
    std::string text = error_text(error);
    registry.log(general + text, "ERROR");
    ComboOrderResult result = ComboOrderResult::failed(std::move(text));
    result.outcome_unknown = api::may_have_reached_exchange(error);
    return result;
}

ComboOrderResult add_entry(ComboOrderRegistry& registry, const EntryTexts& texts, const nlohmann::ordered_json& reply,
    const std::string& inst_id, const std::string& entry_price, const std::string& tp_price, const std::string& size)
{
    const std::string entry_id = order_id(reply);
    auto combo = std::make_shared<ComboOrder>(ComboOrder { .combo_id = texts.id_prefix + entry_id,
        .combo_type = texts.type,
        .inst_id = inst_id,
        .order1_id = entry_id,
        .price1 = entry_price,
        .price2 = tp_price,
        .size = size });
    registry.add_combo(combo);
    registry.log(texts.placed + id_head(entry_id, 12) + "...", "INFO");
    return ComboOrderResult::placed(std::move(combo));
}

namespace {

// Digits with at most one point between digits and an optional leading minus: "2", "51000", "0.00100000".
bool is_plain_decimal(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto point = text.find('.');
    if (point == std::string_view::npos)
        return digits(text);
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

} // namespace

std::optional<std::string> wire_number(const std::string& text)
{
    const std::optional<double> number = num::parse_number(text);
    if (!number)
        return std::nullopt;
    // The trader's text goes out as it stands: re-forming it would turn a count of 2 contracts into "2.0".
    if (is_plain_decimal(text))
        return text;
    // Exponent forms ("5e-05"), and a sign or blanks around the number, are written plainly; a whole number
    // without the ".0" of the display form, as the trader would have written it.
    std::string wire = num::wire_text(*number);
    if (wire.ends_with(".0"))
        wire.resize(wire.size() - 2);
    return wire;
}

nlohmann::ordered_json take_profit_attachment(const std::string& tp_price, const std::string& tp_trigger_type)
{
    return nlohmann::ordered_json::array(
        { { { "tpTriggerPx", tp_price }, { "tpOrdPx", "-1" }, { "tpTriggerPxType", tp_trigger_type } } });
}

SecondLegFailure second_leg_failure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const api::ExchangeReplyError& rejected) {
        return { .rejected = true,
            .code = rejected.code(),
            .msg = rejected.msg(),
            .text = rejected.what(),
            .may_exist = false };
    } catch (...) {
        return { .rejected = false,
            .code = {},
            .msg = {},
            .text = error_text(error),
            .may_exist = api::may_have_reached_exchange(error) };
    }
}

} // namespace corvane
