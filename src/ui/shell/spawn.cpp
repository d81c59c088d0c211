/*
 * Awaits a task inside a try block and turns whatever it throws into a log line.
 */
#include "ui/shell/spawn.h"

#include "utils/last_resort.h"
#include "utils/logger.h"

namespace corvane::spawn_detail {

// Both parameters are values, so they live in the coroutine's frame after the caller has returned.
QCoro::Task<> guarded(std::string name, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        log_failure(name, std::current_exception());
    }
}

void log_failure(const std::string& name, std::exception_ptr error)
{
    try {
        LOG_ERROR("任务异常 | {} | {}", name, log_detail::error_text(error));
    } catch (...) {
        // Logging must not throw out of the loop's callback.
        report_unhandled("reporting a failed task");
    }
}

} // namespace corvane::spawn_detail
