#include "core/session.h"

#include <algorithm>
#include <utility>

#include "utils/last_resort.h"
#include "utils/logger.h"

namespace corvane {

namespace {

// Closes `client`, holding it until the close has ended; a close that fails is logged.
template<class Client> QCoro::Task<> close_holding(std::shared_ptr<Client> client)
{
    try {
        QCoro::Task<> closing = client->close();
        co_await std::move(closing);
    } catch (const std::exception& error) {
        LOG_ERROR("REST客户端关闭失败: {}", error.what());
    } catch (...) {
        report_unhandled("session: closing a REST client");
    }
}

// A client dropped outside a task: its close starts now (and ends at once, as close() does not wait for the
// network), so that its pool ends with the connection.
template<class Client> void close_now(std::shared_ptr<Client> client)
{
    if (!client)
        return;
    // The task's frame holds the client; dropping this handle leaves the task to finish on its own.
    QCoro::Task<> closing = close_holding(std::move(client));
}

} // namespace

Session::Session(KeyHookFactory key_hook_factory, QObject* parent)
    : QObject(parent)
    , _key_hook_factory(std::move(key_hook_factory))
{
}

Session::~Session()
{
    try {
        if (!_closing)
            shutdown();
    } catch (...) {
        // A destructor lets nothing out; the threads below are still waited for.
        report_unhandled("session: shutting down");
    }
    // The destructor cannot wait for a finished signal: wait for each kept thread here.
    for (const auto& thread : _retired)
        thread->wait();
    _retired.clear();
}

template<class Worker> void Session::stop_worker(std::shared_ptr<Worker> worker)
{
    if (!worker)
        return;
    worker->stop();
    // From here on nothing the worker still emits (a late chord, a late snapshot) reaches the window.
    QObject::disconnect(worker.get(), nullptr, nullptr, nullptr);
    retire(std::move(worker));
}

std::shared_ptr<KeyboardWorker> Session::make_keyboard_worker() const
{
    if (_key_hook_factory)
        return std::make_shared<KeyboardWorker>(_key_hook_factory());
    return std::make_shared<KeyboardWorker>();
}

void Session::set_okx_client(std::shared_ptr<api::OKXRestClient> client)
{
    close_now(std::exchange(_okx_client, std::move(client)));
}

void Session::set_spot_client(std::shared_ptr<api::OKXSpotRestClient> client)
{
    close_now(std::exchange(_spot_client, std::move(client)));
}

void Session::set_combo_manager(std::shared_ptr<ComboOrderManagerV2> manager)
{
    if (auto old = std::exchange(_combo_manager, std::move(manager)))
        old->stop();
}

void Session::set_spot_combo_manager(std::shared_ptr<SpotComboOrderManager> manager)
{
    if (auto old = std::exchange(_spot_combo_manager, std::move(manager)))
        old->stop();
}

void Session::set_data_worker(std::shared_ptr<DataRefreshWorker> worker)
{
    stop_worker(std::exchange(_data_worker, std::move(worker)));
}

void Session::set_keyboard_worker(std::shared_ptr<KeyboardWorker> worker)
{
    stop_worker(std::exchange(_keyboard_worker, std::move(worker)));
}

std::uint64_t Session::begin_generation()
{
    return ++_generation;
}

void Session::retire(std::shared_ptr<QThread> thread)
{
    if (!thread->isRunning())
        return;
    QThread* raw = thread.get();
    LOG_WARNING("线程未在等待时间内结束，保留至其结束: {}", raw->metaObject()->className());
    _retired.push_back(std::move(thread));
    connect(
        raw, &QThread::finished, this, [this, raw] { release(raw); }, Qt::QueuedConnection);
    // It may have ended between the test above and the connection.
    if (raw->isFinished())
        QMetaObject::invokeMethod(
            this, [this, raw] { release(raw); }, Qt::QueuedConnection);
}

void Session::release(QThread* thread)
{
    const auto it
        = std::find_if(_retired.begin(), _retired.end(), [thread](const auto& kept) { return kept.get() == thread; });
    if (it == _retired.end())
        return;
    // finished is emitted just before the thread's last steps: let it end before the object goes.
    thread->wait();
    _retired.erase(it);
}

void Session::stop_workers_and_managers()
{
    stop_worker(std::exchange(_keyboard_worker, nullptr));
    stop_worker(std::exchange(_data_worker, nullptr));
    if (auto manager = std::exchange(_combo_manager, nullptr))
        manager->stop();
    if (auto manager = std::exchange(_spot_combo_manager, nullptr))
        manager->stop();
}

QCoro::Task<> Session::disconnect()
{
    begin_generation();
    _connected = false;
    stop_workers_and_managers();
    // Dropped before they are closed; the locals keep them for the wait.  Nothing of `this` is used after the
    // first co_await: the window may be gone by then.
    std::shared_ptr<api::OKXRestClient> okx_client = std::exchange(_okx_client, nullptr);
    std::shared_ptr<api::OKXSpotRestClient> spot_client = std::exchange(_spot_client, nullptr);
    if (okx_client) {
        QCoro::Task<> closing = okx_client->close();
        co_await std::move(closing);
    }
    if (spot_client) {
        QCoro::Task<> closing = spot_client->close();
        co_await std::move(closing);
    }
}

void Session::shutdown()
{
    _closing = true;
    begin_generation();
    _connected = false;
    stop_workers_and_managers();
    close_now(std::exchange(_okx_client, nullptr));
    close_now(std::exchange(_spot_client, nullptr));
}

} // namespace corvane
