#include "ui/widgets/spot_execution_panel.h"

#include <QGridLayout>
#include <QPushButton>

#include "i18n/language_manager.h"

namespace corvane {

namespace {

struct ActionButtonColors {
    const char* background;
    const char* hover;
    const char* pressed;
    const char* disabled_background;
    const char* disabled_text;
    int font_pt;
    bool bold;
};

// One sheet per action button: plain, hover, pressed, disabled. The disabled rule comes last so that it wins
// over hover: a disabled button keeps its dark colours under the mouse pointer.
QString action_button_style(const ActionButtonColors& c)
{
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px; "
                          "font-size: %2pt;%3 }\n"
                          "QPushButton:hover { background-color: %4; }\n"
                          "QPushButton:pressed { background-color: %5; }\n"
                          "QPushButton:disabled { background-color: %6; color: %7; }")
        .arg(QLatin1String(c.background))
        .arg(c.font_pt)
        .arg(c.bold ? QStringLiteral(" font-weight: bold;") : QString())
        .arg(QLatin1String(c.hover), QLatin1String(c.pressed), QLatin1String(c.disabled_background),
             QLatin1String(c.disabled_text));
}

// The green, red, grey and dark red buttons look like those of the swap tab; orange is this panel's own.
constexpr ActionButtonColors green{"#2ebd85", "#3dd996", "#259e6d", "#1a5c42", "#888", 12, true};
constexpr ActionButtonColors red{"#f6465d", "#ff5f73", "#d13a4e", "#6b2631", "#888", 12, true};
constexpr ActionButtonColors orange{"#ff9800", "#ffa726", "#f57c00", "#664400", "#888", 11, true};
constexpr ActionButtonColors grey{"#444", "#555", "#333", "#2a2a2a", "#666", 11, false};
constexpr ActionButtonColors dark_red{"#8b0000", "#a50000", "#700000", "#3a0000", "#666", 11, true};

}  // namespace

SpotExecutionPanel::SpotExecutionPanel(QWidget* parent) : QWidget(parent)
{
    init_ui();
}

void SpotExecutionPanel::init_ui()
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    struct ButtonDef {
        QPushButton* SpotExecutionPanel::*member;
        const char* name;
        const char* caption_key;
        int min_height;
        const ActionButtonColors& colors;
        void (SpotExecutionPanel::*signal)();
        int row;
        int column;
    };
    const ButtonDef buttons[] = {
        {&SpotExecutionPanel::buy_btn, "buy_btn", "buttons.buy", 50, green, &SpotExecutionPanel::buy, 0, 0},
        {&SpotExecutionPanel::sell_btn, "sell_btn", "buttons.sell", 50, red, &SpotExecutionPanel::sell, 0, 1},
        {&SpotExecutionPanel::buy_all_btn, "buy_all_btn", "buttons.buy_all", 50, orange, &SpotExecutionPanel::buy_all,
         1, 0},
        {&SpotExecutionPanel::sell_all_btn, "sell_all_btn", "buttons.sell_all", 50, orange,
         &SpotExecutionPanel::sell_all, 1, 1},
        {&SpotExecutionPanel::cancel_last_btn, "cancel_last_btn", "buttons.cancel_last", 40, grey,
         &SpotExecutionPanel::cancel_last, 2, 0},
        {&SpotExecutionPanel::cancel_all_btn, "cancel_all_btn", "buttons.cancel_all", 40, dark_red,
         &SpotExecutionPanel::cancel_all, 2, 1},
    };
    for (const ButtonDef& def : buttons) {
        auto* button = new QPushButton(LanguageManager::tr_text(def.caption_key), this);
        button->setObjectName(QLatin1String(def.name));
        button->setMinimumHeight(def.min_height);
        button->setStyleSheet(action_button_style(def.colors));
        connect(button, &QPushButton::clicked, this, def.signal);
        layout->addWidget(button, def.row, def.column);
        this->*def.member = button;
    }
}

void SpotExecutionPanel::set_enabled(bool enabled)
{
    for (QPushButton* button : {buy_btn, sell_btn, buy_all_btn, sell_all_btn, cancel_last_btn, cancel_all_btn})
        button->setEnabled(enabled);
}

}  // namespace corvane
