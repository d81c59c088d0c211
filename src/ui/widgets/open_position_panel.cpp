/*
 * Lays out two equally treated buttons side by side and forwards their clicks as the panel's own
 * signals, with no state or checks in between.
 */
#include "ui/widgets/open_position_panel.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/widgets/panel_styles.h"

namespace corvane {

OpenPositionPanel::OpenPositionPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void OpenPositionPanel::init_ui()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    open_long_btn = styles::make_action_button("buttons.long_buy", "open_long_btn", 50, styles::green_button);
    // Signal to signal: the checked flag that clicked carries is dropped, because open_long takes
    // no argument.
    connect(open_long_btn, &QPushButton::clicked, this, &OpenPositionPanel::open_long);
    layout->addWidget(open_long_btn);

    open_short_btn = styles::make_action_button("buttons.short_sell", "open_short_btn", 50, styles::red_button);
    connect(open_short_btn, &QPushButton::clicked, this, &OpenPositionPanel::open_short);
    layout->addWidget(open_short_btn);
}

void OpenPositionPanel::set_enabled(bool enabled)
{
    // A disabled button also ignores a click() made from code.
    open_long_btn->setEnabled(enabled);
    open_short_btn->setEnabled(enabled);
}

} // namespace corvane
