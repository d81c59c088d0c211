/*
 * Spells kinds and states as text, builds placement results and stores records by id. The table
 * searches a vector from the front, which keeps the order of storage at the cost of linear
 * lookups.
 */
#include "core/combo_order.h"

#include <QString>

#include <algorithm>

namespace corvane {

std::string_view value(ComboOrderType type)
{
    // Without a default label the compiler can warn about a member that lacks a case; the last
    // return serves only values outside the enum.
    switch (type) {
    case ComboOrderType::OCO:
        return "oco";
    case ComboOrderType::LONG_TP:
        return "long_tp";
    case ComboOrderType::SHORT_TP:
        return "short_tp";
    }
    return "oco";
}

std::string_view value(ComboOrderStatus status)
{
    switch (status) {
    case ComboOrderStatus::ACTIVE:
        return "active";
    case ComboOrderStatus::FILLED:
        return "filled";
    case ComboOrderStatus::CANCELED:
        return "canceled";
    case ComboOrderStatus::FAILED:
        return "failed";
    }
    return "active";
}

std::string id_head(const std::string& id, qsizetype count)
{
    // Counts UTF-16 units, not bytes: "12345678" with count 4 gives "1234".
    return QString::fromStdString(id).left(count).toStdString();
}

std::string ComboOrderResult::text() const
{
    if (success)
        return "✅ 成功 | ID: " + combo_id.value_or("None");
    return "❌ 失败 | " + error_code.value_or("None") + ": " + error_msg.value_or("None");
}

ComboOrderResult ComboOrderResult::placed(ComboOrderPtr combo)
{
    ComboOrderResult result;
    result.success = true;
    // The record must not be null, and its id is read before the pointer is moved away.
    result.combo_id = combo->combo_id;
    result.combo = std::move(combo);
    return result;
}

ComboOrderResult ComboOrderResult::failed(std::string error_msg, std::optional<std::string> error_code)
{
    // outcome_unknown stays false here; placement_failed and withdraw_first_leg set it afterwards.
    ComboOrderResult result;
    result.error_msg = std::move(error_msg);
    result.error_code = std::move(error_code);
    return result;
}

void ComboOrderTable::put(ComboOrderPtr combo)
{
    auto it = std::find_if(
        _entries.begin(), _entries.end(), [&](const Entry& entry) { return entry.first == combo->combo_id; });
    // Storing A, B and then A again leaves the order A, B with the new A.
    if (it != _entries.end()) {
        it->second = std::move(combo);
        return;
    }
    std::string id = combo->combo_id;
    _entries.emplace_back(std::move(id), std::move(combo));
}

bool ComboOrderTable::erase(const std::string& combo_id)
{
    auto it
        = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& entry) { return entry.first == combo_id; });
    if (it == _entries.end())
        return false;
    // Later entries move up, so iterators into entries() from here on become invalid; other
    // holders keep the record alive.
    _entries.erase(it);
    return true;
}

ComboOrderPtr ComboOrderTable::find(const std::string& combo_id) const
{
    auto it
        = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& entry) { return entry.first == combo_id; });
    return it == _entries.end() ? nullptr : it->second;
}

} // namespace corvane
