#pragma once
// The vocabulary of composite orders, shared by the swap and the spot composite-order managers: their kinds,
// their states, the record of one composite order and the result of one placement.
//
// Composite orders live in memory only.  A record is created by a placement and then shared (one object) by the
// manager's registry, the poller's pair table (one-cancels-the-other pairs only) and the successful result.
// Only `status` changes after construction, and only under the registry's lock; read it through the registry's
// snapshot.  The identity fields that the poller reads on its thread never change.

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class ComboOrderType { OCO, LONG_TP, SHORT_TP };
enum class ComboOrderStatus { ACTIVE, FILLED, CANCELED, FAILED };

// The text value of a member: "oco", "long_tp", "short_tp"; "active", "filled", "canceled", "failed".
// It is what goes into log lines and signals.
std::string_view value(ComboOrderType type);
std::string_view value(ComboOrderStatus status);

// The first `count` characters of an id (the whole id when it is shorter), as log lines show it.
std::string id_head(const std::string& id, qsizetype count);

// A member compares equal to its text value.
inline bool operator==(ComboOrderType type, std::string_view text)
{
    return value(type) == text;
}
inline bool operator==(ComboOrderStatus status, std::string_view text)
{
    return value(status) == text;
}

// One composite order.  Construct it with designated initialisers; the first four fields are required.
struct ComboOrder {
    std::string combo_id {};
    ComboOrderType combo_type = ComboOrderType::OCO;
    std::string inst_id {};
    std::string order1_id {}; // OCO: the limit sell at the high price; take-profit kinds: the entry order
    std::optional<std::string> order2_id {}; // OCO: the limit buy at the low price
    std::optional<std::string> algo_id {};
    ComboOrderStatus status = ComboOrderStatus::ACTIVE;
    QDateTime create_time = QDateTime::currentDateTime(); // read anew for every record
    std::optional<std::string> price1 {}; // OCO: the high price; take-profit kinds: the entry price
    std::optional<std::string> price2 {}; // OCO: the low price; take-profit kinds: the take-profit trigger price
    std::optional<std::string> size {}; // as the placement sent it
};

using ComboOrderPtr = std::shared_ptr<ComboOrder>;

// The outcome of one placement.
struct ComboOrderResult {
    bool success = false;
    std::optional<std::string> combo_id;
    ComboOrderPtr combo;
    std::optional<std::string> error_msg;
    std::optional<std::string> error_code;
    // A failed placement that may have left an order on the exchange: a leg whose request may have reached it, or a
    // first leg whose withdrawal failed.  False for a placement that is sure to have placed nothing.
    bool outcome_unknown = false;

    // "✅ 成功 | ID: <combo_id>" or "❌ 失败 | <error_code>: <error_msg>", a missing field written "None".
    std::string text() const;

    static ComboOrderResult placed(ComboOrderPtr combo);
    static ComboOrderResult failed(std::string error_msg, std::optional<std::string> error_code = std::nullopt);
};

// Composite orders by id in the order they were first stored; storing an id again replaces the record in place.
// Not locked: its owner guards it.
class ComboOrderTable {
public:
    using Entry = std::pair<std::string, ComboOrderPtr>;

    void put(ComboOrderPtr combo);
    bool erase(const std::string& combo_id);
    ComboOrderPtr find(const std::string& combo_id) const;
    bool empty() const { return _entries.empty(); }
    size_t size() const { return _entries.size(); }
    const std::vector<Entry>& entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

} // namespace corvane
