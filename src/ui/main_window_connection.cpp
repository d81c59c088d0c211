// MainWindow's connection, instrument lists, favourites, hotkey dispatch, margin mode and leverage: each method
// hands its work to the helper of that job under ui/shell.
#include "ui/main_window.h"
#include "ui/shell/connection_flow.h"
#include "ui/shell/hotkey_dispatcher.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/shell/margin_leverage.h"

namespace corvane {

// The flow's task is handed back unwrapped, so awaiting this method is awaiting the flow itself.
QCoro::Task<> MainWindow::connect_api()
{
    return _connection->connect_api();
}

QCoro::Task<> MainWindow::disconnect_api()
{
    return _connection->disconnect_api();
}

QCoro::Task<> MainWindow::load_instruments()
{
    return _connection->load_instruments();
}

QCoro::Task<> MainWindow::load_spot_instruments()
{
    return _connection->load_spot_instruments();
}

void MainWindow::on_hotkey_action(const QString& action_name)
{
    _hotkey_dispatcher->on_hotkey_action(action_name);
}

void MainWindow::on_margin_mode_clicked()
{
    _margin_leverage->on_margin_mode_clicked();
}

void MainWindow::on_leverage_clicked()
{
    _margin_leverage->on_leverage_clicked();
}

// The instrument comes as an argument rather than from the current selection, so a switch made in
// the meantime does not change what is passed on. Both texts are moved into the helper's call.
QCoro::Task<> MainWindow::_set_leverage(QString margin_mode, int lever_long, int lever_short, QString inst_id)
{
    return _margin_leverage->_set_leverage(std::move(margin_mode), lever_long, lever_short, std::move(inst_id));
}

void MainWindow::switch_to_next_favorite()
{
    _switcher->switch_to_next_favorite();
}

void MainWindow::show_favorite_instruments_dialog()
{
    // Goes through _host rather than this, so that a WindowHost given in the options can stand in
    // for the window.
    _switcher->show_favorite_instruments_dialog(*_host);
}

} // namespace corvane
