/*
 * Follows the request log written by the fake exchange, one JSON object per line, and lets a test
 * wait for the calls it expects. Each look at the log reads only what was appended since the last
 * one, and the filters search the growing list from a given index. Single requests can then be
 * asked for values from their body or query.
 */
#include "exchange_record.h"

#include <QFile>
#include <QTest>

namespace corvane::test {

using Json = nlohmann::ordered_json;

// Null for an empty body and a discarded value for broken JSON, so callers test the type instead
// of catching.
Json RecordedLine::json() const
{
    return body.empty() ? Json() : Json::parse(body, nullptr, false);
}

std::string RecordedLine::field(const std::string& name) const
{
    const Json value = json();
    if (!value.is_object() || !value.contains(name))
        return {};
    return value[name].is_string() ? value[name].get<std::string>() : value[name].dump();
}

std::string RecordedLine::param(const std::string& name) const
{
    size_t start = 0;
    // For a=1&b=2 the pairs start at 0 and 4; after the second, start is 8, past the size of 7,
    // and the loop ends. The first match wins and nothing is percent-decoded.
    while (start <= query.size()) {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name)
            return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        start = end + 1;
    }
    return {};
}

std::string RecordedLine::describe() const
{
    std::string text = method + " " + path;
    if (!query.empty())
        text += "?" + query;
    if (!body.empty())
        text += " " + body;
    return text;
}

ExchangeRecord::ExchangeRecord(QString path)
    : _path(std::move(path))
{
}

const std::vector<RecordedLine>& ExchangeRecord::lines()
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(_offset))
        return _lines;
    const QByteArray appended = file.readAll();
    // Counts every byte read, including an unfinished line, whose beginning waits in _partial for
    // the next call.
    _offset += appended.size();
    _partial.append(appended.constData(), static_cast<size_t>(appended.size()));
    // Only whole lines: the fake may be between writing a line and its end.
    size_t newline = 0;
    while ((newline = _partial.find('\n')) != std::string::npos) {
        const Json value = Json::parse(_partial.substr(0, newline), nullptr, false);
        // Removed before the type check, so a line that is not an object is skipped once and
        // cannot hold up the loop.
        _partial.erase(0, newline + 1);
        if (!value.is_object())
            continue;
        RecordedLine line;
        line.time_us = value.value("time_us", std::int64_t { 0 });
        line.method = value.value("method", std::string());
        line.path = value.value("path", std::string());
        line.query = value.value("query", std::string());
        line.body = value.value("body", std::string());
        line.is_signed = value.value("signed", false);
        line.signature_valid = value.value("signature_valid", false);
        _lines.push_back(std::move(line));
    }
    return _lines;
}

std::vector<RecordedLine> ExchangeRecord::since(size_t from, const std::function<bool(const RecordedLine&)>& match)
{
    const std::vector<RecordedLine>& all = lines();
    std::vector<RecordedLine> out;
    for (size_t i = from; i < all.size(); ++i)
        if (!match || match(all[i]))
            out.push_back(all[i]);
    return out;
}

std::vector<RecordedLine> ExchangeRecord::since(size_t from, const std::string& method, const std::string& path)
{
    return since(from, [&](const RecordedLine& line) { return line.is(method, path); });
}

std::vector<RecordedLine> ExchangeRecord::wait_for(
    size_t from, const std::string& method, const std::string& path, size_t count, int timeout_ms)
{
    // The result is dropped because the list returned below tells the same: after a timeout it
    // holds the matches found so far, which may be fewer than count.
    static_cast<void>(QTest::qWaitFor([&] { return since(from, method, path).size() >= count; }, timeout_ms));
    return since(from, method, path);
}

} // namespace corvane::test
