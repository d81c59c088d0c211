#pragma once
// The process-wide logger, the macros every module logs through, and where its records go.
//
// Messages are passed as arguments, never as the format string: outside text (exchange replies, file contents)
// must not be able to change what is logged.  Use LOG_INFO("{}", text) or LOG_INFO("下单成功 | {}", ord_id).
// The SPDLOG_LOGGER_* path fills in file, function and line, which the line format turns into the dotted module
// name ("src.api.okx_rest"), the function and the line of the call.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

namespace corvane {

// The one process-wide logger.  Safe to call from any thread.
spdlog::logger& logger();

// The three line layouts: "full" for the trading and error files, "console" (the full line with colour codes),
// "short_line" (time, level, message) for the trades file.
enum class LineFormat { full, console, short_line };
std::unique_ptr<spdlog::formatter> make_line_formatter(LineFormat format);

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"; any other name throws std::invalid_argument.
spdlog::level::level_enum parse_level(const std::string& name);

// The logger's sinks, changed at run time; safe while other threads log.  A sink is added with its level and
// its line layout set, so no sink ever writes spdlog's default pattern.
void add_sink(const std::shared_ptr<spdlog::sinks::sink>& sink, spdlog::level::level_enum level, LineFormat format);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void remove_all_sinks();
std::vector<std::shared_ptr<spdlog::sinks::sink>> current_sinks();

// The application folder (the folder of the executable); "logs" in it holds the log files.
std::filesystem::path get_project_root();

// Replaces every sink: the console on standard output (when the process has one) at log_level, and with
// log_to_file the trading file (log_file_path, or logs/trading_{time:YYYY-MM-DD}.log) at log_level, the error
// file and the trades file.  A failure after the console sink is logged, not thrown.
void setup_logger(const std::string& log_level = "INFO", bool log_to_file = true,
    const std::optional<std::filesystem::path>& log_file_path = std::nullopt);
// The same with the logs folder under `root` instead of the application folder.
void setup_logger_under(const std::filesystem::path& root, const std::string& log_level, bool log_to_file,
    const std::optional<std::filesystem::path>& log_file_path);

// Values bound to a record ("TRADE", "name", a trade's context).  Shown by no line layout; filters read them.
using LogValues = std::map<std::string, std::string>;
// The bound values of the record being written on this thread (sinks run on the logging thread), or null.
const LogValues* current_log_values();

// Passes on to `target` only the records bound with TRADE, whatever its value (the trades file).
class TradeFilterSink final : public spdlog::sinks::sink {
public:
    explicit TradeFilterSink(std::shared_ptr<spdlog::sinks::sink> target)
        : _target(std::move(target))
    {
    }

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override { _target->flush(); }
    void set_pattern(const std::string& pattern) override { _target->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;
    const std::shared_ptr<spdlog::sinks::sink>& target() const { return _target; }

private:
    std::shared_ptr<spdlog::sinks::sink> _target;
};

// The process-wide logger with bound values; binding returns a new logger and leaves this one unchanged.
class BoundLogger {
public:
    BoundLogger() = default;
    explicit BoundLogger(LogValues values)
        : _values(std::move(values))
    {
    }

    BoundLogger bind(const LogValues& values) const;
    const LogValues& values() const { return _values; }
    // True when nothing is bound: this is the process-wide logger itself.
    bool is_plain() const { return _values.empty(); }

    template<typename... Args>
    void log(spdlog::source_loc loc, spdlog::level::level_enum level, fmt::format_string<Args...> format,
        Args&&... args) const
    {
        const Scope scope(_values.empty() ? nullptr : &_values);
        logger().log(loc, level, format, std::forward<Args>(args)...);
    }

private:
    class Scope {
    public:
        explicit Scope(const LogValues* values);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const LogValues* _previous;
    };

    LogValues _values;
};

// A logger bound with {"name": name}; an empty name gives the plain logger.
BoundLogger get_logger(const std::string& name = {});

// Logs `message` at info bound with TRADE (plus `values`): it reaches the trades file as well.
void log_trade(const std::string& message, const LogValues& values = {});

namespace log_detail {
void log_elapsed(const std::string& name, double seconds);
void log_failure(const std::string& name, double seconds, const std::string& error);
std::string error_text(std::exception_ptr error);

template<typename T> struct is_task : std::false_type {
};
template<typename T> struct is_task<QCoro::Task<T>> : std::true_type {
    using value_type = T;
};

template<typename Clock> double seconds_since(typename Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template<typename Clock, typename T, typename F, typename... Args>
QCoro::Task<T> timed_task(std::string name, F func, Args... args)
{
    const auto start = Clock::now();
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(func, std::move(args)...);
            log_elapsed(name, seconds_since<Clock>(start));
            co_return;
        } else {
            T result = co_await std::invoke(func, std::move(args)...);
            log_elapsed(name, seconds_since<Clock>(start));
            co_return result;
        }
    } catch (...) {
        error = std::current_exception();
    }
    log_failure(name, seconds_since<Clock>(start), error_text(error));
    std::rethrow_exception(error);
}
} // namespace log_detail

// Wraps `func` so that every call logs how long it took: at debug up to 0.5 s, at warning above, as
// "<name> 执行耗时 0.734秒"; a failure logs "<name> 执行失败，耗时 0.734秒 | 错误: <error>" at error and is passed
// on unchanged.  When `func` returns a QCoro::Task the wrapper is a task too, timed until the task completes.
template<typename Clock = std::chrono::steady_clock, typename F> auto log_performance(std::string name, F func)
{
    return [name = std::move(name), func = std::move(func)](auto&&... args) {
        using Result = std::invoke_result_t<F&, decltype(args)...>;
        if constexpr (log_detail::is_task<Result>::value) {
            using T = typename log_detail::is_task<Result>::value_type;
            return log_detail::timed_task<Clock, T>(name, func, std::forward<decltype(args)>(args)...);
        } else {
            const auto start = Clock::now();
            try {
                if constexpr (std::is_void_v<Result>) {
                    std::invoke(func, std::forward<decltype(args)>(args)...);
                    log_detail::log_elapsed(name, log_detail::seconds_since<Clock>(start));
                } else {
                    Result result = std::invoke(func, std::forward<decltype(args)>(args)...);
                    log_detail::log_elapsed(name, log_detail::seconds_since<Clock>(start));
                    return result;
                }
            } catch (...) {
                log_detail::log_failure(
                    name, log_detail::seconds_since<Clock>(start), log_detail::error_text(std::current_exception()));
                throw;
            }
        }
    };
}

} // namespace corvane

#define CORVANE_LOG_AT(level, ...) SPDLOG_LOGGER_CALL(&::corvane::logger(), level, __VA_ARGS__)
#define LOG_DEBUG(...) CORVANE_LOG_AT(spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) CORVANE_LOG_AT(spdlog::level::info, __VA_ARGS__)
#define LOG_WARNING(...) CORVANE_LOG_AT(spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) CORVANE_LOG_AT(spdlog::level::err, __VA_ARGS__)
#define LOG_CRITICAL(...) CORVANE_LOG_AT(spdlog::level::critical, __VA_ARGS__)

// Logs through a BoundLogger with the caller's file, function and line.
#define LOG_BOUND(bound, level, ...)                                                                                   \
    (bound).log(spdlog::source_loc { __FILE__, __LINE__, SPDLOG_FUNCTION }, level, __VA_ARGS__)
