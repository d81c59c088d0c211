#pragma once
// The "SWAP" tab: sizing, open, hedge, close, cancel and bracket panels, top to bottom, with rules between the
// groups.  Panels only: the window wires them.

#include <QWidget>

namespace corvane {

class ClosePositionPanel;
class ExecutionPanel;
class HedgePanel;
class OpenPositionPanel;
class SizingPanel;
class StrategyPanel;

class SwapPage : public QWidget {
    Q_OBJECT
public:
    explicit SwapPage(QWidget* parent = nullptr);

    // Builds the panels.  Apart from the constructor so that the window can place the empty page first: panels
    // built inside a styled window are polished once instead of again when a filled page joins it.
    void init_ui();

    SizingPanel* sizing_panel = nullptr;
    OpenPositionPanel* open_position_panel = nullptr;
    HedgePanel* hedge_panel = nullptr;
    ClosePositionPanel* close_position_panel = nullptr;
    ExecutionPanel* execution_panel = nullptr;
    StrategyPanel* strategy_panel = nullptr;
};

} // namespace corvane
