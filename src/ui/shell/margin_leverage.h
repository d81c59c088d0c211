#pragma once
// The two clickable labels of the context panel in swap mode: the margin-mode label toggles the trader's margin
// mode between cross and isolated (kept by the program, sent with later orders), the leverage label opens the
// leverage dialog whose confirmation sets the instrument's leverage on the exchange.  After a toggle and after a
// leverage the exchange accepted, the data-refresh worker refreshes at once, so the panel shows the new state.
// Lives on the GUI thread.

#include <QCoroTask>
#include <QString>

namespace corvane {

class MainWindow;

class MarginLeverage {
public:
    explicit MarginLeverage(MainWindow& window);

    void on_margin_mode_clicked();
    // Returns when the dialog has closed.  The instrument is read once, as the dialog opens, so that a change
    // of instrument while it is open (a hotkey) cannot move the leverage to another instrument.
    void on_leverage_clicked();
    // Cross: one call with lever_long.  Otherwise the long side, then the short side, both on `inst_id`.
    QCoro::Task<> _set_leverage(QString margin_mode, int lever_long, int lever_short, QString inst_id);

private:
    // The immediate refresh after a toggle; it blocks the GUI thread while the worker fetches.
    QCoro::Task<> do_switch();
    void on_confirmed(const QString& margin_mode, int lever_long, int lever_short, const QString& inst_id);
    // The immediate refresh, when a data-refresh worker exists.
    void refresh_now();

    MainWindow& _window;
};

} // namespace corvane
