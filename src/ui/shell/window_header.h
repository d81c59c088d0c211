#pragma once
// The row at the top of the window: the connection indicator, the environment badge, and the connect,
// disconnect, pin and settings buttons, with the forms they take as a connection comes and goes.

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class WindowHeader : public QWidget {
    Q_OBJECT
public:
    // Built in the not-connected form, pin checked.  Connects nothing: the window wires the buttons.
    explicit WindowHeader(QWidget* parent = nullptr);

    // Grey indicator and badge, connect enabled, disconnect disabled.
    void show_not_connected();
    // As not connected, with the connect button disabled and showing that it connects.
    void show_connecting();
    // Green indicator, the badge of the connection's environment, connect disabled, disconnect enabled.
    void show_connected(bool simulated);
    // Red indicator, grey badge, connect enabled, disconnect disabled.
    void show_failed();
    // The badge alone: blue "demo" or orange "live".
    void show_environment(bool simulated);

    QLabel* status_indicator = nullptr;
    QLabel* env_label = nullptr;
    QPushButton* connect_btn = nullptr;
    QPushButton* disconnect_btn = nullptr;
    QPushButton* pin_btn = nullptr;
    QPushButton* settings_btn = nullptr;

private:
    void init_ui();
    void set_indicator(const char* colour);
    void set_grey_badge();
    void set_buttons(bool connect_enabled, const char* connect_key, bool disconnect_enabled);
};

} // namespace corvane
