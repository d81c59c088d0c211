/*
 * Builds a grid of trading buttons, two per row, from one table and relays each click as the
 * panel's signal of the same purpose. The table ties a button's member, texts, colours, signal and
 * grid cell together, and the loop in init_ui turns every row into a connected widget. set_enabled
 * later uses the member pointers that this loop fills, so init_ui has to run first, which the
 * constructor ensures.
 */
#include "ui/widgets/spot_execution_panel.h"

#include <QGridLayout>
#include <QPushButton>

#include "ui/widgets/panel_styles.h"

namespace corvane {

namespace {

// The green, red, grey and dark red buttons look like those of the swap tab; orange is this panel's own.
constexpr const styles::ActionButtonColors& green = styles::green_button;
// A reference to the shared constant, not a copy, so a colour changed there shows here too.
constexpr const styles::ActionButtonColors& red = styles::red_button;
constexpr styles::ActionButtonColors orange { "#ff9800", "#ffa726", "#f57c00", "#664400", "#888", 11, true };
constexpr const styles::ActionButtonColors& grey = styles::grey_button;
constexpr const styles::ActionButtonColors& dark_red = styles::dark_red_button;

} // namespace

SpotExecutionPanel::SpotExecutionPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void SpotExecutionPanel::init_ui()
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    struct ButtonDef {
        // A pointer to member names the field to fill, which lets one loop assign different
        // members.
        QPushButton* SpotExecutionPanel::*member;
        const char* name;
        const char* caption_key;
        int min_height;
        const styles::ActionButtonColors& colors;
        // The signals in the table share this type, without arguments, so the checked flag of
        // clicked is dropped.
        void (SpotExecutionPanel::*signal)();
        int row;
        int column;
    };
    const ButtonDef buttons[] = {
        { &SpotExecutionPanel::buy_btn, "buy_btn", "buttons.buy", 50, green, &SpotExecutionPanel::buy, 0, 0 },
        { &SpotExecutionPanel::sell_btn, "sell_btn", "buttons.sell", 50, red, &SpotExecutionPanel::sell, 0, 1 },
        { &SpotExecutionPanel::buy_all_btn, "buy_all_btn", "buttons.buy_all", 50, orange, &SpotExecutionPanel::buy_all,
            1, 0 },
        { &SpotExecutionPanel::sell_all_btn, "sell_all_btn", "buttons.sell_all", 50, orange,
            &SpotExecutionPanel::sell_all, 1, 1 },
        { &SpotExecutionPanel::cancel_last_btn, "cancel_last_btn", "buttons.cancel_last", 40, grey,
            &SpotExecutionPanel::cancel_last, 2, 0 },
        { &SpotExecutionPanel::cancel_all_btn, "cancel_all_btn", "buttons.cancel_all", 40, dark_red,
            &SpotExecutionPanel::cancel_all, 2, 1 },
    };
    // A new button needs a table row here and an entry in the list in set_enabled, which is kept
    // by hand.
    for (const ButtonDef& def : buttons) {
        QPushButton* button = styles::make_action_button(def.caption_key, def.name, def.min_height, def.colors);
        connect(button, &QPushButton::clicked, this, def.signal);
        layout->addWidget(button, def.row, def.column);
        this->*def.member = button;
    }
}

void SpotExecutionPanel::set_enabled(bool enabled)
{
    // The two cancel buttons are switched along with the buy and sell ones.
    for (QPushButton* button : { buy_btn, sell_btn, buy_all_btn, sell_all_btn, cancel_last_btn, cancel_all_btn })
        button->setEnabled(enabled);
}

} // namespace corvane
