/*
 * Shows the balance, a ratio slider and the target size, and reports slider moves without
 * computing a size. A move updates the ratio label and then emits value_changed, which carries no
 * number; a listener fetches it with get_ratio and can hand the result back through
 * update_target_size. The slider is the single holder of the ratio.
 */
#include "ui/widgets/sizing_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"
#include "utils/number_text.h"

namespace corvane {

using styles::percent_text;

SizingPanel::SizingPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void SizingPanel::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    // Placeholder until the first update_balance call, which rewrites the whole line, caption
    // included.
    balance_label = new QLabel(LanguageManager::tr_text("labels.available_balance") + QStringLiteral(": -- USDT"));
    balance_label->setStyleSheet(QStringLiteral("color: #4ec9b0; font-size: 11pt;"));
    layout->addWidget(balance_label);

    auto* slider_row = new QHBoxLayout;
    slider_row->setSpacing(12);
    slider = styles::make_ratio_slider(10, styles::teal_slider);
    slider_row->addWidget(slider, 6);

    auto* display_layout = new QVBoxLayout;
    display_layout->setSpacing(2);
    size_label = new QLabel(QStringLiteral("-- 张"));
    size_label->setStyleSheet(QStringLiteral("color: #ffcc00; font-size: 12pt; font-weight: bold;"));
    size_label->setAlignment(Qt::AlignRight);
    // Must match the slider's start value of 10, because no signal has filled the label at this
    // point.
    ratio_label = new QLabel(percent_text(10));
    ratio_label->setStyleSheet(QStringLiteral("color: #4ec9b0; font-size: 12pt; font-weight: bold;"));
    ratio_label->setAlignment(Qt::AlignRight);
    display_layout->addWidget(size_label);
    display_layout->addWidget(ratio_label);
    slider_row->addLayout(display_layout, 4);
    layout->addLayout(slider_row);

    // Connected after the initial value is set, so that building the panel emits nothing.
    connect(slider, &QSlider::valueChanged, this, &SizingPanel::_on_slider_changed);
}

void SizingPanel::_on_slider_changed(int value)
{
    // The label is set before the signal goes out, so a listener already finds label and slider in
    // agreement.
    ratio_label->setText(percent_text(value));
    emit value_changed();
}

int SizingPanel::get_ratio() const
{
    return slider->value();
}

void SizingPanel::set_ratio(int percent)
{
    // A change reaches the label through _on_slider_changed; an unchanged value leaves it right as it is.
    slider->setValue(percent);
}

void SizingPanel::update_balance(double balance)
{
    // Two fixed decimals: 1234.5 shows as 1234.50.
    balance_label->setText(LanguageManager::tr_text("labels.available_balance") + QStringLiteral(": ")
        + QString::fromStdString(num::fixed_text(balance, 2)) + QStringLiteral(" USDT"));
}

void SizingPanel::update_target_size(
    qint64 long_size, std::optional<qint64> short_size, bool force_split, bool /*valid_long*/, bool /*valid_short*/)
{
    const QString unit = LanguageManager::tr_text("labels.contract_unit");
    // Both conditions are needed: with force_split but no short size, the single line below shows
    // long_size alone.
    if (force_split && short_size) {
        // The unit is appended as it comes: 12 and 8 with the unit " contracts" give "多12
        // contracts" above "空8 contracts".
        size_label->setText(QStringLiteral("多") + QString::number(long_size) + unit + QLatin1Char('\n')
            + QStringLiteral("空") + QString::number(*short_size) + unit);
    } else {
        // One blank between the size and the unit; a unit that brings its own (" contracts") gets no second one.
        const bool unit_has_blank = !unit.isEmpty() && unit.front().isSpace();
        // 12 with the unit "张" gives "12 张", and with " contracts" it gives "12 contracts".
        size_label->setText(QString::number(long_size) + (unit_has_blank ? QString() : QStringLiteral(" ")) + unit);
    }
}

void SizingPanel::update_slider_range(qint64 /*max_size*/) { }

void SizingPanel::update_long_amount(double /*amount*/) { }

void SizingPanel::update_short_amount(double /*amount*/) { }

void SizingPanel::update_close_sizes(
    qint64 /*close_long*/, qint64 /*close_short*/, bool /*valid_long*/, bool /*valid_short*/)
{
}

} // namespace corvane
