#pragma once
// The connection: the objects a connect builds (both REST clients, both composite-order managers, the data-refresh
// and the hotkey workers), held as shared pointers so that a task or thread still using one keeps it alive after
// the window let it go.  Lives on the GUI thread.
//
// Stopping follows the program's order: hotkey worker, data-refresh worker, swap manager, spot manager, then the
// swap and the spot client.  A worker thread that has not ended within its stop's wait is never destroyed
// running: the session keeps it until it finishes.
//
// Generations.  Each connect, disconnect and shutdown starts a new generation; a task notes the generation when it
// starts and, after every co_await, goes on only while is_current() says that generation still runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QCoroTask>
#include <QObject>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "core/combo_order_v2.h"
#include "core/data_worker.h"
#include "core/keyboard_worker.h"
#include "core/spot_combo_order.h"
#include "platform/key_hook.h"

namespace corvane {

// Makes the key hook a new hotkey worker uses; empty: the platform's hook.
using KeyHookFactory = std::function<std::shared_ptr<KeyHook>()>;

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(KeyHookFactory key_hook_factory = {}, QObject* parent = nullptr);
    // Stops whatever still runs (as shutdown()) and waits for the threads it kept.
    ~Session() override;

    std::shared_ptr<api::OKXRestClient> okx_client() const { return _okx_client; }
    std::shared_ptr<ComboOrderManagerV2> combo_manager() const { return _combo_manager; }
    std::shared_ptr<api::OKXSpotRestClient> spot_client() const { return _spot_client; }
    std::shared_ptr<SpotComboOrderManager> spot_combo_manager() const { return _spot_combo_manager; }
    std::shared_ptr<DataRefreshWorker> data_worker() const { return _data_worker; }
    std::shared_ptr<KeyboardWorker> keyboard_worker() const { return _keyboard_worker; }

    // Each setter takes the object over; an object it replaces is stopped first (a client is closed).
    void set_okx_client(std::shared_ptr<api::OKXRestClient> client);
    void set_combo_manager(std::shared_ptr<ComboOrderManagerV2> manager);
    void set_spot_client(std::shared_ptr<api::OKXSpotRestClient> client);
    void set_spot_combo_manager(std::shared_ptr<SpotComboOrderManager> manager);
    void set_data_worker(std::shared_ptr<DataRefreshWorker> worker);
    void set_keyboard_worker(std::shared_ptr<KeyboardWorker> worker);

    // A new hotkey worker on the configured key hook (not started).
    std::shared_ptr<KeyboardWorker> make_keyboard_worker() const;

    std::uint64_t generation() const { return _generation; }
    // Starts a new generation and returns it: every task of an earlier one sees it has ended.
    std::uint64_t begin_generation();
    // True while `generation` is the running one and the window is not closing.
    bool is_current(std::uint64_t generation) const { return !_closing && generation == _generation; }
    bool is_closing() const { return _closing; }

    // Whether the window shows a working connection (set by a connect that completed, cleared by a stop).
    bool is_connected() const { return _connected; }
    void set_connected(bool connected) { _connected = connected; }

    // Disconnect: starts a new generation, stops the two workers and the two managers and drops them, then drops
    // the two clients and waits for each one's close.  No task sees a client that is closing.
    QCoro::Task<> disconnect();
    // Window close: as disconnect, but the clients are closed at once (a task queued on a loop that is ending
    // might never run) and the session counts as closing from then on.
    void shutdown();

    // Worker threads that did not end within their stop's wait and are kept until they finish.
    int retired_count() const { return static_cast<int>(_retired.size()); }

private:
    void stop_workers_and_managers();
    // Stops a worker thread; one that still runs afterwards is kept until its finished signal.
    template<class Worker> void stop_worker(std::shared_ptr<Worker> worker);
    void retire(std::shared_ptr<QThread> thread);
    void release(QThread* thread);

    KeyHookFactory _key_hook_factory;
    std::shared_ptr<api::OKXRestClient> _okx_client;
    std::shared_ptr<ComboOrderManagerV2> _combo_manager;
    std::shared_ptr<api::OKXSpotRestClient> _spot_client;
    std::shared_ptr<SpotComboOrderManager> _spot_combo_manager;
    std::shared_ptr<DataRefreshWorker> _data_worker;
    std::shared_ptr<KeyboardWorker> _keyboard_worker;
    std::vector<std::shared_ptr<QThread>> _retired;
    std::uint64_t _generation = 0;
    bool _connected = false;
    bool _closing = false;
};

} // namespace corvane
