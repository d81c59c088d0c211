#include "ui/widgets/leverage_dialog.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"

namespace corvane {

namespace {

constexpr int min_leverage = 1;
constexpr int max_leverage = 120;

QString text_of(const char* key)
{
    return LanguageManager::tr_text(key);
}

// A whole number with an optional sign and blanks around it; the validator only limits typing, so every text is
// read again here. The validator follows the locale and lets the trader type the locale's own digits (Arabic-Indic
// ones, for example), so any decimal digit counts, not only ASCII. Beyond the range the exact value no longer
// matters: it is held at a cap, so a long run of digits is out of range rather than "not a number".
std::optional<long long> read_whole_number(const QLineEdit* field)
{
    constexpr long long cap = 1'000'000;
    const QString text = field->text().trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!text[i].isDigit())
            return std::nullopt;
        value = std::min(cap, value * 10 + text[i].digitValue());
    }
    return negative ? -value : value;
}

bool in_range(long long value)
{
    return value >= min_leverage && value <= max_leverage;
}

} // namespace

LeverageDialog::LeverageDialog(const QString& margin_mode, int lever_long, int lever_short, QWidget* parent)
    : QDialog(parent)
    , _margin_mode(margin_mode)
    , _lever_long(lever_long)
    , _lever_short(lever_short)
{
    // A fresh dialog is built for every click; exec() deletes it on return, a close outside exec() later on.
    setAttribute(Qt::WA_DeleteOnClose);
    init_ui();
}

QLineEdit* LeverageDialog::_add_field(QVBoxLayout* layout, const QString& caption, int value)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(caption + QLatin1Char(':'));
    label->setStyleSheet(QStringLiteral("color: #888;"));
    auto* field = new QLineEdit;
    field->setMinimumHeight(32);
    field->setStyleSheet(QStringLiteral("QLineEdit { background-color: #2a2a2a; border: 1px solid #444;"
                                        " border-radius: 4px; padding: 5px 10px; color: #fff; font-size: 11pt;"
                                        " min-height: 32px; }"));
    field->setValidator(new QIntValidator(min_leverage, max_leverage, this));
    field->setText(QString::number(value));
    row->addWidget(label);
    row->addWidget(field, 1);
    layout->addLayout(row);
    return field;
}

void LeverageDialog::init_ui()
{
    const bool cross = _margin_mode == QLatin1String("cross");
    setWindowTitle(text_of("dialogs.leverage_title"));
    setFixedSize(300, cross ? 160 : 190);
    setStyleSheet(styles::dialog_window());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 15, 20, 15);
    layout->setSpacing(10);

    auto* heading = new QLabel(text_of("dialogs.leverage_title"));
    heading->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #fff;"));
    layout->addWidget(heading);

    if (cross) {
        lever_input = _add_field(layout, text_of("labels.leverage"), _lever_long);
    } else {
        long_lever_input = _add_field(layout, text_of("labels.lever_long"), _lever_long);
        short_lever_input = _add_field(layout, text_of("labels.lever_short"), _lever_short);
    }

    auto* button_row = new QHBoxLayout;
    auto* cancel_button = new QPushButton(QStringLiteral("取消"));
    cancel_button->setFixedSize(100, 32);
    cancel_button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #333; color: #ccc; border: 1px solid #444; border-radius: 4px; }"
        " QPushButton:hover { background-color: #444; color: #fff; }"));
    auto* confirm_button = new QPushButton(QStringLiteral("确认"));
    confirm_button->setFixedSize(100, 32);
    confirm_button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #4fc3f7; color: #fff; border: none; border-radius: 4px; }"
                       " QPushButton:hover { background-color: #29b6f6; }"));
    button_row->addWidget(cancel_button);
    button_row->addWidget(confirm_button);
    layout->addLayout(button_row);

    connect(cancel_button, &QPushButton::clicked, this, &QDialog::close);
    connect(confirm_button, &QPushButton::clicked, this, &LeverageDialog::_on_confirm);
}

void LeverageDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        _on_confirm();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LeverageDialog::show_warning(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text);
}

void LeverageDialog::_populate_lever_options(QComboBox* combo, int current_lever)
{
    static constexpr int presets[] = { 1, 2, 3, 5, 10, 15, 20, 25, 30, 40, 50 };
    const int first_preset = combo->count();
    int selected = 0;
    for (int i = 0; i < int(std::size(presets)); ++i) {
        combo->addItem(QString::number(presets[i]));
        if (presets[i] == current_lever)
            selected = first_preset + i;
    }
    combo->setCurrentIndex(selected);
}

void LeverageDialog::_on_confirm()
{
    // Every field of the face is read before any range check, so a text that is no number wins over a range.
    std::optional<long long> first;
    std::optional<long long> second;
    if (lever_input) {
        first = read_whole_number(lever_input);
        second = first;
    } else {
        first = read_whole_number(long_lever_input);
        second = read_whole_number(short_lever_input);
    }
    if (!first || !second) {
        show_warning(text_of("messages.input_error"), text_of("messages.integer_required"));
        return;
    }
    if (!in_range(*first) || !in_range(*second)) {
        show_warning(text_of("messages.input_error"), text_of("messages.leverage_range"));
        return;
    }
    // A receiver may show a message of its own, and the dialog's parent can go away during it.
    const QPointer<LeverageDialog> alive(this);
    emit confirmed(_margin_mode, static_cast<int>(*first), static_cast<int>(*second));
    if (alive)
        close();
}

} // namespace corvane
