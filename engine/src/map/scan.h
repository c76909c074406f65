#pragma once
// One new screen map: list and select the windows, walk them on the "uia" worker, note what the
// agent must know about them, add the foreground OCR or pixel pass, and commit.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "map/engine_state.h"

namespace talvoro::map {

void scan_screen(Engine& engine, bool scope_all, std::optional<bool> ocr, bool from_autoscan);

// Positions in the window list of the windows a scan reads, in z-order.
std::vector<std::size_t> select_windows(const std::vector<ListedWindow>& windows, WindowHandle fg,
                                        std::int64_t screen_width, std::int64_t screen_height, bool scope_all,
                                        const std::unordered_set<WindowHandle>& kept);

// "[42, 7, 1]" from the runtime id, else "(window, role, read name, (l, t, r, b))".
std::string uia_element_key(WindowHandle window, const WalkedElement& element);

inline constexpr const char* kAsleepNote =
    "[page asleep: Chrome draws no page in a window that other windows cover completely. activate_window "
    "brings "
    "it forward (tell the user first); or ask the user to uncover it]";
inline constexpr const char* kElevatedNote =
    "[runs as administrator: Talvoro has no administrator rights, so Windows drops its clicks and keys here "
    "-- "
    "ask the user, or to switch on «Права администратора» in Talvoro's settings]";

}  // namespace talvoro::map
