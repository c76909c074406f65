#include "bench_fonts.h"

#include <filesystem>

#include "os/env.h"
#include "os/files.h"

namespace talvoro::bench {

std::unique_ptr<gfx::ScopedFonts> bench_fonts() {
  std::filesystem::path folder = gfx::font_folder();
  if (!os::env_var("WINDIR")) {
    if (auto exe = os::exe_path()) folder = exe->parent_path().parent_path() / "fixtures" / "Fonts";
  }
  return std::make_unique<gfx::ScopedFonts>(gfx::load_font_set(folder), gfx::load_overlay_fonts(folder));
}

}  // namespace talvoro::bench
