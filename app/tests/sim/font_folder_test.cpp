#include <gtest/gtest.h>

#include "os/env.h"
#include "os/sim/system.h"
#include "ui/gfx/font_face.h"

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

}  // namespace
}  // namespace talvoro::gfx
