// The stand-in's shortcut files in the Shell Link format: what the writer saves, the reader gives
// back, field by field, and bytes that are no shortcut give nothing.

#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "base/utf.h"
#include "os/shell.h"
#include "os/sim/shell_link.h"

namespace talvoro::os {
namespace {

TEST(SimShellLink, SavedLinksReadBackWholeThroughTheShell) {
  struct Case {
    const char* what;
    ShellLinkSpec link;
  };
  const Case cases[] = {
      {"all five",
       {"/opt/Talvoro/talvoro", "app --hidden", "/opt/Talvoro", "talvoro - screen vision", "/opt/i.ico"}},
      {"no icon", {"/opt/Talvoro/talvoro", "app", "/opt/Talvoro", "d", std::nullopt}},
      {"nothing but the target", {"/x/y.exe", "", "", "", std::nullopt}},
      {"text beyond ASCII",
       {"/opt/Тальворо/talvoro", "app «x» 𝄞", "/opt/Тальворо", "описание", std::nullopt}},
  };
  talvoro::testing::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = folder.path() / "link.lnk";
    ASSERT_TRUE(save_shell_link(file, c.link));
    std::optional<ShellLinkReading> read = load_shell_link(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->target, c.link.target);
    EXPECT_EQ(read->arguments, c.link.arguments);
    EXPECT_EQ(read->working_folder, c.link.working_folder);
    EXPECT_EQ(read->description, c.link.description);
    EXPECT_EQ(read->icon_file, c.link.icon_file ? c.link.icon_file->string() : std::string());
    EXPECT_EQ(read->icon_index, 0);
    // The launcher's own reader takes the same file.
    EXPECT_EQ(shortcut_target_path(file), utf8_to_utf16(c.link.target));
  }
}

TEST(SimShellLink, BytesThatAreNoWholeShortcutGiveNothing) {
  const std::string whole = sim::shell_link_bytes(sim::ShellLinkFields{.target = "/a/b", .arguments = "app"});
  ASSERT_TRUE(sim::read_shell_link_fields(whole));
  std::string wrong_class = whole;
  wrong_class[4] = '\x02';
  const std::string cases[] = {"", whole.substr(0, 0x4C), whole.substr(0, whole.size() - 8), wrong_class,
                               "not a shortcut"};
  for (const std::string& bytes : cases) EXPECT_EQ(sim::read_shell_link_fields(bytes), std::nullopt);
}

TEST(SimShellLink, ASaveIntoAMissingFolderFailsWithTheSystemsText) {
  talvoro::testing::TempFolder folder;
  auto saved =
      save_shell_link(folder.path() / "no" / "such" / "link.lnk", {"/x", "app", "/", "d", std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "The system cannot find the path specified.");
  EXPECT_EQ(load_shell_link(folder.path() / "missing.lnk"), std::nullopt);
}

}  // namespace
}  // namespace talvoro::os
