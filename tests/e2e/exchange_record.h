#pragma once
// The fake exchange's record file as a test outside the program reads it: one JSON line per request received.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

namespace corvane::test {

struct RecordedLine {
    std::int64_t time_us = 0; // when the fake had read the request, microseconds since the epoch
    std::string method;
    std::string path;
    std::string query; // raw
    std::string body; // raw
    bool is_signed = false;
    bool signature_valid = false;

    // The body as JSON (null when it is empty or not JSON).
    nlohmann::ordered_json json() const;
    // A body field as text ("" when absent).
    std::string field(const std::string& name) const;
    // A query parameter, raw ("" when absent).
    std::string param(const std::string& name) const;
    bool is(const std::string& method_, const std::string& path_) const { return method == method_ && path == path_; }
    // "POST /api/v5/trade/order {...}": for failure messages.
    std::string describe() const;
};

class ExchangeRecord {
public:
    explicit ExchangeRecord(QString path);

    // Every line written so far (reads what was appended since the last call).
    const std::vector<RecordedLine>& lines();
    size_t size() { return lines().size(); }
    // The lines from index `from` on that match.
    std::vector<RecordedLine> since(size_t from, const std::function<bool(const RecordedLine&)>& match = {});
    std::vector<RecordedLine> since(size_t from, const std::string& method, const std::string& path);
    // Waits (running the event loop) until at least `count` lines from `from` on match; returns them, or fewer
    // when `timeout_ms` ran out.
    std::vector<RecordedLine> wait_for(
        size_t from, const std::string& method, const std::string& path, size_t count = 1, int timeout_ms = 30000);

private:
    QString _path;
    std::int64_t _offset = 0;
    std::string _partial;
    std::vector<RecordedLine> _lines;
};

} // namespace corvane::test
