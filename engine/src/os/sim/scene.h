#pragma once
// The JSON scene format of the stand-in desktop. The Linux program loads the file named by
// TALVORO_SIM_SCENE at start, or the built-in demo scene. Keys the loader does not know are
// ignored, so that other areas can add theirs; each window keeps its own object (SimWindow::scene).
//
// The document is one object; every key is optional:
//   "screen": {"width", "height", "dpi", "virtual": [l, t, r, b], "work_area": [l, t, r, b]},
//   "cursor": [x, y],
//   "ocr_languages": the user's languages for OCR, in order (["ru", "en-US"]; default ["en-US"]),
//   "foreground": a window id or handle, "foreground_policy": "grant" | "refuse" | "needs_input" |
//   "needs_attach" | "pretend_grant", "attach_thread_input_fails": bool,
//   "processes": [{"pid", "exe": image path, "open_fails", "query_fails"}],
//   "windows": top first, each {"id", "handle", "title", "class" (a string, or a list of UTF-16
//   units for texts with unpaired surrogates), "pid", "exe" (gives the pid a process), "thread",
//   "rect", "frame", "client" (screen coordinates), "visible", "minimized", "cloaked" (bool or the
//   DWMWA_CLOAKED value), "ex_style" (a number or names: topmost, transparent, toolwindow,
//   appwindow, layered, noactivate), "layered": {"color_key", "alpha", "flags": ["alpha",
//   "colorkey"]}, "dpi", "owner": a window id or handle, "fails": ["dwm", "rect", "client",
//   "class", "layered_query"], "fill" and "paint" (what the capture sees, os/sim/pixels.h),
//   "style" (GWL_STYLE), "disabled" (WS_DISABLED in the style), "dpi_unaware", "control_id",
//   "items" and "selected" (the list and the selection of a classic combo box),
//   "children": [windows]}, "feed": a file of device events for the hooks (os/sim/feed.h),
//   "ocr_script": {"lines": [texts], "readings": {tag: [[[text, x, y, w, h], ...], ...]},
//   "held_while": a file} puts the scripted recognizer in Tesseract's place (os/sim/ocr_stand_in.h):
//   every engine reads the lines, or with "readings" each engine its own lines of words, and
//   recognitions wait while the file exists (each writes "held" into it as it starts to wait),
//   "shell": the stand-in Windows installation with its programs (os/sim/scene_shell.h),
//   "network_folders": folders that count as mapped network drives (os/sim/network_folders.h).

#include <string>
#include <string_view>

#include "base/error.h"
#include "os/sim/desktop.h"

namespace talvoro::os::sim {

// `origin` names the text in error messages (a file path, "demo").
Result<SimScene> parse_scene(std::string_view json_text, std::string_view origin);
Result<SimScene> read_scene_file(const std::string& path);

// An editor with a dialog, a browser page, a notes window whose words only OCR can read, and the
// taskbar.
std::string_view demo_scene_json();

// Loads TALVORO_SIM_SCENE into desktop(), or the demo scene when the variable is unset or empty.
Result<void> load_startup_scene();

}  // namespace talvoro::os::sim
