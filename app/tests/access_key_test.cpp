// The access key: its files, the move from the older place, creation, and the header check.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "access/access_key.h"

namespace talvoro::access {
namespace {

namespace fs = std::filesystem;

class KeyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("talvoro-key-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "install");
    fs::create_directories(root / "data");
    places = {root / "install", root / "data"};
  }
  void TearDown() override { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path key_file() const { return places.install_root / ".mcp_key"; }
  fs::path old_file() const { return places.data_dir / "mcp_key.txt"; }

  fs::path root;
  KeyPlaces places;
};

const std::string kValid = "0123456789abcdefghijklmnopqrstuvwxyz-_ABCD";  // 42 characters

bool is_new_key(const std::string& key) {
  return key.size() == 43 && is_valid_access_key(key);
}

TEST(AccessKeyRule, Validity) {
  EXPECT_TRUE(is_valid_access_key(std::string(32, 'a')));
  EXPECT_FALSE(is_valid_access_key(std::string(31, 'a')));
  EXPECT_FALSE(is_valid_access_key(""));
  EXPECT_FALSE(is_valid_access_key(std::string(39, 'a') + "+"));
  EXPECT_FALSE(is_valid_access_key(std::string(39, 'a') + "="));
  EXPECT_TRUE(is_valid_access_key(std::string(200, '_')));
}

TEST_F(KeyFiles, NoFilesCreatesAndStoresANewKey) {
  auto key = load_or_create_access_key(places);
  ASSERT_TRUE(key);
  EXPECT_TRUE(is_new_key(*key)) << *key;
  EXPECT_EQ(read(key_file()), *key);
  EXPECT_EQ(load_or_create_access_key(places), key);
}

// Several first starts at once in an empty folder: the first key stored stays, the others take it,
// and no temporary file is left behind.
TEST_F(KeyFiles, FirstStartsAtOnceAgreeOnTheStoredKey) {
  constexpr int kStarts = 4;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    fs::remove(key_file());
    // A gate of a mutex and a condition: mingw's std::latch can miss its wake-up and hang.
    std::mutex gate;
    std::condition_variable opened;
    int waiting = 0;
    std::vector<std::optional<std::string>> keys(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] {
        {
          std::unique_lock lock(gate);
          if (++waiting == kStarts) opened.notify_all();
          opened.wait(lock, [&] { return waiting == kStarts; });
        }
        keys[i] = load_or_create_access_key(places);
      });
    for (auto& t : starts) t.join();
    std::string stored = read(key_file());
    EXPECT_TRUE(is_new_key(stored));
    for (const auto& key : keys) EXPECT_EQ(key, stored);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(places.install_root))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".mcp_key"});
  }
}

// The later of two first starts finds the earlier one's key in place: it keeps that one.
TEST_F(KeyFiles, AFirstKeyNeverReplacesOneStoredMeanwhile) {
  EXPECT_EQ(store_first_key(places.install_root, kValid), kValid);
  EXPECT_EQ(store_first_key(places.install_root, std::string(43, 'l')), kValid);
  EXPECT_EQ(read(key_file()), kValid);
  EXPECT_EQ(std::distance(fs::directory_iterator(places.install_root), fs::directory_iterator()), 1);
}

TEST_F(KeyFiles, StoringAgainReplacesTheKeyThroughAFileOfItsOwn) {
  write(key_file(), kValid);
  auto written = write_access_key(places.install_root, std::string(43, 'k'));
  EXPECT_TRUE(written.stored);
  EXPECT_EQ(read(key_file()), std::string(43, 'k'));
  EXPECT_EQ(std::distance(fs::directory_iterator(places.install_root), fs::directory_iterator()), 1);
}

TEST_F(KeyFiles, HandEditedFileIsReadAndLeftAlone) {
  write(key_file(), "\xEF\xBB\xBF" + kValid + "\r\n");
  EXPECT_EQ(load_or_create_access_key(places), kValid);
  EXPECT_EQ(read(key_file()), "\xEF\xBB\xBF" + kValid + "\r\n");
}

TEST_F(KeyFiles, InvalidKeyFilesAreReplaced) {
  for (std::string bad : {std::string(31, 'a'), std::string(39, 'a') + "+", std::string(39, 'a') + "=",
                          std::string("\xFF") + kValid}) {
    SCOPED_TRACE(bad);
    write(key_file(), bad);
    auto key = load_or_create_access_key(places);
    ASSERT_TRUE(key);
    EXPECT_TRUE(is_new_key(*key));
    EXPECT_EQ(read(key_file()), *key);
  }
}

TEST_F(KeyFiles, OlderKeyIsMovedIn) {
  write(key_file(), "short");
  write(old_file(), kValid + "\n");
  EXPECT_EQ(load_or_create_access_key(places), kValid);
  EXPECT_EQ(read(key_file()), kValid);
  EXPECT_FALSE(fs::exists(old_file()));
}

TEST_F(KeyFiles, InvalidOlderKeyStaysWhereItIs) {
  write(old_file(), "short");
  auto key = load_or_create_access_key(places);
  EXPECT_TRUE(is_new_key(*key));
  EXPECT_TRUE(fs::exists(old_file()));
}

TEST_F(KeyFiles, AFolderUnderTheKeysNameCountsAsNoKey) {
  fs::create_directories(key_file() / "inside");
  EXPECT_EQ(read_key_file(key_file()), "");
  write(old_file(), kValid);
  EXPECT_EQ(load_or_create_access_key(places), kValid);
  fs::remove(old_file());
  auto fresh = load_or_create_access_key(places);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(is_new_key(*fresh)) << *fresh;
  EXPECT_TRUE(fs::is_directory(key_file()));  // not the program's to remove
}

TEST_F(KeyFiles, UnwritableRootStillGivesAKey) {
  places.install_root = root / "file-in-the-way" / "install";
  write(root / "file-in-the-way", "x");
  auto written = write_access_key(places.install_root, kValid);
  EXPECT_FALSE(written.stored);
  EXPECT_EQ(written.key, kValid);
  write(old_file(), kValid);
  EXPECT_EQ(load_or_create_access_key(places), kValid);
  EXPECT_TRUE(fs::exists(old_file()));  // not stored, so the older file stays
}

TEST(AuthorizationHeader, Table) {
  const std::string key = kValid;
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"Bearer " + key, true},
      {"  Bearer " + key + "\t ", true},
      {std::nullopt, false},
      {"", false},
      {"bearer " + key, true},
      {"BEARER " + key, true},
      {"bEaReR " + key, true},
      {"bearer " + key.substr(0, 10) + "A" + key.substr(11), false},  // the key keeps its case
      {"Bearar " + key, false},
      {"Bearer  " + key, false},
      {"Bearer " + key + "x", false},
      {"Bearer " + key.substr(0, key.size() - 1) + "Z", false},
      {"Bearer " + key + "\xC3\xA9", false},
      {"Basic " + key, false},
  };
  for (const auto& [header, accepted] : cases) {
    SCOPED_TRACE(header.value_or("<none>"));
    EXPECT_EQ(authorization_accepted(header ? std::optional<std::string_view>(*header) : std::nullopt, key),
              accepted);
  }
}

TEST(AccessRefusal, BodyIsTheFixedText) {
  std::string body(access_refusal_body());
  EXPECT_EQ(body.size(), 119u + 12u);  // the text and {"error":""}
}

TEST(DemoKey, NeverTheServersKey) {
  std::string demo = demo_access_key();
  EXPECT_EQ(demo.size(), 36u);
  EXPECT_TRUE(is_valid_access_key(demo));
  EXPECT_EQ(demo, demo_access_key());
}

}  // namespace
}  // namespace talvoro::access
