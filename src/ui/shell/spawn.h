#pragma once
// Starting a task from a slot, at once or on a later turn of the event loop.  Whatever the task throws is caught
// and logged here, since nobody awaits it (an exception in an un-awaited QCoro task would be lost).

#include <exception>
#include <string>
#include <utility>

#include <QCoroTask>
#include <QObject>
#include <QTimer>

namespace corvane {

namespace spawn_detail {
// Awaits `task` and logs what it throws.
QCoro::Task<> guarded(std::string name, QCoro::Task<> task);
void log_failure(const std::string& name, std::exception_ptr error);
} // namespace spawn_detail

// Starting a task from a slot at once: it runs up to its first suspension before the slot returns, so an order
// leaves within the click that asked for it.  Whatever it throws, then or later, is caught and logged here.
// `make_task` is a callable without arguments that returns a QCoro::Task<>; `name` names the task in the log.
template<class MakeTask> void start_task(const std::string& name, MakeTask&& make_task)
{
    try {
        QCoro::Task<> task = make_task();
        // The guard's frame lives on until the task ends, also after this handle is dropped.
        QCoro::Task<> watched = spawn_detail::guarded(name, std::move(task));
    } catch (...) {
        spawn_detail::log_failure(name, std::current_exception());
    }
}

// Starting a task from a slot on a later turn of the event loop, so the slot returns before the task begins:
// for tasks that build or tear down what sent the signal.  Nothing runs when `context` is gone before that turn.
// Give `make_task` the arguments by value (a lambda capturing copies), never references to what may change
// meanwhile.
template<class MakeTask> void spawn(QObject* context, std::string name, MakeTask make_task)
{
    QTimer::singleShot(0, context,
        [name = std::move(name), make_task = std::move(make_task)]() mutable { start_task(name, make_task); });
}

} // namespace corvane
