#pragma once
// A log file that starts a new file at each local midnight, packs the closed one as a zip archive beside it and
// deletes the files of its own name pattern that are older than the retention period.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace corvane {

class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // The placeholder in `path_template` names the local date of the moment the file is opened; the first file
    // is opened here (at `clock()`, the system clock when empty), appending to a file of that name.  Rotation
    // follows the records' own times, so a record stamped after midnight starts the next day's file.
    DailyFileSink(std::filesystem::path path_template, int retention_days, const Clock& clock = {});

    static constexpr const char* date_placeholder = "{time:YYYY-MM-DD}";
    // The template with its placeholder replaced by the local date of `when`.
    static std::filesystem::path dated_path(const std::filesystem::path& path_template, TimePoint when);

    std::filesystem::path current_file();
    int retention_days() const { return _retention_days; }
    const std::filesystem::path& path_template() const { return _template; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open_for(TimePoint now);
    void rotate(TimePoint now);
    void pack(const std::filesystem::path& closed);
    void prune(TimePoint now);

    const std::filesystem::path _template;
    const int _retention_days;
    const std::regex _own_files;
    spdlog::details::file_helper _file;
    std::filesystem::path _current;
    bool _open = false;
    TimePoint _next_rotation;
};

} // namespace corvane
