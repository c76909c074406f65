// Picture files of show_answer with the Windows path forms: a drive letter and its long form are
// read, a path without a drive letter counts as a network place, and a link that leads to a share
// is refused before anything reaches the share.

#include <windows.h>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "answer/picture_path.h"
#include "answer/picture_source.h"
#include "os/drive_type.h"
#include "os/file_links.h"
#include "gfx/image_file.h"

namespace talvoro::answer {
namespace {

TEST(PicturePathsWin32, DriveLettersTheLongFormAndLinksToShares) {
  testing::TempFolder folder;
  const std::vector<std::uint8_t> rgba(12 * 8 * 4, 70);
  testing::write_bytes(folder.path() / "p.png", *gfx::encode_png(rgba, 12, 8, 4));
  const std::filesystem::path file = std::filesystem::absolute(folder.path() / "p.png");
  ASSERT_EQ(file.root_name().native().size(), 2u) << "the temporary folder has a drive letter";

  EXPECT_FALSE(os::on_network_drive(file));
  EXPECT_TRUE(os::on_network_drive(L"\\\\fileserver\\pics\\p.png"));
  EXPECT_FALSE(os::link_target(file));

  PictureServices services;
  for (const std::wstring& source : {file.native(), L"\\\\?\\" + file.native()}) {
    auto got = resolve_answer_picture(services, os::path_to_utf8(source));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->picture.width, 12u);
  }
  // A directory link to a share: where the system lets the test make one.
  if (!os::create_folder_link(folder.path() / "to_share", L"\\\\127.0.0.1\\pics"))
    GTEST_SKIP() << "no directory links here";
  const std::optional<std::filesystem::path> target = os::link_target(folder.path() / "to_share");
  if (!target) GTEST_SKIP() << "the link's target cannot be read here";
  EXPECT_EQ(local_picture_path(folder.path() / "to_share" / "p.png").error(), kNotLocalPicture)
      << os::path_to_utf8(*target);
  (void)os::remove_folder_link(folder.path() / "to_share");
}

}  // namespace
}  // namespace talvoro::answer
