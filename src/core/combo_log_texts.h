#pragma once
// The log texts of the composite-order managers' registries, one table per manager.

namespace corvane {

// The texts that tell the two managers' logs apart (the spot manager tags its lines with "[现货] ").
struct ComboLogTexts {
    const char* sync_cancel_failed; // followed by the error's text
    const char* sync_query_failed; // followed by the error's text
    const char* trigger; // followed by the first 12 characters of the other leg's id and "..."
    const char* pair_cancelled;
    const char* pair_cancel_failed;
    const char* pair_cancel_given_up; // followed by the other leg's id, " | " and the instrument
    const char* pair_cancel_unwatched; // followed by the other leg's id, " | " and the instrument
    const char* pair_leg_ended; // followed by the ended leg's id, " | " and the instrument
    const char* cancel_thread_failed; // followed by the error's text
    const char* completed; // followed by the first 16 characters of the combo id, "... | " and the reason
    const char* monitor_error; // followed by the first 16 characters of the combo id, "... | " and the error
    const char* cancel_combo; // followed by the type value, " | ", the first 16 characters of the id and "..."
    const char* cancel_combo_done;
    const char* cancel_combo_failed; // followed by the error's text
    const char* started;
    const char* stopped;
};

extern const ComboLogTexts swap_combo_texts;
extern const ComboLogTexts spot_combo_texts;

} // namespace corvane
