/*
 * Builds the bracket-order panel and turns its mode, sliders, spin boxes and tab into a high and a
 * low price and an order type. The widgets hold these settings themselves; besides them the panel
 * stores just the current price and the decimals for display. A changed mode, ratio or manual
 * price first refreshes the price labels and then emits params_changed, while a changed tab just
 * emits it. get_prices is the one place where prices are computed: the labels refreshed here and
 * the execute signal both draw on it, so what is sent doesn't depend on label text.
 */
#include "ui/widgets/strategy_panel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"
#include "utils/number_text.h"

namespace corvane {

using styles::percent_text;

namespace {

// A type's position is the index of its tab.
constexpr std::array<const char*, 3> strategy_types { "oco", "long_tp", "short_tp" };

QString caption_with_colon(const char* key)
{
    return LanguageManager::tr_text(key) + QLatin1Char(':');
}

// Shared by the three ratio setters. 7.9 gives 7; 0.5 is cut to 0 and then raised to 1; 35 is
// lowered to 20. A new value goes through the slider's valueChanged and so through the same slots
// as a drag.
void set_truncated(QSlider* slider, double ratio)
{
    // No whole number comes back for a value such as NaN; the slider then keeps its position and
    // nothing is emitted.
    const std::optional<std::int64_t> whole = num::truncate_to_int(ratio);
    if (!whole)
        return;
    // Clamped while still 64 bits wide. Narrowing first could wrap a huge ratio into a small or
    // negative int, which would then pass for a real setting.
    slider->setValue(static_cast<int>(std::clamp<std::int64_t>(*whole, slider->minimum(), slider->maximum())));
}

// The title is placed in the margin above the frame, so margin-top has to leave room for it.
const char* const group_box_style
    = "QGroupBox { font-size: 11pt; font-weight: bold; color: #fff; border: 1px solid #333; border-radius: 8px; "
      "margin-top: 12px; padding-top: 12px; background-color: rgba(42, 42, 42, 0.3); }\n"
      "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 8px; background-color: #1a1a1a; }";

const char* const radio_style = "QRadioButton { color: #ccc; font-size: 10pt; }";

// The up and down buttons are given no width, which leaves the whole field to the number. The 10px
// side padding and the 1px border are counted again in spin_text_frame below, so a change here has
// to be made there too.
const char* const spin_style
    = "QDoubleSpinBox { background-color: #2a2a2a; border: 1px solid #444; border-radius: 3px; padding: 2px 10px; "
      "color: #fff; font-size: 11pt; }\n"
      "QDoubleSpinBox:focus { border: 1px solid #9945ff; }\n"
      "QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 0px; border: none; }";

// Has to match the font-size in spin_style, because the minimum width of the fields is measured
// with it.
constexpr qreal spin_font_pt = 11;
// Around a spin box's text: 10 px padding and a 1 px border on either side, the 2 px a line edit keeps free on
// either side of its text, and the cursor.
constexpr int spin_text_frame = 2 * (10 + 1) + 2 * 2 + 2;

const char* const tabs_style
    = "QTabWidget::pane { border: 1px solid #333; border-radius: 6px; background-color: #1e1e1e; margin-top: 2px; }\n"
      "QTabBar::tab { background-color: #2a2a2a; color: #aaa; padding: 10px 18px; border-top-left-radius: 6px; "
      "border-top-right-radius: 6px; margin-right: 2px; font-size: 10pt; }\n"
      "QTabBar::tab:selected { background-color: #7c3aed; color: #fff; font-weight: bold; }\n"
      "QTabBar::tab:hover:!selected { background-color: #333; }";

} // namespace

StrategyPanel::StrategyPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void StrategyPanel::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* group = new QGroupBox(LanguageManager::tr_text("labels.bracket_strategy"), this);
    group->setStyleSheet(QLatin1String(group_box_style));
    layout->addWidget(group);
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setSpacing(4);

    // Mode row.
    auto* mode_row = new QHBoxLayout();
    mode_row->setSpacing(5);
    mode_group = new QButtonGroup(this);
    // Checking one radio unchecks the previous one, so a single switch makes two buttons emit
    // toggled; _on_mode_changed filters out one of them.
    mode_group->setExclusive(true);
    auto make_radio = [&](const char* name, const char* key, int id) {
        auto* radio = new QRadioButton(LanguageManager::tr_text(key), group);
        radio->setObjectName(QLatin1String(name));
        radio->setStyleSheet(QLatin1String(radio_style));
        mode_group->addButton(radio, id);
        mode_row->addWidget(radio);
        return radio;
    };
    symmetric_radio = make_radio("symmetric_radio", "labels.symmetric", 0);
    // Checked before the signals are connected, so _on_mode_changed doesn't run for it. The
    // editors are brought in line with this mode by hand: the asymmetric and manual ones are
    // hidden as they are built.
    symmetric_radio->setChecked(true);
    asymmetric_radio = make_radio("asymmetric_radio", "labels.asymmetric", 1);
    manual_radio = make_radio("manual_radio", "labels.manual", 2);
    mode_row->addStretch();
    group_layout->addLayout(mode_row);

    auto make_slider = [](const char* name, int value, QWidget* parent) {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setObjectName(QLatin1String(name));
        // Whole percents. With 20 as the upper end the low price of a ratio mode is at least 0.8
        // times the current price, so it stays positive as long as the current price is.
        slider->setRange(1, 20);
        slider->setValue(value);
        return slider;
    };
    auto make_value_label = [](const char* name, int value, const char* style, QWidget* parent) {
        auto* label = new QLabel(percent_text(value), parent);
        label->setObjectName(QLatin1String(name));
        // Reserves some width for the text, so that the slider beside it is less likely to change
        // length when the number gains a digit.
        label->setMinimumWidth(40);
        label->setStyleSheet(QLatin1String(style));
        return label;
    };
    auto add_slider_row
        = [](QVBoxLayout* into, QWidget* parent, const char* caption_key, QSlider* slider, QLabel* value_label) {
              auto* row = new QHBoxLayout();
              row->addWidget(new QLabel(caption_with_colon(caption_key), parent));
              // The slider takes all the spare width of the row; caption and value keep their own
              // size.
              row->addWidget(slider, 1);
              row->addWidget(value_label);
              into->addLayout(row);
          };

    // Symmetric editor.
    symmetric_widget = new QWidget(group);
    symmetric_widget->setObjectName(QStringLiteral("symmetric_widget"));
    auto* symmetric_layout = new QVBoxLayout(symmetric_widget);
    symmetric_layout->setContentsMargins(0, 0, 0, 0);
    // The starting ratio is given twice, to the slider and to its label in the next line. The two
    // must be equal, since the label follows the slider only after the connections at the end.
    symmetric_slider = make_slider("symmetric_slider", 2, symmetric_widget);
    symmetric_label = make_value_label("symmetric_label", 2, "color: #4ec9b0; font-weight: bold;", symmetric_widget);
    add_slider_row(symmetric_layout, symmetric_widget, "labels.ratio", symmetric_slider, symmetric_label);
    group_layout->addWidget(symmetric_widget);

    // Asymmetric editor.
    asymmetric_widget = new QWidget(group);
    asymmetric_widget->setObjectName(QStringLiteral("asymmetric_widget"));
    auto* asymmetric_layout = new QVBoxLayout(asymmetric_widget);
    asymmetric_layout->setContentsMargins(0, 0, 0, 0);
    asymmetric_layout->setSpacing(5);
    // The upper and lower ratios start apart, at 3 and 2, and neither slider limits the other.
    upper_slider = make_slider("upper_slider", 3, asymmetric_widget);
    upper_label = make_value_label("upper_label", 3, "color: #2ebd85;", asymmetric_widget);
    add_slider_row(asymmetric_layout, asymmetric_widget, "labels.upper_track", upper_slider, upper_label);
    lower_slider = make_slider("lower_slider", 2, asymmetric_widget);
    lower_label = make_value_label("lower_label", 2, "color: #f6465d;", asymmetric_widget);
    add_slider_row(asymmetric_layout, asymmetric_widget, "labels.lower_track", lower_slider, lower_label);
    asymmetric_widget->hide();
    group_layout->addWidget(asymmetric_widget);

    // Manual editor.
    manual_widget = new QWidget(group);
    manual_widget->setObjectName(QStringLiteral("manual_widget"));
    auto* manual_layout = new QHBoxLayout(manual_widget);
    manual_layout->setContentsMargins(0, 0, 0, 4);
    manual_layout->setSpacing(20);
    auto make_spin = [this](const char* name) {
        auto* spin = new QDoubleSpinBox(manual_widget);
        spin->setObjectName(QLatin1String(name));
        // Prices read and type with a decimal point whatever the system locale says.
        spin->setLocale(QLocale::c());
        // Must come before the range: a double spin box rounds its limits to its decimals, and
        // with the default of two the minimum 0.0001 would become 0.
        spin->setDecimals(4);
        // A new spin box holds 0, which lies below this range and is raised to the minimum. Both
        // manual fields therefore start at 0.0001 until a price is typed or set.
        spin->setRange(0.0001, 9999999);
        spin->setMinimumHeight(26);
        spin->setStyleSheet(QLatin1String(spin_style));
        // Wide enough for the longest price of the range ("9999999.0000"), so that a typed price is seen whole.
        spin->setMinimumWidth(
            styles::text_advance(spin, spin_font_pt, spin->textFromValue(spin->maximum())) + spin_text_frame);
        return spin;
    };
    high_spin = make_spin("high_spin");
    low_spin = make_spin("low_spin");
    // Each caption stands above its field: beside it, both captions and fields do not fit in the window's width.
    for (auto [key, spin] :
        { std::pair { "labels.high_price", high_spin }, std::pair { "labels.low_price", low_spin } }) {
        auto* field = new QVBoxLayout();
        field->setSpacing(2);
        field->addWidget(new QLabel(caption_with_colon(key), manual_widget));
        field->addWidget(spin);
        manual_layout->addLayout(field, 1);
    }
    manual_widget->hide();
    group_layout->addWidget(manual_widget);

    // Price row.
    auto* price_row = new QHBoxLayout();
    // A placeholder: the first write of the price labels replaces the whole text, caption
    // included.
    high_price_label = new QLabel(QStringLiteral("高: --"), group);
    high_price_label->setObjectName(QStringLiteral("high_price_label"));
    high_price_label->setStyleSheet(QStringLiteral("color: #2ebd85; font-size: 10pt;"));
    low_price_label = new QLabel(QStringLiteral("低: --"), group);
    low_price_label->setObjectName(QStringLiteral("low_price_label"));
    low_price_label->setStyleSheet(QStringLiteral("color: #f6465d; font-size: 10pt;"));
    price_row->addWidget(high_price_label);
    price_row->addWidget(low_price_label);
    price_row->addStretch();
    group_layout->addLayout(price_row);

    // Strategy type tabs, empty pages: only the tab bar matters.
    type_tabs = new QTabWidget(group);
    type_tabs->setObjectName(QStringLiteral("type_tabs"));
    type_tabs->setStyleSheet(QLatin1String(tabs_style));
    // The tabs must stand in the same order as strategy_types, because get_strategy_type and
    // set_strategy_type translate between tab and type by position alone. A new type needs an
    // entry at the same place in both lists.
    for (const char* key : { "tabs.oco", "tabs.long", "tabs.short" }) {
        auto* page = new QWidget();
        page->setMinimumHeight(0);
        type_tabs->addTab(page, LanguageManager::tr_text(key));
    }
    type_tabs->setCurrentIndex(0);
    group_layout->addWidget(type_tabs);

    execute_btn = new QPushButton(LanguageManager::tr_text("buttons.execute_bracket"), group);
    execute_btn->setObjectName(QStringLiteral("execute_btn"));
    execute_btn->setMinimumHeight(48);
    execute_btn->setStyleSheet(styles::composite_button());
    group_layout->addWidget(execute_btn);

    // Every widget is configured: from here on a change is the trader's or a setter's.
    for (QRadioButton* radio : { symmetric_radio, asymmetric_radio, manual_radio })
        connect(radio, &QRadioButton::toggled, this, &StrategyPanel::_on_mode_changed);
    connect(symmetric_slider, &QSlider::valueChanged, this, &StrategyPanel::_on_symmetric_changed);
    connect(upper_slider, &QSlider::valueChanged, this, &StrategyPanel::_on_upper_changed);
    connect(lower_slider, &QSlider::valueChanged, this, &StrategyPanel::_on_lower_changed);
    // The slot takes no argument, so the new value is dropped here and read back from the spin
    // boxes by get_prices.
    connect(high_spin, &QDoubleSpinBox::valueChanged, this, &StrategyPanel::_on_manual_changed);
    connect(low_spin, &QDoubleSpinBox::valueChanged, this, &StrategyPanel::_on_manual_changed);
    connect(type_tabs, &QTabWidget::currentChanged, this, &StrategyPanel::_on_type_changed);
    connect(execute_btn, &QPushButton::clicked, this, &StrategyPanel::_on_execute);
}

QString StrategyPanel::get_price_mode() const
{
    if (symmetric_radio->isChecked())
        return QStringLiteral("symmetric");
    if (asymmetric_radio->isChecked())
        return QStringLiteral("asymmetric");
    // The radios are exclusive and one is checked from the start, so this is reached with the
    // manual one checked.
    return QStringLiteral("manual");
}

// With a current price of 50000, the symmetric ratio 2 gives 51000 and 49000; the asymmetric
// ratios 3 and 2 give 51500 and 49000. Until update_current_price is first called the current
// price is 0, and both ratio modes give 0 for high and low.
std::pair<double, double> StrategyPanel::get_prices() const
{
    if (symmetric_radio->isChecked()) {
        // Dividing by 100.0 rather than 100 keeps the fraction: in whole numbers 2 / 100 would be
        // 0 and both prices would equal the current one.
        const double r = symmetric_slider->value() / 100.0;
        return { _current_price * (1 + r), _current_price * (1 - r) };
    }
    if (asymmetric_radio->isChecked())
        return { _current_price * (1 + upper_slider->value() / 100.0),
            _current_price * (1 - lower_slider->value() / 100.0) };
    return { high_spin->value(), low_spin->value() };
}

// Like the two getters below, this returns the slider's value in whatever mode the panel is; a
// hidden editor keeps its setting.
int StrategyPanel::get_symmetric_ratio() const
{
    return symmetric_slider->value();
}

int StrategyPanel::get_upper_ratio() const
{
    return upper_slider->value();
}

int StrategyPanel::get_lower_ratio() const
{
    return lower_slider->value();
}

// Checking a radio takes the same path as a click: the editors switch, the labels are rewritten
// and params_changed is emitted once. Choosing the mode that is already active does none of this.
void StrategyPanel::set_price_mode(const QString& mode)
{
    if (mode == QLatin1String("symmetric"))
        symmetric_radio->setChecked(true);
    else if (mode == QLatin1String("asymmetric"))
        asymmetric_radio->setChecked(true);
    else
        manual_radio->setChecked(true);
}

void StrategyPanel::set_symmetric_ratio(double ratio)
{
    // When the slider moves, the ratio label follows through _on_symmetric_changed, so it needs no
    // write here.
    set_truncated(symmetric_slider, ratio);
}

void StrategyPanel::set_upper_ratio(double ratio)
{
    set_truncated(upper_slider, ratio);
}

void StrategyPanel::set_lower_ratio(double ratio)
{
    set_truncated(lower_slider, ratio);
}

QString StrategyPanel::get_strategy_type() const
{
    const int index = type_tabs->currentIndex();
    // A tab widget without a current tab reports -1. That, like an index past the table, falls
    // back to "oco" instead of reading outside the array.
    if (index < 0 || index >= static_cast<int>(strategy_types.size()))
        return QString::fromLatin1(strategy_types[0]);
    return QString::fromLatin1(strategy_types[static_cast<std::size_t>(index)]);
}

void StrategyPanel::set_strategy_type(const QString& strategy_type)
{
    for (std::size_t i = 0; i < strategy_types.size(); ++i) {
        // The whole text must match, upper and lower case included. A match with the tab already
        // shown emits no params_changed.
        if (strategy_type == QLatin1String(strategy_types[i])) {
            type_tabs->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

// Reads the fields whatever the mode, unlike get_prices, which returns them in manual mode alone.
std::pair<double, double> StrategyPanel::get_manual_prices() const
{
    return { high_spin->value(), low_spin->value() };
}

void StrategyPanel::set_manual_prices(double high, double low)
{
    // Each field reports its own change, so a call that alters both emits params_changed twice.
    // During the first one the high price is already new while the low price is still the old one.
    high_spin->setValue(high);
    low_spin->setValue(low);
}

void StrategyPanel::update_current_price(double price)
{
    // Stored in manual mode too, so that a later switch to a ratio mode starts from the latest
    // price. In manual mode the refresh that follows writes the spin boxes' values again.
    _current_price = price;
    _update_price_display();
}

// Nothing is stored: the next change of mode, ratio, manual price or current price overwrites
// these texts with the result of get_prices. The execute button doesn't use them either.
void StrategyPanel::update_prices(double high, double low)
{
    _write_price_labels(high, low);
}

void StrategyPanel::set_price_decimals(int decimals)
{
    // 2 is raised to 4 and 6 stays 6. The labels are not rewritten here, so they keep their old
    // decimals until the next price arrives or a setting changes.
    _price_decimals = price_decimals(decimals);
}

void StrategyPanel::set_enabled(bool enabled)
{
    execute_btn->setEnabled(enabled);
}

void StrategyPanel::_on_mode_changed(bool checked)
{
    // Both radios of a switch report; only the one that became checked counts.
    if (!checked)
        return;
    // All three editors are set from the radios each time, so exactly the one of the checked mode
    // is shown, whichever mode came before.
    symmetric_widget->setVisible(symmetric_radio->isChecked());
    asymmetric_widget->setVisible(asymmetric_radio->isChecked());
    manual_widget->setVisible(manual_radio->isChecked());
    // Refreshed ahead of the signal, so that a handler finds the labels already showing the prices
    // of the new mode.
    _update_price_display();
    emit params_changed();
}

void StrategyPanel::_on_symmetric_changed(int value)
{
    _on_ratio_changed(symmetric_label, value);
}

void StrategyPanel::_on_upper_changed(int value)
{
    _on_ratio_changed(upper_label, value);
}

void StrategyPanel::_on_lower_changed(int value)
{
    _on_ratio_changed(lower_label, value);
}

// The common end of the three slider slots, which differ just in the label they pass. A slider can
// also be moved by its setter while its mode is not active; the labels then come out with the same
// prices as before, and params_changed is still emitted.
void StrategyPanel::_on_ratio_changed(QLabel* value_label, int value)
{
    value_label->setText(percent_text(value));
    _update_price_display();
    emit params_changed();
}

void StrategyPanel::_on_manual_changed()
{
    // Outside manual mode, set_manual_prices can still bring control here; the prices shown then
    // stay those of the active ratio mode.
    _update_price_display();
    emit params_changed();
}

// The type has no part in the prices, so the price labels need no refresh.
void StrategyPanel::_on_type_changed()
{
    emit params_changed();
}

void StrategyPanel::_on_execute()
{
    // Computed at the moment of the click from the current settings and the last price stored, and
    // sent with full precision rather than with the decimals of the labels.
    const auto [high, low] = get_prices();
    emit execute_strategy(get_strategy_type(), high, low);
}

// Brings the labels in line with get_prices. A function that changes something get_prices depends
// on has to end up here, or the panel would show other prices than it sends.
void StrategyPanel::_update_price_display()
{
    const auto [high, low] = get_prices();
    _write_price_labels(high, low);
}

// Used for computed prices and for those a caller passes to update_prices, so both are shown with
// the same captions and decimals.
void StrategyPanel::_write_price_labels(double high, double low)
{
    high_price_label->setText(
        LanguageManager::tr_text("labels.high_label") + QStringLiteral(": ") + price_text(high, _price_decimals));
    low_price_label->setText(
        LanguageManager::tr_text("labels.low_label") + QStringLiteral(": ") + price_text(low, _price_decimals));
}

// The base constructor builds the whole panel and makes its connections; nothing is added here.
SpotStrategyPanel::SpotStrategyPanel(QWidget* parent)
    : StrategyPanel(parent)
{
}

} // namespace corvane
