#pragma once
// Loading and saving the preferences: moves the stored values into the trading states and from there into the
// panels at start-up, and the panels' values into the states and the file at every save.  The credentials go to
// and come from the credential store, never into the file.

#include <QString>
#include <nlohmann/json.hpp>

#include "core/api_config.h"
#include "core/preferences_file.h"
#include "core/stored_credentials.h"

namespace corvane {

class ContextPanel;
class CredentialStore;
class HedgePanel;
class InstrumentSwitcher;
class SizingPanel;
class SpotSizingPanel;
class SpotTradeState;
class StrategyPanel;
class TradeState;
class WindowHeader;

class PreferencesBinder {
public:
    // What loading writes and saving reads; every part outlives the binder.
    struct Parts {
        TradeState& state;
        SpotTradeState& spot_state;
        ContextPanel& context_panel;
        SizingPanel& sizing_panel;
        StrategyPanel& strategy_panel;
        SpotSizingPanel& spot_sizing_panel;
        StrategyPanel& spot_strategy_panel;
        HedgePanel* hedge_panel; // optional
        InstrumentSwitcher& switcher;
        WindowHeader& header;
        ApiConfig& api_config;
        nlohmann::ordered_json& hotkeys;
    };

    PreferencesBinder(Parts parts, QString prefs_file, CredentialStore& store);

    // Never throws; every error is logged.  Saves asked for meanwhile are skipped.
    void load_preferences();
    // Never throws; every error is logged.  A store that fails never stops the file from being written.
    void save_preferences();

    bool is_loading() const { return _loading; }
    // The trader entered the credentials in use: the next save stores them.
    void note_credentials_entered() { _credentials.note_entered(); }
    const PreferencesFile& file() const { return _file; }

private:
    // The steps from the file's "api" to the environment badge, in their order.
    void apply(const Preferences& preferences, bool store_gave_record);

    Parts _parts;
    PreferencesFile _file;
    StoredCredentials _credentials;
    // Clear-text credentials of a file of an earlier form: written back until the store holds the credentials.
    LegacyCredentials _legacy;
    bool _loading = false;
};

} // namespace corvane
