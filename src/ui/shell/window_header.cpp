/*
 * Draws the strip with the connection status, the environment badge and the connect, disconnect,
 * pin and settings buttons. The constructor builds the widgets at once, so the show methods can be
 * called on any finished header. Each connection state has one such method, which sets indicator,
 * badge and buttons together, so nothing of the former state stays behind. The header only
 * displays: it neither connects the buttons' signals nor keeps the state itself, so its owner has
 * to call the matching method at each change.
 */
#include "ui/shell/window_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

#include "i18n/language_manager.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/panel_styles.h"

namespace corvane {

namespace {

QString text_of(const char* key)
{
    return LanguageManager::tr_text(key);
}

const QString grey_badge
    = QStringLiteral("background-color: #444; color: #aaa; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");
const QString blue_badge
    = QStringLiteral("background-color: #1e88e5; color: white; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");
const QString orange_badge
    = QStringLiteral("background-color: #ff9800; color: white; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");

const QString connect_style = QStringLiteral(
    "QPushButton { background-color: #2ebd85; color: white; border: none; border-radius: 6px; font-weight: bold; "
    "font-size: 10pt; }\n"
    "QPushButton:hover { background-color: #3dd996; }\n"
    "QPushButton:disabled { background-color: #1a5c42; color: #888; }");
const QString disconnect_style = QStringLiteral(
    "QPushButton { background-color: #444; color: white; border: none; border-radius: 6px; font-size: 10pt; }\n"
    "QPushButton:hover { background-color: #555; }\n"
    "QPushButton:disabled { background-color: #2a2a2a; color: #666; }");
const QString pin_style = QStringLiteral(
    "QPushButton { background-color: transparent; border: 1px solid #666; border-radius: 4px; color: #888; "
    "font-size: 12pt; }\n"
    "QPushButton:checked { background-color: #444; border: 1px solid #4ec9b0; color: #4ec9b0; }\n"
    "QPushButton:hover { border-color: #888; }");
const QString settings_style = QStringLiteral(
    "QPushButton { background-color: #444; color: white; border: none; border-radius: 6px; font-size: 10pt; }\n"
    "QPushButton:hover { background-color: #555; }");

// Room a caption keeps on either side inside its button.
constexpr int caption_margin = 4;

// A button 32 px high and `min_width` wide, wider when one of the captions it shows in any form needs it (the
// language file's texts differ in length; none is ever cut).
QPushButton* header_button(QWidget* parent, const char* name, int min_width, const QString& style, qreal point_size,
    bool bold, std::initializer_list<const char*> caption_keys)
{
    // The first key gives the caption shown at the start, so the list must not be empty.
    auto* button = new QPushButton(text_of(*caption_keys.begin()), parent);
    button->setObjectName(QString::fromLatin1(name));
    // The sheet's font reaches the button only when it is polished: measure in the font it will have.
    QFont font = button->font();
    // Size and weight repeat what the style sheet passed as `style` says, 10 pt bold for the
    // connect button for instance. If a sheet's font changes, these arguments must change with it,
    // or the width is measured in the wrong font.
    font.setPointSizeF(point_size);
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int width = min_width;
    for (const char* key : caption_keys)
        width = std::max(width, metrics.horizontalAdvance(text_of(key)) + 2 * caption_margin);
    // Example with a minimum of 52: a caption 60 px wide gives 60 + 2 * 4 = 68, while one of 40 px
    // gives 48 and the button stays at 52. The size is fixed, so a change of caption never moves
    // the neighbouring buttons.
    button->setFixedSize(width, 32);
    button->setStyleSheet(style);
    return button;
}

// A row of widgets without margins, as one item of the header.
QWidget* group_of(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(parent);
    // Adding a widget to this row makes the group its parent, although it was created as a child
    // of the header. The groups thus wrap as units, and a label or button is never separated from
    // its row.
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return group;
}

} // namespace

WindowHeader::WindowHeader(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void WindowHeader::init_ui()
{
    // The status on the left, the buttons on the right; when the captions are too long for one row of the
    // window's width the buttons take a second row.
    auto* header = new FlowLayout(10, 8, this);
    header->setContentsMargins(0, 0, 0, 0);
    header->set_spread(true);

    // The starting look is the one show_not_connected sets: grey dot, grey badge, connect enabled
    // and disconnect disabled.
    status_indicator = new QLabel(text_of("labels.status_indicator"), this);
    status_indicator->setStyleSheet(QStringLiteral("color: #666; font-size: 16pt;"));
    env_label = new QLabel(text_of("labels.not_connected"), this);
    env_label->setStyleSheet(grey_badge);

    // The list holds each caption that set_buttons gives this button. A new connect caption has to
    // be added here too, or it may not fit the fixed width.
    connect_btn = header_button(this, "connect_btn", 52, connect_style, 10, true,
        { "buttons.connect", "status.connecting", "status.connected" });
    disconnect_btn = header_button(this, "disconnect_btn", 52, disconnect_style, 10, false, { "buttons.disconnect" });
    disconnect_btn->setEnabled(false);
    pin_btn = header_button(this, "pin_btn", 32, pin_style, 12, false, { "buttons.pin" });
    pin_btn->setCheckable(true);
    // Nothing can be connected to the new button yet, so the signal of this change reaches no one.
    // The owner has to bring the window in line with the checked state itself.
    pin_btn->setChecked(true);
    settings_btn = header_button(this, "settings_btn", 52, settings_style, 10, false, { "buttons.settings" });

    header->addWidget(group_of(this, { status_indicator, env_label }));
    header->addWidget(group_of(this, { connect_btn, disconnect_btn, pin_btn, settings_btn }));
}

void WindowHeader::set_indicator(const char* colour)
{
    styles::set_style_sheet(
        status_indicator, QStringLiteral("color: %1; font-size: 16pt;").arg(QString::fromLatin1(colour)));
}

void WindowHeader::set_grey_badge()
{
    env_label->setText(text_of("labels.not_connected"));
    styles::set_style_sheet(env_label, grey_badge);
}

void WindowHeader::set_buttons(bool connect_enabled, const char* connect_key, bool disconnect_enabled)
{
    connect_btn->setEnabled(connect_enabled);
    connect_btn->setText(text_of(connect_key));
    disconnect_btn->setEnabled(disconnect_enabled);
}

void WindowHeader::show_not_connected()
{
    set_indicator("#666");
    set_grey_badge();
    set_buttons(true, "buttons.connect", false);
}

// Both buttons are disabled, so neither a second attempt nor a disconnect can be clicked while one
// is under way.
void WindowHeader::show_connecting()
{
    set_indicator("#666");
    set_grey_badge();
    set_buttons(false, "status.connecting", false);
}

// The only state in which disconnect is enabled; connect stays disabled and serves as a
// "connected" label.
void WindowHeader::show_connected(bool simulated)
{
    set_indicator("#2ebd85");
    show_environment(simulated);
    set_buttons(false, "status.connected", true);
}

// Differs from the unconnected state only in the red dot: connect is enabled again for another
// try.
void WindowHeader::show_failed()
{
    set_indicator("#f6465d");
    set_grey_badge();
    set_buttons(true, "buttons.connect", false);
}

// Changes the badge alone, blue for simulated and orange for live trading, and leaves the dot and
// the buttons as they are.
void WindowHeader::show_environment(bool simulated)
{
    env_label->setText(text_of(simulated ? "labels.simulated" : "labels.live"));
    styles::set_style_sheet(env_label, simulated ? blue_badge : orange_badge);
}

} // namespace corvane
