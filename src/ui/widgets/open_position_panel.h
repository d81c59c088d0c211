#pragma once
// The two market-entry buttons of the swap tab. A click emits; the main window places the order.

#include <QWidget>

class QPushButton;

namespace corvane {

class OpenPositionPanel : public QWidget {
    Q_OBJECT
public:
    explicit OpenPositionPanel(QWidget* parent = nullptr);

    // Switches both buttons together; the panel widget itself stays as it is.
    void set_enabled(bool enabled);

    // The hotkey dispatch clicks these by name.
    QPushButton* open_long_btn = nullptr;
    QPushButton* open_short_btn = nullptr;

signals:
    void open_long();
    void open_short();

private:
    void init_ui();
};

} // namespace corvane
