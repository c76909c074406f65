#pragma once
// label_icons: names for icons that pixel vision found, kept per application as small pictures
// that later scans recognise. An empty label forgets an icon.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/args_memory.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "vision/icon_labels.h"

namespace talvoro::notes {

inline constexpr std::size_t kIconsPerApp = 2000;
inline constexpr std::size_t kIconLabelChars = 80;

tools::StepOutcome label_icons_tool(map::Engine& engine, tools::LabelIconsArgs args);

// The icons file's one line: [{"label": "…", "png": "…"}, …].
std::string icons_file_text(const std::vector<vision::IconRecord>& records);

// The record of an icon: its label and its picture as Base64 of an RGB PNG.
vision::IconRecord icon_record(const vision::IconLabel& icon);

// True when every pixel (3 bytes each) has the same colour, or there is none.
bool is_flat_picture(std::span<const std::uint8_t> bgr);

}  // namespace talvoro::notes
