/*
 * Appends log records to a dated file and changes files by the time stamped on the records.
 * sink_it_ compares that time with _next_rotation; once it is reached, rotate closes the file,
 * packs it, opens the next one and prunes old files. spdlog's base_sink calls sink_it_ and flush_
 * with its mutex held, so the private steps take no lock and must not be called without it once
 * the sink is shared.
 */
#include "utils/daily_file_sink.h"

#include <cstdio>
#include <ctime>
#include <string>

#include <spdlog/details/os.h>

#include "utils/paths.h"
#include "utils/zip_writer.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string local_date(DailyFileSink::TimePoint when)
{
    const std::tm tm = spdlog::details::os::localtime(std::chrono::system_clock::to_time_t(when));
    // The date takes ten characters and a terminator, so 16 are enough.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

DailyFileSink::TimePoint next_local_midnight(DailyFileSink::TimePoint now)
{
    std::tm tm = spdlog::details::os::localtime(std::chrono::system_clock::to_time_t(now));
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // mktime normalises the overflow: day 32 of January becomes 1 February. Adding 24 hours
    // instead would miss midnight on days when the clocks change.
    tm.tm_mday += 1;
    // Lets mktime work out daylight saving for the coming midnight; the flag copied from now may
    // not hold there.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string regex_escape(const std::string& text)
{
    // An unescaped dot in a file name would match any character, and prune could then delete files
    // that are not this sink's.
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The file names this sink writes, dated or not, packed (".zip", or ".<n>.zip" when that name was taken) or not.
std::regex own_file_pattern(const fs::path& path_template)
{
    const std::string name = utf8_text(path_template.filename());
    const std::string placeholder = DailyFileSink::date_placeholder;
    const auto at = name.find(placeholder);
    std::string pattern;
    if (at == std::string::npos)
        pattern = regex_escape(name);
    else
        pattern = regex_escape(name.substr(0, at)) + R"(\d{4}-\d{2}-\d{2})"
            + regex_escape(name.substr(at + placeholder.size()));
    // For a template "error_" + placeholder + ".log" this matches "error_<date>.log", the same
    // name with ".zip", and with ".1.zip".
    return std::regex(pattern + R"((\.\d+)?(\.zip)?)");
}

void report(const std::string& text)
{
    // Writes to standard error because logging from here could re-enter this sink while its mutex
    // is held.
    std::fprintf(stderr, "[log] %s\n", text.c_str());
}

} // namespace

// _own_files is built from _template, so _template must stay declared before it.
DailyFileSink::DailyFileSink(fs::path path_template, int retention_days, const Clock& clock)
    : _template(std::move(path_template))
    , _retention_days(retention_days)
    , _own_files(own_file_pattern(_template))
{
    open_for(clock ? clock() : std::chrono::system_clock::now());
}

fs::path DailyFileSink::dated_path(const fs::path& path_template, TimePoint when)
{
    std::string text = utf8_text(path_template);
    const std::string placeholder = date_placeholder;
    const std::string date = local_date(when);
    // The search resumes behind the inserted date, so replaced text is not scanned again.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + date.size()))
        text.replace(at, placeholder.size(), date);
    return path_from_utf8(text);
}

fs::path DailyFileSink::current_file()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return _current;
}

void DailyFileSink::open_for(TimePoint now)
{
    _next_rotation = next_local_midnight(now);
    _current = dated_path(_template, now);
    // false means append, so a restart on the same day continues the file. If open throws, _open
    // stays false and the next record tries again.
    _file.open(_current.string(), false);
    _open = true;
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    if (msg.time >= _next_rotation)
        rotate(msg.time);
    else if (!_open)
        open_for(msg.time);
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    _file.write(line);
    // Every record reaches the disk at once: the last lines before a crash are the ones that matter.
    _file.flush();
}

void DailyFileSink::flush_()
{
    if (_open)
        _file.flush();
}

void DailyFileSink::rotate(TimePoint now)
{
    // Copied first, because open_for overwrites _current. The file is closed before packing so
    // that its buffered text is on disk, and prune runs last so that it spares the new file.
    const fs::path closed = _current;
    _file.close();
    _open = false;
    pack(closed);
    open_for(now);
    prune(now);
}

void DailyFileSink::pack(const fs::path& closed)
{
    std::error_code ec;
    if (!fs::is_regular_file(closed, ec))
        return;
    fs::path archive = closed;
    archive += ".zip";
    // An existing archive is not overwritten: when "x.log.zip" is taken, "x.log.1.zip" is tried
    // next.
    for (int n = 1; fs::exists(archive, ec); ++n) {
        archive = closed;
        archive += "." + std::to_string(n) + ".zip";
    }
    std::string error;
    if (!zip_single_file(closed, archive, error)) {
        report("cannot pack " + closed.string() + ": " + error);
        return;
    }
    // Reached only after packing succeeded; on failure the plain log stays and is later pruned by
    // age.
    fs::remove(closed, ec);
}

void DailyFileSink::prune(TimePoint now)
{
    const auto cutoff = now - std::chrono::hours(24) * _retention_days;
    std::error_code ec;
    // A bare file name has an empty parent path, which cannot be iterated.
    const fs::path folder = _current.has_parent_path() ? _current.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        // Separate from ec, so that trouble with one file does not end the scan.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || file == _current)
            continue;
        if (!std::regex_match(utf8_text(file.filename()), _own_files))
            continue;
        const auto written = fs::last_write_time(file, entry_ec);
        if (entry_ec)
            continue;
        // Age comes from the last write, not from the date in the name.
        if (std::chrono::file_clock::to_sys(written) < cutoff)
            fs::remove(file, entry_ec);
    }
}

} // namespace corvane
