/*
 * Shows a ratio slider with its percentage above two outline buttons and turns the button clicks
 * into the panel's signals. The slider holds the only copy of the ratio: the label is rewritten
 * from valueChanged, and get_ratio reads the slider at the moment of the call. The constructor
 * runs init_ui, so the child pointers are set before another method can use them.
 */
#include "ui/widgets/close_position_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"

namespace corvane {

using styles::percent_text;

namespace {

// Outline buttons: transparent until hovered, so that closing looks unlike opening.
QString outline_button_style(const char* colour, const char* rgb, const char* disabled)
{
    // The three-argument arg fills all places in one pass, each %1 and %2 included. The rgb text
    // is a bare triple because the sheet adds the alpha: "46, 189, 133" becomes rgba(46, 189, 133,
    // 0.2) on hover.
    return QStringLiteral("QPushButton { background-color: transparent; color: %1; border: 2px solid %1;"
                          " border-radius: 6px; font-size: 12pt; font-weight: bold; }"
                          " QPushButton:hover { background-color: rgba(%2, 0.2); }"
                          " QPushButton:pressed { background-color: rgba(%2, 0.3); }"
                          " QPushButton:disabled { color: %3; border-color: %3; }")
        .arg(QLatin1String(colour), QLatin1String(rgb), QLatin1String(disabled));
}

// The first two arguments must name the same colour, once in hex and once in decimal: #2ebd85 is
// 46, 189, 133.
const QString btn_style_long_outline = outline_button_style("#2ebd85", "46, 189, 133", "#1a5c42");
const QString btn_style_short_outline = outline_button_style("#f6465d", "246, 70, 93", "#6b2631");

} // namespace

ClosePositionPanel::ClosePositionPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void ClosePositionPanel::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    auto* slider_row = new QHBoxLayout;
    slider_row->setSpacing(12);
    slider = styles::make_ratio_slider(50, styles::teal_slider);
    slider_row->addWidget(slider, 6);
    // The label gets the same 50 as the slider by hand, because valueChanged is connected only
    // further down.
    ratio_label = new QLabel(percent_text(50));
    ratio_label->setStyleSheet(QStringLiteral("color: #4ec9b0; font-size: 12pt; font-weight: bold;"));
    ratio_label->setAlignment(Qt::AlignRight);
    slider_row->addWidget(ratio_label, 4);
    layout->addLayout(slider_row);

    auto* btn_row = new QHBoxLayout;
    btn_row->setSpacing(8);
    close_long_btn = new QPushButton(LanguageManager::tr_text("buttons.close_long", "Close Long"));
    close_long_btn->setObjectName(QStringLiteral("close_long_btn"));
    close_long_btn->setMinimumHeight(50);
    close_long_btn->setStyleSheet(btn_style_long_outline);
    close_short_btn = new QPushButton(LanguageManager::tr_text("buttons.close_short", "Close Short"));
    close_short_btn->setObjectName(QStringLiteral("close_short_btn"));
    close_short_btn->setMinimumHeight(50);
    close_short_btn->setStyleSheet(btn_style_short_outline);
    btn_row->addWidget(close_long_btn);
    btn_row->addWidget(close_short_btn);
    layout->addLayout(btn_row);

    connect(slider, &QSlider::valueChanged, this, &ClosePositionPanel::_on_slider_changed);
    // The checked flag of clicked is dropped here, as the panel's signals take no argument.
    connect(close_long_btn, &QPushButton::clicked, this, &ClosePositionPanel::close_long_ratio);
    connect(close_short_btn, &QPushButton::clicked, this, &ClosePositionPanel::close_short_ratio);
}

void ClosePositionPanel::_on_slider_changed(int value)
{
    ratio_label->setText(percent_text(value));
}

int ClosePositionPanel::get_ratio() const
{
    return slider->value();
}

void ClosePositionPanel::set_ratio(int percent)
{
    // A change reaches the label through _on_slider_changed; an unchanged value leaves it right as it is.
    slider->setValue(percent);
}

void ClosePositionPanel::set_enabled(bool enabled)
{
    close_long_btn->setEnabled(enabled);
    close_short_btn->setEnabled(enabled);
}

} // namespace corvane
