#pragma once
// The window's two trading modes.  Inside the program a mode is this type; its names are written only at the
// edges: "SWAP" / "SPOT" in the preferences, the logs and the data-refresh worker, "swap" / "spot" for the hotkey
// worker and its table.

#include <optional>
#include <string_view>

namespace corvane {

enum class MarketMode { swap, spot };

// "SWAP" or "SPOT".
constexpr const char* mode_name(MarketMode mode)
{
    return mode == MarketMode::spot ? "SPOT" : "SWAP";
}

// "swap" or "spot": the hotkey worker's modes and the keys of the hotkey table.
constexpr const char* hotkey_mode_name(MarketMode mode)
{
    return mode == MarketMode::spot ? "spot" : "swap";
}

// Exactly "SWAP" or "SPOT"; any other text (also "spot") is no mode.
constexpr std::optional<MarketMode> parse_mode_name(std::string_view name)
{
    if (name == "SWAP")
        return MarketMode::swap;
    if (name == "SPOT")
        return MarketMode::spot;
    return std::nullopt;
}

// The mode tab's pages: 0 holds the swap panels, every other index the spot panels.
constexpr MarketMode mode_of_tab(int index)
{
    return index == 0 ? MarketMode::swap : MarketMode::spot;
}

constexpr int tab_of_mode(MarketMode mode)
{
    return mode == MarketMode::spot ? 1 : 0;
}

} // namespace corvane
