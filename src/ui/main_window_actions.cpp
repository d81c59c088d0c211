// MainWindow's data slots and trading actions: the methods the panels' signals and the data-refresh worker start.
// Each hands its work to a helper of one job under ui/shell (market display, action groups).
#include "ui/main_window.h"

#include <utility>

#include "ui/shell/market_display.h"
#include "ui/shell/spawn.h"
#include "ui/shell/spot_actions.h"
#include "ui/shell/swap_order_actions.h"
#include "ui/shell/swap_position_actions.h"
#include "ui/widgets/close_position_panel.h"

namespace corvane {

// The data slots and the trading actions of both modes, each handed to its helper.

void MainWindow::on_data_refreshed(const SwapSnapshot& data)
{
    // The snapshot passes through by reference, uncopied here; the market display that takes it is
    // the same object market() shows to readers.
    _market->on_data_refreshed(data);
}

void MainWindow::on_spot_data_refreshed(const SpotSnapshot& data)
{
    _market->on_spot_data_refreshed(data);
}

// Not a coroutine itself: it returns the helper's task, so whoever awaits it waits on the helper
// directly. Both texts are taken by value and moved on, which frees them from the caller's
// variables. Orders are placed by the position helper, while cancelling and strategies go to the
// order helper.
QCoro::Task<> MainWindow::place_order(QString side, QString pos_side)
{
    return _swap_positions->place_order(std::move(side), std::move(pos_side));
}

// The direction is captured by copy, because the signal's reference may end before the lambda or
// its task is done with it. The call goes through the virtual method, so an override receives the
// hedge too.
void MainWindow::on_hedge_execute(const QString& direction, int ratio)
{
    // start_task catches and logs whatever starting the hedge throws.
    start_task("_execute_hedge_async", [this, direction, ratio] { return _execute_hedge_async(direction, ratio); });
}

QCoro::Task<> MainWindow::_execute_hedge_async(QString direction, int ratio)
{
    return _swap_positions->_execute_hedge_async(std::move(direction), ratio);
}

QCoro::Task<> MainWindow::cancel_last_order()
{
    return _swap_orders->cancel_last_order();
}

QCoro::Task<> MainWindow::cancel_all_orders()
{
    return _swap_orders->cancel_all_orders();
}

QCoro::Task<> MainWindow::execute_strategy(QString strategy_type, double high, double low)
{
    return _swap_orders->execute_strategy(std::move(strategy_type), high, low);
}

QCoro::Task<> MainWindow::spot_execute_strategy(QString strategy_type, double high, double low)
{
    return _spot_actions->spot_execute_strategy(std::move(strategy_type), high, low);
}

void MainWindow::_on_close_long_clicked()
{
    start_close(QStringLiteral("long"));
}

void MainWindow::_on_close_short_clicked()
{
    start_close(QStringLiteral("short"));
}

void MainWindow::start_close(const QString& pos_side)
{
    // Read once, at the click, and carried by value, so moving the panel's ratio afterwards does
    // not alter the number passed on. With 100, close_all_positions runs and the number is
    // dropped; with 50 on the long side, close_position_by_ratio gets "long" and 50.
    const int ratio = close_position_panel->get_ratio();
    if (ratio == 100)
        start_task("close_all_positions", [this, pos_side] { return close_all_positions(pos_side); });
    else
        start_task(
            "close_position_by_ratio", [this, pos_side, ratio] { return close_position_by_ratio(pos_side, ratio); });
}

QCoro::Task<> MainWindow::close_position_by_ratio(QString pos_side, int ratio)
{
    return _swap_positions->close_position_by_ratio(std::move(pos_side), ratio);
}

QCoro::Task<> MainWindow::close_all_positions(QString pos_side)
{
    return _swap_positions->close_all_positions(std::move(pos_side));
}

QCoro::Task<> MainWindow::spot_buy()
{
    return _spot_actions->spot_buy();
}

QCoro::Task<> MainWindow::spot_sell()
{
    return _spot_actions->spot_sell();
}

// Carries no amount, so this call differs from spot_buy() only in the helper method it picks.
QCoro::Task<> MainWindow::spot_buy_all()
{
    return _spot_actions->spot_buy_all();
}

QCoro::Task<> MainWindow::spot_sell_all()
{
    return _spot_actions->spot_sell_all();
}

QCoro::Task<> MainWindow::spot_cancel_last_order()
{
    return _spot_actions->spot_cancel_last_order();
}

QCoro::Task<> MainWindow::spot_cancel_all_orders()
{
    return _spot_actions->spot_cancel_all_orders();
}

} // namespace corvane
