// On Linux the key file is the user's alone: created with mode 0600.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "access/access_key.h"

namespace talvoro::access {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(KeyFileMode, OnlyTheOwnerReadsTheKey) {
  testing::TempFolder tmp;
  KeyPlaces places{tmp.path() / "install", tmp.path() / "data"};
  ASSERT_TRUE(load_or_create_access_key(places));
  EXPECT_EQ(mode_of(places.install_root / ".mcp_key"), 0600u);
  ASSERT_TRUE(write_access_key(places.install_root, std::string(43, 'r')).stored);
  EXPECT_EQ(mode_of(places.install_root / ".mcp_key"), 0600u);
}

}  // namespace
}  // namespace talvoro::access
