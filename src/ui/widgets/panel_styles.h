#pragma once
// Style sheets that several panels share, so that a colour change lands on every button or slider of that kind.

#include <QString>

class QPushButton;
class QSlider;
class QWidget;

namespace corvane::styles {

// A solid action button: white text, no border, 6 px radius; hover and pressed change the background only.
struct ActionButtonColors {
    const char* background;
    const char* hover;
    const char* pressed;
    const char* disabled_background;
    const char* disabled_text;
    int font_pt;
    bool bold;
};

// Long, buy and up are green, short and sell red; the swap and spot tabs share these four.
inline constexpr ActionButtonColors green_button { "#2ebd85", "#3dd996", "#259e6d", "#1a5c42", "#888", 12, true };
inline constexpr ActionButtonColors red_button { "#f6465d", "#ff5f73", "#d13a4e", "#6b2631", "#888", 12, true };
inline constexpr ActionButtonColors grey_button { "#444", "#555", "#333", "#2a2a2a", "#666", 11, false };
inline constexpr ActionButtonColors dark_red_button { "#8b0000", "#a50000", "#700000", "#3a0000", "#666", 11, true };

// One rule per line: plain, hover, pressed, disabled. The disabled rule comes last so that it wins over hover:
// a disabled button keeps its dark colours under the mouse pointer.
QString action_button(const ActionButtonColors& colors);

// An action button as the panels build it: caption from the language file by key (no default), object name
// equal to the member name (the hotkey dispatch finds buttons by name), minimum height and its own style sheet.
QPushButton* make_action_button(
    const char* caption_key, const char* name, int min_height, const ActionButtonColors& colors);

// The purple of the composite actions (hedge, bracket execute): vertical gradients, 8 px radius, 12 pt bold.
QString composite_button();

// The dark window colours for a dialog's own sheet: the dialog's background and white label text. A dialog is a
// window of its own; without this it shows the platform's light background under the white captions. Its message
// boxes inherit the sheet, so they are dark with white text too.
QString dialog_window();

// A percentage slider: 6 px groove in #333, a round 20 px handle with a vertical gradient and a 2 px border,
// and a horizontal gradient on the filled part left of the handle.
struct SliderColors {
    const char* handle_top;
    const char* handle_bottom;
    const char* handle_border;
    const char* hover_top;
    const char* hover_bottom;
    const char* fill_left;
    const char* fill_right;
};

// Teal: the position-ratio slider of the swap sizing panel and the close-ratio slider.
inline constexpr SliderColors teal_slider { "#5ed9b0", "#4ec9b0", "#3aa88a", "#6ee9c0", "#5ed9b0", "#4ec9b0",
    "#3aa88a" };

QString ratio_slider(const SliderColors& colors);

// A horizontal 1..100 percentage slider at `value`, 28 px high, in the given colours.
QSlider* make_ratio_slider(int value, const SliderColors& colors);

// Sets the sheet only when it differs: Qt re-polishes the widget on every call, even with the same text, and the
// refresh slots write the same colours again and again.
void set_style_sheet(QWidget* widget, const QString& style);

// The width of `text` in the widget's font at the point size its style sheet gives it. A sheet's font reaches the
// widget only when it is polished, after the panel has been laid out, so sizes taken from font metrics in init_ui
// use this rather than the widget's current font.
int text_advance(const QWidget* widget, qreal point_size, const QString& text);

// "42%": the value labels of the ratio sliders.
QString percent_text(int value);

} // namespace corvane::styles
