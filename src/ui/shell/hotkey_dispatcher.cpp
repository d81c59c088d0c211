/*
 * Turns an action name into either a direct call on the window or a button press. Three names are
 * dealt with first because neither button table holds them; any other name is looked up in the
 * table of the current mode, and the button found there is pressed. An unknown name and a disabled
 * button end alike, in a warning line with nothing pressed.
 */
#include "ui/shell/hotkey_dispatcher.h"

#include <utility>

#include <QPushButton>

#include "ui/main_window.h"
#include "ui/shell/press_button.h"
#include "ui/shell/spawn.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/logger.h"

namespace corvane {

HotkeyDispatcher::HotkeyDispatcher(MainWindow& window)
    : _window(window)
{
}

QAbstractButton* HotkeyDispatcher::button_for(MarketMode mode, const QString& action) const
{
    // Looked up afresh at every call: the panels' buttons as they are now.
    const MainWindow& w = _window;
    // Both tables are filled at every call whatever the mode, so the panels of both modes must
    // exist even when only one mode is in use.
    const std::pair<const char*, QAbstractButton*> swap_buttons[] = {
        { "open_long", w.open_position_panel->open_long_btn },
        { "open_short", w.open_position_panel->open_short_btn },
        { "close_long", w.close_position_panel->close_long_btn },
        { "close_short", w.close_position_panel->close_short_btn },
        { "cancel_last", w.execution_panel->cancel_last_btn },
        { "cancel_all", w.execution_panel->cancel_all_btn },
        { "execute_combo", w.strategy_panel->execute_btn },
    };
    // "cancel_last", "cancel_all" and "execute_combo" stand in both tables; the mode alone decides
    // which panel's button they reach.
    const std::pair<const char*, QAbstractButton*> spot_buttons[] = {
        { "buy", w.spot_execution_panel->buy_btn },
        { "sell", w.spot_execution_panel->sell_btn },
        { "sell_all", w.spot_execution_panel->sell_all_btn },
        { "buy_all", w.spot_execution_panel->buy_all_btn },
        { "cancel_last", w.spot_execution_panel->cancel_last_btn },
        { "cancel_all", w.spot_execution_panel->cancel_all_btn },
        { "execute_combo", w.spot_strategy_panel->execute_btn },
    };
    const auto find = [&action](const auto& table) -> QAbstractButton* {
        // The name must match exactly, including case.
        for (const auto& [name, button] : table)
            if (action == QLatin1String(name))
                return button;
        return nullptr;
    };
    return mode == MarketMode::spot ? find(spot_buttons) : find(swap_buttons);
}

void HotkeyDispatcher::on_hotkey_action(const QString& action_name)
{
    // Read once, so the button chosen and the mode logged agree even if the click changes the
    // window's mode.
    const MarketMode mode = _window.current_mode();
    const char* const mode_text = mode_name(mode);
    if (action_name == QLatin1String("switch_instrument")) {
        _window.switch_to_next_favorite();
        return;
    }
    if (action_name == QLatin1String("disconnect")) {
        LOG_INFO("热键触发断开连接");
        MainWindow* window = &_window;
        // disconnect_api is a coroutine that awaits the session's teardown; this handler does not
        // wait for it to finish.
        spawn(window, "disconnect_api", [window] { return window->disconnect_api(); });
        return;
    }
    if (action_name == QLatin1String("hedge")) {
        // The panel pointer is tested before the button is read from it, since it may be null;
        // spot mode is refused even when the panel exists.
        if (mode != MarketMode::swap || !_window.hedge_panel) {
            LOG_WARNING("对冲功能只在合约模式下有效 (当前模式: {})", mode_text);
            return;
        }
        // The click makes the panel emit its current direction and ratio.
        if (press_button(_window.hedge_panel->exec_btn))
            LOG_INFO("热键触发对冲: 使用面板当前设置 (模式: {})", mode_text);
        else
            LOG_WARNING("对冲按钮无效或被禁用 (模式: {})", mode_text);
        return;
    }
    // The click lands at once, on the button as it is now; the pressed look follows.
    if (press_button(button_for(mode, action_name)))
        LOG_INFO("热键触发: {} (模式: {})", action_name.toStdString(), mode_text);
    else
        LOG_WARNING("热键操作无效或按钮被禁用: {} (模式: {})", action_name.toStdString(), mode_text);
}

} // namespace corvane
