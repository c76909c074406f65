#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../font_fixture.h"
#include "os/env.h"
#include "os/sim/system.h"
#include "gfx/font_face.h"

namespace talvoro::gfx {
namespace {

// An empty or relative WINDIR would read fonts from the working folder: the system's own Windows
// folder is used instead.
TEST(FontFolder, AnEmptyOrRelativeWindirTakesTheSystemsWindowsFolder) {
  os::sim::set_known_folder(os::KnownFolder::Windows, std::filesystem::path("/stand-in/Windows"));
  for (const char* windir : {"", "Windows", "..\\fonts"}) {
    os::ScopedEnvVar env("WINDIR", std::string(windir));
    EXPECT_EQ(font_folder(), std::filesystem::path("/stand-in/Windows") / "Fonts") << windir;
  }
  os::sim::reset_system();
}

// A folder where a font file should be is skipped like a missing file, and the next name loads.
TEST(FontFolder, AFolderInPlaceOfAFontIsSkipped) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "segoeui.ttf");
  std::filesystem::copy_file(fixture_fonts_folder() / "arial.ttf", folder.path() / "arial.ttf");
  const char* names[] = {"segoeui.ttf", "arial.ttf"};
  EXPECT_TRUE(load_font_file(folder.path(), names));
}

}  // namespace
}  // namespace talvoro::gfx
