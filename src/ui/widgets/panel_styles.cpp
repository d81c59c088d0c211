/*
 * Turns small colour tables into Qt style sheet text and builds buttons and sliders that already
 * wear it. The make_ functions call the matching text function and return a widget without a
 * parent, which the caller has to place in a layout or otherwise own. The remaining helpers set a
 * sheet, measure text and format a percentage; nothing here keeps state between calls.
 */
#include "ui/widgets/panel_styles.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QSlider>

#include "i18n/language_manager.h"

namespace corvane::styles {

QString action_button(const ActionButtonColors& c)
{
    // Each arg call with one value fills the lowest marker still left, so the order of the calls
    // matters: background, size and weight take %1 to %3, then the last call fills %4 to %7
    // together. Without bold, %3 becomes empty text and the rule stays valid.
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px; "
                          "font-size: %2pt;%3 }\n"
                          "QPushButton:hover { background-color: %4; }\n"
                          "QPushButton:pressed { background-color: %5; }\n"
                          "QPushButton:disabled { background-color: %6; color: %7; }")
        .arg(QLatin1String(c.background))
        .arg(c.font_pt)
        .arg(c.bold ? QStringLiteral(" font-weight: bold;") : QString())
        .arg(QLatin1String(c.hover), QLatin1String(c.pressed), QLatin1String(c.disabled_background),
            QLatin1String(c.disabled_text));
}

QPushButton* make_action_button(
    const char* caption_key, const char* name, int min_height, const ActionButtonColors& colors)
{
    auto* button = new QPushButton(LanguageManager::tr_text(caption_key));
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(min_height);
    button->setStyleSheet(action_button(colors));
    return button;
}

QString composite_button()
{
    return QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #a855f7, stop:1 #9945ff); "
        "color: white; border: none; border-radius: 8px; font-size: 12pt; font-weight: bold; padding: 2px 0; }\n"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b865ff, stop:1 #a855f7); }\n"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8c35ed, stop:1 #7c3aed); }\n"
        "QPushButton:disabled { background: #4a2a7a; color: #888; }");
}

QString dialog_window()
{
    return QStringLiteral("QDialog { background-color: #1e1e1e; }\nQLabel { color: #fff; }");
}

QString ratio_slider(const SliderColors& c)
{
    // The heights fit together: the 6 px groove plus two 11 px margins gives the 28 px minimum,
    // and the handle's -7 px margins let it reach past the groove, 6 + 7 + 7 = 20. Change one and
    // the others must follow. Markers are filled by number, not by place, so %3 may stand before
    // %1.
    return QStringLiteral(
        "QSlider { min-height: 28px; }\n"
        "QSlider::groove:horizontal { height: 6px; background: #333; border-radius: 3px; margin: 11px 0; }\n"
        "QSlider::handle:horizontal { width: 20px; height: 20px; margin: -7px 0; border-radius: 10px; "
        "border: 2px solid %3; "
        "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }\n"
        "QSlider::handle:horizontal:hover { "
        "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %4, stop:1 %5); }\n"
        "QSlider::sub-page:horizontal { border-radius: 3px; margin: 11px 0; "
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %6, stop:1 %7); }")
        .arg(QLatin1String(c.handle_top), QLatin1String(c.handle_bottom), QLatin1String(c.handle_border),
            QLatin1String(c.hover_top), QLatin1String(c.hover_bottom), QLatin1String(c.fill_left),
            QLatin1String(c.fill_right));
}

QSlider* make_ratio_slider(int value, const SliderColors& colors)
{
    auto* slider = new QSlider(Qt::Horizontal);
    // The range has to come before the value: a new QSlider runs from 0 to 99 and would cut a
    // start value of 100 to 99.
    slider->setRange(1, 100);
    slider->setValue(value);
    slider->setMinimumHeight(28);
    slider->setStyleSheet(ratio_slider(colors));
    return slider;
}

void set_style_sheet(QWidget* widget, const QString& style)
{
    // Compares with the widget's own sheet; rules inherited from a parent are not part of it.
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

int text_advance(const QWidget* widget, qreal point_size, const QString& text)
{
    // Works on a copy, so the widget's font stays unchanged; family and weight come from it and
    // just the size is replaced.
    QFont font = widget->font();
    font.setPointSizeF(point_size);
    return QFontMetrics(font).horizontalAdvance(text);
}

QString percent_text(int value)
{
    return QString::number(value) + QLatin1Char('%');
}

} // namespace corvane::styles
