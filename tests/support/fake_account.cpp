/*
 * Keeps a trading account as JSON records whose numbers are texts, and works out what fills do to
 * it. A swap fill finds the position by instrument, side and margin mode, splits the size into a
 * closing and an opening part, rewrites the position and then moves margin and profit through
 * adjust_balance; a spot fill is two balance changes. Closing a position at a known price builds
 * the opposite order and sends it through the same swap fill. Amounts are parsed with number_of
 * and written back with exchange_number, so the next fill starts from the rounded text.
 */
#include "fake_account.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "utils/number_text.h"

namespace corvane::test {

std::string field_text(const Json& object, const char* key)
{
    // The order of these tests matters: operator[] on a const object needs the key to exist, so
    // contains has to pass before the value is read.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return object[key].get<std::string>();
}

double number_of(const Json& record, const char* key)
{
    if (!record.is_object() || !record.contains(key) || !record[key].is_string())
        return 0.0;
    const std::string text = record[key].get<std::string>();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it parses nothing, as for an empty text. Infinities and
    // NaN become 0 as well, so callers can calculate with the result without checking it.
    return end == text.c_str() || !std::isfinite(value) ? 0.0 : value;
}

std::string exchange_number(double value, int decimals)
{
    // Anything below half of the last decimal becomes a plain 0: with 8 decimals, -0.000000001
    // gives "0" and not a zero with a sign. NaN and infinities end here too.
    if (!std::isfinite(value) || std::abs(value) < std::pow(10.0, -decimals) / 2)
        return "0";
    std::string text = num::fixed_text(value, decimals);
    // Zeros are stripped only when there is a decimal point, since a whole number such as 100
    // would otherwise shrink to 1. "3.00000000" becomes "3." and then "3".
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string now_ms_text()
{
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

namespace {

// These count as worth exactly one dollar. adjust_balance values them so, and fill_spot takes a
// price quoted in one of them as a dollar price.
bool is_stable(const std::string& ccy)
{
    return ccy == "USDT" || ccy == "USDC" || ccy == "USD";
}

std::string lever_key(const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side)
{
    // Each side has an entry of its own, such as BTC-USDT-SWAP|cross|long, so leverage set for one
    // side leaves the others alone.
    return inst_id + "|" + mgn_mode + "|" + pos_side;
}

std::string side_of(const Json& position)
{
    const std::string side = field_text(position, "posSide");
    return side.empty() ? "net" : side;
}

// An empty position in the exchange's record shape.
Json new_position(const std::string& inst_id, const std::string& pos_side, const std::string& mgn_mode,
    const std::string& ccy, const std::string& pos_id)
{
    // One reading of the clock serves both cTime and uTime, so a new position starts with the two
    // equal.
    const std::string now = now_ms_text();
    return Json { { "adl", "1" }, { "availPos", "0" }, { "avgPx", "0" }, { "baseBal", "" }, { "baseBorrowed", "" },
        { "baseInterest", "" }, { "bePx", "" }, { "bizRefId", "" }, { "bizRefType", "" }, { "cTime", now },
        { "ccy", ccy }, { "closeOrderAlgo", Json::array() }, { "deltaBS", "" }, { "deltaPA", "" }, { "fee", "0" },
        { "fundingFee", "0" }, { "gammaBS", "" }, { "gammaPA", "" }, { "idxPx", "" }, { "imr", "" },
        { "instId", inst_id }, { "instType", "SWAP" }, { "interest", "" }, { "last", "" }, { "lever", "10" },
        { "liab", "" }, { "liabCcy", "" }, { "liqPenalty", "0" }, { "liqPx", "" }, { "margin", "" }, { "markPx", "" },
        { "mgnMode", mgn_mode }, { "mgnRatio", "" }, { "mmr", "" }, { "notionalUsd", "0" }, { "optVal", "" },
        { "pendingCloseOrdLiabVal", "" }, { "pnl", "0" }, { "pos", "0" }, { "posCcy", "" }, { "posId", pos_id },
        { "posSide", pos_side }, { "quoteBal", "" }, { "quoteBorrowed", "" }, { "quoteInterest", "" },
        { "realizedPnl", "0" }, { "spotInUseAmt", "" }, { "spotInUseCcy", "" }, { "thetaBS", "" }, { "thetaPA", "" },
        { "tradeId", "" }, { "uTime", now }, { "upl", "0" }, { "uplLastPx", "0" }, { "uplRatio", "0" },
        { "uplRatioLastPx", "0" }, { "usdPx", "" }, { "vegaBS", "" }, { "vegaPA", "" } };
}

// The margin a position of `contracts` holds at `price` and leverage `lever`, in the settlement currency.
double margin_for(const FakeAccount::Contract& contract, double contracts, double price, double lever)
{
    // A new position still has an average price of 0; its margin is then 0, and the inverse
    // formula never divides by zero.
    if (price <= 0 || lever <= 0)
        return 0.0;
    // Ten contracts of 0.01 at 50000 are worth 5000 and hold 500 at leverage 10. Inverse contracts
    // have a fixed dollar value: ten of 100 at 50000 are worth 0.02 of the base currency and hold
    // 0.002.
    const double value = contract.inverse ? contracts * contract.ct_val / price : contracts * contract.ct_val * price;
    return value / lever;
}

// The profit of `contracts` bought at `entry` and sold at `exit` (negative `contracts`: sold, then bought).
double profit(const FakeAccount::Contract& contract, double contracts, double entry, double exit)
{
    if (entry <= 0 || exit <= 0)
        return 0.0;
    // Inverse profit comes out in the base currency: 10 contracts of 100 from 40000 to 50000 give
    // 1000 * (0.000025 - 0.00002) = 0.005.
    if (contract.inverse)
        return contracts * contract.ct_val * (1.0 / entry - 1.0 / exit);
    // The sign of the count gives the direction: -4 contracts of 0.01, sold at 51000 and bought
    // back at 50000, give -0.04 * -1000 = 40.
    return contracts * contract.ct_val * (exit - entry);
}

FakeAccount::Refusal insufficient(const std::string& ccy, const char* what)
{
    return { "51008", std::string("Order failed. Insufficient ") + ccy + " " + what + " in account." };
}

} // namespace

// --- balances ---------------------------------------------------------------------------------------------------

void FakeAccount::set_balance(
    const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal, const std::string& frozen_bal)
{
    const std::string cash = cash_bal.empty() ? avail_bal : cash_bal;
    // Replaces the whole record. eqUsd starts as the cash figure itself, which amounts to a unit
    // price of one until a fill brings another price.
    _balances[ccy] = Json { { "availBal", avail_bal }, { "availEq", avail_bal }, { "cashBal", cash }, { "ccy", ccy },
        { "disEq", cash }, { "eq", cash }, { "eqUsd", cash }, { "frozenBal", frozen_bal }, { "ordFrozen", frozen_bal },
        { "upl", "0" }, { "uTime", now_ms_text() } };
}

void FakeAccount::set_balance_record(Json record)
{
    // The currency has to be read before the record is moved away.
    const std::string ccy = field_text(record, "ccy");
    _balances[ccy] = std::move(record);
}

Json FakeAccount::balance_details(const std::string& filter) const
{
    Json details = Json::array();
    for (const auto& [ccy, record] : _balances) {
        // The commas around both texts let only whole codes match: USD is not found in the filter
        // "USDT,BTC".
        if (filter.empty() || ("," + filter + ",").find("," + ccy + ",") != std::string::npos)
            details.push_back(record);
    }
    return details;
}

Json FakeAccount::balances() const
{
    return balance_details({});
}

Json& FakeAccount::balance_of(const std::string& ccy)
{
    // An unknown currency gets a zero record, so a fill can credit one that was never set up. The
    // reference stays valid while other currencies are added, because map entries do not move.
    auto it = _balances.find(ccy);
    if (it == _balances.end()) {
        set_balance(ccy, "0", "0", "0");
        it = _balances.find(ccy);
    }
    return it->second;
}

double FakeAccount::available(const std::string& ccy) const
{
    const auto it = _balances.find(ccy);
    return it == _balances.end() ? 0.0 : number_of(it->second, "availBal");
}

// Cash moves by the sum of both deltas: -500 available with +500 frozen leaves it as it was, while
// a single delta is money gained or spent. Frozen stops at zero; available may go negative.
void FakeAccount::adjust_balance(const std::string& ccy, double avail_delta, double frozen_delta, double usd_price)
{
    Json& record = balance_of(ccy);
    const double old_cash = number_of(record, "cashBal");
    const double avail = number_of(record, "availBal") + avail_delta;
    const double frozen = std::max(0.0, number_of(record, "frozenBal") + frozen_delta);
    const double cash = old_cash + avail_delta + frozen_delta;
    // The currency's dollar price: a stable coin's is one; otherwise the price given or the one held so far.
    double unit_usd = is_stable(ccy) ? 1.0 : usd_price;
    // With eqUsd 25000 for 0.5 held, the unit price works out as 50000 and carries over to the new
    // amount. This has to happen before the fields below are overwritten. With no cash to divide
    // by, it is 0.
    if (unit_usd <= 0)
        unit_usd = old_cash > 0 ? number_of(record, "eqUsd") / old_cash : 0.0;
    record["availBal"] = exchange_number(avail);
    record["availEq"] = exchange_number(avail);
    record["cashBal"] = exchange_number(cash);
    record["disEq"] = exchange_number(cash * unit_usd, 2);
    record["eq"] = exchange_number(cash);
    record["eqUsd"] = exchange_number(cash * unit_usd, 2);
    record["frozenBal"] = exchange_number(frozen);
    record["uTime"] = now_ms_text();
}

// --- positions and leverage ---------------------------------------------------------------------------------------

void FakeAccount::set_positions(Json positions)
{
    // Anything but an array becomes an empty one, because the loops and push_back in the other
    // methods take _positions to be an array.
    _positions = positions.is_array() ? std::move(positions) : Json::array();
}

void FakeAccount::set_lever(
    const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever)
{
    _levers[lever_key(inst_id, mgn_mode, pos_side)] = lever;
}

std::string FakeAccount::lever(
    const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side) const
{
    const auto it = _levers.find(lever_key(inst_id, mgn_mode, pos_side));
    return it == _levers.end() ? "10" : it->second;
}

// The pointer leads into _positions and holds only until a position is added or the empty ones are
// removed.
Json* FakeAccount::find_position(const std::string& inst_id, const std::string& pos_side, const std::string& mgn_mode)
{
    for (Json& position : _positions) {
        if (field_text(position, "instId") == inst_id && side_of(position) == pos_side
            && field_text(position, "mgnMode") == mgn_mode)
            return &position;
    }
    return nullptr;
}

// Derives the price-dependent fields from pos, avgPx and lever, so fill_swap writes those three
// before it calls this.
void FakeAccount::reprice(Json& position, const Contract& contract, double price) const
{
    const double pos = number_of(position, "pos");
    const double size = std::abs(pos);
    const double avg = number_of(position, "avgPx");
    const double lever = number_of(position, "lever");
    const double margin = margin_for(contract, size, price, lever);
    // A short side stores its size as a positive number, so the sign comes from the side; in net
    // mode pos carries its own.
    const double sign = side_of(position) == "short" ? -1.0 : 1.0;
    const double upl = profit(contract, sign * pos, avg, price);
    position["availPos"] = exchange_number(pos);
    position["notionalUsd"]
        = exchange_number(contract.inverse ? size * contract.ct_val : size * contract.ct_val * price, 4);
    position["last"] = exchange_number(price);
    position["markPx"] = exchange_number(price);
    // Cross positions report their initial margin, isolated ones the margin put aside for them.
    position[field_text(position, "mgnMode") == "isolated" ? "margin" : "imr"] = exchange_number(margin);
    position["upl"] = exchange_number(upl);
    position["uplLastPx"] = exchange_number(upl);
    // Profit over margin at the current price: 40 on a margin of 500 gives 0.08. Without margin
    // the ratio is 0.
    position["uplRatio"] = exchange_number(margin > 0 ? upl / margin : 0.0, 4);
    position["uplRatioLastPx"] = position["uplRatio"];
    position["uTime"] = now_ms_text();
}

// Builds a new array, so pointers and references into the old one are dead afterwards.
void FakeAccount::remove_empty_positions()
{
    Json kept = Json::array();
    for (Json& position : _positions) {
        if (number_of(position, "pos") != 0.0)
            kept.push_back(std::move(position));
    }
    _positions = std::move(kept);
}

// Works with signed contract counts. Both refusals come before the first change, which keeps a
// refused order without effect; with check off the fill goes through even if the available balance
// turns negative.
std::optional<FakeAccount::Refusal> FakeAccount::fill_swap(
    const Json& order, const Contract& contract, double contracts, double price, bool check)
{
    const std::string inst_id = field_text(order, "instId");
    const std::string mgn_mode = field_text(order, "tdMode");
    const std::string pos_side = field_text(order, "posSide").empty() ? "net" : field_text(order, "posSide");
    const bool hedge = pos_side != "net";
    const bool buy = field_text(order, "side") == "buy";
    Json* position = find_position(inst_id, pos_side, mgn_mode);
    // The floor of 1 also covers a leverage text that does not parse, which atof turns into 0.
    const double lever = std::max(1.0, std::atof(this->lever(inst_id, mgn_mode, pos_side).c_str()));

    // The held position as a signed contract count (long above zero) and the fill's signed change.
    const double pos = position ? number_of(*position, "pos") : 0.0;
    const double held = pos_side == "short" ? -std::abs(pos) : pos;
    const double change = buy ? contracts : -contracts;
    // A side of a long/short account only grows by its own direction (buy long, sell short); the other direction
    // closes it and never turns it round.
    const bool closing_side = hedge && (pos_side == "long") != buy;
    if (closing_side && held == 0.0) {
        if (check)
            return Refusal { "51169",
                "Order failed because you don't have any positions in this direction for this contract." };
        return std::nullopt;
    }
    // In net mode, a long of 3 hit by a sell of 5 closes 3 and opens 2 short. On the long side of
    // a long/short account the same sell closes 3 and the other 2 are dropped.
    const double closed = held != 0.0 && (held > 0) != (change > 0) ? std::min(contracts, std::abs(held)) : 0.0;
    const double opened = closing_side ? 0.0 : contracts - closed;
    if (check && margin_for(contract, opened, price, lever) > available(contract.settle_ccy))
        return insufficient(contract.settle_ccy, "margin");

    if (!position) {
        _positions.push_back(new_position(inst_id, pos_side, mgn_mode, contract.settle_ccy,
            std::to_string(1752810569801500000LL + static_cast<long long>(_positions.size()))));
        // push_back may move the elements, so the pointer is taken only after it.
        position = &_positions.back();
    }
    Json& p = *position;
    const double avg = number_of(p, "avgPx");
    const double rest = std::abs(held) - closed;
    // Only an opening part moves the average: 2 held at 100 plus 2 at 110 give 105. When a net
    // position turns round, rest is 0 and the fill price stands alone.
    const double new_avg = opened > 0 ? (rest * avg + opened * price) / (rest + opened) : avg;
    const double size = rest + opened;
    const double new_held = held + (change > 0 ? 1.0 : -1.0) * (closed + opened);
    const double pnl = profit(contract, (held > 0 ? 1.0 : -1.0) * closed, avg, price);
    p["lever"] = exchange_number(lever);
    // Long and short sides store a plain size, net mode a signed count, so a net long of 3 after a
    // sell of 5 reads -2.
    p["pos"] = exchange_number(hedge ? size : new_held);
    p["avgPx"] = size > 0 ? exchange_number(new_avg) : "0";
    p["realizedPnl"] = exchange_number(number_of(p, "realizedPnl") + pnl);
    p["pnl"] = exchange_number(number_of(p, "pnl") + pnl);
    reprice(p, contract, price);
    // The margin put aside follows the entry value; a close releases its share and books the profit.
    const double margin_change
        = margin_for(contract, size, new_avg, lever) - margin_for(contract, std::abs(held), avg, lever);
    // Closing 4 of 10 contracts of 0.01, bought at 50000 and sold at 51000 with leverage 10, gives
    // a profit of 40 and a margin change of 300 - 500 = -200. Available rises by 240, frozen falls
    // by 200, and cash gains the 40.
    adjust_balance(contract.settle_ccy, pnl - margin_change, margin_change, 0.0);
    // Has to come last, because p refers into the array that this replaces.
    remove_empty_positions();
    return std::nullopt;
}

std::optional<FakeAccount::Refusal> FakeAccount::fill_spot(const std::string& base, const std::string& quote,
    const std::string& side, double base_qty, double price, bool check)
{
    const double cost = base_qty * price;
    const bool buy = side == "buy";
    if (check && buy && cost > available(quote))
        return insufficient(quote, "balance");
    if (check && !buy && base_qty > available(base))
        return insufficient(base, "balance");
    // With a stable quote the fill price is also the base's dollar price; otherwise 0 keeps the
    // price it had.
    adjust_balance(base, buy ? base_qty : -base_qty, 0.0, is_stable(quote) ? price : 0.0);
    adjust_balance(quote, buy ? -cost : cost, 0.0, 0.0);
    return std::nullopt;
}

bool FakeAccount::close_position(const std::string& inst_id, const std::string& pos_side, const std::string& mgn_mode,
    const Contract& contract, double price)
{
    Json* position = find_position(inst_id, pos_side, mgn_mode);
    if (!position)
        return false;
    const double pos = number_of(*position, "pos");
    // Without a price there is no margin or profit to work out, so the position goes and the
    // balance stays as it is.
    if (price <= 0 || pos == 0) {
        (*position)["pos"] = "0";
        remove_empty_positions();
        return true;
    }
    // The order goes against the position: a sell for a long, a buy for a short. A net position
    // shows its direction only by its sign.
    const bool long_side = pos_side == "long" || (pos_side == "net" && pos > 0);
    const Json order { { "instId", inst_id }, { "tdMode", mgn_mode }, { "posSide", pos_side },
        { "side", long_side ? "sell" : "buy" } };
    // The size is exactly what is held, so nothing new opens, and with check off the close cannot
    // be refused.
    fill_swap(order, contract, std::abs(pos), price, false);
    return true;
}

} // namespace corvane::test
