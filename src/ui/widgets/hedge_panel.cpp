/*
 * Builds a row with a direction choice and a ratio slider on the left and an execute button on the
 * right, and turns a click into one signal. The widgets themselves hold the state: nothing is
 * copied into fields, so direction and ratio are read from the radio and the slider at the moment
 * of the click. Slider moves flow through a slot into the percent label, while set_ratio and
 * set_direction write to the same widgets a user would move.
 */
#include "ui/widgets/hedge_panel.h"

#include <algorithm>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"

namespace corvane {

HedgePanel::HedgePanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void HedgePanel::init_ui()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(8);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    // The group keeps the two radios exclusive, so checking one clears the other. The click
    // handler and set_direction both count on that.
    btn_group = new QButtonGroup(this);
    const QString radio_style = QStringLiteral("color: #fff; font-size: 10pt;");
    long_radio = new QRadioButton(LanguageManager::tr_text("labels.hedge_long"));
    long_radio->setChecked(true);
    long_radio->setStyleSheet(radio_style);
    btn_group->addButton(long_radio, 0);
    left->addWidget(long_radio);
    short_radio = new QRadioButton(LanguageManager::tr_text("labels.hedge_short"));
    short_radio->setStyleSheet(radio_style);
    btn_group->addButton(short_radio, 1);
    left->addWidget(short_radio);

    auto* slider_row = new QHBoxLayout;
    slider_row->setSpacing(8);
    slider = new QSlider(Qt::Horizontal);
    slider->setMinimum(1);
    slider->setMaximum(100);
    slider->setValue(100);
    slider->setMinimumHeight(22);
    slider->setStyleSheet(QStringLiteral("QSlider { min-height: 22px; }"));
    slider_row->addWidget(slider);
    slider_value_label = new QLabel(QStringLiteral("100%"));
    slider_value_label->setStyleSheet(QStringLiteral("color: #ccc; font-size: 10pt; min-width: 44px;"));
    slider_row->addWidget(slider_value_label);
    left->addLayout(slider_row);
    // Stretch 1 against 0: spare width goes to the radios and slider, and the button column keeps
    // the width it asks for.
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addStretch();
    exec_btn = new QPushButton(LanguageManager::tr_text("buttons.hedge"));
    exec_btn->setObjectName(QStringLiteral("exec_btn"));
    exec_btn->setMinimumHeight(48);
    exec_btn->setMinimumWidth(140);
    exec_btn->setStyleSheet(styles::composite_button());
    right->addWidget(exec_btn);
    right->addStretch();
    layout->addLayout(right, 0);

    // Connected after the initial value is set: the label starts with its fixed "100%".
    connect(slider, &QSlider::valueChanged, this, &HedgePanel::_on_slider_changed);
    connect(exec_btn, &QPushButton::clicked, this, &HedgePanel::_on_execute_clicked);
}

void HedgePanel::_on_slider_changed(int value)
{
    slider_value_label->setText(QString::number(value) + LanguageManager::tr_text("status.percent_symbol"));
}

void HedgePanel::_on_execute_clicked()
{
    // Testing one radio is enough, since a cleared long radio means the short one is checked.
    emit execute_hedge(long_radio->isChecked() ? QStringLiteral("long") : QStringLiteral("short"), slider->value());
}

void HedgePanel::set_ratio(int percent)
{
    // 150 becomes 100 and 0 becomes 1. If the slider already holds the result, Qt emits no
    // valueChanged and the label keeps its text.
    slider->setValue(std::clamp(percent, 1, 100));
}

void HedgePanel::set_direction(const QString& direction)
{
    if (direction == QLatin1String("long"))
        long_radio->setChecked(true);
    else
        short_radio->setChecked(true);
}

} // namespace corvane
