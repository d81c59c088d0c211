/*
 * Builds a fixed-size form over a private copy of the API settings and writes the form back to
 * that copy only when all three credentials are filled in. The constructor creates the widgets and
 * then fills them from the copy; nothing typed reaches the copy until save_config runs. Saving
 * sets the saved flag and accepts, while cancelling rejects and leaves copy and flag as they were.
 * The owner then reads both through the getters.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/shell/window_host.h"

namespace corvane {

namespace {

QString text_of(const char* key)
{
    return LanguageManager::tr_text(key);
}

} // namespace

SettingsDialog::SettingsDialog(const ApiConfig& config, QWidget* parent, WindowHost* host)
    : QDialog(parent)
    , _config(config)
    , _host(host)
{
    setWindowTitle(text_of("dialogs.settings.title"));
    setFixedSize(400, 280);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The widgets must exist before load_config runs, since it writes through pointers that are
    // null until init_ui sets them.
    init_ui();
    load_config();
}

void SettingsDialog::init_ui()
{
    setStyleSheet(QStringLiteral("QDialog { background-color: #2b2b2b; color: #ffffff; }\n"
                                 "QLabel { color: #ffffff; }\n"
                                 "QLineEdit { background-color: #3c3c3c; color: #ffffff; }\n"
                                 "QCheckBox { color: #ffffff; }\n"
                                 "QPushButton { background-color: #2ebd85; color: white; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    auto* heading = new QLabel(text_of("dialogs.settings.api_config"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold;"));
    layout->addWidget(heading);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    const auto field = [this, form](const char* label_key, const char* placeholder_key, bool masked) {
        auto* input = new QLineEdit(this);
        input->setPlaceholderText(text_of(placeholder_key));
        // Masking changes only the display: text() still returns the real characters, which
        // save_config relies on.
        if (masked)
            input->setEchoMode(QLineEdit::Password);
        form->addRow(text_of(label_key) + QStringLiteral(":"), input);
        return input;
    };
    api_key_input = field("dialogs.settings.api_key", "dialogs.settings.api_key_placeholder", false);
    secret_key_input = field("dialogs.settings.secret_key", "dialogs.settings.secret_key_placeholder", true);
    passphrase_input = field("dialogs.settings.passphrase", "dialogs.settings.passphrase_placeholder", true);
    layout->addLayout(form);

    simulated_check = new QCheckBox(text_of("dialogs.settings.simulated_mode"), this);
    // A starting value only; load_config replaces it with the record's choice before the dialog
    // can be shown.
    simulated_check->setChecked(true);
    layout->addWidget(simulated_check);

    auto* tip = new QLabel(text_of("dialogs.settings.security_tip"), this);
    tip->setStyleSheet(QStringLiteral("color: #888; font-size: 9pt;"));
    // The tip is longer than the dialog is wide in some languages: it wraps instead of being cut.
    tip->setWordWrap(true);
    layout->addWidget(tip);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    save_btn = new QPushButton(text_of("dialogs.settings.save"), this);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    save_btn->setMinimumHeight(35);
    save_btn->setStyleSheet(QStringLiteral("background-color: #2ebd85;"));
    cancel_btn = new QPushButton(text_of("dialogs.settings.cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setMinimumHeight(35);
    buttons->addWidget(save_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);

    // Save goes to save_config and not straight to accept(), so that incomplete input can keep the
    // dialog open.
    connect(save_btn, &QPushButton::clicked, this, &SettingsDialog::save_config);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void SettingsDialog::load_config()
{
    api_key_input->setText(QString::fromStdString(_config.credentials.api_key));
    secret_key_input->setText(QString::fromStdString(_config.credentials.secret_key));
    passphrase_input->setText(QString::fromStdString(_config.credentials.passphrase));
    simulated_check->setChecked(_config.simulated);
}

void SettingsDialog::save_config()
{
    // Blanks are cut at the ends only: " ab c " becomes "ab c", and a field of spaces alone
    // becomes empty and is refused below.
    const QString api_key = api_key_input->text().trimmed();
    const QString secret_key = secret_key_input->text().trimmed();
    const QString passphrase = passphrase_input->text().trimmed();
    if (api_key.isEmpty() || secret_key.isEmpty() || passphrase.isEmpty()) {
        const QString title = text_of("dialogs.settings.warning_title");
        const QString text = text_of("dialogs.settings.warning_message");
        if (_host)
            _host->show_warning(this, title, text);
        else
            QMessageBox::warning(this, title, text);
        return;
    }
    // Filled by position, and all three are plain strings, so a swapped pair would still compile;
    // the order must match the fields of the credentials.
    _config.credentials = { api_key.toStdString(), secret_key.toStdString(), passphrase.toStdString() };
    _config.simulated = simulated_check->isChecked();
    // Set before accept(), which emits its signals at once, so a slot connected to them already
    // sees is_saved() as true.
    _saved = true;
    accept();
}

} // namespace corvane
