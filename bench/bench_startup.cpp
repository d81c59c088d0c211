// Start-up of the program against a bare Qt window of the same size (bare_window): the time from the process's
// start to its window's first frame on the screen, and its resident memory once it has idled for 3 s.  Both
// programs are started the same way, in turn, each time afresh; the program gets a new application folder each
// time (no preferences, no credentials).  Goal: at most 1.5 times the bare window on both.
//
// The first frame: the X server's MapNotify of a window of the child (SubstructureNotify on the root), then the
// moment a pixel inside the window stops showing what was there at the map, polled through a 1 x 1 image.
//
// Usage (a display and a Secret Service, so the credential read does not wait for a time-out):
//   tests/support/with-keyring.sh tests/support/with-xvfb.sh build/bench/bench/bench_startup [runs]
//   ... bench_startup --once corvane|bare     one start to the first frame, for timing the whole process
// The programs are looked for beside this one's build folder (build/bench/corvane, build/bench/bench/bare_window).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "x11_desktop.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using corvane::bench::median;

namespace {

struct Start {
    double to_map_ms = 0;
    double to_frame_ms = 0;
    long rss_kb = 0;
    long rss_anon_kb = 0; // the heap and stacks; the rest is mapped files (libraries, fonts)
};

// A field of /proc/<pid>/status in kB ("VmRSS:", "RssAnon:").
long status_kb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return -1;
}

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One start: spawn, wait for the map and the first frame, optionally idle 3 s for the memory, then end it.
std::optional<Start> run_once(corvane::test::X11Desktop& desktop, const std::string& program, bool measure_memory)
{
    desktop.watch_maps(true);

    // Both programs write their console to nowhere: a terminal's speed is not theirs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = { const_cast<char*>(program.c_str()), nullptr };
    const Clock::time_point started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return std::nullopt;
    }

    Start result;
    Clock::time_point first_frame;
    const auto shown = desktop.next_map_of(pid, 60000);
    if (shown) {
        result.to_map_ms = ms_between(started, Clock::now());
        // The first frame: a point inside the window stops showing what was there when it was mapped.
        const int x = 2;
        const int y = shown->height / 2;
        const std::uint32_t before = desktop.pixel(*shown, x, y);
        const Clock::time_point give_up = started + std::chrono::seconds(60);
        while (Clock::now() < give_up) {
            const std::uint32_t now = desktop.pixel(*shown, x, y);
            if (now != 0 && now != before) {
                first_frame = Clock::now();
                result.to_frame_ms = ms_between(started, first_frame);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    if (result.to_frame_ms > 0 && measure_memory) {
        std::this_thread::sleep_until(first_frame + std::chrono::seconds(3));
        result.rss_kb = status_kb(pid, "VmRSS:");
        result.rss_anon_kb = status_kb(pid, "RssAnon:");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    desktop.watch_maps(false);
    if (!shown || result.to_frame_ms <= 0) {
        std::fprintf(stderr, "%s showed no frame\n", program.c_str());
        return std::nullopt;
    }
    return result;
}

// A fresh application folder with the program and its language file: no preferences, no credentials.
std::string fresh_app_folder(const fs::path& corvane, const fs::path& work, int n)
{
    const fs::path folder = work / ("app-" + std::to_string(n));
    fs::create_directories(folder / "i18n" / "config");
    const fs::path language = corvane.parent_path() / "i18n" / "config" / "en_US.json";
    fs::copy_file(language, folder / "i18n" / "config" / "en_US.json");
    std::error_code error;
    fs::create_hard_link(corvane, folder / "corvane", error);
    if (error)
        fs::copy_file(corvane, folder / "corvane");
    return (folder / "corvane").string();
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path bare = self.parent_path() / "bare_window";
    const fs::path corvane = self.parent_path().parent_path() / "corvane";
    corvane::test::X11Desktop desktop;
    std::string error;
    if (!desktop.open(error)) {
        std::fprintf(stderr, "%s (run under tests/support/with-xvfb.sh)\n", error.c_str());
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("bench_startup-" + std::to_string(getpid()));
    fs::create_directories(work);

    int status = 0;
    if (argc == 3 && std::string(argv[1]) == "--once") {
        const bool is_bare = std::string(argv[2]) == "bare";
        const std::string program = is_bare ? bare.string() : fresh_app_folder(corvane, work, 0);
        const auto start = run_once(desktop, program, false);
        if (start)
            std::printf("%s: first frame %.1f ms\n", argv[2], start->to_frame_ms);
        status = start ? 0 : 1;
    } else {
        const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
        std::vector<double> map[2], frame[2], rss[2], anon[2];
        for (int i = 0; i < runs && status == 0; ++i) {
            // In turn, so that a drift of the machine's speed touches both alike.
            for (int which = 0; which < 2; ++which) {
                const std::string program = which == 0 ? fresh_app_folder(corvane, work, i) : bare.string();
                const auto start = run_once(desktop, program, true);
                if (!start) {
                    status = 1;
                    break;
                }
                map[which].push_back(start->to_map_ms);
                frame[which].push_back(start->to_frame_ms);
                rss[which].push_back(static_cast<double>(start->rss_kb) / 1024.0);
                anon[which].push_back(static_cast<double>(start->rss_anon_kb) / 1024.0);
            }
        }
        if (status == 0) {
            std::printf("%d starts each, medians     corvane    bare window   ratio (goal <= 1.5)\n", runs);
            std::printf("window mapped (ms)      %9.1f  %12.1f   %5.2f\n", median(map[0]), median(map[1]),
                median(map[0]) / median(map[1]));
            std::printf("first frame (ms)        %9.1f  %12.1f   %5.2f\n", median(frame[0]), median(frame[1]),
                median(frame[0]) / median(frame[1]));
            std::printf("idle RSS after 3 s (MiB)%9.1f  %12.1f   %5.2f\n", median(rss[0]), median(rss[1]),
                median(rss[0]) / median(rss[1]));
            std::printf("  of it anonymous (MiB) %9.1f  %12.1f   %5.2f\n", median(anon[0]), median(anon[1]),
                median(anon[0]) / median(anon[1]));
        }
    }
    fs::remove_all(work);
    return status;
}
