#pragma once
// The process-wide logger and the macros every module logs through.
//
// Messages are passed as arguments, never as the format string: outside text (exchange replies, file contents)
// must not be able to change what is logged.  Use LOG_INFO("{}", text) or LOG_INFO("下单成功 | {}", ord_id).
// The SPDLOG_LOGGER_* path fills in file, function and line, which the line format turns into the dotted module
// name ("src.api.okx_rest"), the function and the line of the call.

#include <spdlog/spdlog.h>

namespace corvane {

// The one process-wide logger.  Safe to call from any thread.
spdlog::logger& logger();

}  // namespace corvane

#define CORVANE_LOG_AT(level, ...) SPDLOG_LOGGER_CALL(&::corvane::logger(), level, __VA_ARGS__)
#define LOG_DEBUG(...) CORVANE_LOG_AT(spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) CORVANE_LOG_AT(spdlog::level::info, __VA_ARGS__)
#define LOG_WARNING(...) CORVANE_LOG_AT(spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) CORVANE_LOG_AT(spdlog::level::err, __VA_ARGS__)
#define LOG_CRITICAL(...) CORVANE_LOG_AT(spdlog::level::critical, __VA_ARGS__)
