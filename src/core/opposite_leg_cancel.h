#pragma once
// The cancel of the opposite leg of a watched one-cancels-the-other pair, once the poller reports that one leg
// has traded.
//
// A trigger starts at most one cancel thread at a time per composite order.  A cancel that counts as done, or
// the third one that does not, ends the watch (the pair leaves the poller and the record becomes FILLED); a
// failed cancel before that leaves the pair watched and ACTIVE, so the poller's next report of the same trigger
// tries again.  After the third failure, or a failure once the poller is gone (nothing would report the trigger
// again), an error names the leg that may still be live.  A later report that names the other leg to cancel
// means that the leg the tries aim at has traded or ended since: its own order state decides.  Filled or
// cancelled, the watch ends and the leg that traded first is left alone; still open (partly filled), the tries
// go on at it under the same rule.  A pair therefore stays watched until that leg is seen in a final state, a
// cancel of it counts as done, or the tries run out.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

class ComboOrderRegistry;

// Tries of the cancel of one opposite leg before the watch of its pair ends anyway.
inline constexpr int max_cancel_attempts = 3;

// The tries of every pair of one registry, which owns this object.  Any thread: the lock covers the table only.
class OppositeLegCancel {
public:
    // A trigger report of the pair `combo_id` that names `other_order_id` as the leg to cancel.  Starts a cancel
    // thread (detached: the process does not wait for it) unless one is out or the watch has ended; the thread
    // holds `registry`, and with it this object, until it ends.
    void on_triggered(const std::shared_ptr<ComboOrderRegistry>& registry, const std::string& combo_id,
        const std::string& other_order_id, const std::string& inst_id);
    // The pair is no longer registered: a try still out counts nothing more.
    void forget(const std::string& combo_id);

private:
    struct Track {
        int attempts = 0;
        bool in_flight = false;
        bool done = false;
        std::string target {}; // the leg the tries cancel
    };

    // One cancel try of `target` (attempt 1, 2, ...), or with attempt 0 first the state of `target`, which ends
    // the watch when final and makes the next try when still open.
    void run(std::shared_ptr<ComboOrderRegistry> registry, std::string combo_id, std::string target,
        std::string inst_id, int attempt);
    // Counts the next try of a pair's cancel; 0 when the pair is no longer registered.
    int next_attempt(const std::string& combo_id);
    // Logs the outcome of one try and ends the watch when no further try will come; whether it ended.
    static bool settle(ComboOrderRegistry& registry, const std::string& combo_id, const std::string& other_order_id,
        const std::string& inst_id, int attempt, bool success);
    void finished(const std::string& combo_id, bool watch_ended);

    std::mutex _mutex; // guards _tracks (the GUI thread and the cancel threads)
    std::map<std::string, Track> _tracks;
};

} // namespace corvane
