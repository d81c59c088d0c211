/*
 * Keeps log records in memory by attaching a sink of its own to the logger. Each message that
 * reaches the sink is stored with its level, raw text, formatted line and log values. The query
 * methods filter a copy of that list, so they can run while other threads log.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace corvane::test {

// The base class holds mutex_ while it calls sink_it_, so sink_it_ must not lock it again.
// records() and clear() are called from outside and take it themselves.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedRecord> records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return _records;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        _records.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        // The formatter ends each line with the platform's line end, which would get in the way of
        // comparisons.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const LogValues* values = current_log_values();
        // The values are copied now, since the pointer describes only the current message; null
        // becomes an empty LogValues.
        _records.push_back(
            { msg.level, QString::fromUtf8(msg.payload.data(), static_cast<qsizetype>(msg.payload.size())),
                QString::fromStdString(line), values ? *values : LogValues {} });
    }
    void flush_() override { }

private:
    std::vector<CapturedRecord> _records;
};

LogCapture::LogCapture(spdlog::level::level_enum level, LineFormat format)
    : _sink(std::make_shared<Sink>())
    , _level(level)
    , _format(format)
{
    attach();
}

LogCapture::~LogCapture()
{
    remove_sink(_sink);
}

void LogCapture::attach()
{
    // Removing first keeps a repeated attach from registering the sink twice.
    remove_sink(_sink);
    add_sink(_sink, _level, _format);
}

std::vector<CapturedRecord> LogCapture::records() const
{
    return _sink->records();
}

QStringList LogCapture::lines() const
{
    QStringList out;
    for (const auto& r : records())
        out << r.line;
    return out;
}

QStringList LogCapture::messages() const
{
    QStringList out;
    for (const auto& r : records())
        out << r.message;
    return out;
}

QStringList LogCapture::messages(spdlog::level::level_enum level) const
{
    QStringList out;
    for (const auto& r : records())
        if (r.level == level)
            out << r.message;
    return out;
}

bool LogCapture::contains(const QString& message) const
{
    const auto all = records();
    // The whole message must be equal; a part of it does not match.
    return std::any_of(all.begin(), all.end(), [&](const CapturedRecord& r) { return r.message == message; });
}

void LogCapture::clear()
{
    _sink->clear();
}

} // namespace corvane::test
