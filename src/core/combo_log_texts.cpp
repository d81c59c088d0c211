/*
 * Fills one table of log texts per manager, so the code that logs is handed a table and needs no
 * branch on the market. A text that ends in a space is a prefix to which the caller appends
 * details; the others are whole lines.
 */
#include "core/combo_log_texts.h"

namespace corvane {

// A field left out of the list would be a null pointer, which must not be appended to a string.
const ComboLogTexts swap_combo_texts {
    .sync_cancel_failed = "同步撤单失败: ",
    .sync_query_failed = "同步查询订单失败: ",
    .trigger = "🎯 处理 OCO 触发 | 撤销订单 ",
    .pair_cancelled = "✅ 配对订单撤销成功",
    .pair_cancel_failed = "❌ 配对订单撤销失败",
    .pair_cancel_given_up = "❌ 配对订单撤销失败 3 次，订单可能仍在挂单 | ",
    .pair_cancel_unwatched = "❌ 配对订单撤销失败，轮询已停止，订单可能仍在挂单 | ",
    .pair_leg_ended = "✅ 配对订单已结束，停止监控 | ",
    .cancel_thread_failed = "配对订单撤销线程异常: ",
    .completed = "组合单完成 | ",
    .monitor_error = "OCO 监控错误 | ",
    .cancel_combo = "🗑️ 撤销组合单 | ",
    .cancel_combo_done = "✅ 组合单撤销成功",
    .cancel_combo_failed = "撤销组合单失败: ",
    .started = "✅ 组合单管理器启动",
    .stopped = "🛑 组合单管理器停止",
};

// The start and stop lines name the spot manager in words instead of carrying the tag.
const ComboLogTexts spot_combo_texts {
    .sync_cancel_failed = "[现货] 同步撤单失败: ",
    .sync_query_failed = "[现货] 同步查询订单失败: ",
    .trigger = "🎯 [现货] 处理 OCO 触发 | 撤销订单 ",
    .pair_cancelled = "✅ [现货] 配对订单撤销成功",
    .pair_cancel_failed = "❌ [现货] 配对订单撤销失败",
    .pair_cancel_given_up = "❌ [现货] 配对订单撤销失败 3 次，订单可能仍在挂单 | ",
    .pair_cancel_unwatched = "❌ [现货] 配对订单撤销失败，轮询已停止，订单可能仍在挂单 | ",
    .pair_leg_ended = "✅ [现货] 配对订单已结束，停止监控 | ",
    .cancel_thread_failed = "[现货] 配对订单撤销线程异常: ",
    .completed = "[现货] 组合单完成 | ",
    .monitor_error = "[现货] OCO 监控错误 | ",
    .cancel_combo = "🗑️ [现货] 撤销组合单 | ",
    .cancel_combo_done = "✅ [现货] 组合单撤销成功",
    .cancel_combo_failed = "[现货] 撤销组合单失败: ",
    .started = "✅ 现货组合单管理器启动",
    .stopped = "🛑 现货组合单管理器停止",
};

} // namespace corvane
