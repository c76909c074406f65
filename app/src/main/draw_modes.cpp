/*
 * Runs the one-shot drawing modes, one function for each. A mode gets its file name from
 * `argument_after`, turns the UTF-8 text into a path and hands it to the module that draws. Only
 * the icon mode looks at a result: on failure it writes the error to stderr and returns 1.
 */
#include "main/draw_modes.h"

#include <algorithm>

#include "answer/render_answer.h"
#include "os/files.h"
#include "overlay/highlight_drawing.h"
#include "presence/pill_drawing.h"
#include "shell/icon_file.h"

namespace talvoro {

namespace {

// The argument after the option, or the default when the option is last.
std::string argument_after(const std::vector<std::string>& args, std::string_view option,
                           std::string fallback) {
  auto it = std::find(args.begin(), args.end(), option);
  // The option may be missing or last: `--render-pill` alone gives "pill.png", `--render-pill
  // a.png` gives "a.png".
  if (it == args.end() || std::next(it) == args.end()) return fallback;
  return *std::next(it);
}

}  // namespace

int run_write_ico(const std::vector<std::string>& args) {
  std::string file = argument_after(args, "--write-ico", "Talvoro.ico");
  auto written = shell::write_icon_file(os::path_from_utf8(file));
  if (!written) {
    os::write_stderr(written.error().text() + "\n");
    return 1;
  }
  return 0;
}

int run_render_pill(const std::vector<std::string>& args) {
  presence::render_pill_samples(os::path_from_utf8(argument_after(args, "--render-pill", "pill.png")));
  return 0;
}

int run_render_highlight(const std::vector<std::string>& args) {
  overlay::render_highlight_sample(
      os::path_from_utf8(argument_after(args, "--render-highlight", "highlight.png")));
  return 0;
}

int run_render_answer(const std::vector<std::string>& args) {
  answer::write_answer_sample(os::path_from_utf8(argument_after(args, "--render-answer", "answer.png")));
  return 0;
}

}  // namespace talvoro
