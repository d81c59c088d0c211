/*
 * Keeps the favourites and the instrument list of each mode and carries the chosen instrument from
 * the context panel into that mode's trade state, the data worker and the saved preferences. A
 * selection made in code takes the same path as the user's: set_current_inst changes the panel,
 * and on_inst_changed does the rest. That handler writes to whichever mode is current, so a mode
 * switch must set the current mode before it refills the panel.
 */
#include "ui/shell/instrument_switcher.h"

#include <QPointer>
#include <QTabWidget>

#include "core/session.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "ui/dialogs/favorite_instruments_dialog.h"
#include "ui/shell/window_host.h"
#include "ui/widgets/context_panel.h"
#include "utils/logger.h"

namespace corvane {

namespace {

// Marks a favourite in the panel's text; it is not part of an instrument id and must be stripped
// before the id is stored or sent.
const QString favorite_star = QStringLiteral("★ ");

} // namespace

// The panel, tab widget, states and session are held by reference and must outlive the switcher.
InstrumentSwitcher::InstrumentSwitcher(ContextPanel& context_panel, QTabWidget& mode_tab, TradeState& state,
    SpotTradeState& spot_state, const Session& session, std::function<void()> save_preferences)
    : _context_panel(context_panel)
    , _mode_tab(mode_tab)
    , _state(state)
    , _spot_state(spot_state)
    , _session(session)
    , _save_preferences(std::move(save_preferences))
{
    // Defaults that hold until set_favorites or the favourites dialog replaces them.
    _modes[index(MarketMode::swap)].favorites
        = { QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("ETH-USDT-SWAP"), QStringLiteral("SOL-USDT-SWAP") };
    _modes[index(MarketMode::spot)].favorites
        = { QStringLiteral("BTC-USDT"), QStringLiteral("ETH-USDT"), QStringLiteral("SOL-USDT") };
}

void InstrumentSwitcher::set_favorites(MarketMode mode, QStringList favorites)
{
    _modes[index(mode)].favorites = std::move(favorites);
}

void InstrumentSwitcher::set_instruments(MarketMode mode, QStringList instruments)
{
    _modes[index(mode)].instruments = std::move(instruments);
    _modes[index(mode)].loaded = true;
}

std::string& InstrumentSwitcher::inst_id(MarketMode mode)
{
    return mode == MarketMode::spot ? _spot_state.inst_id : _state.inst_id;
}

void InstrumentSwitcher::restore_mode(MarketMode mode)
{
    // Set before the tab moves, so a resulting call of on_mode_tab_changed finds old and new mode
    // equal and hands the data worker no instrument.
    _current_mode = mode;
    _mode_tab.setCurrentIndex(tab_of_mode(mode));
}

void InstrumentSwitcher::on_mode_tab_changed(int index)
{
    const MarketMode old_mode = _current_mode;
    _current_mode = mode_of_tab(index);
    const char* new_name = mode_name(_current_mode);
    if (_current_mode == MarketMode::swap)
        LOG_INFO("🔄 [模式切换] 切换到合约模式 | 旧模式: {} -> 新模式: {}", mode_name(old_mode), new_name);
    else
        LOG_INFO("🔄 [模式切换] 切换到现货模式 | 旧模式: {} -> 新模式: {}", mode_name(old_mode), new_name);

    if (const auto keyboard_worker = _session.keyboard_worker())
        keyboard_worker->set_mode(QString::fromLatin1(hotkey_mode_name(_current_mode)));

    const auto data_worker = _session.data_worker();
    if (data_worker) {
        const std::string worker_old_mode = data_worker->mode();
        data_worker->set_mode(new_name);
        LOG_INFO("🔄 [模式切换] data_worker模式已切换: {} -> {}", worker_old_mode, new_name);
    } else {
        LOG_WARNING("🔄 [模式切换] data_worker未连接，无法切换模式");
    }

    // Runs before the hand-over below, because the selection may go through on_inst_changed and
    // alter the id that is then read from the state.
    _update_instruments_for_mode();

    // Only a real change between the modes hands the worker an instrument.
    if (!data_worker || old_mode == _current_mode)
        return;
    if (_current_mode == MarketMode::swap) {
        if (!_state.inst_id.empty()) {
            data_worker->set_inst_id(_state.inst_id);
            LOG_INFO("🔄 [模式切换] 合约模式：已设置inst_id为 {}", _state.inst_id);
        } else {
            LOG_WARNING("🔄 [模式切换] 合约模式：state.inst_id为空，无法设置");
        }
    } else {
        if (!_spot_state.inst_id.empty()) {
            data_worker->set_spot_inst_id(_spot_state.inst_id);
            LOG_INFO("🔄 [模式切换] 现货模式：已设置spot_inst_id为 {}", _spot_state.inst_id);
        } else {
            LOG_WARNING("🔄 [模式切换] 现货模式：spot_state.inst_id为空，无法设置");
        }
    }
}

void InstrumentSwitcher::_update_instruments_for_mode()
{
    const ModeLists& lists = _modes[index(_current_mode)];
    const QString current = QString::fromStdString(inst_id(_current_mode));
    QStringList shown = lists.instruments;
    // Before the list arrives, an id outside the favourites would have no entry to select. With
    // the default favourites, a current "DOGE-USDT-SWAP" becomes the one listed entry, while
    // "BTC-USDT-SWAP" needs none.
    if (!lists.loaded && !current.isEmpty() && !lists.favorites.contains(current))
        shown = { current };
    // Favourites, then the list: both rebuild the combo with its signals blocked, so only the selection can
    // report a change.
    _context_panel.set_favorites(lists.favorites);
    _context_panel.set_instruments(shown);
    if (!current.isEmpty())
        _context_panel.set_current_inst(current);
}

void InstrumentSwitcher::on_inst_changed(const QString& shown)
{
    QString bare = shown;
    // "★ BTC-USDT" becomes "BTC-USDT"; text without the star passes unchanged.
    bare.remove(favorite_star);
    const std::string id = bare.toStdString();
    const auto data_worker = _session.data_worker();
    if (_current_mode == MarketMode::swap) {
        _state.inst_id = id;
        if (data_worker)
            data_worker->set_inst_id(id);
    } else {
        _spot_state.inst_id = id;
        if (data_worker)
            data_worker->set_spot_inst_id(id);
    }
    // Comes after the state is written, so that what is saved can include the new id.
    _save_preferences();
    LOG_INFO("切换币种 ({}): {}", mode_name(_current_mode), id);
}

void InstrumentSwitcher::show_loaded_instruments(MarketMode mode, QStringList instruments)
{
    // Stored whichever mode is showing, so a list that arrives for the hidden mode is not lost.
    set_instruments(mode, std::move(instruments));
    // The other mode's list waits for the next mode switch.
    if (mode != _current_mode)
        return;
    const ModeLists& lists = _modes[index(mode)];
    _context_panel.set_favorites(lists.favorites);
    _context_panel.set_instruments(lists.instruments);
    const QString current = QString::fromStdString(inst_id(mode));
    if (lists.instruments.contains(current))
        _context_panel.set_current_inst(current);
}

void InstrumentSwitcher::switch_to_next_favorite()
{
    const QStringList& favorites = _modes[index(_current_mode)].favorites;
    if (favorites.isEmpty()) {
        LOG_WARNING("常用币种列表为空，无法切换");
        return;
    }
    // An instrument that is no favourite gives -1 and leads to the first one. With three
    // favourites, position 2 wraps round: (2 + 1) % 3 = 0.
    const qsizetype position = favorites.indexOf(_context_panel.get_current_inst());
    // Copied: the selection runs on_inst_changed, which saves, before set_current_inst returns.
    const QString next = favorites.at(position < 0 ? 0 : (position + 1) % favorites.size());
    _context_panel.set_current_inst(next);
    LOG_INFO("快捷键切换币种: {} (模式: {})", next.toStdString(), mode_name(_current_mode));
}

void InstrumentSwitcher::show_favorite_instruments_dialog(WindowHost& host)
{
    const MarketMode mode = _current_mode;
    const QPointer<ContextPanel> alive(&_context_panel);
    // The dialog is a child of the host's window, so it is deleted if that parent goes first; the
    // QPointer then turns null instead of dangling.
    const QPointer<FavoriteInstrumentsDialog> dialog = new FavoriteInstrumentsDialog(
        _modes[index(mode)].favorites, _modes[index(mode)].instruments, host.dialog_parent());
    const int result = host.run_dialog(*dialog);
    // The window may have gone while the dialog ran.
    if (!alive || !dialog)
        return;
    // Copied out before the dialog is deleted. The deletion comes ahead of the result check, so a
    // cancelled dialog is freed too.
    const QStringList favorites = dialog->get_favorites();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return;

    _modes[index(mode)].favorites = favorites;
    _context_panel.set_favorites(favorites);
    // With an instrument list not yet loaded, nothing is contained in it, so the first favourite
    // is selected even if the current instrument is itself a favourite.
    if (!favorites.isEmpty() && !_modes[index(mode)].instruments.contains(_context_panel.get_current_inst()))
        _context_panel.set_current_inst(favorites.first());
    // Needed even though on_inst_changed saves: when the selection stays the same, that handler
    // may not run.
    _save_preferences();

    QStringList quoted;
    for (const QString& id : favorites)
        quoted << QLatin1Char('\'') + id + QLatin1Char('\'');
    LOG_INFO("常用币种已更新 ({}): [{}]", mode_name(mode), quoted.join(QStringLiteral(", ")).toStdString());
}

} // namespace corvane
