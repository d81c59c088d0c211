#include "utils/last_resort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "utils/logger.h"

namespace corvane {

namespace {

// The bare name of a function as the log's function column shows it: "void corvane::KeyboardWorker::run()"
// gives "run", a lambda in a constructor the constructor's name.
std::string_view bare_function_name(std::string_view pretty)
{
    pretty = pretty.substr(0, pretty.find('('));
    if (const auto scope = pretty.rfind("::"); scope != std::string_view::npos)
        pretty.remove_prefix(scope + 2);
    if (const auto blank = pretty.rfind(' '); blank != std::string_view::npos)
        pretty.remove_prefix(blank + 1);
    return pretty;
}

} // namespace

void report_unhandled(const char* where, std::source_location caller) noexcept
{
    const char* error = "unknown error";
    std::string text;
    try {
        text = log_detail::error_text(std::current_exception());
        error = text.c_str();
        char function[128] = {};
        const std::string_view name = bare_function_name(caller.function_name());
        std::memcpy(function, name.data(), std::min(name.size(), sizeof function - 1));
        logger().log(spdlog::source_loc { caller.file_name(), static_cast<int>(caller.line()), function },
            spdlog::level::err, "{}: {}", where, error);
        return;
    } catch (...) {
        // The log itself failed: standard error is what is left.
    }
    std::fprintf(stderr, "[corvane] %s: %s\n", where, error);
}

} // namespace corvane
