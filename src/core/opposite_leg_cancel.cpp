#include "core/opposite_leg_cancel.h"

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "core/combo_order_registry.h"
#include "core/oco_polling_worker.h"
#include "utils/last_resort.h"

namespace corvane {

void OppositeLegCancel::on_triggered(const std::shared_ptr<ComboOrderRegistry>& registry, const std::string& combo_id,
    const std::string& other_order_id, const std::string& inst_id)
{
    int attempt = 0;
    std::string target;
    {
        std::lock_guard lock(_mutex);
        Track& track = _tracks[combo_id];
        // One cancel at a time, none once the watch has ended: repeated reports of one trigger are ignored.
        if (track.in_flight || track.done || track.attempts >= max_cancel_attempts)
            return;
        track.in_flight = true;
        if (track.attempts == 0 || track.target == other_order_id) {
            track.target = other_order_id;
            attempt = ++track.attempts;
        }
        // Otherwise the report names the other leg: the leg the tries aim at has traded since, or a failed try
        // went through after all.  Cancelling the leg now named would cut short the leg that traded first, and
        // the report cannot tell a filled leg from a partly filled one that is still open: the cancel thread
        // asks for the state of the leg the tries aim at before anything else.
        target = track.target;
    }
    const ComboLogTexts& texts = registry->texts();
    if (attempt > 0)
        registry->log(std::string(texts.trigger) + id_head(target, 12) + "...", "WARNING");
    try {
        // `this` lives as long as the registry that the thread holds.
        std::thread(&OppositeLegCancel::run, this, registry, combo_id, target, inst_id, attempt).detach();
    } catch (const std::exception& error) {
        registry->log(std::string(texts.cancel_thread_failed) + error.what(), "ERROR");
        finished(combo_id, attempt > 0 && settle(*registry, combo_id, target, inst_id, attempt, false));
    }
}

void OppositeLegCancel::forget(const std::string& combo_id)
{
    std::lock_guard lock(_mutex);
    _tracks.erase(combo_id);
}

void OppositeLegCancel::run(std::shared_ptr<ComboOrderRegistry> registry, std::string combo_id, std::string target,
    std::string inst_id, int attempt)
{
    bool watch_ended = false;
    try {
        const ComboLogTexts& texts = registry->texts();
        if (attempt == 0) {
            const std::optional<std::string> state = registry->order_state(inst_id, target);
            if (state && OCOPollingWorker::is_terminal_state(*state)) {
                registry->log(std::string(texts.pair_leg_ended) + target + " | " + inst_id, "INFO");
                registry->end_watch(combo_id);
                watch_ended = true;
            } else if (state && OCOPollingWorker::is_active_state(*state)) {
                attempt = next_attempt(combo_id);
                if (attempt > 0)
                    registry->log(std::string(texts.trigger) + id_head(target, 12) + "...", "WARNING");
            }
            // A state the exchange did not give (or a failed query) decides nothing: the next report asks again.
        }
        if (attempt > 0) {
            const bool success = registry->cancel_order_sync(inst_id, target);
            watch_ended = settle(*registry, combo_id, target, inst_id, attempt, success);
        }
    } catch (...) {
        // Even the report of the failure must not leave the thread body.
        try {
            registry->log(registry->texts().cancel_thread_failed + error_text(std::current_exception()), "ERROR");
        } catch (...) {
            report_unhandled("opposite-leg cancel thread: reporting its failure");
        }
    }
    try {
        finished(combo_id, watch_ended);
    } catch (...) {
        report_unhandled("opposite-leg cancel thread: ending its try");
    }
}

int OppositeLegCancel::next_attempt(const std::string& combo_id)
{
    std::lock_guard lock(_mutex);
    const auto it = _tracks.find(combo_id);
    return it == _tracks.end() ? 0 : ++it->second.attempts;
}

bool OppositeLegCancel::settle(ComboOrderRegistry& registry, const std::string& combo_id,
    const std::string& other_order_id, const std::string& inst_id, int attempt, bool success)
{
    const ComboLogTexts& texts = registry.texts();
    if (success) {
        registry.log(texts.pair_cancelled, "INFO");
        registry.end_watch(combo_id);
        return true;
    }
    registry.log(texts.pair_cancel_failed, "ERROR");
    // A failed cancel with tries left keeps the pair watched and ACTIVE: the poller's next report tries again.
    // Without a poller (stopped meanwhile) no report will come, so the leg is named now.
    const char* given_up = attempt >= max_cancel_attempts ? texts.pair_cancel_given_up
        : !registry.poller()                              ? texts.pair_cancel_unwatched
                                                          : nullptr;
    if (!given_up)
        return false;
    registry.log(std::string(given_up) + other_order_id + " | " + inst_id, "ERROR");
    registry.end_watch(combo_id);
    return true;
}

void OppositeLegCancel::finished(const std::string& combo_id, bool watch_ended)
{
    std::lock_guard lock(_mutex);
    const auto it = _tracks.find(combo_id);
    if (it == _tracks.end())
        return; // unregistered meanwhile
    it->second.in_flight = false;
    it->second.done = it->second.done || watch_ended;
}

} // namespace corvane
