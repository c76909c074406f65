// A file the process made for itself: created only when the name is free, written, sealed against
// a change in between, and closed to every other writer until its owner goes.

#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "os/files.h"

namespace talvoro::os {
namespace {

TEST(SimExclusiveFile, NobodyElseWritesItWhileItIsHeld) {
  talvoro::testing::TempFolder folder;
  const std::filesystem::path path = folder.path() / "held.xml";
  {
    auto file = create_exclusive_file(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("definition"));
    ASSERT_TRUE(file->seal());
    EXPECT_FALSE(create_exclusive_file(path));
    auto overwrite = write_file_bytes(path, "other", false);
    ASSERT_FALSE(overwrite);
    EXPECT_EQ(overwrite.error().code, 32);
    EXPECT_FALSE(rename_replacing(folder.path() / "x", path));
    EXPECT_EQ(read_file_bytes(path).value_or(""), "definition");
  }
  EXPECT_TRUE(write_file_bytes(path, "other", false));
}

TEST(SimExclusiveFile, AChangeBetweenWritingAndSealingIsFound) {
  talvoro::testing::TempFolder folder;
  const std::filesystem::path path = folder.path() / "held.xml";
  auto file = create_exclusive_file(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("definition"));
  talvoro::testing::write_bytes(path, "swapped");  // behind the stand-in's back, as a race would
  EXPECT_FALSE(file->seal());
}

}  // namespace
}  // namespace talvoro::os
