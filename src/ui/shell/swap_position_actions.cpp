/*
 * Opens, hedges and closes swap positions with orders sent through the session's REST client. The
 * actions share one shape: checks that can refuse with a status text, then an ActionGuard, then a
 * try block that sends the request and reports the outcome. Before the first wait the host is used
 * directly; after it, only through the guard, which may have none left. A flag set just before the
 * order call tells the error text whether the failure came before or after sending. Opening,
 * hedging and closing a whole side are checked against the trade state, while a partial close asks
 * the exchange for the position first.
 */
#include "ui/shell/swap_position_actions.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/okx_rest.h"
#include "core/session.h"
#include "core/trade_state.h"
#include "i18n/language_manager.h"
#include "ui/shell/market_display.h"
#include "ui/shell/window_host.h"
#include "utils/json_fields.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

const QString error_title = QStringLiteral("错误");

// "多" for the long side, "空" otherwise: how the status texts name a side.
QString side_name(const std::string& pos_side)
{
    return pos_side == "long" ? QStringLiteral("多") : QStringLiteral("空");
}

// A field of a position record as text; empty when it is missing or null.
std::string record_text(const Json& record, const char* name)
{
    return json_fields::field_value_text(record, name);
}

// The size a position record can close, in contracts: 0.0 when "availPos" is missing or empty.
double available_size(const Json& record)
{
    const std::string text = record_text(record, "availPos");
    if (text.empty())
        return 0.0;
    const std::optional<double> value = num::parse_number(text);
    // Text that is present but not a number is an error, not a size of zero. The exception ends
    // close_position_by_ratio through its catch block before any order is sent.
    if (!value)
        throw std::runtime_error("availPos 不是数字: " + text);
    return *value;
}

// Whole contracts toward zero; 0 for what is not a finite number.
std::int64_t whole_contracts(double contracts)
{
    // Cuts the fraction off, so 2.9 becomes 2. The fallback of 0 lands in the callers' refusal of
    // sizes that are not positive, so an unusable number ends in a message and not in an order.
    return num::truncate_to_int(contracts).value_or(0);
}

} // namespace

// Keeps references to the state and the market display, so both must outlive this object and its
// running tasks.
SwapPositionActions::SwapPositionActions(ActionServices services, TradeState& state, const MarketDisplay& market)
    : _services(std::move(services))
    , _state(state)
    , _market(market)
{
}

std::shared_ptr<AsyncMutex> SwapPositionActions::hedge_lock(const std::string& inst_id)
{
    // operator[] puts an empty pointer into the map for a new instrument. Because lock is a
    // reference into the map, the assignment below stores the new mutex there, and later calls for
    // that instrument find the same one.
    std::shared_ptr<AsyncMutex>& lock = _hedge_locks[inst_id];
    if (!lock)
        lock = AsyncMutex::create();
    return lock;
}

QCoro::Task<> SwapPositionActions::place_order(QString side, QString pos_side)
{
    // A shared pointer of the action's own: the client stays alive across the wait even if the
    // session lets go of it.
    const auto client = _services.session.okx_client();
    WindowHost& host = _services.host;
    if (!ready_to_size(client != nullptr, _market, MarketMode::swap, host))
        co_return;
    const std::string inst_id = _state.inst_id;
    // Any side other than "long" is checked and named as a short.
    const bool long_side = pos_side == QLatin1String("long");
    const double estimated_margin = long_side ? _state.calc_amount_for_long_size(_state.open_long_size)
                                              : _state.calc_amount_for_short_size(_state.open_short_size);
    const QString direction_name = long_side ? QStringLiteral("开多") : QStringLiteral("开空");
    // A margin exactly equal to the balance passes. This is a local estimate that saves a request;
    // the exchange still decides on the order itself.
    if (estimated_margin > _state.available_balance) {
        host.show_status(QStringLiteral("⚠️ %1保证金不足").arg(direction_name), 3000);
        LOG_WARNING("❌ 预判失败：{}预计保证金{:.2f}USDT超出可用余额{:.2f}USDT", direction_name.toStdString(),
            estimated_margin, _state.available_balance);
        co_return;
    }

    const ActionGuard guard(_services);
    // Stays false while the order is being prepared, so an exception from the lines before the
    // request is not reported as one that may have left an order behind.
    bool order_sent = false;
    try {
        const std::string side_text = side.toStdString();
        const std::string pos_side_text = pos_side.toStdString();
        // There is no wait between the margin check above and the order call, so size and margin
        // mode come from the state as it was checked.
        const std::string size = std::to_string(_state.get_size_for_action(side_text, pos_side_text));
        const std::string td_mode = _state.margin_mode;
        LOG_INFO("下单: {} {} {} 张 @ {}", side_text, pos_side_text, size, inst_id);
        order_sent = true;
        QCoro::Task<Json> placing = client->place_order(inst_id, td_mode, side_text, "market", size, pos_side_text);
        const Json result = co_await std::move(placing);
        const std::string order_id = api::field_text(json_fields::first_record(result), "ordId");
        LOG_INFO("下单成功: {}", order_id);
        // The window may have gone during the wait, so the host is asked for again here and the
        // reference taken at the start is not used.
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QStringLiteral("✅ %1下单成功").arg(direction_name), 3000);
    } catch (...) {
        const std::string text = order_error_text(std::current_exception(), order_sent);
        LOG_ERROR("下单异常: {}", text);
        if (WindowHost* reporter = guard.host())
            reporter->show_critical(reporter->dialog_parent(), LanguageManager::tr_text("messages.error"), q(text));
    }
}

QCoro::Task<> SwapPositionActions::_execute_hedge_async(QString direction, int ratio)
{
    const auto client = _services.session.okx_client();
    WindowHost& host = _services.host;
    if (!ready_to_size(client != nullptr, _market, MarketMode::swap, host))
        co_return;
    const std::string inst_id = _state.inst_id;
    const std::string direction_text = direction.toStdString();
    // Any direction but "long" hedges the short position.
    const bool hedge_long = direction_text == "long";
    const double pos_qty = hedge_long ? _state.long_position_qty : _state.short_position_qty;
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // quantities.
    if (!(pos_qty > 0)) {
        host.show_status(QStringLiteral("⚠️ 没有对应方向持仓，无法对冲"), 3000);
        LOG_WARNING("对冲预判失败：无持仓");
        co_return;
    }
    // The divisor is a double on purpose: as integers, 30 / 100 would be 0 and every hedge below
    // 100 percent would vanish.
    const double target_base = pos_qty * (ratio / 100.0);
    // The debug lines format their numbers only when debug records are written.
    const bool debug = logger().should_log(spdlog::level::debug);
    if (debug)
        LOG_DEBUG("对冲预判 | inst_id={} direction={} ratio={}% pos_qty={:.8f} target_base={:.8f} current_price={} "
                  "ct_val={} lever_long={} lever_short={} available_balance={}",
            inst_id, direction_text, ratio, pos_qty, target_base, num::shortest_text(_state.current_price),
            num::shortest_text(_state.ct_val), _state.lever_long, _state.lever_short,
            num::shortest_text(_state.available_balance));
    // Must come before the division. A zero contract value would give an infinite size, which
    // whole_contracts turns into 0, and the user would be told that the amount is too small
    // instead of the real cause.
    if (!(_state.ct_val > 0)) {
        host.show_status(QStringLiteral("⚠️ 合约面值无效，无法计算下单量"), 5000);
        LOG_ERROR("对冲失败：ct_val 无效");
        co_return;
    }
    // Rounded down, never up: the hedge never exceeds the chosen share.
    const double raw_size = target_base / _state.ct_val;
    // Example: a position of 2.5 at 30 percent gives a target of 0.75; with a contract value of
    // 0.1 that is 7.5 contracts, and 7 are sent.
    const std::int64_t hedge_size = whole_contracts(std::floor(raw_size));
    if (debug)
        LOG_DEBUG("对冲计算 | raw_size={:.8f} hedge_size={} ct_val={} max_open_long_size={} max_open_short_size={}",
            raw_size, hedge_size, num::shortest_text(_state.ct_val), _state.max_open_long_size,
            _state.max_open_short_size);
    // Reached when the share is worth less than one contract, for example a target of 0.05 with a
    // contract value of 0.1, which is 0.5 and rounds down to 0.
    if (hedge_size <= 0) {
        host.show_status(QStringLiteral("⚠️ 对冲数量过小，无法下单"), 3000);
        LOG_WARNING("对冲数量在约化后为 0，忽略");
        co_return;
    }
    // The margin is that of the side being opened, the opposite of the one hedged: hedging a long
    // needs the margin of a short.
    const double required_margin
        = hedge_long ? _state.calc_amount_for_short_size(hedge_size) : _state.calc_amount_for_long_size(hedge_size);
    const double available_balance = _state.available_balance;
    if (debug)
        LOG_DEBUG("保证金计算 | hedge_size={} ct_val={} price={} lever_used={} required_margin={:.8f} "
                  "available_balance={:.8f}",
            hedge_size, num::shortest_text(_state.ct_val), num::shortest_text(_state.current_price),
            hedge_long ? "lever_short" : "lever_long", required_margin, available_balance);
    if (required_margin > available_balance) {
        host.show_status(QStringLiteral("⚠️ 保证金不足，无法对冲"), 4000);
        LOG_WARNING("对冲预判失败：所需保证金{:.2f} USDT > 可用{:.2f} USDT", required_margin, available_balance);
        co_return;
    }

    const ActionGuard guard(_services);
    // The local pointer keeps the mutex alive while this task waits for it. The instrument is the
    // copy taken at the start, so lock and order belong together even if the user switches
    // meanwhile.
    const std::shared_ptr<AsyncMutex> mutex = hedge_lock(inst_id);
    bool order_sent = false;
    try {
        AsyncMutex::Acquire acquiring = mutex->lock();
        // Held to the end of the try block, so the next hedge of this instrument waits until the
        // exchange has answered this one. On an exception it is destroyed before the catch block
        // runs.
        const AsyncMutex::Lock held = co_await acquiring;
        // The wait for the lock can outlast the connection the client belongs to. Checking here,
        // with order_sent still false, stops the hedge before anything goes out.
        if (!guard.current())
            throw ConnectionEnded();
        // Selling on the "short" side opens a short and buying on the "long" side opens a long, so
        // the hedged position itself is left untouched.
        const std::string side = hedge_long ? "sell" : "buy";
        const std::string pos_side = hedge_long ? "short" : "long";
        // The margin mode of the moment the lock was had, not of the click.
        const std::string td_mode = _state.margin_mode;
        const std::string size_str = std::to_string(hedge_size);
        LOG_INFO("对冲下单: {} | {} {} {} 张 (目标基础币 {:.8f})", inst_id, side, pos_side, size_str, target_base);
        order_sent = true;
        QCoro::Task<Json> placing = client->place_order(inst_id, td_mode, side, "market", size_str, pos_side);
        const Json result = co_await std::move(placing);
        const std::string order_id = api::field_text(json_fields::first_record(result), "ordId");
        LOG_INFO("对冲下单成功: {}", order_id);
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QStringLiteral("✅ 对冲下单已提交"), 3000);
    } catch (...) {
        const std::string text = order_error_text(std::current_exception(), order_sent);
        LOG_ERROR("对冲执行异常: {}", text);
        // A failed hedge shows in the status line for six seconds, unlike the other actions here,
        // which open an error box.
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QStringLiteral("❌ 对冲异常: %1").arg(q(text)), 6000);
    }
}

QCoro::Task<> SwapPositionActions::close_position_by_ratio(QString pos_side, int ratio)
{
    const auto client = _services.session.okx_client();
    // A client is the only precondition: the size comes from the exchange and no price enters the
    // calculation, so market data need not be current.
    if (!client) {
        _services.host.show_status(QStringLiteral("请先连接 API"), 3000);
        co_return;
    }
    const ActionGuard guard(_services);
    const std::string side_text = pos_side.toStdString();
    const QString direction_name = side_name(side_text);
    bool order_sent = false;
    try {
        // Both values are read before the query. The same copies select the record and address the
        // order, so a switch of instrument or margin mode during the wait cannot mix two
        // positions.
        const std::string inst_id = _state.inst_id;
        const std::string m_mode = _state.user_selected_margin_mode();
        LOG_INFO("📊 获取持仓信息: {}", inst_id);
        QCoro::Task<Json> reading = client->get_positions({}, inst_id);
        const Json positions = co_await std::move(reading);

        // The first position of this side and margin mode that has something to close.
        double avail_pos = 0.0;
        const auto data = positions.find("data");
        // A reply without a "data" array leaves the size at 0 and is reported below as no
        // position.
        if (data != positions.end() && data->is_array()) {
            for (const Json& record : *data) {
                if (!record.is_object() || record_text(record, "posSide") != side_text
                    || record_text(record, "mgnMode") != m_mode)
                    continue;
                avail_pos = available_size(record);
                if (avail_pos > 0)
                    break;
            }
        }
        // Covers both cases: no record matched, or the matching ones had nothing available to
        // close.
        if (!(avail_pos > 0)) {
            if (WindowHost* reporter = guard.host())
                reporter->show_status(QStringLiteral("⚠️ 没有%1方向持仓").arg(direction_name), 3000);
            LOG_WARNING("❌ 预判失败：没有{}方向持仓", side_text);
            co_return;
        }
        // The ratio first, then the product, cut to whole contracts: 100 at 29 % closes 28.
        const std::int64_t close_qty = whole_contracts(avail_pos * (ratio / 100.0));
        // A small position can round down to nothing: 3 contracts at 25 percent are 0.75, so no
        // order is sent.
        if (close_qty <= 0) {
            if (WindowHost* reporter = guard.host())
                reporter->show_status(QStringLiteral("⚠️ 平仓数量为0"), 3000);
            LOG_WARNING("❌ 计算后平仓数量为0");
            co_return;
        }
        // Closing trades against the position while naming its own side: "sell" with "long"
        // reduces the long, whereas the hedge's "sell" with "short" opens a short.
        const std::string side = side_text == "long" ? "sell" : "buy";
        LOG_INFO("🔻 比例平仓: {} {} 比例{}% 数量{}张", side_text, inst_id, ratio, close_qty);
        // The position query was a wait, so the connection is checked again before the order is
        // sent and the flag is set.
        if (!guard.current())
            throw ConnectionEnded();
        order_sent = true;
        QCoro::Task<Json> closing
            = client->place_order(inst_id, m_mode, side, "market", std::to_string(close_qty), side_text);
        co_await std::move(closing);
        LOG_INFO("✅ 比例平仓成功: {}", side_text);
        // The last percent sign has no digit after it and stays as it is: a long closed at 50
        // reads "多方向平仓50%成功".
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QStringLiteral("✅ %1方向平仓%2%成功").arg(direction_name).arg(ratio), 3000);
    } catch (...) {
        const std::string text = order_error_text(std::current_exception(), order_sent);
        LOG_ERROR("❌ 比例平仓异常: {}", text);
        if (WindowHost* reporter = guard.host())
            reporter->show_critical(reporter->dialog_parent(), error_title, q(text));
    }
}

QCoro::Task<> SwapPositionActions::close_all_positions(QString pos_side)
{
    const auto client = _services.session.okx_client();
    WindowHost& host = _services.host;
    if (!client) {
        host.show_status(QStringLiteral("请先连接 API"), 3000);
        co_return;
    }
    const std::string side_text = pos_side.toStdString();
    // From the last refresh, whatever margin mode that position has: no query.
    const bool nothing_long = side_text == "long" && !(_state.long_pos_value > 0);
    // These values can lag behind the exchange, so passing this check does not prove that a
    // position is still open; if the close then fails, the catch block reports it.
    const bool nothing_short = side_text == "short" && !(_state.short_pos_value > 0);
    if (nothing_long || nothing_short) {
        host.show_status(QStringLiteral("⚠️ 没有%1方向持仓").arg(side_name(side_text)), 3000);
        LOG_WARNING("❌ 预判失败：没有{}方向持仓", side_text);
        co_return;
    }

    const ActionGuard guard(_services);
    const QString direction_name = side_name(side_text);
    bool order_sent = false;
    try {
        const std::string inst_id = _state.inst_id;
        const std::string m_mode = _state.user_selected_margin_mode();
        LOG_INFO("🔻🔺市价全平: {} {}", side_text, inst_id);
        order_sent = true;
        // No quantity is passed, so unlike the partial close there is nothing to read or round
        // beforehand.
        QCoro::Task<Json> closing = client->close_position(inst_id, side_text, m_mode);
        co_await std::move(closing);
        LOG_INFO("✅ 市价全平成功: {}", side_text);
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QStringLiteral("✅ %1方向全平成功").arg(direction_name), 3000);
    } catch (...) {
        const std::string text = order_error_text(std::current_exception(), order_sent);
        LOG_ERROR("❌ 市价全平异常: {}", text);
        if (WindowHost* reporter = guard.host())
            reporter->show_critical(reporter->dialog_parent(), error_title, q(text));
    }
}

} // namespace corvane
