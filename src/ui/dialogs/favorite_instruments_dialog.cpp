/*
 * Two dialogs edit a list of favourite instrument ids, shown as one card per id. The outer dialog
 * holds the working copy: a click on a card's button calls back into it with the id, and its add
 * button runs the inner dialog, whose chosen id is appended to the copy. After each change the
 * cards are discarded and built again from the list, so the list alone decides what is shown.
 * Nothing is stored here; saving or cancelling only ends the dialog with its result.
 */
#include "ui/dialogs/favorite_instruments_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/widgets/panel_styles.h"

namespace corvane {

namespace {

const char* const cancel_style
    = "QPushButton { background-color: #333; color: #ccc; border: 1px solid #444; border-radius: 4px; }\n"
      "QPushButton:hover { background-color: #444; color: #fff; }";

const char* const accept_style
    = "QPushButton { background-color: #2ebd85; color: #fff; border: none; border-radius: 4px; font-weight: bold; }\n"
      "QPushButton:hover { background-color: #3dd996; }";

// Fixes only the height, so the surrounding layout decides the width. The caption is looked up
// once, here; a button already built does not follow a later change of language.
QPushButton* make_button(const char* name, const char* caption_key, int height, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(LanguageManager::tr_text(caption_key), parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QLatin1String(style));
    return button;
}

} // namespace

// ---- FavoriteInstrumentCard ----

FavoriteInstrumentCard::FavoriteInstrumentCard(const QString& inst_id, DeleteCallback on_delete, QWidget* parent)
    : QFrame(parent)
    , _inst_id(inst_id)
    , _on_delete(std::move(on_delete))
{
    init_ui();
}

void FavoriteInstrumentCard::init_ui()
{
    setFixedHeight(40);
    // Selects the card frame by its class name, so that the label and the button keep their own sheets.
    setStyleSheet(QStringLiteral("corvane--FavoriteInstrumentCard { background-color: #333; border: none; "
                                 "border-radius: 6px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    auto* label = new QLabel(_inst_id, this);
    label->setStyleSheet(QStringLiteral("color: #eee; font-size: 10pt; background-color: #333;"));
    layout->addWidget(label);
    // The stretch takes the spare width and so keeps the delete button at the right edge, however
    // short the id is.
    layout->addStretch();
    delete_btn = new QPushButton(QStringLiteral("✕"), this);
    delete_btn->setObjectName(QStringLiteral("delete_btn"));
    delete_btn->setFixedSize(24, 24);
    delete_btn->setCursor(Qt::PointingHandCursor);
    // The hover radius of 12px is half the button's 24px side, which makes the highlight a circle;
    // change the two together.
    delete_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #666; border: none; font-size: 10pt; font-weight: bold; }\n"
        "QPushButton:hover { color: #f6465d; background: rgba(246, 70, 93, 0.1); border-radius: 12px; }"));
    layout->addWidget(delete_btn);
    connect(delete_btn, &QPushButton::clicked, this, &FavoriteInstrumentCard::_on_delete_clicked);
}

// A card never removes itself: it only reports its id. Without a callback the click does nothing,
// since calling an empty std::function would throw.
void FavoriteInstrumentCard::_on_delete_clicked()
{
    if (!_on_delete)
        return;
    // The callback rebuilds the cards; this card is only scheduled for deletion, but keep our own copies anyway.
    const QString inst_id = _inst_id;
    const DeleteCallback callback = _on_delete;
    callback(inst_id);
}

// ---- AddInstrumentDialog ----

AddInstrumentDialog::AddInstrumentDialog(
    const QStringList& all_instruments, const QStringList& existing, QWidget* parent)
    : QDialog(parent)
    , _all_instruments(all_instruments)
    , _existing(existing)
{
    init_ui();
}

void AddInstrumentDialog::init_ui()
{
    setWindowTitle(LanguageManager::tr_text("dialogs.favorites.add_title"));
    setFixedSize(320, 140);
    setStyleSheet(styles::dialog_window());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("combo"));
    combo->setEditable(false);
    combo->setMinimumHeight(32);
    combo->setStyleSheet(QStringLiteral(
        "QComboBox { background-color: #2a2a2a; border: 1px solid #444; border-radius: 4px; padding: 5px 10px; "
        "font-size: 10pt; color: #fff; }\n"
        "QComboBox::drop-down { border: none; width: 25px; }\n"
        "QComboBox QAbstractItemView { background-color: #2a2a2a; color: #fff; selection-background-color: #444; "
        "outline: none; }"));
    QStringList available;
    // Keeps the order of the full list: with A, B, C on offer and B already chosen, the box shows
    // A, C. When all are chosen it stays empty.
    for (const QString& inst_id : _all_instruments) {
        if (!_existing.contains(inst_id))
            available.append(inst_id);
    }
    // Filling an empty combo box makes its first entry current, so confirming without touching the
    // box picks that entry.
    combo->addItems(available);
    layout->addWidget(combo);

    auto* btn_layout = new QHBoxLayout();
    btn_layout->setSpacing(10);
    cancel_btn = make_button("cancel_btn", "dialogs.settings.cancel", 32, cancel_style, this);
    confirm_btn = make_button("confirm_btn", "dialogs.favorites.confirm", 32, accept_style, this);
    // Cancel goes straight to reject and leaves _selected alone, while confirm passes through a
    // slot that can refuse.
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_btn, &QPushButton::clicked, this, &AddInstrumentDialog::_on_confirm);
    btn_layout->addWidget(cancel_btn);
    btn_layout->addWidget(confirm_btn);
    layout->addLayout(btn_layout);
}

void AddInstrumentDialog::_on_confirm()
{
    // Stored before accept(), because the caller reads selected() once exec() has returned.
    _selected = combo->currentText();
    if (!_selected.isEmpty())
        accept();
}

// ---- FavoriteInstrumentsDialog ----

FavoriteInstrumentsDialog::FavoriteInstrumentsDialog(
    const QStringList& favorites, const QStringList& all_instruments, QWidget* parent)
    : QDialog(parent)
    , _favorites(favorites)
    , _all_instruments(all_instruments)
{
    init_ui();
}

void FavoriteInstrumentsDialog::init_ui()
{
    setWindowTitle(LanguageManager::tr_text("dialogs.favorites.title"));
    setFixedSize(360, 450);
    setStyleSheet(styles::dialog_window());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* title = new QLabel(LanguageManager::tr_text("dialogs.favorites.manage_title"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("color: #fff; font-size: 11pt; font-weight: bold;"));
    layout->addWidget(title);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    // Lets the container follow the width of the viewport and grow with its cards; otherwise it
    // would keep a size of its own.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { border: none; background: transparent; }\n"
                       "QScrollBar:vertical { background: #2a2a2a; width: 6px; border-radius: 3px; }\n"
                       "QScrollBar::handle:vertical { background: #555; border-radius: 3px; }"));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    cards_container = new QWidget();
    cards_container->setObjectName(QStringLiteral("cards_container"));
    cards_container->setStyleSheet(QStringLiteral("background-color: #1e1e1e;"));
    cards_layout = new QVBoxLayout(cards_container);
    cards_layout->setSpacing(6);
    cards_layout->setContentsMargins(0, 0, 5, 0);
    // Keeps a few cards together at the top instead of spreading them over the height of the
    // viewport.
    cards_layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(cards_container);
    // The stretch factor gives the list the height that the title and the buttons leave over.
    layout->addWidget(scroll, 1);

    add_btn = make_button("add_btn", "dialogs.favorites.add_instrument", 36,
        "QPushButton { background-color: #2a2a2a; color: #aaa; border: 1px dashed #555; "
        "border-radius: 4px; font-size: 10pt; }\n"
        "QPushButton:hover { background-color: #333; color: #fff; border-color: #777; }",
        this);
    connect(add_btn, &QPushButton::clicked, this, &FavoriteInstrumentsDialog::_on_add);
    layout->addWidget(add_btn);

    auto* btn_layout = new QHBoxLayout();
    btn_layout->setSpacing(10);
    cancel_btn = make_button("cancel_btn", "dialogs.settings.cancel", 36, cancel_style, this);
    save_btn = make_button("save_btn", "dialogs.favorites.save_changes", 36, accept_style, this);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_btn, &QPushButton::clicked, this, &QDialog::accept);
    btn_layout->addWidget(cancel_btn);
    btn_layout->addWidget(save_btn);
    layout->addLayout(btn_layout);

    // Comes last, as it needs cards_layout; it also shows the empty message when the dialog opens
    // without favourites.
    _refresh_cards();
}

void FavoriteInstrumentsDialog::_refresh_cards()
{
    // Deferred deletion only: the card whose delete button started this refresh is still inside its click.
    while (QLayoutItem* item = cards_layout->takeAt(0)) {
        // takeAt() hands over the layout item but leaves its widget a child of the container, so
        // the two are disposed of separately: the widget later, the item at once.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const QString& inst_id : _favorites) {
        // Capturing this is sound because the cards are descendants of the dialog and are
        // destroyed with it.
        cards_layout->addWidget(new FavoriteInstrumentCard(
            inst_id, [this](const QString& id) { _on_delete(id); }, cards_container));
    }
    // The message sits in the same layout as the cards, so the next refresh clears it like one of
    // them.
    if (_favorites.isEmpty()) {
        auto* empty_label = new QLabel(LanguageManager::tr_text("dialogs.favorites.empty_message"), cards_container);
        empty_label->setObjectName(QStringLiteral("empty_label"));
        empty_label->setAlignment(Qt::AlignCenter);
        empty_label->setStyleSheet(QStringLiteral("color: #666; font-size: 10pt;"));
        cards_layout->addWidget(empty_label);
    }
}

void FavoriteInstrumentsDialog::_on_delete(const QString& inst_id)
{
    // Removes the first match only: from A, B, A a delete of A leaves B, A, whichever of the two
    // cards was clicked. An id not in the list changes nothing and skips the rebuild.
    if (_favorites.removeOne(inst_id))
        _refresh_cards();
}

void FavoriteInstrumentsDialog::_on_add()
{
    // Built anew for each click, so that the offer follows this dialog's edits; deleted after its modal run.
    QPointer<AddInstrumentDialog> dialog = new AddInstrumentDialog(_all_instruments, _favorites, this);
    // Runs a nested event loop in which this dialog may itself be destroyed, so no member may be
    // touched before the check that follows.
    const int result = dialog->exec();
    if (!dialog)
        return; // destroyed with its parent during the modal run
    // Copied out first, since the deletion on the next line takes the dialog's own string with it.
    const QString selected = dialog->selected();
    delete dialog.data();
    // Checked against the list as it is now, because the offer was built from a copy taken before
    // the modal run. A new id goes to the end, and a cancelled run leaves list and cards
    // untouched.
    if (result == QDialog::Accepted && !selected.isEmpty() && !_favorites.contains(selected)) {
        _favorites.append(selected);
        _refresh_cards();
    }
}

} // namespace corvane
