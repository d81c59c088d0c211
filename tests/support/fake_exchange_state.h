#pragma once
// What the fake exchange knows: orders, algo orders, positions, balances, leverage, tickers and instruments, and
// the exchange endpoints that read and change them.  Thread-safe; FakeOkx routes requests here after recording
// them, checking their signature and applying its scripted faults.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_account.h"
#include "fake_okx.h"

namespace corvane::test {

class FakeExchangeState {
public:
    FakeExchangeState();
    // Replaces what `state` holds: "instruments" (by type), "tickers", "balances", "positions" (records in the
    // exchange's shapes) and "leverage" records (instId, mgnMode, posSide, lever).
    void load_state(const Json& state);
    // Orders, algo orders, positions and balances as they stand now.
    Json snapshot() const;

    // The exchange's answer to a request of one of its endpoints; a 404 reply for any other path.
    FakeReply answer(const RecordedRequest& request);

    std::string add_order(Json order);
    bool set_order_state(const std::string& ord_id, const std::string& state, const std::string& acc_fill_sz = {});
    bool fill_order(const std::string& ord_id, const std::string& acc_fill_sz = {});
    std::optional<Json> order(const std::string& ord_id) const;
    std::vector<Json> orders() const;

    void set_balance(const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal = {},
        const std::string& frozen_bal = "0");
    void set_positions(Json positions);
    Json positions() const;
    void set_ticker(const std::string& inst_id, const std::string& last);
    void set_leverage(
        const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever);
    void set_instruments(const std::string& inst_type, Json instruments);

    static Json load_fixture(const std::string& name);
    static Json generate_spot_instruments(int count);

private:
    // endpoints (called with _mutex held)
    Json place_one(const Json& body);
    Json cancel_one(const Json& body);
    FakeReply batch(const Json& body, bool cancel);
    FakeReply order_detail(const RecordedRequest& request);
    FakeReply list_orders(const RecordedRequest& request, bool pending);
    FakeReply place_algo(const Json& body);
    FakeReply cancel_algos(const Json& body);
    FakeReply list_algos(const RecordedRequest& request, bool pending);
    FakeReply close_position(const Json& body);
    FakeReply set_leverage_reply(const Json& body);
    FakeReply leverage_info(const RecordedRequest& request);
    FakeReply balance(const RecordedRequest& request);
    FakeReply positions_reply(const RecordedRequest& request);
    FakeReply ticker(const RecordedRequest& request, bool all);
    FakeReply instruments(const RecordedRequest& request);
    std::string next_id();
    std::string last_price(const std::string& inst_id) const;
    double price_of(const std::string& inst_id) const; // 0 when unknown
    const Json* instrument(const std::string& inst_id) const;
    FakeAccount::Contract contract_of(const std::string& inst_id) const;
    // What a fill of `sz` (the order's own size) at `price` does to the account; `base_filled` is the base
    // quantity of a spot fill, else `sz`.
    std::optional<FakeAccount::Refusal> apply_fill(
        const Json& order, double sz, double price, bool check, double& base_filled);

    mutable std::mutex _mutex;
    long long _id_counter = 0;
    std::vector<Json> _orders;
    std::vector<Json> _algo_orders;
    FakeAccount _account;
    std::map<std::string, Json> _tickers; // instId -> ticker record
    std::map<std::string, Json> _instruments; // instType -> records
};

} // namespace corvane::test
