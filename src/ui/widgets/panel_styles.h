#pragma once
// Style sheets that several panels share, so that a colour change lands on every button of that kind at once.

#include <QString>

class QPushButton;

namespace corvane::styles {

// A solid action button: white text, no border, 6 px radius; hover and pressed change the background only,
// and the disabled rule comes last so that it also wins under the mouse pointer.
struct ActionButtonColours {
    const char* background;
    const char* hover;
    const char* pressed;
    const char* disabled_background;
    const char* disabled_text;
    int font_pt;
    bool bold;
};

inline constexpr ActionButtonColours long_button{"#2ebd85", "#3dd996", "#259e6d", "#1a5c42", "#888", 12, true};
inline constexpr ActionButtonColours short_button{"#f6465d", "#ff5f73", "#d13a4e", "#6b2631", "#888", 12, true};
inline constexpr ActionButtonColours cancel_last_button{"#444", "#555", "#333", "#2a2a2a", "#666", 11, false};
inline constexpr ActionButtonColours cancel_all_button{"#8b0000", "#a50000", "#700000", "#3a0000", "#666", 11, true};

QString action_button(const ActionButtonColours& colours);

// An action button as the panels build it: caption from the language file by key (no default), object name
// equal to the member name (the hotkey dispatch finds buttons by name), minimum height and its own style sheet.
QPushButton* make_action_button(const char* caption_key, const char* name, int min_height,
                                const ActionButtonColours& colours);

// The teal percentage slider of the sizing and close panels: a 6 px groove, a round 20 px handle and a filled
// part left of the handle.
QString ratio_slider();

}  // namespace corvane::styles
