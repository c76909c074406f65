/*
 * Builds the bracketed status line that heads a map text: size, foreground window, element count,
 * scan time and hints on how the elements were found or what is saved for the foreground app. The
 * facts come from engine.state.info and the engine's ports. render_screen_map puts this line above
 * the body that render_map_text makes from engine.state.map, and holds the state lock across both
 * so that they describe the same moment.
 */
#include "map/map_header.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.h"
#include "config/folders.h"
#include "map/element_text.h"
#include "map/map_text.h"
#include "wm/app_key.h"

namespace talvoro::map {

namespace {

// The error_code overload makes an unreadable path count as missing; the other overload would
// throw.
bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool app_has_saved_files(std::string_view exe) {
  std::filesystem::path apps = data_dir() / "apps";
  std::string key = wm::app_key(exe);
  return file_exists(apps / (key + ".md")) || file_exists(apps / (key + ".recipes.json"));
}

}  // namespace

// Reads engine.state.info without a null check, so the caller must have made sure that a map
// exists.
std::string map_header_line(Engine& engine, std::string_view extra) {
  const MapInfo& info = *engine.state.info;
  auto [width, height] = engine.ports.screen_size();

  const ListedWindow* fg = nullptr;
  for (const ListedWindow& w : info.windows) {
    if (w.handle == info.fg) {
      fg = &w;
      break;
    }
  }
  std::string fg_text;
  if (fg) {
    fg_text = fmt::format("{} \"{}\"", fg->id, clip_text(fg->title, 50));
  } else {
    // The foreground window may be absent from the list. The policy is asked only for a nonzero
    // handle; with no handle, or an app that is not blocked, the text is "?".
    fg_text = info.fg != 0 && engine.ports.is_blocked_app(engine.ports.window_app_name(info.fg))
                  ? "BLOCKED APP (hidden by policy)"
                  : "?";
  }

  std::string note;
  // The first case that holds wins. Pixel-found foreground elements come first, because such a map
  // may also start with a "vision" element and would then be called screenshots-only.
  if (info.pixels_fg) {
    note = " | fg window has no UI tree: its elements (v*) were found from pixels";
  } else if (!info.elements.empty() && info.elements.front().source == "vision") {
    note = " | screenshots-only";
  } else if (info.ocr) {
    note = " +ocr";
  }
  if (info.uia_miss && !info.unread_windows.empty())
    note += fmt::format(" | {}: elements not read", uia_miss_text(*info.uia_miss));

  if (fg && !fg->exe.empty()) {
    std::string lower = to_lower(fg->exe);
    // For these three executables the hints on saved notes, controls and icon names are all left
    // out.
    if (lower != "python.exe" && lower != "pythonw.exe" && lower != "talvoro.exe") {
      bool saved = app_has_saved_files(fg->exe);
      if (saved) {
        note += fmt::format(" | saved notes for {}: read app_notes", fg->exe);
      } else if (info.pixels_fg) {
        note += fmt::format(
            " | no saved controls for {}: if it is a game, learn its controls first (see app_notes)",
            fg->exe);
      }
      if (info.pixels_fg) {
        std::size_t unnamed = 0;
        for (const LiveElement& e : info.elements) {
          if (e.window == info.fg && e.source == "vision" && e.role == "icon" && e.name.empty()) ++unnamed;
        }
        // Four unnamed icons pass without a hint; the fifth brings it.
        if (unnamed > 4)
          note += fmt::format(" | {} icons have no names: name them once with label_icons", unnamed);
        // This port is optional, so it is tested before it is called.
        if (engine.ports.icon_names_not_read) {
          if (const std::size_t n = engine.ports.icon_names_not_read(fg->exe); n > 0)
            note += fmt::format(
                " | {} stored icon names of {} not read: their pictures pass the store's "
                "reading budget",
                n, fg->exe);
        }
      }
    }
  }

  std::string line =
      fmt::format("[seq {} | {}x{} | fg {} | {} el | {}ms{}", info.seq, width, height, fg_text,
                  info.elements.size(), static_cast<std::int64_t>(std::nearbyint(info.scan_ms)), note);
  if (!extra.empty()) {
    line += " | ";
    line += extra;
  }
  // Last, so that the agent does not take the missing text for an empty window.
  if (info.ocr_gave_up) line += " | text unread: OCR gave up";
  line += "]";
  return line;
}

std::string render_screen_map(Engine& engine, const std::string& filter,
                              const std::optional<std::string>& query,
                              const std::optional<std::string>& window, const std::optional<MapRect>& region,
                              std::size_t limit) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return {};
  MapTextArgs args;
  args.filter = filter;
  args.query = query;
  args.window = window;
  args.region = region;
  args.limit = limit;
  std::string body = render_map_text(engine.state.map.windows, engine.state.map.elements->list(), args);
  std::string header = map_header_line(engine, "");
  // With no body the header stands alone, without a trailing newline.
  if (body.empty()) return header;
  return header + "\n" + body;
}

}  // namespace talvoro::map
