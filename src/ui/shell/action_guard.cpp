/*
 * Tells an action that resumes after waiting whether its window and connection are still those it
 * began with. A guard notes the session's generation when it is made and current() compares it
 * later, so it has to be built before the first wait. The free functions word order errors and
 * refuse sizing without a connection or current data.
 */
#include "ui/shell/action_guard.h"

#include "api/okx_transport.h"
#include "core/session.h"
#include "platform/http_errors.h"
#include "ui/shell/market_display.h"
#include "ui/shell/window_host.h"
#include "utils/logger.h"

namespace corvane {

ActionGuard::ActionGuard(const ActionServices& services)
    : _window_life(services.window_life)
    , _session(&services.session)
    , _host(&services.host)
    , _generation(services.session.generation())
{
}

bool ActionGuard::current() const
{
    // The session belongs to the window: it is looked at only while the window lives.
    return window_alive() && _session->is_current(_generation);
}

// Null once the window is gone or the session is closing, so callers must test the result before
// using it.
WindowHost* ActionGuard::host() const
{
    if (!window_alive() || _session->is_closing())
        return nullptr;
    return _host;
}

ConnectionEnded::ConnectionEnded()
    : std::runtime_error("连接已断开，请求未发送")
{
}

bool outcome_unknown(const std::exception_ptr& error)
{
    // The error is rethrown to learn its type, so the pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionEnded&) {
        return false; // the request never went out
    } catch (...) {
        return api::may_have_reached_exchange(error);
    }
}

std::string order_error_text(const std::exception_ptr& error, bool order_sent)
{
    std::string text = log_detail::error_text(error);
    if (order_sent && outcome_unknown(error))
        text += unknown_outcome_note;
    return text;
}

bool data_current_or_refuse(const MarketDisplay& market, MarketMode mode, WindowHost& host)
{
    if (market.data_current(mode))
        return true;
    host.show_status(QStringLiteral("⚠️ 行情数据未更新，请稍候"), 3000);
    LOG_WARNING("⚠️ 行情数据未更新，未下单 | 当前: {} | 最近数据: {}",
        market.current_inst_id(mode), market.applied_inst_id(mode));
    return false;
}

bool ready_to_size(bool connected, const MarketDisplay& market, MarketMode mode, WindowHost& host)
{
    // Checked first, so a user without a connection is told to connect rather than to wait for
    // data.
    if (!connected) {
        host.show_status(QStringLiteral("请先连接 API"), 3000);
        return false;
    }
    return data_current_or_refuse(market, mode, host);
}

} // namespace corvane
