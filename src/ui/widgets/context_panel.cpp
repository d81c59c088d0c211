/*
 * Keeps the instrument chooser, the price and the info line in step with what the owner passes in.
 * The two list setters store their list and rebuild the chooser from both, while the margin mode
 * and the price decimals are stored until the labels are next written. A changed entry passes
 * through _on_inst_changed, and clicks are forwarded as the panel's own signals. A favourite is
 * marked only by a prefix in its entry text, added when the chooser is built and taken off when an
 * id is read.
 */
#include "ui/widgets/context_panel.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/leverage_dialog.h"
#include "ui/widgets/panel_styles.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

// The trailing space belongs to the prefix. Building, searching and stripping all use this
// constant, so an entry's text must be exactly the prefix followed by the id.
const QString favorite_prefix = QStringLiteral("★ ");
const QString info_style = QStringLiteral("color: #888; font-size: 10pt;");
const QString link_style = QStringLiteral("color: #4fc3f7; text-decoration: underline;");

QString text_of(const char* key)
{
    return LanguageManager::tr_text(key);
}

QString strip_favorite(QString text)
{
    // Removes the prefix wherever it occurs, not only at the start; a text without it comes back
    // unchanged.
    return text.remove(favorite_prefix);
}

} // namespace

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::setClickable(bool clickable)
{
    // Called on every data refresh: the cursor and the sheet are only written when they change. The constructor
    // has already set a cursor of the label's own, so cursor() is never one inherited from the parent.
    const Qt::CursorShape shape = clickable ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
    // The link style is appended last because the later of two equal properties wins: "color:
    // #888; font-size: 10pt;" turns link blue and underlined but keeps its 10pt.
    if (clickable)
        styles::set_style_sheet(
            this, _original_style.isEmpty() ? link_style : _original_style + QLatin1Char(' ') + link_style);
    else
        styles::set_style_sheet(this, _original_style.isEmpty() ? QStringLiteral("color: #888;") : _original_style);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A receiver may run a modal dialog, during which the window that holds this label can be closed.
        const QPointer<ClickableLabel> alive(this);
        emit clicked();
        if (!alive)
            return;
    }
    // The base handler works on the label itself, so it may run only while the label still exists.
    // Other mouse buttons come straight here without a signal.
    QLabel::mousePressEvent(event);
}

void ScrollTopComboBox::showPopup()
{
    QComboBox::showPopup();
    // Must follow the base call, which opens the list scrolled to the current entry and would undo
    // an earlier scroll.
    view()->scrollToTop();
}

ContextPanel::ContextPanel(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void ContextPanel::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);

    auto* inst_row = new QHBoxLayout;
    inst_row->setSpacing(8);
    auto* inst_label = new QLabel(text_of("labels.instrument"));
    inst_label->setStyleSheet(QStringLiteral("color: #888;"));
    inst_combo = new ScrollTopComboBox;
    inst_combo->setMinimumHeight(32);
    // The item rules of the popup (the dimmed separator) apply only to a styled item delegate.
    inst_combo->setItemDelegate(new QStyledItemDelegate(inst_combo));
    inst_combo->setStyleSheet(
        QStringLiteral("QComboBox { background-color: #2a2a2a; color: #fff; border: 1px solid #444; border-radius: 4px;"
                       " padding: 5px 10px; font-size: 11pt; }"
                       " QComboBox::drop-down { border: none; width: 25px; }"
                       " QComboBox QAbstractItemView { background-color: #2a2a2a; color: #fff;"
                       " selection-background-color: #444; outline: none; padding: 4px; }"
                       " QComboBox QAbstractItemView::item:disabled { color: #666; background-color: #222;"
                       " padding: 8px 0px; font-size: 9pt; }"));
    fav_btn = new QPushButton(text_of("buttons.favorites"));
    fav_btn->setObjectName(QStringLiteral("fav_btn"));
    // 50 px wide, or as wide as a longer caption needs ("Favorites" does not fit in 50 px).
    constexpr int fav_btn_padding = 6;
    // The caption is measured at 9 to match the sheet's 9pt below, so change both together. The
    // extra 14 px are 6 px of room and 1 px of border on each side: a 60 px caption gives 74, a 30
    // px one stays at 50.
    fav_btn->setFixedSize(
        std::max(50, styles::text_advance(fav_btn, 9, fav_btn->text()) + 2 * (fav_btn_padding + 1)), 32);
    fav_btn->setCursor(Qt::PointingHandCursor);
    fav_btn->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #333; color: #ccc; border: 1px solid #444; border-radius: 4px;"
                       " font-size: 9pt; }"
                       " QPushButton:hover { background-color: #444; color: #fff; border-color: #555; }"
                       " QPushButton:pressed { background-color: #2a2a2a; }"));
    inst_row->addWidget(inst_label);
    inst_row->addWidget(inst_combo, 1);
    inst_row->addWidget(fav_btn);
    layout->addLayout(inst_row);

    price_label = new QLabel(QStringLiteral("--"));
    price_label->setStyleSheet(
        QStringLiteral("font-size: 26pt; font-weight: bold; color: #fff; margin-top: 8px; margin-bottom: 12px;"));
    layout->addWidget(price_label);

    // Packed to the left; a label that no longer fits on the line starts the next one, so that "Leverage: long
    // 100x / short 125x" and the contract value are never cut at the window's width.
    auto* info_row = new FlowLayout(15, 4);
    leverage_label = new ClickableLabel(text_of("labels.leverage") + QStringLiteral(": --"));
    // The base style has to be stored before setClickable, which builds the label's sheet from it;
    // otherwise the link would lose its 10pt.
    leverage_label->set_original_style(info_style);
    leverage_label->setStyleSheet(info_style);
    leverage_label->setClickable(true);
    // Not made clickable here: until the first data refresh it keeps the grey text and the constructor's hand.
    margin_label = new ClickableLabel(text_of("labels.mode") + QStringLiteral(": --"));
    margin_label->set_original_style(info_style);
    margin_label->setStyleSheet(info_style);
    ct_val_label = new QLabel(text_of("labels.size") + QStringLiteral(": --"));
    ct_val_label->setStyleSheet(info_style);
    info_row->addWidget(leverage_label);
    info_row->addWidget(margin_label);
    info_row->addWidget(ct_val_label);
    layout->addLayout(info_row);

    connect(inst_combo, &QComboBox::currentTextChanged, this, &ContextPanel::_on_inst_changed);
    connect(fav_btn, &QPushButton::clicked, this, &ContextPanel::favorite_btn_clicked);
    connect(leverage_label, &ClickableLabel::clicked, this, &ContextPanel::leverage_clicked);
    connect(margin_label, &ClickableLabel::clicked, this, &ContextPanel::margin_mode_clicked);
}

void ContextPanel::set_favorites(const QStringList& favorites)
{
    // The list is stored before the rebuild, which reads both lists, so the two setters can be
    // called in either order.
    _favorites = favorites;
    _refresh_combo();
}

void ContextPanel::set_instruments(const QStringList& instruments)
{
    _all_instruments = instruments;
    _refresh_combo();
}

int ContextPanel::_find_entry(const QString& text) const
{
    // The enabled check needs the standard item model, which a combo box has by default. With
    // another model the cast gives null and rows are compared by text alone.
    const auto* model = qobject_cast<const QStandardItemModel*>(inst_combo->model());
    for (int row = 0; row < inst_combo->count(); ++row) {
        if (model && !model->item(row)->isEnabled())
            continue;
        if (inst_combo->itemText(row) == text)
            return row;
    }
    return -1;
}

void ContextPanel::_refresh_combo()
{
    // Read before clear, which empties the current text.
    const QString remembered = inst_combo->currentText();
    // A rebuild keeps the trader's instrument: nothing here is a choice of the trader, so nothing is reported.
    const QSignalBlocker blocker(inst_combo);
    inst_combo->clear();

    if (!_favorites.isEmpty()) {
        for (const QString& favorite : _favorites)
            inst_combo->addItem(favorite_prefix + favorite);
        // The separator is always the row just added, hence count() - 1: after two favourites it
        // is row 2. Disabling it keeps it from being chosen and makes _find_entry skip it.
        inst_combo->addItem(text_of("labels.separator"));
        if (auto* model = qobject_cast<QStandardItemModel*>(inst_combo->model())) {
            QStandardItem* separator = model->item(inst_combo->count() - 1);
            separator->setEnabled(false);
            separator->setTextAlignment(Qt::AlignCenter);
        }
    }
    // Favourites are left out here so that no instrument is listed twice: favourite A with
    // instruments A and B gives "★ A", the separator, "B". A favourite is listed even if the
    // instrument list lacks it.
    for (const QString& inst : _all_instruments) {
        if (!_favorites.contains(inst))
            inst_combo->addItem(inst);
    }

    // With nothing to restore, the combo box keeps the first entry it selected by itself while
    // being filled. No inst_changed tells of it, as signals are blocked.
    if (remembered.isEmpty())
        return;
    const QString bare = strip_favorite(remembered);
    // The star may have come or gone since the last build, so three texts are tried: the same one,
    // the bare id for a favourite that lost its star, and the starred id for an instrument that
    // gained one. If none is found, the first entry stays current.
    int row = _find_entry(remembered);
    if (row < 0)
        row = _find_entry(bare);
    if (row < 0)
        row = _find_entry(favorite_prefix + bare);
    if (row >= 0)
        inst_combo->setCurrentIndex(row);
}

void ContextPanel::set_current_inst(const QString& inst_id)
{
    // The starred form is tried first, but the order decides nothing for a favourite, which
    // _refresh_combo leaves out of the plain entries. An unknown id leaves the selection as it is.
    int row = _find_entry(favorite_prefix + inst_id);
    if (row < 0)
        row = _find_entry(inst_id);
    if (row >= 0)
        inst_combo->setCurrentIndex(row);
}

QString ContextPanel::get_current_inst() const
{
    return strip_favorite(inst_combo->currentText());
}

void ContextPanel::update_price(double price, bool up)
{
    price_label->setText(price_text(price, _price_decimals));
    // Static, so the texts are built once and not on each price.
    static const QString up_style = QStringLiteral("font-size: 28pt; font-weight: bold; color: #2ebd85;");
    static const QString down_style = QStringLiteral("font-size: 28pt; font-weight: bold; color: #f6465d;");
    styles::set_style_sheet(price_label, up ? up_style : down_style);
}

void ContextPanel::update_leverage(int lever_long, int lever_short, const std::optional<QString>& /*margin_mode*/,
    bool /*has_position*/, double ct_val, bool is_spot_mode)
{
    const QString unit = QString::fromStdString(num::shortest_text(ct_val));
    // Spot has no leverage or margin mode, so both lever values are ignored and the mode label
    // loses its link look. The return skips the swap texts; the next swap update turns the link
    // look on again.
    if (is_spot_mode) {
        margin_label->setText(text_of("status.spot_mode") + QStringLiteral(": ") + text_of("status.spot_mode_name"));
        margin_label->setClickable(false);
        leverage_label->setText(text_of("status.leverage_none"));
        ct_val_label->setText(text_of("status.min_trade_unit") + QStringLiteral(": ") + unit);
        return;
    }

    // Everything but "cross" is named isolated here, while only exactly "isolated" shows two
    // levers below. set_margin_mode does not check its text, so callers must pass one of these
    // two.
    const QString mode_text
        = _margin_mode == QLatin1String("cross") ? text_of("status.cross_margin") : text_of("status.isolated_margin");
    margin_label->setClickable(true);
    QString lever_text;
    if (_margin_mode == QLatin1String("isolated")) {
        // The placeholders are filled by name, one after the other, so the language file may put
        // them in either order. The second call must work on the result of the first.
        lever_text = fill_placeholder(
            text_of("status.leverage_both"), QStringLiteral("lever_long"), QString::number(lever_long));
        lever_text = fill_placeholder(lever_text, QStringLiteral("lever_short"), QString::number(lever_short));
    } else {
        // One leverage stands for both sides here: lever_long is shown and lever_short is ignored.
        lever_text
            = fill_placeholder(text_of("status.leverage_single"), QStringLiteral("lever"), QString::number(lever_long));
    }
    leverage_label->setText(lever_text);
    margin_label->setText(text_of("labels.mode") + QStringLiteral(": ") + mode_text);
    ct_val_label->setText(text_of("labels.size") + QStringLiteral(": ") + unit);
}

void ContextPanel::set_price_decimals(int decimals)
{
    // The lower bound is applied on storing: 8 stays 8, while 2 becomes 4.
    _price_decimals = price_decimals(decimals);
}

void ContextPanel::set_margin_mode(const QString& margin_mode)
{
    _margin_mode = margin_mode;
}

LeverageDialog* ContextPanel::show_leverage_dialog(int lever_long, int lever_short, QWidget* parent) const
{
    return new LeverageDialog(_margin_mode, lever_long, lever_short, parent);
}

void ContextPanel::_on_inst_changed(const QString& inst_id)
{
    // An empty text means that no entry is current, which is no choice of an instrument. Other
    // texts go out as shown, with the star of a favourite; get_current_inst gives the bare id.
    if (!inst_id.isEmpty())
        emit inst_changed(inst_id);
}

} // namespace corvane
