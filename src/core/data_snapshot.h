#pragma once
// The two snapshots that the data-refresh worker hands to the main window, one per mode, and the memory of the
// sizing values it fetched last.
//
// A snapshot is a plain value: it crosses from the worker thread to the GUI thread whole, through a queued
// signal.  Each names the instrument it was fetched for, so that a receiver can drop one that no longer matches
// its current instrument.  Only a snapshot whose `success` is set is ever emitted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QMetaType>

namespace corvane {

// Price, balance, leverages, positions and contract value of one perpetual swap.
struct SwapSnapshot {
    std::string inst_id; // the instrument this snapshot was fetched for
    double price = 0.0; // last price, USDT
    double balance = 0.0; // available USDT
    int leverage = 10; // the long side's leverage of the queried margin mode
    int lever_long = 10; // isolated mode only
    int lever_short = 10; // isolated mode only
    int lever_cross = 10; // cross mode only
    std::string margin_mode = "cross"; // the margin mode whose leverage was queried
    bool has_position = false;
    double long_pos_value = 0.0; // USD notional
    double short_pos_value = 0.0; // USD notional, positive
    double ct_val = 0.01; // contract face value, base currency
    bool success = false;
    // Base-currency quantities; absent when the positions could not be read.
    std::optional<double> long_pos_qty;
    std::optional<double> short_pos_qty;
};

// Price, balances and order-size rules of one spot pair.
struct SpotSnapshot {
    std::string inst_id; // the pair this snapshot was fetched for
    double price = 0.0;
    double base_ccy_available = 0.0;
    double quote_ccy_available = 0.0;
    double lot_sz = 0.0001; // quantity step, base currency
    double quote_lot_sz = 0.01; // quantity step of the quote currency
    double min_sz = 0.0001; // minimum order quantity, base currency
    double tick_sz = 0.01; // price step
    bool success = false;
};

// The last contract value, leverages and spot rules fetched per instrument.  Orders are sized from these, so a
// query that fails falls back on what was fetched before for the same instrument, never on a made-up default.
// Shared by the worker thread and an immediate refresh: each access takes the mutex for the map access only.
class SizingMemory {
public:
    struct Levers {
        int long_side = 0;
        int short_side = 0;
    };
    struct SpotRules {
        double lot_sz = 0.0;
        double min_sz = 0.0;
        double tick_sz = 0.0;
    };

    void remember_ct_val(const std::string& inst_id, double ct_val);
    std::optional<double> ct_val(const std::string& inst_id) const;
    // Leverages depend on the margin mode they were queried for.
    void remember_levers(const std::string& inst_id, const std::string& margin_mode, Levers levers);
    std::optional<Levers> levers(const std::string& inst_id, const std::string& margin_mode) const;
    void remember_spot_rules(const std::string& inst_id, SpotRules rules);
    std::optional<SpotRules> spot_rules(const std::string& inst_id) const;
    // The quote currency's step of a pair, as found on another pair; unlike the values above it is looked up
    // only until it is found once (see DataRefreshWorker::_fetch_quote_lot_size).
    void remember_quote_lot_sz(const std::string& inst_id, double quote_lot_sz);
    std::optional<double> quote_lot_sz(const std::string& inst_id) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, double> _ct_vals;
    std::map<std::pair<std::string, std::string>, Levers> _levers;
    std::map<std::string, SpotRules> _spot_rules;
    std::map<std::string, double> _quote_lot_szs;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::SwapSnapshot)
Q_DECLARE_METATYPE(corvane::SpotSnapshot)
