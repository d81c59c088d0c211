/*
 * Builds the panels of the page and stacks them in one vertical layout. The constructor leaves the
 * page empty and the panel pointers null, so init_ui has to run once before anything uses a panel.
 */
#include "ui/shell/swap_page.h"

#include <QVBoxLayout>

#include "ui/shell/separator.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/strategy_panel.h"

namespace corvane {

SwapPage::SwapPage(QWidget* parent)
    : QWidget(parent)
{
}

void SwapPage::init_ui()
{
    auto* swap_layout = new QVBoxLayout(this);
    swap_layout->setContentsMargins(0, 10, 0, 0);
    swap_layout->setSpacing(10);

    // The panels are children of the page, which deletes them. The order of the addWidget calls is
    // their order on screen.
    sizing_panel = new SizingPanel(this);
    swap_layout->addWidget(sizing_panel);
    open_position_panel = new OpenPositionPanel(this);
    swap_layout->addWidget(open_position_panel);
    swap_layout->addWidget(make_separator(this)); // line_open
    hedge_panel = new HedgePanel(this);
    swap_layout->addWidget(hedge_panel);
    swap_layout->addWidget(make_separator(this)); // line_hedge
    close_position_panel = new ClosePositionPanel(this);
    swap_layout->addWidget(close_position_panel);
    swap_layout->addWidget(make_separator(this)); // line_swap
    execution_panel = new ExecutionPanel(this);
    swap_layout->addWidget(execution_panel);
    strategy_panel = new StrategyPanel(this);
    swap_layout->addWidget(strategy_panel);
    // Takes up the spare height, so the panels stay together at the top.
    swap_layout->addStretch();
}

} // namespace corvane
