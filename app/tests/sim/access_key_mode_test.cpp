// On Linux the key file, and every file of the program's that holds the key, is the user's alone:
// mode 0600.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../client_home.h"
#include "access/access_key.h"
#include "clients/catalogue.h"
#include "clients/connect.h"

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

// A client file that held the program's entry before its first change: its backup holds the key.
TEST(KeyFileMode, ABackupThatHoldsTheKeyIsTheOwnersAlone) {
  clients::testing::ClientHome home;
  const clients::ClientSpec spec = *clients::find_client("claude_code");
  const auto file = home.home() / ".claude.json";
  const auto backup = home.home() / ".claude.json.before-talvoro";
  const std::string entry = R"({"mcpServers": {"talvoro": {"headers": {"Authorization": "Bearer )" +
                            std::string(clients::testing::kTestKey) + R"("}}}})";
  clients::testing::write_file(file, entry);
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  ASSERT_TRUE(clients::connect_client(spec, clients::testing::kUrl));
  ASSERT_TRUE(clients::disconnect_client(spec));
  EXPECT_EQ(clients::testing::read_file(backup), entry);
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_EQ(mode_of(file), 0644u) << "the client's own file keeps its mode";

  // A backup of a file without the key keeps the file's mode; one made earlier with the key is
  // closed at the next change.
  std::filesystem::remove(backup);
  clients::testing::write_file(file, "{}");
  ASSERT_TRUE(clients::connect_client(spec, clients::testing::kUrl));
  EXPECT_EQ(mode_of(backup), 0644u);
  clients::testing::write_file(backup, entry);
  std::filesystem::permissions(backup, std::filesystem::perms(0644));
  ASSERT_TRUE(clients::disconnect_client(spec));
  EXPECT_EQ(mode_of(backup), 0600u);
}

}  // namespace
}  // namespace talvoro::access
