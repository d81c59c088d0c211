#pragma once
// Collects what the process-wide logger writes while it lives, for tests that check log lines.

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "utils/logger.h"

namespace corvane::test {

struct CapturedRecord {
    spdlog::level::level_enum level;
    QString message;
    QString line; // formatted in the capture's layout, without the line end
    LogValues values;
};

class LogCapture {
public:
    // Attaches a sink to corvane::logger() at `level` that formats in `format`; detaches on destruction.
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::debug, LineFormat format = LineFormat::full);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const;
    QStringList lines() const;
    QStringList messages() const;
    QStringList messages(spdlog::level::level_enum level) const;
    bool contains(const QString& message) const;
    void clear();

    // Re-attaches after something (a logger set-up) removed every sink.
    void attach();

    class Sink;

private:
    std::shared_ptr<Sink> _sink;
    spdlog::level::level_enum _level;
    LineFormat _format;
};

} // namespace corvane::test
