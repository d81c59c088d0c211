#pragma once
// The "SPOT" tab: spot sizing, the six spot trading buttons and the spot bracket panel.  Panels only: the window
// wires them.

#include <QWidget>

namespace corvane {

class SpotExecutionPanel;
class SpotSizingPanel;
class SpotStrategyPanel;

class SpotPage : public QWidget {
    Q_OBJECT
public:
    explicit SpotPage(QWidget* parent = nullptr);

    // Builds the panels; apart from the constructor for the same reason as SwapPage::init_ui.
    void init_ui();

    SpotSizingPanel* spot_sizing_panel = nullptr;
    SpotExecutionPanel* spot_execution_panel = nullptr;
    SpotStrategyPanel* spot_strategy_panel = nullptr;
};

} // namespace corvane
