/*
 * Puts two equally high buttons side by side and forwards their clicks as the panel's signals,
 * leaving the cancelling itself to the receiver.
 */
#include "ui/widgets/execution_panel.h"

#include <QGridLayout>
#include <QPushButton>

#include "ui/widgets/panel_styles.h"

namespace corvane {

ExecutionPanel::ExecutionPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void ExecutionPanel::init_ui()
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    cancel_last_btn = styles::make_action_button("buttons.cancel_last", "cancel_last_btn", 50, styles::grey_button);
    connect(cancel_last_btn, &QPushButton::clicked, this, &ExecutionPanel::cancel_last);
    layout->addWidget(cancel_last_btn, 0, 0);

    cancel_all_btn = styles::make_action_button("buttons.cancel_all", "cancel_all_btn", 50, styles::dark_red_button);
    connect(cancel_all_btn, &QPushButton::clicked, this, &ExecutionPanel::cancel_all);
    layout->addWidget(cancel_all_btn, 0, 1);
}

void ExecutionPanel::set_enabled(bool enabled)
{
    // A disabled button emits no clicked, not even when code calls its click(), so this also
    // silences the hotkeys that click the buttons.
    cancel_last_btn->setEnabled(enabled);
    cancel_all_btn->setEnabled(enabled);
}

} // namespace corvane
