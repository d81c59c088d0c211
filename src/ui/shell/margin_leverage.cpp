/*
 * Handles clicks on the margin-mode and leverage labels, both ignored outside swap mode and
 * refused with a status text while there is no client. A margin toggle only changes local state
 * and the label, then asks the data worker for a refresh. A leverage click runs a dialog whose
 * confirmation travels through on_confirmed to the coroutine _set_leverage, which calls the
 * exchange and refreshes after success. Since that coroutine waits on the network, it checks after
 * each wait that the window still exists and the session is still the one it began with.
 */
#include "ui/shell/margin_leverage.h"

#include <exception>
#include <memory>
#include <string>

#include <QPointer>

#include "api/okx_rest.h"
#include "core/data_worker.h"
#include "core/session.h"
#include "core/trade_state.h"
#include "ui/main_window.h"
#include "ui/shell/spawn.h"
#include "ui/shell/window_host.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/leverage_dialog.h"
#include "utils/logger.h"

namespace corvane {

namespace {

const QString not_connected = QStringLiteral("请先连接 API");

} // namespace

MarginLeverage::MarginLeverage(MainWindow& window)
    : _window(window)
{
}

void MarginLeverage::refresh_now()
{
    // The local shared_ptr keeps the worker alive through the call, even if the session lets go of
    // its own reference meanwhile.
    if (const std::shared_ptr<DataRefreshWorker> worker = _window.session().data_worker())
        worker->trigger_refresh();
}

void MarginLeverage::on_margin_mode_clicked()
{
    if (_window.current_mode() != MarketMode::swap)
        return;
    if (!_window.session().okx_client()) {
        _window.host().show_status(not_connected, 3000);
        return;
    }
    TradeState& state = *_window.state;
    const std::string old_mode = state.user_selected_margin_mode();
    // Any value other than "cross" turns into "cross", so the toggle leaves one of the two known
    // modes whatever it started from.
    const std::string new_mode = old_mode == "cross" ? "isolated" : "cross";
    LOG_INFO("切换保证金模式: {} -> {}", old_mode, new_mode);
    // Nothing goes to the exchange: later orders carry the mode, and the next save keeps it.
    state.set_user_selected_margin_mode(new_mode);
    // Both fields change together: snapshots are matched against the user's selection, while the
    // sizing display reads margin_mode.
    state.margin_mode = new_mode;
    _window.context_panel->set_margin_mode(QString::fromStdString(new_mode));
    spawn(&_window, "do_switch", [this] { return do_switch(); });
}

QCoro::Task<> MarginLeverage::do_switch()
{
    // The worker's refresh reports its own failures.
    refresh_now();
    co_return;
}

void MarginLeverage::on_leverage_clicked()
{
    if (_window.current_mode() != MarketMode::swap)
        return;
    WindowHost& host = _window.host();
    if (!_window.session().okx_client()) {
        host.show_status(not_connected, 3000);
        return;
    }
    const TradeState& state = *_window.state;
    // Cross margin has one leverage for both sides, so the dialog opens with it twice: lever_cross
    // 10 gives 10 and 10, while isolated 5 and 3 stay 5 and 3.
    const bool cross = state.user_selected_margin_mode() == "cross";
    const int lever_long = cross ? state.lever_cross : state.lever_long;
    const int lever_short = cross ? state.lever_cross : state.lever_short;
    const QString inst_id = QString::fromStdString(state.inst_id);

    // The QPointer turns null when the dialog deletes itself, which makes the delete after the run
    // harmless in that case.
    const QPointer<LeverageDialog> dialog
        = _window.context_panel->show_leverage_dialog(lever_long, lever_short, host.dialog_parent());
    // Connected before the dialog runs, since the confirmation arrives during the run. The window
    // as context object ends the connection if the window is destroyed.
    QObject::connect(dialog, &LeverageDialog::confirmed, &_window,
        [this, inst_id](const QString& margin_mode, int confirmed_long, int confirmed_short) {
            on_confirmed(margin_mode, confirmed_long, confirmed_short, inst_id);
        });
    host.run_dialog(*dialog);
    // The dialog deletes itself when its run ends; one that a host ran without ending it goes now.
    delete dialog.data();
}

void MarginLeverage::on_confirmed(const QString& margin_mode, int lever_long, int lever_short, const QString& inst_id)
{
    _window.context_panel->set_margin_mode(margin_mode);
    MainWindow* window = &_window;
    // The lambda holds copies, because the references passed to on_confirmed need not outlive the
    // signal that delivered them.
    spawn(window, "_set_leverage", [window, margin_mode, lever_long, lever_short, inst_id] {
        return window->_set_leverage(margin_mode, lever_long, lever_short, inst_id);
    });
}

// The parameters are taken by value so that they live in the coroutine frame across the waits;
// references could dangle by then.
QCoro::Task<> MarginLeverage::_set_leverage(QString margin_mode, int lever_long, int lever_short, QString inst_id)
{
    const QPointer<MainWindow> alive(&_window);
    MainWindow& window = _window;
    // Copied before the first wait: a disconnect meanwhile drops the session's reference, not this one.
    const std::shared_ptr<api::OKXRestClient> client = window.session().okx_client();
    if (!client)
        co_return;
    // Identifies the connection this run belongs to; if it is no longer current after a wait, the
    // run ends without a status text or a refresh.
    const std::uint64_t generation = window.session().generation();
    const std::string instrument = inst_id.toStdString();
    // The order matters: `window` is a plain reference and may be used only once `alive` has shown
    // that the window still exists.
    const auto current = [&] { return alive && window.session().is_current(generation); };
    std::exception_ptr failure;
    try {
        if (margin_mode == QLatin1String("cross")) {
            QCoro::Task<api::Json> call = client->set_leverage(std::to_string(lever_long), "cross", instrument);
            co_await std::move(call);
            if (!current())
                co_return;
            window.host().show_status(QStringLiteral("已设置全仓杠杆: %1x").arg(lever_long), 2000);
            LOG_INFO("全仓杠杆设置成功: {}x", lever_long);
        } else {
            // The two sides are separate requests. If the connection ends during the first, the
            // second is not sent; if the second fails, the long side keeps its new leverage
            // although a failure is reported.
            QCoro::Task<api::Json> long_call
                = client->set_leverage(std::to_string(lever_long), "isolated", instrument, {}, "long");
            co_await std::move(long_call);
            if (!current())
                co_return;
            QCoro::Task<api::Json> short_call
                = client->set_leverage(std::to_string(lever_short), "isolated", instrument, {}, "short");
            co_await std::move(short_call);
            if (!current())
                co_return;
            window.host().show_status(
                QStringLiteral("已设置逐仓杠杆: 多 %1x / 空 %2x").arg(lever_long).arg(lever_short), 2000);
            LOG_INFO("逐仓杠杆设置成功: 多 {}x / 空 {}x", lever_long, lever_short);
        }
        // Reached only after the exchange accepted the whole change, and directly after a passed
        // current() check, so the members are still valid here.
        refresh_now();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is reported even when the session has changed since; only a destroyed window
    // silences it.
    if (!failure || !alive)
        co_return;
    const QString text = QString::fromStdString(log_detail::error_text(failure));
    window.host().show_status(QStringLiteral("设置杠杆失败: %1").arg(text), 3000);
    LOG_ERROR("设置杠杆失败: {}", text.toStdString());
}

} // namespace corvane
