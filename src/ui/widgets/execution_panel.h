#pragma once
// The two cancel buttons of the swap tab: the newest pending order, or every pending order, of the instrument.

#include <QWidget>

class QPushButton;

namespace corvane {

class ExecutionPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExecutionPanel(QWidget* parent = nullptr);

    // Switches both buttons together; the panel widget itself stays as it is.
    void set_enabled(bool enabled);

    // The hotkey dispatch clicks these by name.
    QPushButton* cancel_last_btn = nullptr;
    QPushButton* cancel_all_btn = nullptr;

signals:
    void cancel_last();
    void cancel_all();

private:
    void init_ui();
};

} // namespace corvane
