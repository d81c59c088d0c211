#pragma once
// The account behind the fake exchange: balances, positions and leverage in the exchange's record shapes, and
// what a fill does to them, so that a client sees its orders take effect.  Not thread-safe: FakeExchangeState
// calls it under its own lock.

#include <map>
#include <optional>
#include <string>

#include "fake_okx.h"

namespace corvane::test {

// The text of a string field of a JSON object; empty when it is missing or not a string.
std::string field_text(const Json& object, const char* key);
// A number field of a record ("" or missing: 0).
double number_of(const Json& record, const char* key);
// A number in the exchange's text form: plain decimals, at most `decimals` of them, no trailing zeros ("3", "0.05").
std::string exchange_number(double value, int decimals = 8);
// Milliseconds since the epoch as decimal text.
std::string now_ms_text();

class FakeAccount {
public:
    // What a swap fill needs to know of its instrument.
    struct Contract {
        double ct_val = 1.0;
        bool inverse = false; // contracts worth ct_val USD, settled in the base currency
        std::string settle_ccy = "USDT";
    };
    // Why the account cannot take an order: the exchange's sCode and sMsg.
    struct Refusal {
        std::string code, msg;
    };

    // --- balances: detail records of /api/v5/account/balance, by currency ---
    void set_balance(const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal,
        const std::string& frozen_bal);
    void set_balance_record(Json record);
    void clear_balances() { _balances.clear(); }
    // The records of the currencies in the comma-separated `filter` (all when it is empty), by currency.
    Json balance_details(const std::string& filter) const;
    Json balances() const;

    // --- positions: records of /api/v5/account/positions, in the order they were opened ---
    void set_positions(Json positions);
    const Json& positions() const { return _positions; }

    // --- leverage per instrument, margin mode and position side ("10" unless set) ---
    void set_lever(
        const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever);
    std::string lever(const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side) const;

    // A swap fill of `contracts` at `price` for an order record (instId, side, posSide, tdMode): on the position's
    // own side it opens or adds, against it it shrinks the position (net mode: signed).  Margin moves between the
    // settlement currency's available and frozen balance; a close books its profit.  With `check`, an order the
    // account cannot take is refused and nothing changes.
    std::optional<Refusal> fill_swap(
        const Json& order, const Contract& contract, double contracts, double price, bool check);
    // A spot fill: `base_qty` of `base` bought or sold for `quote` at `price`.
    std::optional<Refusal> fill_spot(const std::string& base, const std::string& quote, const std::string& side,
        double base_qty, double price, bool check);
    // Closes the whole position of that instrument, side and margin mode at `price` (0: unknown, the position is
    // only removed).  False when there is none.
    bool close_position(const std::string& inst_id, const std::string& pos_side, const std::string& mgn_mode,
        const Contract& contract, double price);

private:
    Json* find_position(const std::string& inst_id, const std::string& pos_side, const std::string& mgn_mode);
    Json& balance_of(const std::string& ccy);
    double available(const std::string& ccy) const;
    // Changes a currency's available and frozen balance (its cash balance by both); `usd_price` values a
    // currency that is no stable coin (0: at the price it had).
    void adjust_balance(const std::string& ccy, double avail_delta, double frozen_delta, double usd_price);
    void reprice(Json& position, const Contract& contract, double price) const;
    void remove_empty_positions();

    std::map<std::string, Json> _balances; // ccy -> detail record
    Json _positions = Json::array();
    std::map<std::string, std::string> _levers; // instId|mgnMode|posSide -> lever
};

} // namespace corvane::test
