/*
 * Loading reads the file into a Preferences value, restores the trading states from it and then
 * shows those states in the panels. Saving runs the other way: the panels are read into the
 * states, and a fresh Preferences built from them is written out. Credentials travel apart from
 * this, through the credential store, and clear-text ones from the file serve only when the store
 * gave no record. A flag held during loading makes saves return at once, because a save halfway
 * through would write panels that are only partly restored.
 */
#include "ui/shell/preferences_binder.h"

#include <algorithm>

#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include "core/keyboard_worker.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/logger.h"

namespace corvane {

namespace {

QStringList to_list(const std::vector<std::string>& ids)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(ids.size()));
    for (const std::string& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}

// Keeps order and duplicates, as to_list does, so a favourites list survives a load and a save
// unchanged.
std::vector<std::string> to_ids(const QStringList& list)
{
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& id : list)
        ids.push_back(id.toStdString());
    return ids;
}

// Fills the panel from either mode's settings. The blocker silences only what the panel itself
// emits, so its listeners never react to a half-filled panel; apply decides afterwards what to
// announce.
void show_strategy(StrategyPanel& panel, const StrategySettings& settings, double current_price)
{
    const QSignalBlocker blocker(panel);
    panel.set_price_mode(QString::fromStdString(settings.strategy_price_mode));
    panel.set_symmetric_ratio(settings.symmetric_ratio);
    panel.set_upper_ratio(settings.upper_ratio);
    panel.set_lower_ratio(settings.lower_ratio);
    panel.set_manual_prices(settings.manual_high_price, settings.manual_low_price);
    panel.set_strategy_type(QString::fromStdString(settings.strategy_type));
    panel.update_current_price(current_price);
}

// The inverse of show_strategy: a setting added to one has to be added to the other, or it is lost
// at the next save. The current price is shown but not read back, since it is no setting.
void take_strategy(const StrategyPanel& panel, StrategySettings& settings)
{
    settings.strategy_price_mode = panel.get_price_mode().toStdString();
    settings.symmetric_ratio = panel.get_symmetric_ratio();
    settings.upper_ratio = panel.get_upper_ratio();
    settings.lower_ratio = panel.get_lower_ratio();
    const auto [high, low] = panel.get_manual_prices();
    settings.manual_high_price = high;
    settings.manual_low_price = low;
    settings.strategy_type = panel.get_strategy_type().toStdString();
}

// Every top-level member the file held with the wrong type (the hotkey table is reported where it is used).
void warn_ignored(const Preferences& preferences)
{
    for (const std::string& name : preferences.ignored) {
        if (name != "hotkeys")
            LOG_WARNING("偏好项类型不符，已忽略: {}", name);
    }
}

} // namespace

PreferencesBinder::PreferencesBinder(Parts parts, QString prefs_file, CredentialStore& store)
    : _parts(parts)
    , _file(std::move(prefs_file))
    , _credentials(store)
{
}

void PreferencesBinder::load_preferences()
{
    // Restoring emits signals, and a save they lead to has to find this set.
    _loading = true;
    try {
        bool store_gave_record = false;
        // The store has its own try block: when it throws, store_gave_record stays false and the
        // file is still read, so credentials found there can stand in.
        try {
            if (const std::optional<ApiCredentials> record = _credentials.load_credentials()) {
                _parts.api_config.credentials = *record;
                store_gave_record = true;
            }
        } catch (const std::exception& error) {
            LOG_ERROR("加载偏好失败: {}", error.what());
        }
        // Without a file nothing is applied: the states, the hotkeys and the panels keep the
        // values they had before the call.
        if (_file.exists()) {
            const Preferences preferences = _file.read();
            warn_ignored(preferences);
            apply(preferences, store_gave_record);
            LOG_INFO("用户偏好已加载");
            // The hedge settings last, and without a word when they cannot be applied.
            if (_parts.hedge_panel && preferences.hedge) {
                _parts.hedge_panel->set_direction(QString::fromStdString(preferences.hedge->last_direction));
                _parts.hedge_panel->set_ratio(preferences.hedge->last_ratio);
            }
        }
    } catch (const std::exception& error) {
        LOG_ERROR("加载偏好失败: {}", error.what());
    }
    // Kept apart from the block above so that the instruments are shown even when there was no
    // file or reading it failed.
    try {
        // The context panel shows each mode's stored instrument, also before that mode's list has loaded.
        _parts.switcher._update_instruments_for_mode();
    } catch (const std::exception& error) {
        LOG_ERROR("加载偏好失败: {}", error.what());
    }
    _loading = false;
}

// Nothing is rolled back: an exception leaves the steps already done in place, skips the rest and
// is logged by load_preferences. Each state is restored before the panels that are filled from it.
void PreferencesBinder::apply(const Preferences& preferences, bool store_gave_record)
{
    ApiConfig& api_config = _parts.api_config;
    TradeState& state = _parts.state;
    SpotTradeState& spot_state = _parts.spot_state;
    InstrumentSwitcher& switcher = _parts.switcher;

    if (preferences.simulated)
        api_config.simulated = *preferences.simulated;
    // Remembered even when the store gave a record, because save_preferences decides whether they
    // still have to be written back.
    _legacy = preferences.legacy_credentials;
    // Each field is taken on its own: a file holding only api_key replaces that one and leaves
    // secret_key and passphrase as they are.
    if (!store_gave_record) {
        const LegacyCredentials& legacy = preferences.legacy_credentials;
        if (legacy.api_key)
            api_config.credentials.api_key = *legacy.api_key;
        if (legacy.secret_key)
            api_config.credentials.secret_key = *legacy.secret_key;
        if (legacy.passphrase)
            api_config.credentials.passphrase = *legacy.passphrase;
    }

    state.from_dict(preferences.trading);
    // The restored margin mode is the one the first orders and the leverage dialog use, before any refresh.
    state.margin_mode = state.user_selected_margin_mode();
    _parts.context_panel.set_margin_mode(QString::fromStdString(state.margin_mode));
    {
        const QSignalBlocker blocker(_parts.sizing_panel);
        _parts.sizing_panel.set_ratio(state.ratio_percent);
    }
    show_strategy(_parts.strategy_panel, state, state.current_price);
    // Sent once by hand, after the ratio and the strategy panel are both filled, since the blocker
    // above held back what the sizing panel would have emitted itself.
    emit _parts.sizing_panel.value_changed();

    if (preferences.hotkeys) {
        _parts.hotkeys = *preferences.hotkeys;
    } else {
        // A table of the wrong type is reported, while a file that simply has none gets the
        // defaults silently.
        if (std::find(preferences.ignored.begin(), preferences.ignored.end(), "hotkeys") != preferences.ignored.end())
            LOG_WARNING("热键配置格式无效，使用默认热键");
        _parts.hotkeys = DEFAULT_HOTKEYS;
    }
    // An absent list leaves the switcher's favourites alone; a list that is present but empty
    // clears them.
    if (preferences.favorite_instruments)
        switcher.set_favorites(MarketMode::swap, to_list(*preferences.favorite_instruments));
    if (preferences.spot_favorite_instruments)
        switcher.set_favorites(MarketMode::spot, to_list(*preferences.spot_favorite_instruments));

    spot_state.from_dict(preferences.spot_trading);
    show_strategy(_parts.spot_strategy_panel, spot_state, spot_state.current_price);
    {
        const QSignalBlocker blocker(_parts.spot_sizing_panel);
        _parts.spot_sizing_panel.set_buy_ratio(spot_state.buy_ratio_percent);
        _parts.spot_sizing_panel.set_sell_ratio(spot_state.sell_ratio_percent);
    }

    // The mode follows both states and both favourites lists, so the switcher restores it with
    // their values in place. A name that parse_mode_name does not know leaves the mode unchanged.
    if (preferences.current_mode) {
        if (const std::optional<MarketMode> mode = parse_mode_name(*preferences.current_mode))
            switcher.restore_mode(*mode);
    }
    // Reads api_config rather than the file's value, so the badge is also right when the file does
    // not say.
    _parts.header.show_environment(api_config.simulated);
}

void PreferencesBinder::save_preferences()
{
    if (_loading) {
        LOG_DEBUG("保存被跳过（正在加载偏好）");
        return;
    }
    try {
        TradeState& state = _parts.state;
        SpotTradeState& spot_state = _parts.spot_state;
        InstrumentSwitcher& switcher = _parts.switcher;
        const MarketMode mode = switcher.current_mode();

        // Before the mode's list has loaded the panel may not hold the stored instrument: keep the state's.
        const QString shown = _parts.context_panel.get_current_inst();
        // inst_id gives a reference, so this assignment changes the stored instrument of the mode.
        if (!shown.isEmpty() && switcher.instruments_loaded(mode))
            switcher.inst_id(mode) = shown.toStdString();

        // Sizes are saved as a ratio whatever the state held before, and the fixed size is reset
        // to go with it.
        state.size_mode = "ratio";
        // A ratio of 0 is not taken over: with 25 in the state and 0 on the panel, 25 is saved.
        // The spot ratios below have no such exception.
        if (const int ratio = _parts.sizing_panel.get_ratio(); ratio != 0)
            state.ratio_percent = ratio;
        state.fixed_size = 0;
        take_strategy(_parts.strategy_panel, state);
        spot_state.buy_ratio_percent = _parts.spot_sizing_panel.get_buy_ratio();
        spot_state.sell_ratio_percent = _parts.spot_sizing_panel.get_sell_ratio();
        take_strategy(_parts.spot_strategy_panel, spot_state);

        const ApiCredentials& credentials = _parts.api_config.credentials;
        try {
            _credentials.save_credentials(credentials);
        } catch (const std::exception& error) {
            LOG_ERROR("保存偏好失败: {}", error.what());
        }

        Preferences preferences;
        preferences.simulated = _parts.api_config.simulated;
        // Asked after the attempt to store, so the answer reflects this save. While the store does
        // not hold the credentials in use, the old clear-text ones go back into the file, as
        // dropping them could lose the only copy. Once it does, _legacy is emptied and later saves
        // leave them out.
        if (_legacy.any() && !_credentials.holds(credentials))
            preferences.legacy_credentials = _legacy;
        else
            _legacy = {};
        preferences.trading = state.to_dict();
        preferences.spot_trading = spot_state.to_dict();
        preferences.favorite_instruments = to_ids(switcher.favorites(MarketMode::swap));
        preferences.spot_favorite_instruments = to_ids(switcher.favorites(MarketMode::spot));
        preferences.hotkeys = _parts.hotkeys;
        preferences.current_mode = mode_name(mode);
        // Without a hedge panel the field stays unset, so no made-up direction or ratio is saved.
        if (HedgePanel* hedge = _parts.hedge_panel)
            preferences.hedge
                = HedgePreferences { hedge->long_radio->isChecked() ? "long" : "short", hedge->slider->value() };

        _file.write(preferences);
        LOG_DEBUG("偏好已保存");
    } catch (const std::exception& error) {
        LOG_ERROR("保存偏好失败: {}", error.what());
    }
}

} // namespace corvane
