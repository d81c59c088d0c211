#include "ui/widgets/panel_styles.h"

#include <QPushButton>

#include "i18n/language_manager.h"

namespace corvane::styles {

QString action_button(const ActionButtonColours& colours)
{
    const QString weight = colours.bold ? QStringLiteral(" font-weight: bold;") : QString();
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                          " font-size: %2pt;%3 }"
                          " QPushButton:hover { background-color: %4; }"
                          " QPushButton:pressed { background-color: %5; }"
                          " QPushButton:disabled { background-color: %6; color: %7; }")
        .arg(QLatin1String(colours.background))
        .arg(colours.font_pt)
        .arg(weight, QLatin1String(colours.hover), QLatin1String(colours.pressed),
             QLatin1String(colours.disabled_background), QLatin1String(colours.disabled_text));
}

QPushButton* make_action_button(const char* caption_key, const char* name, int min_height,
                                const ActionButtonColours& colours)
{
    auto* button = new QPushButton(LanguageManager::tr_text(caption_key));
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(min_height);
    button->setStyleSheet(action_button(colours));
    return button;
}

QString ratio_slider()
{
    return QStringLiteral(
        "QSlider { min-height: 28px; }"
        " QSlider::groove:horizontal { height: 6px; background: #333; border-radius: 3px; margin: 11px 0; }"
        " QSlider::handle:horizontal { width: 20px; height: 20px; margin: -7px 0;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5ed9b0, stop:1 #4ec9b0);"
        " border: 2px solid #3aa88a; border-radius: 10px; }"
        " QSlider::handle:horizontal:hover {"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6ee9c0, stop:1 #5ed9b0); }"
        " QSlider::sub-page:horizontal {"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4ec9b0, stop:1 #3aa88a);"
        " border-radius: 3px; margin: 11px 0; }");
}

}  // namespace corvane::styles
