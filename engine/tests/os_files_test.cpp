#include "os/files.h"

#include <gtest/gtest.h>

#include "os/env.h"
#include "temp_folder.h"

namespace talvoro::os {
namespace {

TEST(OsEnv, EmptyIsNotMissingAndLongValuesAreWhole) {
  {
    ScopedEnvVar empty("TALVORO_TEST_VALUE", "");
    EXPECT_EQ(env_var("TALVORO_TEST_VALUE"), std::optional<std::string>(""));
  }
  EXPECT_EQ(env_var("TALVORO_TEST_VALUE"), std::nullopt);
  const std::string long_value(5000, 'v');
  {
    ScopedEnvVar set("TALVORO_TEST_VALUE", long_value + "Ё");
    EXPECT_EQ(env_var("TALVORO_TEST_VALUE"), long_value + "Ё");
    ScopedEnvVar nested("TALVORO_TEST_VALUE", std::nullopt);
    EXPECT_EQ(env_var("TALVORO_TEST_VALUE"), std::nullopt);
  }
  EXPECT_EQ(env_var("TALVORO_TEST_VALUE"), std::nullopt);
}

TEST(OsFiles, ExePathNamesThisTestProgram) {
  std::optional<std::filesystem::path> exe = exe_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->stem().string(), "engine_tests");
  EXPECT_TRUE(path_exists(*exe));
}

TEST(OsFiles, ReplaceWriteAndExists) {
  testing::TempFolder tmp;
  const auto a = tmp.path() / "a.tmp";
  const auto b = tmp.path() / "Файл b.json";
  EXPECT_FALSE(path_exists(a));
  ASSERT_TRUE(write_file_flushed(a, "new"));
  ASSERT_TRUE(write_file_flushed(b, "old and longer"));
  EXPECT_TRUE(path_exists(a));
  EXPECT_TRUE(path_exists(tmp.path()));
  ASSERT_TRUE(replace_file(a, b));
  EXPECT_FALSE(path_exists(a));
  EXPECT_EQ(testing::read_bytes(b), "new");
  ASSERT_TRUE(write_file_flushed(b, ""));
  EXPECT_EQ(testing::read_bytes(b), "");
  auto missing = replace_file(a, b);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::OSError);
  EXPECT_FALSE(write_file_flushed(tmp.path() / "no" / "such" / "folder.txt", "x"));
}

TEST(OsFiles, Utf8PathsRoundTrip) {
  for (const char* text : {"plain/name.txt", "Папка/файл.json", "emoji 😀"}) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
  }
}

}  // namespace
}  // namespace talvoro::os
