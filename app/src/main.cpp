#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/elevation.h"
#include "draw_modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  if (has("--write-ico")) return talvoro::run_write_ico(args);
  // The samples are drawn at the system DPI, which only an aware process is told.
  if (has("--render-pill") || has("--render-highlight")) talvoro::set_dpi_awareness();
  if (has("--render-pill")) return talvoro::run_render_pill(args);
  if (has("--render-highlight")) return talvoro::run_render_highlight(args);
  std::fputs("talvoro: no mode is available in this build yet\n", stderr);
  return 1;
}
