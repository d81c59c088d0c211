#include "ui/shell/window_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "i18n/language_manager.h"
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

QPushButton* header_button(QWidget* parent, const char* caption_key, const char* name, int width, const QString& style)
{
    auto* button = new QPushButton(text_of(caption_key), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(width, 32);
    button->setStyleSheet(style);
    return button;
}

} // namespace

WindowHeader::WindowHeader(QWidget* parent)
    : QWidget(parent)
{
    init_ui();
}

void WindowHeader::init_ui()
{
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);

    status_indicator = new QLabel(text_of("labels.status_indicator"), this);
    status_indicator->setStyleSheet(QStringLiteral("color: #666; font-size: 16pt;"));
    env_label = new QLabel(text_of("labels.not_connected"), this);
    env_label->setStyleSheet(grey_badge);

    connect_btn = header_button(this, "buttons.connect", "connect_btn", 52, connect_style);
    disconnect_btn = header_button(this, "buttons.disconnect", "disconnect_btn", 52, disconnect_style);
    disconnect_btn->setEnabled(false);
    pin_btn = header_button(this, "buttons.pin", "pin_btn", 32, pin_style);
    pin_btn->setCheckable(true);
    pin_btn->setChecked(true);
    settings_btn = header_button(this, "buttons.settings", "settings_btn", 52, settings_style);

    header->addWidget(status_indicator);
    header->addWidget(env_label);
    header->addStretch();
    header->addWidget(connect_btn);
    header->addWidget(disconnect_btn);
    header->addWidget(pin_btn);
    header->addWidget(settings_btn);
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
    _form = Form::not_connected;
    set_indicator("#666");
    set_grey_badge();
    set_buttons(true, "buttons.connect", false);
}

void WindowHeader::show_connecting()
{
    _form = Form::connecting;
    set_indicator("#666");
    set_grey_badge();
    set_buttons(false, "status.connecting", false);
}

void WindowHeader::show_connected(bool simulated)
{
    _form = Form::connected;
    set_indicator("#2ebd85");
    show_environment(simulated);
    set_buttons(false, "status.connected", true);
}

void WindowHeader::show_failed()
{
    _form = Form::failed;
    set_indicator("#f6465d");
    set_grey_badge();
    set_buttons(true, "buttons.connect", false);
}

void WindowHeader::show_environment(bool simulated)
{
    env_label->setText(text_of(simulated ? "labels.simulated" : "labels.live"));
    styles::set_style_sheet(env_label, simulated ? blue_badge : orange_badge);
}

} // namespace corvane
