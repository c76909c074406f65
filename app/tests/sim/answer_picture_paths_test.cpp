// Picture files of show_answer on the stand-in desktop, whose scene can name folders as network
// shares: a path that reaches one, directly, through a link or from a relative path, is refused.

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "answer/picture_path.h"
#include "answer/picture_source.h"
#include "os/env.h"
#include "os/file_links.h"
#include "os/sim/network_folders.h"
#include "gfx/image_file.h"

namespace talvoro::answer {
namespace {

class PicturePaths : public ::testing::Test {
 protected:
  PicturePaths() {
    const std::vector<std::uint8_t> rgba(20 * 10 * 4, 90);
    const std::string png = *gfx::encode_png(rgba, 20, 10, 4);
    testing::write_bytes(local() / "p.png", png);
    testing::write_bytes(share() / "p.png", png);
    os::sim::set_network_folders({share()});
  }
  ~PicturePaths() override { os::sim::set_network_folders({}); }
  std::filesystem::path local() const { return root_.path() / "local"; }
  std::filesystem::path share() const { return root_.path() / "share"; }
  std::string shown(const std::filesystem::path& p) {
    auto got = resolve_answer_picture(services_, os::path_to_utf8(p));
    return got ? std::to_string(got->picture.width) + "x" + std::to_string(got->picture.height) : got.error();
  }

  testing::TempFolder root_;
  PictureServices services_;
};

TEST_F(PicturePaths, ANetworkShareIsRefusedHoweverThePathGetsThere) {
  ASSERT_TRUE(os::create_folder_link(root_.path() / "to_share", share()));
  ASSERT_TRUE(os::create_folder_link(root_.path() / "to_local", local()));
  ASSERT_TRUE(os::create_folder_link(local() / "relative_to_share", "../share"));
  ASSERT_TRUE(os::create_folder_link(root_.path() / "hop", root_.path() / "to_share"));
  ASSERT_TRUE(os::create_folder_link(root_.path() / "loop_a", root_.path() / "loop_b"));
  ASSERT_TRUE(os::create_folder_link(root_.path() / "loop_b", root_.path() / "loop_a"));
  std::filesystem::create_symlink(share() / "p.png", local() / "file_link.png");
  const std::string refused(kNotLocalPicture);
  struct Case {
    std::filesystem::path path;
    std::string expected;
  } cases[] = {
      {local() / "p.png", "20x10"},
      {root_.path() / "to_local" / "p.png", "20x10"},
      {share() / "p.png", refused},
      {root_.path() / "to_share" / "p.png", refused},
      {local() / "relative_to_share" / "p.png", refused},
      {root_.path() / "hop" / "p.png", refused},
      {local() / "file_link.png", refused},
      {local() / ".." / "share" / "p.png", refused},
      {root_.path() / "loop_a" / "p.png", refused},
      // A missing file is still told as missing.
      {local() / "nope.png", "FileNotFoundError: no such file: " + os::path_to_utf8(local() / "nope.png")},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.path), c.expected) << c.path;
}

TEST_F(PicturePaths, TheProfileFolderAndRelativePathsAreCheckedOnceResolved) {
  os::ScopedEnvVar profile("USERPROFILE", os::path_to_utf8(share()));
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(resolve_answer_picture(services_, "~" + sep + "p.png").error(), kNotLocalPicture);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(share());
  auto relative = resolve_answer_picture(services_, "p.png");
  std::filesystem::current_path(local());
  auto here = resolve_answer_picture(services_, "p.png");
  std::filesystem::current_path(was);
  EXPECT_EQ(relative.error(), kNotLocalPicture);
  ASSERT_TRUE(here) << here.error();
  // The path read is the one checked, links replaced.
  EXPECT_EQ(*local_picture_path(local() / "p.png"), local() / "p.png");
}

}  // namespace
}  // namespace talvoro::answer
