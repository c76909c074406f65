#pragma once
// The second half of a scan: OCR or a pixel pass for the foreground window, and in
// screenshots-only mode the pixel pass over the whole screen.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "map/engine_state.h"

namespace talvoro::map {

struct ScanWork {
  const std::vector<ListedWindow>& windows;
  WindowHandle fg = 0;
  const std::unordered_set<WindowHandle>& selected;
  const std::unordered_set<WindowHandle>& sparse_skip;
  const std::unordered_set<WindowHandle>& unread;  // walked, but UI Automation gave no answer
  std::vector<LiveElement>& live;
  std::vector<ScannedElement>& scanned;
  std::unordered_set<std::string>& keys;
  bool scope_all = false;
  std::optional<bool> ocr;
  bool from_autoscan = false;
  bool ran_ocr = false;
  bool ocr_missed = false;
  bool ocr_gave_up = false;  // a recognition was given up: text of the window is unread
  bool pixels_fg = false;
};

// "('ocr', text, left div 24, top div 24)", rounding toward minus infinity.
std::string ocr_line_key(const std::string& text, const MapRect& box);

// A line read again where the window's last reading had a line of the same shapes takes that
// line: its settled reading and so its id stay.
void keep_earlier_reading(OcrTextLine& fresh, const std::vector<OcrTextLine>& earlier);

// Returns false for the autoscan's early stop: nothing is to be committed. Takes the engine-state
// lock for the pass.
bool foreground_pass(Engine& engine, ScanWork& work);

// Takes the engine-state lock for the pass.
void screenshots_only_pass(Engine& engine, ScanWork& work);

}  // namespace talvoro::map
