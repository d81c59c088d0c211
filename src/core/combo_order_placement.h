#pragma once
// The placement steps both composite-order managers share: wire texts of the trader's numbers, the take-profit
// attachment, the registration of an entry, and the one-cancels-the-other placement with the withdrawal of its
// first leg when the second one fails.

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/combo_order.h"
#include "core/combo_order_registry.h"

namespace corvane {

// The exchange's id of the order a placement reply names (ReplyFormatError when it names none).
std::string order_id(const nlohmann::ordered_json& reply);

// The general handler of a placement: logs `general` with the error's text (ERROR) and returns that text.
ComboOrderResult placement_failed(ComboOrderRegistry& registry, const char* general, std::exception_ptr error);

// The texts and kind of an entry with an attached take-profit.
struct EntryTexts {
    const char* request; // followed by the instrument, " | 入场:", the entry price, " 止盈:", the take-profit price
    const char* placed; // followed by the first 12 characters of the entry id and "..."
    const char* general; // followed by the error's text
    const char* id_prefix;
    ComboOrderType type;
};

// Registers the entry that `reply` places (its take-profit is left to the exchange: not watched), logs it and
// returns the result.  Throws ReplyFormatError when the reply names no order.
ComboOrderResult add_entry(ComboOrderRegistry& registry, const EntryTexts& texts, const nlohmann::ordered_json& reply,
    const std::string& inst_id, const std::string& entry_price, const std::string& tp_price, const std::string& size);

// The wire text of a price or size given as text: a plain decimal text unchanged ("2", "51000", "0.00100000"),
// any other form that reads as a finite number written plainly ("5e-05" -> "0.00005", "1e1" -> "10"); nullopt
// when it does not read as a finite number, so that nothing unreadable is ever sent.
std::optional<std::string> wire_number(const std::string& text);

// "attachAlgoOrds" of an entry with a take-profit executed at market price.
nlohmann::ordered_json take_profit_attachment(const std::string& tp_price, const std::string& tp_trigger_type);

// How the second leg of a one-cancels-the-other placement failed after the first leg was placed.
struct SecondLegFailure {
    bool rejected = false; // the exchange refused it: `code` and `msg` hold its reply
    std::string code {}, msg {};
    std::string text {}; // the error's text
    bool may_exist = false; // the order may have reached the exchange (time-out, broken reply, ...)
};

// The texts of withdrawing the first leg after its second leg failed.
struct WithdrawTexts {
    const char* withdrawing; // WARNING before the cancel
    const char* general; // ERROR prefix of the placement's handler, followed by the error's text
    const char* failed; // result prefix, followed by the exchange's message or the error's text
    const char* withdrawn; // result part after " | ", followed by the first leg's id
    const char* first_leg; // result part after " | ", followed by the first leg's id and `still_live`
    const char* still_live;
    const char* second_leg_unknown; // result part after " | "
};

// Cancels the first leg (best effort) and returns the failed result.  A rejection whose withdrawal succeeded
// reads "<failed><msg>" with the exchange's code; every other outcome also names the first leg and says whether
// it was withdrawn or may still be live, and whether the second leg may exist.
template<class Client>
QCoro::Task<ComboOrderResult> withdraw_first_leg(std::shared_ptr<ComboOrderRegistry> registry,
    std::shared_ptr<Client> client, std::string inst_id, std::string first_id, SecondLegFailure failure,
    WithdrawTexts texts)
{
    if (!failure.rejected)
        registry->log(std::string(texts.general) + failure.text, "ERROR");
    registry->log(texts.withdrawing, "WARNING");
    std::optional<std::string> cancel_error;
    try {
        auto cancel = client->cancel_order(inst_id, first_id);
        co_await std::move(cancel);
    } catch (...) {
        cancel_error = error_text(std::current_exception());
    }
    if (cancel_error)
        registry->log(std::string(texts.general) + *cancel_error, "ERROR");

    std::string message = std::string(texts.failed) + (failure.rejected ? failure.msg : failure.text);
    if (cancel_error)
        message += std::string(" | ") + texts.first_leg + first_id + texts.still_live;
    else if (!failure.rejected)
        message += std::string(" | ") + texts.withdrawn + first_id;
    if (failure.may_exist)
        message += std::string(" | ") + texts.second_leg_unknown;
    ComboOrderResult result = ComboOrderResult::failed(
        std::move(message), failure.rejected ? std::optional<std::string>(failure.code) : std::nullopt);
    result.outcome_unknown = cancel_error.has_value() || failure.may_exist;
    co_return result;
}

// What an error says about an order that was sent: a refusal by the exchange (either client's) is rejected with
// its code and message; otherwise only a transport error that is sure nothing left the machine rules the order out.
SecondLegFailure second_leg_failure(const std::exception_ptr& error);

// One one-cancels-the-other placement once its inputs are checked: a limit sell at the high price, then a limit
// buy at the low price.  Prices and sizes are the texts each leg sends.
struct PairPlacement {
    std::string inst_id;
    std::string high_price, low_price;
    std::string sell_size, buy_size;
    std::string td_mode; // swap only
};

struct PairTexts {
    std::string sell_placing; // INFO before the sell leg
    const char* sell_placed; // followed by the first 12 characters of the sell id and "..."
    std::string buy_placing; // INFO once the sell leg is placed
    const char* buy_placed; // followed by the first 12 characters of the buy id and "..."
    const char* id_prefix; // followed by the sell id, "_" and the buy id
    const char* completed; // followed by the first 16 characters of the combo id and "..."
    WithdrawTexts withdraw; // withdraw.general is also the placement's general handler
};

// `Legs` sends the two orders: static `sell` and `buy` (client, placement) -> the client's task.  A buy leg that
// fails in any way withdraws the sell leg.
template<class Legs, class Client>
QCoro::Task<ComboOrderResult> place_pair(
    std::shared_ptr<ComboOrderRegistry> registry, std::shared_ptr<Client> client, PairPlacement order, PairTexts texts)
{
    std::string sell_id;
    std::exception_ptr error;
    try {
        registry->log(texts.sell_placing, "INFO");
        auto selling = Legs::sell(client, order);
        sell_id = order_id(co_await std::move(selling));
        registry->log(texts.sell_placed + id_head(sell_id, 12) + "...", "INFO");
        registry->log(texts.buy_placing, "INFO");
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return placement_failed(*registry, texts.withdraw.general, error);

    std::string buy_id;
    try {
        auto buying = Legs::buy(client, order);
        buy_id = order_id(co_await std::move(buying));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        auto withdrawal
            = withdraw_first_leg(registry, client, order.inst_id, sell_id, second_leg_failure(error), texts.withdraw);
        co_return co_await std::move(withdrawal);
    }

    try {
        registry->log(texts.buy_placed + id_head(buy_id, 12) + "...", "INFO");
        const std::string combo_id = texts.id_prefix + sell_id + "_" + buy_id;
        auto combo = std::make_shared<ComboOrder>(ComboOrder { .combo_id = combo_id,
            .combo_type = ComboOrderType::OCO,
            .inst_id = order.inst_id,
            .order1_id = sell_id,
            .order2_id = buy_id,
            .price1 = order.high_price,
            .price2 = order.low_price,
            .size = order.sell_size });
        registry->add_pair(combo);
        registry->log(texts.completed + id_head(combo_id, 16) + "...", "INFO");
        co_return ComboOrderResult::placed(std::move(combo));
    } catch (...) {
        error = std::current_exception();
    }
    co_return placement_failed(*registry, texts.withdraw.general, error);
}

} // namespace corvane
