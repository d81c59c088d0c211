/*
 * Turns the end of a composite strategy into a log line and, where a window is still there, a
 * status text or a dialog. An action calls the refusal when it has no manager; otherwise it hands
 * the manager's result, or the exception it caught, to one of the two report functions. Both of
 * these write their log line whether or not the guard still has a host, so the outcome is recorded
 * even when nobody can be shown it.
 */
#include "ui/shell/strategy_outcome.h"

#include <string>

#include "core/combo_order.h"
#include "i18n/language_manager.h"
#include "ui/shell/action_guard.h"
#include "ui/shell/window_host.h"
#include "utils/logger.h"

namespace corvane {

QString strategy_display_name(const QString& strategy_type)
{
    if (strategy_type == QLatin1String("oco"))
        return QStringLiteral("天地单");
    if (strategy_type == QLatin1String("long_tp"))
        return QStringLiteral("看多天地单");
    if (strategy_type == QLatin1String("short_tp"))
        return QStringLiteral("看空天地单");
    return QStringLiteral("策略");
}

void refuse_strategy_without_manager(WindowHost& host)
{
    host.show_warning(host.dialog_parent(), LanguageManager::tr_text("messages.warning"),
        LanguageManager::tr_text("messages.connection_required"));
}

void report_strategy_result(const ActionGuard& guard, const ComboOrderResult& result, const QString& strategy_type,
    const char* prefix, const spdlog::source_loc& where)
{
    WindowHost* host = guard.host();
    if (result.success) {
        logger().log(where, spdlog::level::info, "{}策略下单成功: {}", prefix, result.combo_id.value_or(std::string()));
        // One arg call fills in both values, so text in the prefix that looks like a placeholder
        // is not substituted again.
        if (host)
            host->show_status(
                QStringLiteral("✅ %1%2成功").arg(QString::fromUtf8(prefix), strategy_display_name(strategy_type)),
                3000);
        return;
    }
    // An empty message stays empty in the log, while the box falls back to the translated
    // unknown-error text. The note for an unknown outcome is appended in both places.
    std::string message = result.error_msg.value_or(std::string());
    // A leg may stand on the exchange although the placement failed: the trader checks before placing again.
    const std::string note = result.outcome_unknown ? unknown_outcome_note : "";
    logger().log(where, spdlog::level::err, "{}策略下单失败: {}{}", prefix, message, note);
    if (host) {
        const QString text
            = message.empty() ? LanguageManager::tr_text("messages.unknown_error") : QString::fromStdString(message);
        host->show_critical(host->dialog_parent(), LanguageManager::tr_text("messages.failure"),
            text + QString::fromUtf8(note.c_str()));
    }
}

void report_strategy_error(
    const ActionGuard& guard, const std::exception_ptr& error, const char* prefix, const spdlog::source_loc& where)
{
    const std::string text = log_detail::error_text(error);
    logger().log(where, spdlog::level::err, "{}策略执行异常: {}", prefix, text);
    if (WindowHost* host = guard.host())
        host->show_critical(
            host->dialog_parent(), LanguageManager::tr_text("messages.error"), QString::fromStdString(text));
}

} // namespace corvane
