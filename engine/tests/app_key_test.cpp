#include "wm/app_key.h"

#include <gtest/gtest.h>

namespace talvoro::wm {
namespace {

TEST(AppKey, FoldsTrimsAndReplaces) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {" Notepad.EXE\t", "notepad.exe"},
      {"My App", "my_app.exe"},
      {"A+B", "a_b.exe"},
      {"", ".exe"},
      {"\u00c4rger.exe", "_rger.exe"},               // one "_" for a two-byte character
      {"\u6f22\u5b57", "__.exe"},                    // and for three-byte ones
      {"\u00a0code-1_2.exe\u3000", "code-1_2.exe"},  // Unicode white space trimmed
      {"exe", "exe.exe"},
      {"a.EXE.txt", "a.exe.txt.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_key(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace talvoro::wm
