/*
 * Passes log records from one process-wide logger to a replaceable set of sinks, and sets up the
 * console and file logs. logger() creates the logger on first use with a standard error sink;
 * adding or removing sinks goes through SinkSet::change, which also resets the logger's level.
 * Bound values do not travel inside the record: a Scope puts them in the thread-local t_values,
 * where TradeFilterSink looks them up. Sinks must therefore run on the thread that logs, before
 * the Scope ends.
 */
#include "utils/logger.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "utils/daily_file_sink.h"
#include "utils/paths.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// A borrowed pointer, null when no Scope is active. Being per thread, it needs no lock.
thread_local const LogValues* t_values = nullptr;

// The logger's one real sink: hands each record to the current set of sinks.  The set is replaced as a whole
// (copy on write), so a record never waits for a change and a change never waits for a record; each sink
// guards itself.  A sink that throws is reported and does not keep the record from the others.
class SinkSet final : public spdlog::sinks::sink {
public:
    using Sinks = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

    void log(const spdlog::details::log_msg& msg) override
    {
        // Holding the shared pointer keeps this set and its sinks alive through the loop even if
        // change swaps in another. A sink being removed may therefore still receive a record
        // already under way.
        const auto sinks = snapshot();
        for (const auto& s : *sinks) {
            // The logger's gate is the lowest level in the set, so each sink still has to be
            // asked. With a debug console and an error file, an info record passes the gate but
            // must skip the file.
            if (!s->should_log(msg.level))
                continue;
            try {
                s->log(msg);
            } catch (const std::exception& e) {
                // Not logged, since that would lead straight back to the failing sink.
                std::fprintf(stderr, "[log] sink failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[log] sink failed\n");
            }
        }
    }
    void flush() override
    {
        for (const auto& s : *snapshot())
            s->flush();
    }
    // Each sink carries its own layout.
    void set_pattern(const std::string&) override { }
    void set_formatter(std::unique_ptr<spdlog::formatter>) override { }

    std::shared_ptr<const Sinks> snapshot() const
    {
        // Guards the copy of the pointer against the assignment in change; it is released before
        // any sink runs.
        std::lock_guard<std::mutex> lock(_mutex);
        return _sinks;
    }
    // Applies `edit` and gates `owner` at the lowest level any sink takes, so that a record no sink wants is
    // dropped before its message is formatted.  Under the lock: two changes cannot leave a stale gate.
    void change(spdlog::logger& owner, const std::function<void(Sinks&)>& edit)
    {
        // edit runs with this lock held, so it must not log or call change or snapshot: the mutex
        // is not recursive.
        std::lock_guard<std::mutex> lock(_mutex);
        // Readers may still be walking the old vector, so the edit goes to a copy. If edit throws,
        // the old set and gate stay in force.
        auto next = std::make_shared<Sinks>(*_sinks);
        edit(*next);
        // An empty set leaves the gate at off, which drops all records. Sinks at debug and err
        // give debug.
        auto lowest = spdlog::level::off;
        for (const auto& s : *next)
            lowest = std::min(lowest, s->level());
        owner.set_level(lowest);
        _sinks = std::move(next);
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<const Sinks> _sinks = std::make_shared<Sinks>();
};

// The names from DEBUG to CRITICAL are the ones parse_level accepts; TRACE can be shown but not
// chosen there.
const char* level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "TRACE";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "";
    }
}

// An empty text leaves the level uncoloured; the console pattern's reset after it does no harm
// then.
const char* level_colour(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::debug:
        return "\033[34m";
    case spdlog::level::info:
        return "\033[1m";
    case spdlog::level::warn:
        return "\033[33;1m";
    case spdlog::level::err:
        return "\033[31;1m";
    case spdlog::level::critical:
        return "\033[41;1m";
    default:
        return "";
    }
}

void append(spdlog::memory_buf_t& dest, std::string_view text)
{
    dest.append(text.data(), text.data() + text.size());
}

// %q: the level name in capitals, padded with blanks to 8 characters.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const std::string_view name = level_name(msg.level);
        append(dest, name);
        // "INFO" gets four blanks and "CRITICAL" none, so the columns after it line up.
        for (std::size_t i = name.size(); i < 8; ++i)
            dest.push_back(' ');
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

// %k: the terminal colour of the record's level.
class LevelColourFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        append(dest, level_colour(msg.level));
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelColourFlag>(); }
};

// %N: the dotted module name of the source file, "src/api/okx_rest.cpp" -> "src.api.okx_rest".
class ModuleNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        // A record logged without a source location leaves the module column empty.
        if (msg.source.empty())
            return;
        std::string_view file = msg.source.filename;
        const auto slash = file.find_last_of("/\\");
        const auto dot = file.rfind('.');
        // A dot counts as the start of an extension only behind the last slash: "lib.d/main" keeps
        // its full name, while "lib.d/main.cpp" loses ".cpp".
        if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
            file = file.substr(0, dot);
        // Keeps an absolute path from starting with a dot: "/src/a.cpp" becomes "src.a".
        while (!file.empty() && (file.front() == '/' || file.front() == '\\'))
            file.remove_prefix(1);
        for (char c : file)
            dest.push_back(c == '/' || c == '\\' ? '.' : c);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ModuleNameFlag>(); }
};

// The logger and its sinks are never destroyed: a worker thread that outlives main (one kept alive until it
// finishes) or an exit handler may still log while static objects are torn down.
const std::shared_ptr<SinkSet>& sink_set_ptr()
{
    static const auto* const set = new std::shared_ptr<SinkSet>(std::make_shared<SinkSet>());
    return *set;
}

bool has_standard_output()
{
    if (!stdout)
        return false;
#ifdef _WIN32
    // A process without a console can have a stdout that is tied to no descriptor, in which case
    // _fileno is negative. That is tested first, because _get_osfhandle must not be given an
    // invalid descriptor.
    const int fd = _fileno(stdout);
    return fd >= 0 && _get_osfhandle(fd) >= 0;
#else
    // Reading the descriptor flags changes nothing and fails when the descriptor is closed.
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
#endif
}

} // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter(LineFormat format)
{
    const char* pattern = "";
    switch (format) {
    case LineFormat::full:
        pattern = "%Y-%m-%d %H:%M:%S.%e | %q | %N:%!:%# | %v";
        break;
    case LineFormat::console:
        // Each coloured part ends with a reset, so a colour does not run into the separators or
        // the next line. %k appears twice because the level and the message are coloured
        // separately.
        pattern = "\033[32m%Y-%m-%d %H:%M:%S.%e\033[0m | %k%q\033[0m | \033[36m%N\033[0m:\033[36m%!\033[0m:"
                  "\033[36m%#\033[0m | %k%v\033[0m";
        break;
    case LineFormat::short_line:
        pattern = "%Y-%m-%d %H:%M:%S.%e | %q | %v";
        break;
    }
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The custom flags have to be registered before set_pattern, which compiles the pattern with
    // the flags known at that moment.
    formatter->add_flag<LevelNameFlag>('q').add_flag<LevelColourFlag>('k').add_flag<ModuleNameFlag>('N');
    formatter->set_pattern(pattern);
    return formatter;
}

// Matches the capital names exactly; "debug" or "WARN" throws std::invalid_argument.
spdlog::level::level_enum parse_level(const std::string& name)
{
    static const std::pair<const char*, spdlog::level::level_enum> levels[] = {
        { "DEBUG", spdlog::level::debug },
        { "INFO", spdlog::level::info },
        { "WARNING", spdlog::level::warn },
        { "ERROR", spdlog::level::err },
        { "CRITICAL", spdlog::level::critical },
    };
    for (const auto& [text, level] : levels)
        if (name == text)
            return level;
    throw std::invalid_argument("Level '" + name + "' does not exist");
}

spdlog::logger& logger()
{
    // Initialisation of a local static runs once even when several threads log first at the same
    // time.
    static spdlog::logger* const instance = [] {
        const auto& set = sink_set_ptr();
        auto* l = new spdlog::logger("corvane", set);
        // Until set-up: every record on standard error, in the console line.
        auto initial = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        initial->set_level(spdlog::level::debug);
        initial->set_formatter(make_line_formatter(LineFormat::console));
        // Works on l directly. add_sink would call logger() again while this static is still being
        // initialised, which is undefined behaviour.
        set->change(*l, [&](SinkSet::Sinks& sinks) { sinks.push_back(initial); });
        return l;
    }();
    return *instance;
}

void add_sink(const std::shared_ptr<spdlog::sinks::sink>& sink, spdlog::level::level_enum level, LineFormat format)
{
    // Level and layout are set before the sink is published: other threads may write to it as soon
    // as change returns, and change reads its level for the gate.
    sink->set_level(level);
    sink->set_formatter(make_line_formatter(format));
    sink_set_ptr()->change(logger(), [&](SinkSet::Sinks& sinks) { sinks.push_back(sink); });
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink)
{
    // Compares pointers, so the caller must pass the same sink object it added. An unknown one is
    // ignored.
    sink_set_ptr()->change(logger(), [&](SinkSet::Sinks& sinks) { std::erase(sinks, sink); });
}

void remove_all_sinks()
{
    // Also shuts the gate, so records are dropped until a sink is added.
    sink_set_ptr()->change(logger(), [](SinkSet::Sinks& sinks) { sinks.clear(); });
}

std::vector<std::shared_ptr<spdlog::sinks::sink>> current_sinks()
{
    // Called for its side effect: the first call installs the standard error sink, which would
    // otherwise be missing from the result.
    logger();
    return *sink_set_ptr()->snapshot();
}

fs::path get_project_root()
{
    return path_from_utf8(application_dir().toStdString());
}

void setup_logger(const std::string& log_level, bool log_to_file, const std::optional<fs::path>& log_file_path)
{
    setup_logger_under(get_project_root(), log_level, log_to_file, log_file_path);
}

void setup_logger_under(
    const fs::path& root, const std::string& log_level, bool log_to_file, const std::optional<fs::path>& log_file_path)
{
    const fs::path logs_dir = root / "logs";
    // Drops the initial standard error sink and whatever an earlier set-up added, so calling this
    // again does not double the lines.
    remove_all_sinks();
    if (has_standard_output())
        add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>(), parse_level(log_level), LineFormat::console);
    if (!log_to_file)
        return;
    // A failure part way keeps the sinks added so far, and the error below goes to them.
    try {
        fs::create_directories(logs_dir);
        const fs::path trading = log_file_path
            ? *log_file_path
            : logs_dir / (std::string("trading_") + DailyFileSink::date_placeholder + ".log");
        const auto level = parse_level(log_level);
        // A given path may lie outside logs_dir, so its own folder is created too; a bare file
        // name has none.
        if (trading.has_parent_path())
            fs::create_directories(trading.parent_path());
        add_sink(std::make_shared<DailyFileSink>(trading, 30), level, LineFormat::full);
        // Takes errors whatever log_level says, and keeps them for 90 days against 30 for the main
        // file.
        add_sink(std::make_shared<DailyFileSink>(
                     logs_dir / (std::string("error_") + DailyFileSink::date_placeholder + ".log"), 90),
            spdlog::level::err, LineFormat::full);
        // The info level is set on the filter, not on the file sink inside. With log_level "ERROR"
        // it still holds the logger's gate at info, so trade records get through.
        add_sink(std::make_shared<TradeFilterSink>(std::make_shared<DailyFileSink>(
                     logs_dir / (std::string("trades_") + DailyFileSink::date_placeholder + ".log"), 365)),
            spdlog::level::info, LineFormat::short_line);
        LOG_INFO("日志系统初始化完成 | 日志级别: {}", log_level);
        LOG_INFO("日志目录: {}", utf8_text(logs_dir));
    } catch (const std::exception& e) {
        LOG_ERROR("无法创建日志文件: {}", e.what());
    }
}

void TradeFilterSink::log(const spdlog::details::log_msg& msg)
{
    const LogValues* values = current_log_values();
    // The presence of the key decides; its value is not looked at.
    if (values && values->count("TRADE"))
        _target->log(msg);
}

void TradeFilterSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter)
{
    // The inner sink does the writing, so the layout has to reach it; the filter itself formats
    // nothing.
    _target->set_formatter(std::move(formatter));
}

const LogValues* current_log_values()
{
    return t_values;
}

// Keeps the pointer and not a copy, so values must outlive the Scope. Saving the previous pointer
// lets scopes nest: when an inner one ends, the outer values apply again.
BoundLogger::Scope::Scope(const LogValues* values)
    : _previous(t_values)
{
    t_values = values;
}

BoundLogger::Scope::~Scope()
{
    t_values = _previous;
}

BoundLogger BoundLogger::bind(const LogValues& values) const
{
    // Works on a copy, so the logger it is called on stays unchanged. New values win: {a: 1, b: 2}
    // bound with {b: 3} gives {a: 1, b: 3}.
    LogValues merged = _values;
    for (const auto& [key, value] : values)
        merged[key] = value;
    return BoundLogger(std::move(merged));
}

BoundLogger get_logger(const std::string& name)
{
    // An empty name binds nothing, rather than a "name" with an empty value.
    if (name.empty())
        return BoundLogger();
    return BoundLogger(LogValues { { "name", name } });
}

void log_trade(const std::string& message, const LogValues& values)
{
    // The caller's values are merged over the mark. Even a "TRADE" among them replaces just the
    // value, so the record still passes TradeFilterSink.
    const BoundLogger trade = BoundLogger(LogValues { { "TRADE", "true" } }).bind(values);
    // The message goes in as an argument, so braces in it are not taken for format fields.
    LOG_BOUND(trade, spdlog::level::info, "{}", message);
}

namespace log_detail {

void log_elapsed(const std::string& name, double seconds)
{
    // The limit is exclusive: exactly 0.5 seconds is still a debug record.
    if (seconds > 0.5)
        LOG_WARNING("{} 执行耗时 {:.3f}秒", name, seconds);
    else
        LOG_DEBUG("{} 执行耗时 {:.3f}秒", name, seconds);
}

void log_failure(const std::string& name, double seconds, const std::string& error)
{
    LOG_ERROR("{} 执行失败，耗时 {:.3f}秒 | 错误: {}", name, seconds, error);
}

// The pointer must not be null, as rethrowing a null one is undefined; callers take it inside a
// catch block. Rethrowing is how the stored exception's type becomes accessible.
std::string error_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        // Copied into the returned string, so the text outlives the exception.
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace log_detail

} // namespace corvane
