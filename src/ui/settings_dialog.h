#pragma once
// The API settings: the three credentials (the secret key and the passphrase masked) and demo or live trading.
// The dialog edits its own copy of the record; its owner takes the copy over only when the dialog was accepted.
// It never connects, never checks the credentials with the exchange and logs nothing.

#include <QDialog>

#include "core/api_config.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace corvane {

class WindowHost;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `host` shows the dialog's warning box (a plain message box on the dialog without one).
    explicit SettingsDialog(const ApiConfig& config, QWidget* parent = nullptr, WindowHost* host = nullptr);

    // The edited copy; after an accepted run it holds the trimmed values and the demo choice.
    const ApiConfig& get_config() const { return _config; }
    bool is_saved() const { return _saved; }

    QLineEdit* api_key_input = nullptr;
    QLineEdit* secret_key_input = nullptr;
    QLineEdit* passphrase_input = nullptr;
    QCheckBox* simulated_check = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

public slots:
    // Refuses (with a warning, the dialog staying open) when a field is empty after trimming; otherwise stores
    // the trimmed values and accepts.
    void save_config();

private:
    void init_ui();
    void load_config();

    ApiConfig _config;
    bool _saved = false;
    WindowHost* _host;
};

} // namespace corvane
