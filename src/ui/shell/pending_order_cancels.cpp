#include "ui/shell/pending_order_cancels.h"

#include <exception>
#include <utility>

#include "api/okx_transport.h"
#include "ui/shell/window_host.h"
#include "utils/logger.h"

namespace corvane {

using Json = nlohmann::ordered_json;

namespace {

std::string created_time(const Json& record)
{
    return json_fields::field_value_text(record, "cTime");
}

// Nothing is pending: said in the status bar or in the log, as the mode does it.
void report_none(const ActionGuard& guard, const CancelTexts& texts, const spdlog::source_loc& where)
{
    if (!texts.none_in_status) {
        logger().log(where, spdlog::level::info, "没有待撤销的订单");
        return;
    }
    if (WindowHost* host = guard.host())
        host->show_status(QStringLiteral("没有待撤销的订单"), 3000);
}

// The records of a pending-orders reply: its "data" array, an empty array when there is no such array.
const Json& pending_records(const Json& reply)
{
    static const Json none = Json::array();
    const auto data = reply.find("data");
    return data != reply.end() && data->is_array() ? *data : none;
}

// The newest of `records` (an array, not empty): the greatest "cTime" compared as text, character by character (a
// record without one counts as the empty text); of equal ones the first listed.
const Json& newest_order(const Json& records)
{
    std::size_t newest = 0;
    std::string newest_time = created_time(records.front());
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::string time = created_time(records[i]);
        // Strictly greater: of equal times the first listed stays.
        if (time > newest_time) {
            newest = i;
            newest_time = std::move(time);
        }
    }
    return records[newest];
}

} // namespace

QCoro::Task<> cancel_newest_order(
    PendingOrderCalls calls, ActionGuard guard, CancelTexts texts, spdlog::source_loc where)
{
    if (!calls.list_page)
        co_return;
    try {
        QCoro::Task<Json> listing = calls.list_page(std::string());
        const Json reply = co_await std::move(listing);
        const Json& records = pending_records(reply);
        if (records.empty()) {
            report_none(guard, texts, where);
            co_return;
        }
        const std::string ord_id = api::field_text(newest_order(records), "ordId");
        if (!guard.current())
            throw ConnectionEnded();
        QCoro::Task<Json> cancelling = calls.cancel(ord_id);
        co_await std::move(cancelling);
        logger().log(where, spdlog::level::info, "{}{}", texts.cancelled, ord_id);
        if (WindowHost* host = guard.host())
            host->show_status(QStringLiteral("✅ 撤单成功"), 3000);
    } catch (...) {
        logger().log(
            where, spdlog::level::err, "{}{}", texts.cancel_failed, log_detail::error_text(std::current_exception()));
    }
}

QCoro::Task<> cancel_every_order(
    PendingOrderCalls calls, ActionGuard guard, CancelTexts texts, spdlog::source_loc where)
{
    if (!calls.list_page)
        co_return;
    try {
        QCoro::Task<Json> listing = calls.list_page(std::string());
        Json reply = co_await std::move(listing);
        if (pending_records(reply).empty()) {
            report_none(guard, texts, where);
            co_return;
        }
        int cancelled = 0;
        for (;;) {
            const Json& page = pending_records(reply);
            if (page.empty())
                break;
            std::string last_id;
            for (const Json& record : page) {
                last_id = api::field_text(record, "ordId");
                if (!guard.current())
                    throw ConnectionEnded();
                QCoro::Task<Json> cancelling = calls.cancel(last_id);
                co_await std::move(cancelling);
                ++cancelled;
            }
            // A page shorter than the exchange's limit was the last one.
            if (page.size() < pending_page_size)
                break;
            if (!guard.current())
                throw ConnectionEnded();
            QCoro::Task<Json> next = calls.list_page(last_id);
            reply = co_await std::move(next);
        }
        logger().log(where, spdlog::level::info, "{}{} 个订单", texts.all_cancelled, cancelled);
        if (WindowHost* host = guard.host())
            host->show_status(QStringLiteral("✅ 全撤成功 (%1单)").arg(cancelled), 3000);
    } catch (...) {
        logger().log(
            where, spdlog::level::err, "{}{}", texts.all_failed, log_detail::error_text(std::current_exception()));
    }
}

} // namespace corvane
