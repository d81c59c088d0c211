/*
 * Lays out the balances, the two ratio sliders with their captions and the two resulting amounts,
 * and keeps their texts current. The sliders are the only store of the ratios: a change, by hand
 * or by a setter, first rewrites that slider's caption and then emits value_changed. The update
 * functions write labels and emit nothing, so a handler of value_changed may call them without
 * starting another round. Until the first update the balance and amount labels show "--" in place
 * of a number.
 */
#include "ui/widgets/spot_sizing_panel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/panel_styles.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

// The caller picks the decimals: the labels below use 6 for base currency quantities and 2 for
// quote currency amounts.
QString fixed(double value, int decimals)
{
    return QString::fromStdString(num::fixed_text(value, decimals));
}

// Texts are looked up at each write: nothing is cached.
QString ratio_text(const char* caption_key, int value)
{
    // The percent sign is a translated text too; the caption for "buttons.buy" and a value of 10
    // give that caption, then ": 10", then the sign.
    return LanguageManager::tr_text(caption_key) + QStringLiteral(": ") + QString::number(value)
        + LanguageManager::tr_text("status.percent_symbol");
}

// The first colour is also written out in the styles of the buy ratio label and the buy amount
// label, so a new buy colour has to be changed there as well.
constexpr styles::SliderColors buy_colors { "#2ebd85", "#1fb875", "#1c9a65", "#3edc95", "#2ebd85", "#2ebd85",
    "#1c9a65" };
// The sell ratio and sell quantity labels repeat the first colour in the same way.
constexpr styles::SliderColors sell_colors { "#f6465d", "#e5354b", "#d4243b", "#f7566d", "#f6465d", "#f6465d",
    "#d4243b" };

// The base balance label switches between this style and the next one as the balance changes. Both
// keep the 11pt size, so a switch changes the colour and not the height of the row.
const QString base_positive_style = QStringLiteral("color: #ffcc00; font-size: 11pt;");
const QString base_empty_style = QStringLiteral("color: #666; font-size: 11pt;");
const QString quote_style = QStringLiteral("color: #4ec9b0; font-size: 11pt;");

// Sets both the sliders and their captions at the start. One constant serves both because the
// slots that keep them in step are not connected yet while the panel is being built.
constexpr int default_ratio = 10;

} // namespace

SpotSizingPanel::SpotSizingPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void SpotSizingPanel::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    // The two balances at the left and right edges; when both do not fit on one line (0.5 BTC and 12345.67 USDT
    // in English), the quote balance moves to a line of its own instead of both being cut.
    auto* balance_row = new FlowLayout(20, 4);
    balance_row->set_spread(true);
    // The caption as well as the dashes is provisional: the first update replaces the whole text
    // with one built from the symbol it is given.
    base_ccy_label = new QLabel(LanguageManager::tr_text("labels.btc_available") + QStringLiteral(": --"), this);
    base_ccy_label->setObjectName(QStringLiteral("base_ccy_label"));
    base_ccy_label->setStyleSheet(base_positive_style);
    quote_ccy_label = new QLabel(LanguageManager::tr_text("labels.usdt_available") + QStringLiteral(": --"), this);
    quote_ccy_label->setObjectName(QStringLiteral("quote_ccy_label"));
    quote_ccy_label->setStyleSheet(quote_style);
    balance_row->addWidget(base_ccy_label);
    balance_row->addWidget(quote_ccy_label);
    layout->addLayout(balance_row);

    auto make_slider = [this](const char* name, const styles::SliderColors& colors) {
        QSlider* slider = styles::make_ratio_slider(default_ratio, colors);
        // The helper that makes the slider is given no parent, so the panel becomes its owner
        // here.
        slider->setParent(this);
        slider->setObjectName(QLatin1String(name));
        return slider;
    };
    auto make_ratio_label = [this](const char* name, const char* caption_key, const char* style) {
        // The text is written directly from default_ratio, as no slider signal reaches the label
        // at this point.
        auto* label = new QLabel(ratio_text(caption_key, default_ratio), this);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QLatin1String(style));
        return label;
    };

    buy_slider = make_slider("buy_slider", buy_colors);
    buy_slider_label
        = make_ratio_label("buy_slider_label", "buttons.buy", "font-size: 14pt; font-weight: bold; color: #2ebd85;");
    sell_slider = make_slider("sell_slider", sell_colors);
    sell_slider_label
        = make_ratio_label("sell_slider_label", "buttons.sell", "font-size: 14pt; font-weight: bold; color: #f6465d;");
    // Connected only now that the values stand, so that building the panel runs neither slot.
    connect(buy_slider, &QSlider::valueChanged, this, &SpotSizingPanel::_on_buy_slider_changed);
    connect(sell_slider, &QSlider::valueChanged, this, &SpotSizingPanel::_on_sell_slider_changed);
    layout->addWidget(buy_slider);
    layout->addWidget(buy_slider_label);
    layout->addWidget(sell_slider);
    layout->addWidget(sell_slider_label);

    auto* amount_block = new QVBoxLayout();
    amount_block->setSpacing(4);
    buy_amount_label = new QLabel(LanguageManager::tr_text("labels.buy_amount") + QStringLiteral(": -- USDT"), this);
    buy_amount_label->setObjectName(QStringLiteral("buy_amount_label"));
    buy_amount_label->setStyleSheet(QStringLiteral("color: #2ebd85; font-size: 11pt; font-weight: bold;"));
    sell_qty_label = new QLabel(LanguageManager::tr_text("labels.sell_quantity") + QStringLiteral(": -- BTC"), this);
    sell_qty_label->setObjectName(QStringLiteral("sell_qty_label"));
    sell_qty_label->setStyleSheet(QStringLiteral("color: #f6465d; font-size: 11pt; font-weight: bold;"));
    // Each amount gets a row of its own with a stretch behind it, which keeps the text at the left
    // edge and leaves the spare width empty.
    for (QLabel* label : { buy_amount_label, sell_qty_label }) {
        auto* row = new QHBoxLayout();
        row->setSpacing(20);
        row->addWidget(label);
        row->addStretch();
        amount_block->addLayout(row);
    }
    layout->addLayout(amount_block);
}

void SpotSizingPanel::_on_buy_slider_changed(int value)
{
    // The caption is rewritten before the signal goes out, so a handler that looks at the panel
    // finds the caption and the slider in agreement.
    buy_slider_label->setText(ratio_text("buttons.buy", value));
    emit value_changed();
}

void SpotSizingPanel::_on_sell_slider_changed(int value)
{
    // Same order as for the buy slider. The signal carries no side, so a handler has to read both
    // ratios to learn which one moved.
    sell_slider_label->setText(ratio_text("buttons.sell", value));
    emit value_changed();
}

int SpotSizingPanel::get_buy_ratio() const
{
    return buy_slider->value();
}

void SpotSizingPanel::set_buy_ratio(int percent)
{
    // 0 becomes 1 and 250 becomes 100. Setting the value the slider already has emits nothing, so
    // a caller can't count on a value_changed for each call.
    buy_slider->setValue(std::clamp(percent, 1, 100));
}

int SpotSizingPanel::get_sell_ratio() const
{
    return sell_slider->value();
}

void SpotSizingPanel::set_sell_ratio(int percent)
{
    sell_slider->setValue(std::clamp(percent, 1, 100));
}

int SpotSizingPanel::get_ratio() const
{
    // Moving the sell slider emits value_changed too, but leaves this result as it was.
    return get_buy_ratio();
}

// Chooses text and colour together, so that a label which has been grey turns yellow again with
// the next positive balance.
void SpotSizingPanel::update_base_ccy_balance(double balance, const QString& symbol)
{
    const QString prefix = symbol + QLatin1Char(' ') + LanguageManager::tr_text("labels.available");
    // Not positive (NaN included): a plain grey ": 0" rather than a number.
    if (balance > 0) {
        base_ccy_label->setText(prefix + QStringLiteral(": ") + fixed(balance, 6));
        styles::set_style_sheet(base_ccy_label, base_positive_style);
    } else {
        base_ccy_label->setText(prefix + QStringLiteral(": 0"));
        styles::set_style_sheet(base_ccy_label, base_empty_style);
    }
}

void SpotSizingPanel::update_quote_ccy_balance(double balance, const QString& symbol)
{
    // No special case for zero here: it is formatted with 2 decimals like any other balance, and
    // the colour set in init_ui stays.
    quote_ccy_label->setText(symbol + QLatin1Char(' ') + LanguageManager::tr_text("labels.available")
        + QStringLiteral(": ") + fixed(balance, 2));
}

void SpotSizingPanel::update_buy_amount(double amount, const QString& symbol)
{
    // The symbol follows the number here, while in the balance labels it leads the caption.
    buy_amount_label->setText(LanguageManager::tr_text("labels.buy_amount") + QStringLiteral(": ") + fixed(amount, 2)
        + QLatin1Char(' ') + symbol);
}

void SpotSizingPanel::update_sell_qty(double qty, const QString& symbol)
{
    sell_qty_label->setText(LanguageManager::tr_text("labels.sell_quantity") + QStringLiteral(": ") + fixed(qty, 6)
        + QLatin1Char(' ') + symbol);
}

void SpotSizingPanel::update_all(double base_ccy_available, double quote_ccy_available, double buy_amount,
    double sell_qty, const QString& base_symbol, const QString& quote_symbol)
{
    // The four labels are independent of one another, so the order of these calls doesn't matter;
    // what matters is which symbol goes with which number.
    update_base_ccy_balance(base_ccy_available, base_symbol);
    update_quote_ccy_balance(quote_ccy_available, quote_symbol);
    update_buy_amount(buy_amount, quote_symbol);
    update_sell_qty(sell_qty, base_symbol);
}

} // namespace corvane
