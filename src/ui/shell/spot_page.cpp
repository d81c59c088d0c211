/*
 * Stacks the spot mode's sizing, execution and strategy panels in one column.
 */
#include "ui/shell/spot_page.h"

#include <QVBoxLayout>

#include "ui/shell/separator.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"

namespace corvane {

SpotPage::SpotPage(QWidget* parent)
    : QWidget(parent)
{
}

// Must run once, before the panel members are used: the constructor does not create them, and a
// widget takes only one layout.
void SpotPage::init_ui()
{
    auto* spot_layout = new QVBoxLayout(this);
    spot_layout->setContentsMargins(0, 10, 0, 0);
    spot_layout->setSpacing(10);

    spot_sizing_panel = new SpotSizingPanel(this);
    spot_layout->addWidget(spot_sizing_panel);
    spot_layout->addWidget(make_separator(this)); // line_spot
    spot_execution_panel = new SpotExecutionPanel(this);
    spot_layout->addWidget(spot_execution_panel);
    spot_strategy_panel = new SpotStrategyPanel(this);
    spot_layout->addWidget(spot_strategy_panel);
    // Takes up the spare height, so the panels stay together at the top.
    spot_layout->addStretch();
}

} // namespace corvane
