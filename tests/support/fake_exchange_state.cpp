/*
 * Answers OKX-style REST calls from state in memory: orders, algo orders, tickers, instruments and
 * an account. answer picks a handler by method and path; the handler reads or changes the state
 * and wraps its records in a reply envelope. A market order is filled while it is placed and, if a
 * price is known, reaches the account through apply_fill; other types rest until fill_order,
 * set_order_state or a cancel changes them. One mutex guards the state: the set-up methods, the
 * readers and answer lock it, while helpers such as place_one and last_price rely on their caller
 * holding it.
 */
#include "fake_exchange_state.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace corvane::test {

namespace {

// The type is read from the id alone: BTC-USDT-SWAP is a swap, and whatever lacks the ending, even
// an empty id, counts as spot. The size test keeps a bare "-SWAP" from passing as a swap.
std::string inst_type_of(const std::string& inst_id)
{
    if (inst_id.size() > 5 && inst_id.ends_with("-SWAP"))
        return "SWAP";
    return "SPOT";
}

const char* kFixtureDir = CORVANE_TEST_DATA_DIR;

// Returns a copy, so the caller can keep using the record after the lock is gone and the list has
// changed. Each record must have the key, because operator[] on a const Json does not add it.
std::optional<Json> find_record(const std::vector<Json>& records, const char* key, const std::string& id)
{
    for (const auto& record : records) {
        if (record[key] == id)
            return record;
    }
    return std::nullopt;
}

// The first field an order needs that the body lacks, or nullptr.
const char* missing_order_field(const Json& body)
{
    // field_text gives an empty text for a missing field and for one that is not a string, so a
    // size sent as a JSON number is reported as missing. A body that is no object fails on instId,
    // the first in the list.
    for (const char* field : { "instId", "tdMode", "side", "ordType", "sz" }) {
        if (field_text(body, field).empty())
            return field;
    }
    return nullptr;
}

// The envelope of a batch: every item failed, some failed or none did.
FakeReply batch_reply(Json data, size_t failed)
{
    // Code "0" means no item failed, "1" that each one did and "2" a mixture: 3 failures among 20
    // items give "2". The items keep their own sCode in every case, so a client can tell which
    // ones failed.
    if (failed == 0)
        return FakeReply::envelope(std::move(data));
    if (failed == data.size())
        return FakeReply::envelope(std::move(data), "1", "All operations failed");
    return FakeReply::envelope(std::move(data), "2", "Batch operation partially succeeded");
}

// The envelope of a single order or cancel: its one result, and the failure code when it failed.
FakeReply single_reply(Json result)
{
    // The outcome is read before result is moved into the array.
    const bool ok = result["sCode"] == "0";
    return FakeReply::envelope(Json::array({ std::move(result) }), ok ? "0" : "1", ok ? "" : "All operations failed");
}

// Order ids are decimal texts that grow with time: a shorter id is older.
bool id_before(const std::string& a, const std::string& b)
{
    // Comparing the lengths first makes text order agree with number order: "99" comes before
    // "100", although plain text comparison would say the opposite. This holds for ids without
    // leading zeros.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The page size of a listing: `limit` when given (at most 100), else 100; nullopt for a limit that is no count.
std::optional<size_t> page_limit(const RecordedRequest& request)
{
    constexpr size_t max_page = 100;
    const std::optional<std::string> text = request.param("limit");
    if (!text)
        return max_page;
    // At most nine digits are let through, so stoul below can neither throw nor overflow. An empty
    // text, a sign or a letter is refused here, and zero just after.
    if (text->empty() || text->size() > 9
        || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const size_t limit = std::stoul(*text);
    if (limit == 0)
        return std::nullopt;
    // A limit above the maximum is cut down and not refused: 250 gives 100.
    return std::min(limit, max_page);
}

// A ticker whose prices all stand at `last`.
Json flat_ticker(const std::string& inst_id, const std::string& last)
{
    // ts stays empty in the stored record; ticker writes the time into the copy it sends.
    return Json { { "instType", inst_type_of(inst_id) }, { "instId", inst_id }, { "last", last }, { "lastSz", "0.1" },
        { "askPx", last }, { "askSz", "1" }, { "bidPx", last }, { "bidSz", "1" }, { "open24h", last },
        { "high24h", last }, { "low24h", last }, { "volCcy24h", "1000" }, { "vol24h", "1000" }, { "ts", "" },
        { "sodUtc0", last }, { "sodUtc8", last } };
}

// The instrument lists every fake starts with, read from the fixtures once per process.
const std::map<std::string, Json>& default_instruments()
{
    // A function-local static is filled on the first call, and the language makes that safe when
    // several threads arrive at once. A missing fixture or one without "data" throws, and the next
    // call then tries again.
    static const std::map<std::string, Json> lists {
        { "SWAP", FakeExchangeState::load_fixture("instruments_swap.json").at("data") },
        { "SPOT", FakeExchangeState::load_fixture("instruments_spot.json").at("data") },
    };
    return lists;
}

} // namespace

// Each state gets its own copy of the instrument lists, so set_instruments and load_state in one
// test do not affect the shared defaults. The four tickers give the common instruments a price; an
// id without a ticker has the price 0, and its market orders do not touch the account.
FakeExchangeState::FakeExchangeState()
    : _instruments(default_instruments())
{
    for (const auto& [inst_id, last] : { std::pair { "BTC-USDT-SWAP", "50000" }, { "ETH-USDT-SWAP", "3000" },
             { "BTC-USDT", "50000" }, { "ETH-USDT", "3000" } })
        _tickers[inst_id] = flat_ticker(inst_id, last);
    _account.set_balance("USDT", "10000", "10000", "0");
    _account.set_balance("BTC", "0.5", "0.5", "0");
}

// Each section is optional, and one that is absent leaves the current state alone. Tickers,
// balances and positions replace what was there, instruments are replaced type by type, and
// leverage entries are added to those already set.
void FakeExchangeState::load_state(const Json& state)
{
    std::lock_guard lock(_mutex);
    if (state.contains("instruments")) {
        for (const auto& [inst_type, records] : state["instruments"].items())
            _instruments[inst_type] = records;
    }
    if (state.contains("tickers")) {
        // Cleared first, so the default tickers do not linger beside the loaded ones.
        _tickers.clear();
        for (const Json& record : state["tickers"])
            _tickers[field_text(record, "instId")] = record;
    }
    if (state.contains("balances")) {
        _account.clear_balances();
        for (const Json& record : state["balances"])
            _account.set_balance_record(record);
    }
    if (state.contains("positions"))
        _account.set_positions(state["positions"]);
    for (const Json& record : state.value("leverage", Json::array()))
        _account.set_lever(field_text(record, "instId"), field_text(record, "mgnMode"), field_text(record, "posSide"),
            field_text(record, "lever"));
}

Json FakeExchangeState::snapshot() const
{
    // All four parts are copied under one lock, so they describe the same moment: an order and its
    // effect on the balance are both in the snapshot or both missing.
    std::lock_guard lock(_mutex);
    return Json { { "orders", _orders }, { "algoOrders", _algo_orders }, { "positions", _account.positions() },
        { "balances", _account.balances() } };
}

// --- state set-up ------------------------------------------------------------------------------------------------

std::string FakeExchangeState::next_id()
{
    // Exchange order ids are long decimal texts.
    return std::to_string(600000000000000000LL + ++_id_counter);
}

// Returns the ticker's own text and not a number printed again, so the price in an order record
// reads exactly as it was set. Without a ticker it is empty.
std::string FakeExchangeState::last_price(const std::string& inst_id) const
{
    const auto it = _tickers.find(inst_id);
    return it == _tickers.end() ? std::string() : field_text(it->second, "last");
}

// The same price as a number for calculations; 0 stands for unknown, and callers test for it
// before they divide or fill.
double FakeExchangeState::price_of(const std::string& inst_id) const
{
    const auto it = _tickers.find(inst_id);
    return it == _tickers.end() ? 0.0 : number_of(it->second, "last");
}

// The pointer leads into the stored list, so it is good only while the lock is held and the list
// has not been replaced.
const Json* FakeExchangeState::instrument(const std::string& inst_id) const
{
    const auto list = _instruments.find(inst_type_of(inst_id));
    if (list == _instruments.end())
        return nullptr;
    for (const Json& record : list->second) {
        if (field_text(record, "instId") == inst_id)
            return &record;
    }
    return nullptr;
}

// Starts from the defaults of Contract and overrides what the instrument record provides. An
// unlisted instrument, or one with an empty ctVal, is therefore treated as a linear contract of
// size 1 settled in USDT.
FakeAccount::Contract FakeExchangeState::contract_of(const std::string& inst_id) const
{
    FakeAccount::Contract contract;
    if (const Json* record = instrument(inst_id)) {
        if (number_of(*record, "ctVal") > 0)
            contract.ct_val = number_of(*record, "ctVal");
        contract.inverse = field_text(*record, "ctType") == "inverse";
        if (!field_text(*record, "settleCcy").empty())
            contract.settle_ccy = field_text(*record, "settleCcy");
    }
    return contract;
}

// Sends a fill to the account as a swap or a spot trade. base_filled receives the size in
// contracts or in the base currency, and it is set even when the account refuses. The price has to
// be above zero because a quote-sized order divides by it; both callers check that first.
std::optional<FakeAccount::Refusal> FakeExchangeState::apply_fill(
    const Json& order, double sz, double price, bool check, double& base_filled)
{
    const std::string inst_id = field_text(order, "instId");
    base_filled = sz;
    if (inst_type_of(inst_id) == "SWAP")
        return _account.fill_swap(order, contract_of(inst_id), sz, price, check);
    // A spot market order is sized in the quote currency when it says so, and a market buy by default.
    const std::string side = field_text(order, "side");
    const std::string tgt_ccy = field_text(order, "tgtCcy");
    // A market buy with sz 5000 at a price of 50000 fills 0.1 of the base currency. A limit order,
    // or a market sell that does not name quote_ccy, keeps sz as the base amount.
    if (field_text(order, "ordType") == "market" && (tgt_ccy == "quote_ccy" || (tgt_ccy.empty() && side == "buy")))
        base_filled = sz / price;
    // The id gives a first answer, BTC and USDT for BTC-USDT, so an instrument missing from the
    // lists can still be traded. A listed record with a baseCcy overrides both parts.
    std::string base = inst_id.substr(0, inst_id.find('-'));
    std::string quote = inst_id.substr(inst_id.find('-') + 1);
    if (const Json* record = instrument(inst_id); record && !field_text(*record, "baseCcy").empty()) {
        base = field_text(*record, "baseCcy");
        quote = field_text(*record, "quoteCcy");
    }
    return _account.fill_spot(base, quote, side, base_filled, price, check);
}

// Takes the same way as an order sent over HTTP, so a market order here also fills and changes the
// account. An order that is refused is not stored, and the returned id is empty.
std::string FakeExchangeState::add_order(Json order)
{
    std::lock_guard lock(_mutex);
    const Json placed = place_one(order);
    const std::string id = placed.at("ordId").get<std::string>();
    // A test that orders records by creation time gives its own.
    if (!id.empty() && !field_text(order, "cTime").empty())
        _orders.back()["cTime"] = order["cTime"];
    return id;
}

// Edits the order record only: balances and positions stay as they are, unlike with fill_order. It
// accepts any state text and can move an order in any direction, even from canceled back to live.
bool FakeExchangeState::set_order_state(
    const std::string& ord_id, const std::string& state, const std::string& acc_fill_sz)
{
    std::lock_guard lock(_mutex);
    for (auto& order : _orders) {
        if (order["ordId"] == ord_id) {
            order["state"] = state;
            std::string fill = acc_fill_sz;
            // Without a given fill size, "filled" means the whole sz, and any other state keeps
            // what was filled before.
            if (fill.empty())
                fill = state == "filled" ? order["sz"].get<std::string>() : order["accFillSz"].get<std::string>();
            order["accFillSz"] = fill;
            order["fillSz"] = fill;
            // An order that has some fill needs an average price. One already there is kept;
            // otherwise the limit price is used, or the last price when the order has none.
            if (fill != "0" && order["avgPx"].get<std::string>().empty())
                order["avgPx"] = order["px"].get<std::string>().empty() ? last_price(field_text(order, "instId"))
                                                                        : order["px"].get<std::string>();
            order["uTime"] = now_ms_text();
            return true;
        }
    }
    return false;
}

// Fills a resting order up to a total and lets the account feel it. acc_fill_sz is the cumulative
// size, not an increment, and an empty text means the whole order. Returns false without any
// change when the order is unknown, already closed, already filled that far, or has no price.
bool FakeExchangeState::fill_order(const std::string& ord_id, const std::string& acc_fill_sz)
{
    std::lock_guard lock(_mutex);
    for (auto& order : _orders) {
        if (order["ordId"] != ord_id)
            continue;
        const std::string state = field_text(order, "state");
        if (state != "live" && state != "partially_filled")
            return false;
        const double sz = number_of(order, "sz");
        const double done = number_of(order, "accFillSz");
        // A total above the order's size is cut to it, so an order of 10 that is told to fill 12
        // ends at 10.
        const double target = acc_fill_sz.empty() ? sz : std::min(sz, std::atof(acc_fill_sz.c_str()));
        // A limit order fills at its own price whatever the ticker says; the last price serves
        // only an order without px.
        const double price
            = field_text(order, "px").empty() ? price_of(field_text(order, "instId")) : number_of(order, "px");
        // Without this test a repeated call with the same total would send a zero or negative size
        // to the account. It also keeps target above zero for the division below.
        if (target <= done || price <= 0)
            return false;
        double base_filled = 0.0;
        // Only the new part goes to the account: with 4 of 10 done and a target of 7, it is 3.
        // check is off, so the fill is not refused for lack of balance or margin.
        apply_fill(order, target - done, price, false, base_filled);
        // The average is weighted by size: 4 filled at 100 and 6 more at 110 give (400 + 660) / 10
        // = 106.
        const double avg = (done * number_of(order, "avgPx") + (target - done) * price) / target;
        order["state"] = target >= sz ? "filled" : "partially_filled";
        order["accFillSz"] = exchange_number(target);
        order["fillSz"] = exchange_number(target - done);
        order["fillPx"] = exchange_number(price);
        order["avgPx"] = exchange_number(avg);
        order["uTime"] = now_ms_text();
        return true;
    }
    return false;
}

std::optional<Json> FakeExchangeState::order(const std::string& ord_id) const
{
    std::lock_guard lock(_mutex);
    return find_record(_orders, "ordId", ord_id);
}

// Returns a copy of the list in the order of placement, so a test can walk through it while
// requests keep arriving.
std::vector<Json> FakeExchangeState::orders() const
{
    std::lock_guard lock(_mutex);
    return _orders;
}

void FakeExchangeState::set_balance(
    const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal, const std::string& frozen_bal)
{
    std::lock_guard lock(_mutex);
    _account.set_balance(ccy, avail_bal, cash_bal, frozen_bal);
}

void FakeExchangeState::set_positions(Json positions)
{
    std::lock_guard lock(_mutex);
    _account.set_positions(std::move(positions));
}

Json FakeExchangeState::positions() const
{
    std::lock_guard lock(_mutex);
    return _account.positions();
}

// Replaces the whole ticker with a flat one. Resting orders do not react to the new price, and the
// stored positions are not valued again until their next fill.
void FakeExchangeState::set_ticker(const std::string& inst_id, const std::string& last)
{
    std::lock_guard lock(_mutex);
    _tickers[inst_id] = flat_ticker(inst_id, last);
}

void FakeExchangeState::set_leverage(
    const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever)
{
    std::lock_guard lock(_mutex);
    _account.set_lever(inst_id, mgn_mode, pos_side, lever);
}

// Replaces the complete list of one type and leaves the other types alone.
void FakeExchangeState::set_instruments(const std::string& inst_type, Json instruments)
{
    std::lock_guard lock(_mutex);
    _instruments[inst_type] = std::move(instruments);
}

// Uses no state and takes no lock, which lets default_instruments call it before any object is
// complete. A missing file gives an error with its name, and malformed JSON throws from the
// parser.
Json FakeExchangeState::load_fixture(const std::string& name)
{
    std::ifstream in(std::string(kFixtureDir) + "/" + name);
    if (!in)
        throw std::runtime_error("fake exchange: missing fixture " + name);
    return Json::parse(in);
}

// Builds a list that depends on count alone, so two runs give the same instruments. The first ten
// bases are the well-known ones; the rest are generated names, with no base used twice.
Json FakeExchangeState::generate_spot_instruments(int count)
{
    static const char* const majors[] = { "BTC", "ETH", "SOL", "XRP", "DOGE", "ADA", "TRX", "LTC", "DOT", "LINK" };
    static const char* const quotes[] = { "USDT", "USDC", "BTC", "ETH", "EUR" };
    Json list = Json::array();
    // Letters only, as real tickers are: A..Z in base 26, at least three characters.
    auto letters = [](int n) {
        std::string name;
        // The loop goes on past n == 0 until there are three characters, which pads with A: 10
        // gives AAK and 26 gives ABA.
        for (; n > 0 || name.size() < 3; n /= 26)
            name.insert(name.begin(), static_cast<char>('A' + n % 26));
        return name;
    };
    auto is_major = [&](const std::string& name) {
        return std::find(std::begin(majors), std::end(majors), name) != std::end(majors);
    };
    int serial = 10;
    for (int i = 0; i < count; ++i) {
        // The serial advances only for generated names. It starts at 10, so it runs level with i
        // until a name has to be skipped.
        std::string base = i < 10 ? majors[i] : letters(serial++);
        // A generated name that is a major's would list that major's pair twice.
        while (i >= 10 && is_major(base))
            base = letters(serial++);
        // Four of five instruments are quoted in USDT, and each fifth one walks through the
        // quotes: index 4 gets USDT, 9 USDC, 14 BTC, 19 ETH and 24 EUR.
        const std::string quote = quotes[i % 5 == 4 ? (i / 5) % 5 : 0];
        const std::string tick = i < 2 ? "0.1" : (i % 3 == 0 ? "0.0001" : "0.00001");
        list.push_back(Json { { "alias", "" }, { "baseCcy", base }, { "category", "1" }, { "ctMult", "" },
            { "ctType", "" }, { "ctVal", "" }, { "ctValCcy", "" }, { "expTime", "" }, { "instFamily", "" },
            { "instId", base + "-" + quote }, { "instType", "SPOT" }, { "lever", "10" },
            { "listTime", "1611907686000" }, { "lotSz", i < 2 ? "0.00000001" : "0.0001" },
            { "maxIcebergSz", "9999999999" }, { "maxLmtSz", "9999999999" }, { "maxMktSz", "1000000" },
            { "maxStopSz", "1000000" }, { "maxTriggerSz", "9999999999" }, { "maxTwapSz", "9999999999" },
            { "minSz", i < 2 ? "0.00001" : "1" }, { "optType", "" }, { "quoteCcy", quote }, { "settleCcy", "" },
            { "state", "live" }, { "stk", "" }, { "tickSz", tick }, { "uly", "" } });
    }
    return list;
}

// --- endpoints ---------------------------------------------------------------------------------------------------

FakeReply FakeExchangeState::answer(const RecordedRequest& request)
{
    // The body is parsed before the lock is taken, so malformed JSON throws without having touched
    // the state. An empty body becomes a null value, which the handlers see as one with every
    // field missing.
    const Json body = request.body.empty() ? Json() : Json::parse(request.body);
    const std::string& path = request.path;
    // Held for the whole request, so a batch runs as one step: a test that reads the state sees it
    // before or after the batch, never between two of its orders.
    std::lock_guard lock(_mutex);
    if (request.method == "POST") {
        if (path == "/api/v5/trade/order")
            return single_reply(place_one(body));
        if (path == "/api/v5/trade/batch-orders")
            return batch(body, false);
        if (path == "/api/v5/trade/cancel-order")
            return single_reply(cancel_one(body));
        if (path == "/api/v5/trade/cancel-batch-orders")
            return batch(body, true);
        if (path == "/api/v5/trade/order-algo")
            return place_algo(body);
        if (path == "/api/v5/trade/cancel-algos")
            return cancel_algos(body);
        if (path == "/api/v5/trade/close-position")
            return close_position(body);
        if (path == "/api/v5/account/set-leverage")
            return set_leverage_reply(body);
    } else if (request.method == "GET") {
        if (path == "/api/v5/trade/order")
            return order_detail(request);
        if (path == "/api/v5/trade/orders-pending")
            return list_orders(request, true);
        if (path == "/api/v5/trade/orders-history")
            return list_orders(request, false);
        if (path == "/api/v5/trade/orders-algo-pending")
            return list_algos(request, true);
        if (path == "/api/v5/trade/orders-algo-history")
            return list_algos(request, false);
        if (path == "/api/v5/account/leverage-info")
            return leverage_info(request);
        if (path == "/api/v5/account/balance")
            return balance(request);
        if (path == "/api/v5/account/positions")
            return positions_reply(request);
        if (path == "/api/v5/market/ticker")
            return ticker(request, false);
        if (path == "/api/v5/market/tickers")
            return ticker(request, true);
        if (path == "/api/v5/public/instruments")
            return instruments(request);
    }
    // Reached by a path that is not listed, by a known path with the wrong method, and by any
    // method other than GET and POST.
    return FakeReply::json({ { "msg", "Not Found" }, { "code", "404" } }, 404);
}

// Checks an order, fills it if it is a market order, and records it. The answer is the result item
// for the envelope; a refusal shows in its sCode, leaves ordId empty and stores nothing. An order
// that is not a market order reserves nothing in the account.
Json FakeExchangeState::place_one(const Json& body)
{
    Json result { { "clOrdId", field_text(body, "clOrdId") }, { "ordId", "" }, { "sCode", "0" },
        { "sMsg", "Order placed" }, { "tag", "" }, { "ts", now_ms_text() } };
    if (const char* field = missing_order_field(body)) {
        result["sCode"] = "51000";
        result["sMsg"] = std::string("Parameter ") + field + " error";
        return result;
    }
    const std::string ord_type = field_text(body, "ordType");
    // Every type except market needs a price, so a post_only or ioc order without px is refused
    // just as a limit order is.
    if (ord_type != "market" && field_text(body, "px").empty()) {
        result["sCode"] = "51000";
        result["sMsg"] = "Parameter px error";
        return result;
    }
    const std::string inst_id = field_text(body, "instId");
    const bool market = ord_type == "market";
    const std::string sz = field_text(body, "sz");
    // A market order fills at once at the last price and takes effect on the account; one the account cannot
    // carry is refused.
    std::string filled = market ? sz : "0";
    const double price = price_of(inst_id);
    // Without a known price the order is still recorded as filled with its own sz, but the account
    // does not change.
    if (market && price > 0) {
        double base_filled = 0.0;
        // The fill comes before an id is drawn and the order is stored, so a refused order leaves
        // no trace. The account is asked to check here, unlike in fill_order.
        if (const auto refusal = apply_fill(body, number_of(body, "sz"), price, true, base_filled)) {
            result["sCode"] = refusal->code;
            result["sMsg"] = refusal->msg;
            return result;
        }
        // For a spot buy sized in the quote currency the filled size differs from sz: 5000 at
        // 50000 is stored as sz "5000" with accFillSz "0.1".
        filled = exchange_number(base_filled);
    }
    // Orders and algo orders draw from the same counter, so an id is not used by both.
    const std::string id = next_id();
    Json order { { "accFillSz", filled },
        { "attachAlgoOrds", body.contains("attachAlgoOrds") ? body["attachAlgoOrds"] : Json::array() },
        { "avgPx", market ? last_price(inst_id) : "" }, { "cTime", now_ms_text() }, { "category", "normal" },
        { "clOrdId", field_text(body, "clOrdId") }, { "fee", "0" }, { "feeCcy", "USDT" },
        { "fillPx", market ? last_price(inst_id) : "" }, { "fillSz", filled }, { "instId", inst_id },
        { "instType", inst_type_of(inst_id) }, { "lever", inst_type_of(inst_id) == "SWAP" ? "10" : "" },
        { "ordId", id }, { "ordType", ord_type },
        { "posSide", field_text(body, "posSide").empty() ? "net" : field_text(body, "posSide") },
        { "px", field_text(body, "px") }, { "side", field_text(body, "side") }, { "state", market ? "filled" : "live" },
        { "sz", sz }, { "tag", "" }, { "tdMode", field_text(body, "tdMode") }, { "tgtCcy", field_text(body, "tgtCcy") },
        { "uTime", now_ms_text() } };
    _orders.push_back(std::move(order));
    result["ordId"] = id;
    return result;
}

// Cancels one order, found by ordId or, when that is empty, by clOrdId; the instrument has to
// match as well. If both ids are given, only ordId counts.
Json FakeExchangeState::cancel_one(const Json& body)
{
    const std::string ord_id = field_text(body, "ordId");
    const std::string cl_ord_id = field_text(body, "clOrdId");
    Json result { { "clOrdId", cl_ord_id }, { "ordId", ord_id }, { "sCode", "0" }, { "sMsg", "" },
        { "ts", now_ms_text() } };
    if (field_text(body, "instId").empty() || (ord_id.empty() && cl_ord_id.empty())) {
        result["sCode"] = "51000";
        result["sMsg"] = field_text(body, "instId").empty() ? "Parameter instId error" : "Parameter ordId error";
        return result;
    }
    for (auto& order : _orders) {
        const bool match = order["instId"] == field_text(body, "instId")
            && (ord_id.empty() ? order["clOrdId"] == cl_ord_id : order["ordId"] == ord_id);
        if (!match)
            continue;
        // Fills in the exchange's id, which the client may not know when it asked by clOrdId.
        result["ordId"] = order["ordId"];
        const std::string state = order["state"].get<std::string>();
        if (state == "canceled") {
            result["sCode"] = "51401";
            result["sMsg"] = "Order cancellation failed as the order has been canceled.";
        } else if (state == "filled") {
            result["sCode"] = "51400";
            result["sMsg"] = "Order cancellation failed as the order has been filled, canceled or does not exist.";
        } else {
            // Live and partially filled orders both get here. What was filled before stays in the
            // record, and the account has nothing to give back, because a resting order holds no
            // balance.
            order["state"] = "canceled";
            order["uTime"] = now_ms_text();
        }
        return result;
    }
    result["sCode"] = "51400";
    result["sMsg"] = "Order cancellation failed as the order has been filled, canceled or does not exist.";
    return result;
}

// Places or cancels up to 20 items in the order given. A body that is no array, is empty or is too
// long is refused as a whole before anything happens.
FakeReply FakeExchangeState::batch(const Json& body, bool cancel)
{
    if (!body.is_array() || body.empty() || body.size() > 20)
        return FakeReply::envelope(Json::array(), "50014", "Parameter batch can not be empty");
    Json data = Json::array();
    size_t failed = 0;
    for (const auto& item : body) {
        // Each item acts on what the earlier ones left: if the first market buy uses up the
        // balance, the second is refused. Earlier items are not undone when a later one fails.
        Json result = cancel ? cancel_one(item) : place_one(item);
        if (result["sCode"] != "0")
            ++failed;
        data.push_back(std::move(result));
    }
    return batch_reply(std::move(data), failed);
}

FakeReply FakeExchangeState::order_detail(const RecordedRequest& request)
{
    const std::string inst_id = request.param("instId").value_or("");
    const std::string ord_id = request.param("ordId").value_or("");
    const std::string cl_ord_id = request.param("clOrdId").value_or("");
    if (inst_id.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instId can not be empty");
    for (const auto& order : _orders) {
        // An ordId, when given, decides alone, and clOrdId is looked at only without it. With
        // neither of them no order matches, and the reply is that the order does not exist.
        if (order["instId"] == inst_id
            && ((!ord_id.empty() && order["ordId"] == ord_id)
                || (ord_id.empty() && !cl_ord_id.empty() && order["clOrdId"] == cl_ord_id)))
            return FakeReply::envelope(Json::array({ order }));
    }
    return FakeReply::envelope(Json::array(), "51603", "Order does not exist");
}

// Serves both the open orders and the history: pending selects live and partially filled orders,
// its opposite the rest. Only the history insists on an instrument type.
FakeReply FakeExchangeState::list_orders(const RecordedRequest& request, bool pending)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    const std::string state = request.param("state").value_or("");
    const std::string after = request.param("after").value_or("");
    if (!pending && inst_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
    const std::optional<size_t> limit = page_limit(request);
    if (!limit)
        return FakeReply::envelope(Json::array(), "51000", "Parameter limit error");
    Json data = Json::array();
    // Newest first, as the exchange lists them; `after` pages on to the orders older than that order id.
    for (auto it = _orders.rbegin(); it != _orders.rend() && data.size() < *limit; ++it) {
        const std::string s = (*it)["state"].get<std::string>();
        const bool open = s == "live" || s == "partially_filled";
        if (open != pending)
            continue;
        if ((!inst_type.empty() && (*it)["instType"] != inst_type) || (!inst_id.empty() && (*it)["instId"] != inst_id)
            || (!state.empty() && s != state))
            continue;
        // The order named by `after` is itself left out, so a client can pass the last id of one
        // page to get the next page without a repeat.
        if (!after.empty() && !id_before(field_text(*it, "ordId"), after))
            continue;
        data.push_back(*it);
    }
    return FakeReply::envelope(std::move(data));
}

// Stores the client's body as the record and adds id, type, state and time. Nothing here triggers
// it: the order stays live until it is canceled, and the account is not involved.
FakeReply FakeExchangeState::place_algo(const Json& body)
{
    Json result { { "algoClOrdId", field_text(body, "algoClOrdId") }, { "algoId", "" }, { "clOrdId", "" },
        { "sCode", "0" }, { "sMsg", "" }, { "tag", "" } };
    if (const char* field = missing_order_field(body)) {
        result["sCode"] = "51000";
        result["sMsg"] = std::string("Parameter ") + field + " error";
        return single_reply(std::move(result));
    }
    const std::string id = next_id();
    // The check above has proved the body to be an object, so the fields below can be added to the
    // copy. Fields of the client that this code does not know are kept and listed again later.
    Json order = body;
    order["algoId"] = id;
    order["instType"] = inst_type_of(field_text(body, "instId"));
    order["state"] = "live";
    order["cTime"] = now_ms_text();
    _algo_orders.push_back(std::move(order));
    result["algoId"] = id;
    return single_reply(std::move(result));
}

// Cancels each item on its own; unknown orders and those no longer live count as failures without
// stopping the others.
FakeReply FakeExchangeState::cancel_algos(const Json& body)
{
    if (!body.is_array() || body.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter algoId can not be empty");
    Json data = Json::array();
    size_t failed = 0;
    for (const auto& item : body) {
        Json result { { "algoId", field_text(item, "algoId") }, { "sCode", "0" }, { "sMsg", "" } };
        // Both ids have to match, so a correct algoId under the wrong instrument is treated as
        // unknown.
        auto it = std::find_if(_algo_orders.begin(), _algo_orders.end(), [&](const Json& order) {
            return order["algoId"] == field_text(item, "algoId") && order["instId"] == field_text(item, "instId");
        });
        // The test for end() comes first, since the iterator must not be read when nothing was
        // found. A second cancel of the same order fails here too.
        if (it == _algo_orders.end() || (*it)["state"] != "live") {
            result["sCode"] = "51000";
            result["sMsg"] = "Parameter algoId error";
            ++failed;
        } else {
            (*it)["state"] = "canceled";
        }
        data.push_back(std::move(result));
    }
    return batch_reply(std::move(data), failed);
}

// Like list_orders, newest first and split by open state, but ordType is required for both lists
// and there is no page limit.
FakeReply FakeExchangeState::list_algos(const RecordedRequest& request, bool pending)
{
    const std::string ord_type = request.param("ordType").value_or("");
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    const std::string state = request.param("state").value_or("");
    if (ord_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter ordType can not be empty");
    Json data = Json::array();
    for (auto it = _algo_orders.rbegin(); it != _algo_orders.rend(); ++it) {
        const std::string s = (*it)["state"].get<std::string>();
        const bool open = s == "live" || s == "partially_effective";
        if (open != pending || (*it)["ordType"] != ord_type)
            continue;
        if ((!inst_type.empty() && (*it)["instType"] != inst_type) || (!inst_id.empty() && (*it)["instId"] != inst_id)
            || (!state.empty() && s != state))
            continue;
        data.push_back(*it);
    }
    return FakeReply::envelope(std::move(data));
}

// Closes a whole position without creating an order record, so the order history does not show it.
FakeReply FakeExchangeState::close_position(const Json& body)
{
    const std::string inst_id = field_text(body, "instId");
    const std::string pos_side = field_text(body, "posSide");
    const std::string mgn_mode = field_text(body, "mgnMode");
    if (inst_id.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            inst_id.empty() ? "Parameter instId can not be empty" : "Parameter mgnMode can not be empty");
    // A request without a side means the net position. In a long/short account the side has to be
    // named, or nothing is found.
    const std::string side = pos_side.empty() ? "net" : pos_side;
    // Closed at market: at the last price, its margin and profit going back to the balance.
    if (!_account.close_position(inst_id, side, mgn_mode, contract_of(inst_id), price_of(inst_id)))
        return FakeReply::envelope(Json::array(), "51023", "Position does not exist");
    return FakeReply::envelope(
        Json::array({ Json { { "clOrdId", "" }, { "instId", inst_id }, { "posSide", side }, { "tag", "" } } }));
}

// Stores the leverage as the text received; fill_swap turns it into a number at the next fill.
// Positions already open keep the lever in their record until then.
FakeReply FakeExchangeState::set_leverage_reply(const Json& body)
{
    const std::string lever = field_text(body, "lever");
    const std::string mgn_mode = field_text(body, "mgnMode");
    const std::string inst_id = field_text(body, "instId");
    const std::string pos_side = field_text(body, "posSide");
    if (lever.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            lever.empty() ? "Parameter lever can not be empty" : "Parameter mgnMode can not be empty");
    if (mgn_mode != "cross" && mgn_mode != "isolated")
        return FakeReply::envelope(Json::array(), "51000", "Parameter mgnMode error");
    // Cross leverage, or isolated without a side, applies to both sides of the instrument.
    if (mgn_mode == "cross" || pos_side.empty()) {
        // "net" is set along with the two sides because an order without posSide looks its
        // leverage up under that name.
        for (const char* side : { "long", "short", "net" })
            _account.set_lever(inst_id, mgn_mode, side, lever);
    } else {
        _account.set_lever(inst_id, mgn_mode, pos_side, lever);
    }
    return FakeReply::envelope(Json::array(
        { Json { { "instId", inst_id }, { "lever", lever }, { "mgnMode", mgn_mode }, { "posSide", pos_side } } }));
}

FakeReply FakeExchangeState::leverage_info(const RecordedRequest& request)
{
    const std::string inst_id = request.param("instId").value_or("");
    const std::string mgn_mode = request.param("mgnMode").value_or("");
    if (inst_id.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            inst_id.empty() ? "Parameter instId can not be empty" : "Parameter mgnMode can not be empty");
    Json data = Json::array();
    // Reports the two sides separately, each with "10" if nothing was set. The reply has this
    // shape even when the leverage was given for both at once.
    for (const char* side : { "long", "short" }) {
        data.push_back(Json { { "ccy", "" }, { "instId", inst_id },
            { "lever", _account.lever(inst_id, mgn_mode, side) }, { "mgnMode", mgn_mode }, { "posSide", side } });
    }
    return FakeReply::envelope(std::move(data));
}

// The currency filter narrows the details only. The total is summed over all balances, so asking
// for one currency still reports the equity of the whole account.
FakeReply FakeExchangeState::balance(const RecordedRequest& request)
{
    Json details = _account.balance_details(request.param("ccy").value_or(""));
    double total_usd = 0.0;
    for (const Json& detail : _account.balances())
        total_usd += number_of(detail, "eqUsd");
    Json account { { "adjEq", "" }, { "details", std::move(details) }, { "imr", "" }, { "isoEq", "0" },
        { "mgnRatio", "" }, { "mmr", "" }, { "notionalUsd", "" }, { "ordFroz", "" },
        { "totalEq", exchange_number(total_usd, 2) }, { "uTime", now_ms_text() } };
    return FakeReply::envelope(Json::array({ account }));
}

// Lists positions in stored order, and an empty filter lets everything through. No match is a
// success with an empty list, not an error.
FakeReply FakeExchangeState::positions_reply(const RecordedRequest& request)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    Json data = Json::array();
    for (const auto& p : _account.positions()) {
        if ((!inst_id.empty() && field_text(p, "instId") != inst_id)
            || (!inst_type.empty() && inst_type_of(field_text(p, "instId")) != inst_type))
            continue;
        data.push_back(p);
    }
    return FakeReply::envelope(std::move(data));
}

FakeReply FakeExchangeState::ticker(const RecordedRequest& request, bool all)
{
    // Takes the ticker by value: the time goes into the copy, and the stored record keeps its
    // empty ts.
    auto record = [&](Json ticker) {
        ticker["ts"] = now_ms_text();
        return ticker;
    };
    if (all) {
        const std::string inst_type = request.param("instType").value_or("");
        // The listing needs a type, while a single ticker needs an id and ignores the type.
        if (inst_type.empty())
            return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
        Json data = Json::array();
        for (const auto& [inst_id, ticker] : _tickers) {
            if (inst_type_of(inst_id) == inst_type)
                data.push_back(record(ticker));
        }
        return FakeReply::envelope(std::move(data));
    }
    const std::string inst_id = request.param("instId").value_or("");
    if (inst_id.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instId can not be empty");
    const auto it = _tickers.find(inst_id);
    // An id without a ticker is an error here even if the instrument is listed, because prices and
    // instruments are kept apart.
    if (it == _tickers.end())
        return FakeReply::envelope(Json::array(), "51001", "Instrument ID does not exist");
    return FakeReply::envelope(Json::array({ record(it->second) }));
}

FakeReply FakeExchangeState::instruments(const RecordedRequest& request)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    if (inst_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
    // A static empty list gives the reference below something that lives long enough to bind to,
    // and spares a copy of a long list.
    static const Json none = Json::array();
    const auto it = _instruments.find(inst_type);
    const Json& list = it == _instruments.end() ? none : it->second;
    // Without an id the whole list is sent, and for an unknown type that is an empty list with
    // success. An unknown id gets an error instead.
    if (inst_id.empty())
        return FakeReply::envelope(list);
    for (const auto& record : list) {
        if (field_text(record, "instId") == inst_id)
            return FakeReply::envelope(Json::array({ record }));
    }
    return FakeReply::envelope(Json::array(), "51001", "Instrument ID does not exist");
}

} // namespace corvane::test
