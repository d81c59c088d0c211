// The swap and spot snapshot passes of the data-refresh worker.
//
// A pass reads its instrument once, at its start, and uses it for every query and for the snapshot's inst_id,
// so a snapshot never mixes two instruments.  Unusable replies (none, a code other than "0", no data) leave the
// step's values as they are; a value that does not read as what it should be ends the pass with an error.

#include "core/data_worker.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "utils/json_fields.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

// --- reading replies ---------------------------------------------------------------------------------------------

namespace {

using Json = nlohmann::ordered_json;
using json_fields::find_field;
using json_fields::first_record;
using json_fields::json_text;
using json_fields::optional_number;
using json_fields::optional_text;
using json_fields::required_number;

std::string utc_now_text()
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds).count();
    return fmt::format(
        "{:%Y-%m-%dT%H:%M:%S}.{:06}+00:00", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)), micros);
}

// A reply worth reading: code "0" and a non-empty data array.  Null (no reply) is simply not usable; anything
// else that is not an object is a reply of an unexpected shape.
bool usable(const Json& reply)
{
    if (reply.is_null())
        return false;
    if (!reply.is_object())
        throw ReplyFormatError("reply is not a JSON object: " + json_text(reply));
    const auto code = reply.find("code");
    const auto data = reply.find("data");
    return code != reply.end() && *code == "0" && data != reply.end() && data->is_array() && !data->empty();
}

// A leverage as a whole number, nullopt when absent or an empty text.  The exchange writes leverages as "3", "3.0"
// or "10.00", and as JSON numbers too; a fractional one ("2.5") is floored, so that the margin estimate errs on the
// safe side.  A value that is not a number, or out of range, throws.
std::optional<int> optional_leverage(const Json& record, const char* name)
{
    const Json* value = find_field(record, name);
    if (!value || (value->is_string() && value->get_ref<const std::string&>().empty()))
        return std::nullopt;
    const double whole = std::floor(*optional_number(record, name));
    if (std::abs(whole) <= std::numeric_limits<int>::max())
        return static_cast<int>(whole);
    throw ReplyFormatError(fmt::format("\"{}\" is not a number: {}", name, json_text(*value)));
}

// The "details" of an account-balance reply (an absent list counts as empty).
const Json& balance_details(const Json& reply)
{
    static const Json empty = Json::array();
    const Json* details = find_field(first_record(reply), "details");
    if (!details)
        return empty;
    if (!details->is_array())
        throw ReplyFormatError("\"details\" is not a list: " + json_text(*details));
    return *details;
}

std::string message_of(const Json& reply)
{
    if (reply.is_null())
        return "无响应";
    const auto it = reply.is_object() ? reply.find("msg") : reply.end();
    if (!reply.is_object() || it == reply.end())
        return {};
    return json_fields::value_text(*it);
}

// A field of the first record for a log line, "null" when it cannot be read.
std::string logged_field(const Json& reply, const char* name)
{
    const Json& record = reply.at("data").at(0);
    if (!record.is_object() || !record.contains(name))
        return "null";
    return json_fields::value_text(record.at(name));
}

void apply_levers(SwapSnapshot& result, const std::string& margin_mode, SizingMemory::Levers levers)
{
    if (margin_mode == "cross") {
        result.lever_cross = levers.long_side;
    } else {
        result.lever_long = levers.long_side;
        result.lever_short = levers.short_side;
    }
    result.leverage = levers.long_side;
}

} // namespace

// --- swap --------------------------------------------------------------------------------------------------------

SwapSnapshot DataRefreshWorker::_fetch_data()
{
    SwapSnapshot result;
    const std::string inst_id = _current_inst_id();
    const std::string mode_at_call = mode();
    result.inst_id = inst_id;
    LOG_DEBUG("🔍 [合约数据获取] 开始获取数据 | start_ts={} | mode_at_call={} | _inst_id={}", utc_now_text(),
        mode_at_call, inst_id);
    try {
        LOG_DEBUG("🔍 [合约数据获取] 校验 inst_id | 当前 worker mode={} | inst_id={}", mode(), inst_id);
        if (inst_id.empty() || !inst_id.ends_with("-SWAP")) {
            LOG_WARNING("❌ [合约数据获取] inst_id无效: {} | 模式: {}", inst_id, mode());
            return result;
        }

        const Json ticker = _request_public("/api/v5/market/ticker", { { "instId", inst_id } });
        LOG_DEBUG("🔬 [合约数据获取] RAW ticker response | inst={} | ticker={}", inst_id, json_text(ticker));
        if (!usable(ticker)) {
            LOG_WARNING("合约价格获取失败: {} | {}", inst_id, message_of(ticker));
            return result;
        }
        LOG_DEBUG("🔬 [合约数据获取] ticker parsed | fetched_inst={} | fetched_last={}", logged_field(ticker, "instId"),
            logged_field(ticker, "last"));
        result.price = required_number(first_record(ticker), "last");
        LOG_DEBUG("✅ [合约数据获取] 价格获取成功: {} | 价格:{} | mode_at_call={} | complete_ts={}", inst_id,
            num::shortest_text(result.price), mode_at_call, utc_now_text());

        const Json balance = _request_private("GET", "/api/v5/account/balance");
        if (usable(balance)) {
            for (const Json& detail : balance_details(balance)) {
                if (optional_text(detail, "ccy").value_or("") == "USDT") {
                    result.balance = optional_number(detail, "availBal").value_or(0.0);
                    break;
                }
            }
        }

        if (!_fetch_leverage_info(result)) {
            LOG_WARNING("❌ [合约数据获取] 杠杆未知，不标记成功 | _inst_id={}", inst_id);
            return result;
        }

        const Json instruments
            = _request_public("/api/v5/public/instruments", { { "instType", "SWAP" }, { "instId", inst_id } });
        LOG_DEBUG(
            "🔬 [合约数据获取] RAW instruments response | inst={} | inst_resp={}", inst_id, json_text(instruments));
        std::optional<double> ct_val;
        if (usable(instruments))
            ct_val = optional_number(first_record(instruments), "ctVal");
        if (ct_val) {
            _sizing.remember_ct_val(inst_id, *ct_val);
        } else if ((ct_val = _sizing.ct_val(inst_id))) {
            LOG_WARNING("⚠️ 合约面值获取失败，沿用上次的值: {} | ct_val={}", inst_id,
                num::shortest_text(*ct_val));
        } else {
            LOG_WARNING("❌ [合约数据获取] 合约面值未知，不标记成功 | _inst_id={}", inst_id);
            return result;
        }
        result.ct_val = *ct_val;

        result.success = true;
        LOG_DEBUG("✅ [合约数据获取] 数据获取完成，标记为成功 | _inst_id={} | price: {} | mode_at_call={} | end_ts={}",
            inst_id, num::shortest_text(result.price), mode_at_call, utc_now_text());
    } catch (const std::exception& e) {
        LOG_ERROR("合约数据获取异常: {}", e.what());
        emit error_occurred(QString::fromStdString(e.what()));
        result.success = false;
    }
    return result;
}

bool DataRefreshWorker::_fetch_leverage_info(SwapSnapshot& result)
{
    const std::string margin_mode = _trade_state ? _trade_state->user_selected_margin_mode() : "cross";
    const bool levers_known = _fetch_leverage_config(margin_mode, result);
    result.margin_mode = margin_mode;
    try {
        bool has_position = false;
        double long_value = 0.0;
        double short_value = 0.0;
        double long_qty = 0.0;
        double short_qty = 0.0;
        const Json positions = _request_private("GET", "/api/v5/account/positions", { { "instId", result.inst_id } });
        if (usable(positions)) {
            for (const Json& record : positions.at("data")) {
                const double qty = optional_number(record, "pos").value_or(0.0);
                if (qty == 0.0)
                    continue;
                has_position = true;
                std::string side = optional_text(record, "posSide").value_or("");
                if (side.empty())
                    side = "net";
                const double notional = optional_number(record, "notionalUsd").value_or(0.0);
                // Quantities in base currency come from the notional at the last price; the contract count
                // stands in only when that is not possible.
                const double base_qty = result.price > 0 && notional > 0 ? notional / result.price : qty;
                if (side == "long" || (side == "net" && qty > 0)) {
                    long_value += notional;
                    if (base_qty > 0)
                        long_qty += base_qty;
                } else if (side == "short" || (side == "net" && qty < 0)) {
                    short_value += std::abs(notional);
                    if (base_qty > 0)
                        short_qty += base_qty;
                }
                LOG_DEBUG(
                    "持仓: {}, 数量={}, 名义价值={}", side, num::shortest_text(qty), num::shortest_text(notional));
            }
        }
        result.has_position = has_position;
        result.long_pos_value = long_value;
        result.short_pos_value = short_value;
        result.long_pos_qty = long_qty;
        result.short_pos_qty = short_qty;
    } catch (const std::exception& e) {
        // Only the position values are unknown; the leverages read before stay.
        LOG_ERROR("获取杠杆信息异常: {}", e.what());
        result.has_position = false;
        result.long_pos_value = 0.0;
        result.short_pos_value = 0.0;
        result.long_pos_qty.reset();
        result.short_pos_qty.reset();
    }
    return levers_known;
}

bool DataRefreshWorker::_fetch_leverage_config(const std::string& margin_mode, SwapSnapshot& result)
{
    try {
        const Json reply = _request_private(
            "GET", "/api/v5/account/leverage-info", { { "instId", result.inst_id }, { "mgnMode", margin_mode } });
        if (usable(reply)) {
            std::optional<int> long_lever;
            std::optional<int> short_lever;
            for (const Json& record : reply.at("data")) {
                const std::optional<int> lever = optional_leverage(record, "lever");
                std::string side = optional_text(record, "posSide").value_or("");
                if (side.empty())
                    side = "net";
                if (!lever)
                    continue;
                if (side == "long") {
                    long_lever = lever;
                } else if (side == "short") {
                    short_lever = lever;
                } else {
                    long_lever = lever;
                    short_lever = lever;
                }
            }
            const bool cross = margin_mode == "cross";
            // Every side the margin mode sizes with must come from the exchange.
            if (long_lever && (cross || short_lever)) {
                const SizingMemory::Levers levers { *long_lever, short_lever.value_or(*long_lever) };
                apply_levers(result, margin_mode, levers);
                _sizing.remember_levers(result.inst_id, margin_mode, levers);
                if (cross)
                    LOG_INFO("✅ 获取全仓杠杆配置: {}x", levers.long_side);
                else
                    LOG_INFO("✅ 获取逐仓杠杆配置: 多{}x/空{}x", levers.long_side, levers.short_side);
                return true;
            }
        }
        LOG_WARNING("⚠️ 无法获取 {} 模式的杠杆配置", margin_mode);
    } catch (const std::exception& e) {
        LOG_ERROR("查询杠杆配置失败: {}", e.what());
    }
    const std::optional<SizingMemory::Levers> last = _sizing.levers(result.inst_id, margin_mode);
    if (!last)
        return false;
    apply_levers(result, margin_mode, *last);
    LOG_WARNING(
        "⚠️ 沿用上次的 {} 模式杠杆配置: 多{}x/空{}x", margin_mode, last->long_side, last->short_side);
    return true;
}

// --- spot --------------------------------------------------------------------------------------------------------

SpotSnapshot DataRefreshWorker::_fetch_spot_data()
{
    SpotSnapshot result;
    const std::string inst_id = _current_spot_inst_id();
    const std::string mode_at_call = mode();
    result.inst_id = inst_id;
    LOG_DEBUG("🔍 [现货数据获取] 开始获取数据 | start_ts={} | mode_at_call={} | _spot_inst_id={}", utc_now_text(),
        mode_at_call, inst_id);
    try {
        if (inst_id.find('-') == std::string::npos) {
            LOG_WARNING("❌ [现货数据获取] spot_inst_id无效: {} | 模式: {}", inst_id, mode());
            return result;
        }
        const std::string base_ccy = spot_base_ccy(inst_id);
        const std::string quote_ccy = spot_quote_ccy(inst_id);

        const Json ticker = _request_public("/api/v5/market/ticker", { { "instId", inst_id } });
        LOG_DEBUG("🔬 [现货数据获取] RAW ticker response | inst={} | ticker={}", inst_id, json_text(ticker));
        if (usable(ticker))
            result.price = required_number(first_record(ticker), "last");

        const Json balance = _request_private("GET", "/api/v5/account/balance");
        if (usable(balance)) {
            for (const Json& detail : balance_details(balance)) {
                const std::string ccy = optional_text(detail, "ccy").value_or("");
                if (ccy == base_ccy)
                    result.base_ccy_available = optional_number(detail, "availBal").value_or(0.0);
                else if (ccy == quote_ccy)
                    result.quote_ccy_available = optional_number(detail, "availBal").value_or(0.0);
            }
        }

        const Json instruments
            = _request_public("/api/v5/public/instruments", { { "instType", "SPOT" }, { "instId", inst_id } });
        LOG_DEBUG(
            "🔬 [现货数据获取] RAW instruments response | inst={} | inst_info={}", inst_id, json_text(instruments));
        std::optional<SizingMemory::SpotRules> rules;
        if (usable(instruments)) {
            const Json& record = first_record(instruments);
            const std::optional<double> lot_sz = optional_number(record, "lotSz");
            const std::optional<double> min_sz = optional_number(record, "minSz");
            const std::optional<double> tick_sz = optional_number(record, "tickSz");
            if (lot_sz && min_sz && tick_sz) {
                rules = SizingMemory::SpotRules { *lot_sz, *min_sz, *tick_sz };
                _sizing.remember_spot_rules(inst_id, *rules);
            }
        }
        if (!rules) {
            rules = _sizing.spot_rules(inst_id);
            if (!rules) {
                LOG_WARNING("❌ [现货数据获取] 交易规则未知，不标记成功 | {}", inst_id);
                return result;
            }
            LOG_WARNING(
                "⚠️ 现货交易规则获取失败，沿用上次的值: {} | lot_sz={} | min_sz={} | tick_sz={}",
                inst_id, num::shortest_text(rules->lot_sz), num::shortest_text(rules->min_sz),
                num::shortest_text(rules->tick_sz));
        }
        result.lot_sz = rules->lot_sz;
        result.min_sz = rules->min_sz;
        result.tick_sz = rules->tick_sz;

        result.quote_lot_sz = _fetch_quote_lot_size(base_ccy, quote_ccy);
        result.success = true;
        LOG_DEBUG("✅ [现货数据获取] 数据获取完成，标记为成功 | {} | price:{} | {}:{} | {}:{} | mode_at_call={} | "
                  "end_ts={}",
            inst_id, num::shortest_text(result.price), base_ccy, num::shortest_text(result.base_ccy_available),
            quote_ccy, num::shortest_text(result.quote_ccy_available), mode_at_call, utc_now_text());
    } catch (const std::exception& e) {
        LOG_ERROR("现货数据获取异常: {}", e.what());
        emit error_occurred(QString::fromStdString(e.what()));
        result.success = false;
    }
    return result;
}

// The quote currency's quantity step, from a pair in which it is the base currency: the reverse pair when it
// exists, otherwise the first such pair of the whole spot list.  Any failure gives 0.01.  The answer of a lookup
// that did not fail is kept for the pair: for most pairs it comes only from the whole spot list (hundreds of
// records), which would otherwise be fetched on every pass of the loop; a failed lookup is tried again.
double DataRefreshWorker::_fetch_quote_lot_size(const std::string& base_ccy, const std::string& quote_ccy)
{
    const std::string pair = base_ccy + "-" + quote_ccy;
    if (const std::optional<double> known = _sizing.quote_lot_sz(pair))
        return *known;
    try {
        const std::string reverse = quote_ccy + "-" + base_ccy;
        const Json reply
            = _request_public("/api/v5/public/instruments", { { "instType", "SPOT" }, { "instId", reverse } });
        if (usable(reply)) {
            const double lot_sz = optional_number(first_record(reply), "lotSz").value_or(0.01);
            LOG_DEBUG("从反向交易对 {} 获取计价货币 {} 的 lot_sz: {}", reverse, quote_ccy, num::shortest_text(lot_sz));
            _sizing.remember_quote_lot_sz(pair, lot_sz);
            return lot_sz;
        }
        const Json list = _request_public("/api/v5/public/instruments", { { "instType", "SPOT" } });
        if (usable(list)) {
            const std::string prefix = quote_ccy + "-";
            for (const Json& record : list.at("data")) {
                const std::string id = optional_text(record, "instId").value_or("");
                if (id.starts_with(prefix)) {
                    const double lot_sz = optional_number(record, "lotSz").value_or(0.01);
                    LOG_DEBUG("从交易对 {} 获取计价货币 {} 的 lot_sz: {}", id, quote_ccy, num::shortest_text(lot_sz));
                    _sizing.remember_quote_lot_sz(pair, lot_sz);
                    return lot_sz;
                }
            }
            // The whole list answered and no pair has the quote currency as its base: that answer is kept too.
            _sizing.remember_quote_lot_sz(pair, 0.01);
        }
    } catch (const std::exception& e) {
        LOG_WARNING("获取计价货币 {} 的 lot_sz 失败，使用默认值 0.01: {}", quote_ccy, e.what());
    }
    return 0.01;
}

} // namespace corvane
