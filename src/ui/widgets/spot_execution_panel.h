#pragma once
// The six trading buttons of the spot tab: buy, sell, buy all, sell all, cancel last, cancel all.

#include <QWidget>

class QPushButton;

namespace corvane {

class SpotExecutionPanel : public QWidget {
    Q_OBJECT
public:
    explicit SpotExecutionPanel(QWidget* parent = nullptr);

    // Switches the six buttons together; the panel widget itself stays enabled.
    void set_enabled(bool enabled);

    // Public and named like the actions: the hotkey dispatch clicks them by name (objectName is the same).
    QPushButton* buy_btn = nullptr;
    QPushButton* sell_btn = nullptr;
    QPushButton* buy_all_btn = nullptr;
    QPushButton* sell_all_btn = nullptr;
    QPushButton* cancel_last_btn = nullptr;
    QPushButton* cancel_all_btn = nullptr;

signals:
    void buy();
    void sell();
    void buy_all();
    void sell_all();
    void cancel_last();
    void cancel_all();

private:
    void init_ui();
};

} // namespace corvane
