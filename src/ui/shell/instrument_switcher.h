#pragma once
// The window's mode and each mode's instruments: the current mode, the favourites and the loaded instrument list
// of each mode, and what follows a change of mode or instrument (the trading state, the running workers, the
// instrument context panel).  Lives on the GUI thread.

#include <array>
#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "core/market_mode.h"

class QTabWidget;

namespace corvane {

class ContextPanel;
class Session;
class SpotTradeState;
class TradeState;
class WindowHost;

class InstrumentSwitcher {
public:
    // `save_preferences` runs after each instrument change.
    InstrumentSwitcher(ContextPanel& context_panel, QTabWidget& mode_tab, TradeState& state, SpotTradeState& spot_state,
        const Session& session, std::function<void()> save_preferences);

    MarketMode current_mode() const { return _current_mode; }

    // The window's lists; the panel shows them at the next refill (_update_instruments_for_mode).
    const QStringList& favorites(MarketMode mode) const { return _modes[index(mode)].favorites; }
    void set_favorites(MarketMode mode, QStringList favorites);
    const QStringList& instruments(MarketMode mode) const { return _modes[index(mode)].instruments; }
    // A loaded list; from then on the mode counts as loaded.
    void set_instruments(MarketMode mode, QStringList instruments);
    bool instruments_loaded(MarketMode mode) const { return _modes[index(mode)].loaded; }
    // The mode's current instrument: the trading state's inst_id.
    std::string& inst_id(MarketMode mode);

    // A mode restored from the preferences: becomes current, then its tab is selected (which runs the switch
    // through the tab's signal when the tab changes).
    void restore_mode(MarketMode mode);

    // The tab `index` became current: mode, hotkey and data workers, context panel.
    void on_mode_tab_changed(int index);
    // Refills the context panel with the current mode's favourites, instruments and instrument.  Until the mode's
    // list has loaded, the current instrument stands in for it, so the panel shows the instrument in use.
    void _update_instruments_for_mode();
    // A selection of the context panel (as shown, with or without the favourites' star).
    void on_inst_changed(const QString& shown);

    // A list fetched from the exchange: stored, and shown with the mode's favourites when it is the current
    // mode; the mode's instrument is selected only when the list holds it.
    void show_loaded_instruments(MarketMode mode, QStringList instruments);
    // Steps the selection to the current mode's next favourite, cyclically (the first one when the shown
    // instrument is no favourite).
    void switch_to_next_favorite();
    // Edits the current mode's favourites in the favourites dialog; an accepted dialog replaces the list,
    // refills the panel and saves.
    void show_favorite_instruments_dialog(WindowHost& host);

private:
    struct ModeLists {
        QStringList favorites;
        QStringList instruments;
        bool loaded = false;
    };
    static std::size_t index(MarketMode mode) { return mode == MarketMode::spot ? 1 : 0; }

    ContextPanel& _context_panel;
    QTabWidget& _mode_tab;
    TradeState& _state;
    SpotTradeState& _spot_state;
    const Session& _session;
    std::function<void()> _save_preferences;
    MarketMode _current_mode = MarketMode::swap;
    std::array<ModeLists, 2> _modes;
};

} // namespace corvane
