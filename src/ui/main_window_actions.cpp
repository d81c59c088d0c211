// MainWindow's connection and trading actions: the methods the panels' signals start.  Each will hand its work
// to a helper of one job under ui/shell (connection flow, hotkey dispatcher, market display, action groups).
#include "ui/main_window.h"

namespace corvane {

// The data slots and the trading actions of both modes: not built yet; each does nothing.

void MainWindow::on_data_refreshed(const SwapSnapshot& /*data*/) { }

void MainWindow::on_spot_data_refreshed(const SpotSnapshot& /*data*/) { }

QCoro::Task<> MainWindow::place_order(QString /*side*/, QString /*pos_side*/)
{
    co_return;
}

void MainWindow::on_hedge_execute(const QString& /*direction*/, int /*ratio*/) { }

QCoro::Task<> MainWindow::_execute_hedge_async(QString /*direction*/, int /*ratio*/)
{
    co_return;
}

QCoro::Task<> MainWindow::cancel_last_order()
{
    co_return;
}

QCoro::Task<> MainWindow::cancel_all_orders()
{
    co_return;
}

QCoro::Task<> MainWindow::execute_strategy(QString /*strategy_type*/, double /*high*/, double /*low*/)
{
    co_return;
}

QCoro::Task<> MainWindow::spot_execute_strategy(QString /*strategy_type*/, double /*high*/, double /*low*/)
{
    co_return;
}

void MainWindow::_on_close_long_clicked() { }

void MainWindow::_on_close_short_clicked() { }

QCoro::Task<> MainWindow::close_position_by_ratio(QString /*pos_side*/, int /*ratio*/)
{
    co_return;
}

QCoro::Task<> MainWindow::close_all_positions(QString /*pos_side*/)
{
    co_return;
}

QCoro::Task<> MainWindow::spot_buy()
{
    co_return;
}

QCoro::Task<> MainWindow::spot_sell()
{
    co_return;
}

QCoro::Task<> MainWindow::spot_buy_all()
{
    co_return;
}

QCoro::Task<> MainWindow::spot_sell_all()
{
    co_return;
}

QCoro::Task<> MainWindow::spot_cancel_last_order()
{
    co_return;
}

QCoro::Task<> MainWindow::spot_cancel_all_orders()
{
    co_return;
}

} // namespace corvane
