#pragma once
// How both modes' composite strategies report: the refusal without a manager, the manager's result and an error
// of the action itself.  The spot mode's lines and texts carry the prefix "[现货] ".

#include <exception>

#include <QString>
#include <spdlog/common.h>

namespace corvane {

class ActionGuard;
class WindowHost;
struct ComboOrderResult;

// "天地单", "看多天地单", "看空天地单", or "策略" for another type.
QString strategy_display_name(const QString& strategy_type);

// The warning box of a strategy started while not connected.
void refuse_strategy_without_manager(WindowHost& host);

// Success: info line and "✅ <prefix><name>成功"; failure: error line and the failure box with the manager's text.
// Logged as the action at `where`; the boxes and texts only while the guard has a host.
void report_strategy_result(const ActionGuard& guard, const ComboOrderResult& result, const QString& strategy_type,
    const char* prefix, const spdlog::source_loc& where);

// An error of the action: error line and the error box.
void report_strategy_error(
    const ActionGuard& guard, const std::exception_ptr& error, const char* prefix, const spdlog::source_loc& where);

} // namespace corvane
