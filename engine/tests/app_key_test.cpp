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
      // One "_" for each character beyond ASCII, then the hash of the name, so that names of one
      // length stay apart; the hash is part of file names already written: it must never change.
      {"\u00c4rger.exe", "_rger.exe~11bd3898"},
      {"\u6f22\u5b57", "__.exe~e97c07ac"},
      {"\u0431\u043b\u043e\u043a\u043d\u043e\u0442.exe", "_______.exe~295fe203"},
      {" \u0411\u043b\u043e\u043a\u043d\u043e\u0442.EXE", "_______.exe~295fe203"},
      {"\u041a\u0430\u043b\u044c\u043a\u0443\u043b", "_______.exe~0ebfcbc2"},
      {"\u00a0code-1_2.exe\u3000", "code-1_2.exe"},  // Unicode white space trimmed
      {"exe", "exe.exe"},
      {"a.EXE.txt", "a.exe.txt.exe"},
      // Windows keeps these names for devices, with any extension.
      {"con", "_con.exe"},
      {"CON.exe", "_con.exe"},
      {" Nul.txt", "_nul.txt.exe"},
      {"aux.tar.gz", "_aux.tar.gz.exe"},
      {"prn", "_prn.exe"},
      {"com1", "_com1.exe"},
      {"LPT9.EXE", "_lpt9.exe"},
      {"com0", "com0.exe"},
      {"com10", "com10.exe"},
      {"console", "console.exe"},
      {"my con", "my_con.exe"},
      {"lpt", "lpt.exe"},
      // The hash in a cut key is part of the file names already written: it must never change.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaa",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa~"
       "af4979c3"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_key(c.name), c.key) << c.name;
}

TEST(AppKey, LongNamesAreCutAndStayApart) {
  const std::string base(200, 'x');
  // 100 characters are kept whole; one more and the key is cut to 100.
  EXPECT_EQ(app_key(std::string(96, 'b')), std::string(96, 'b') + ".exe");
  std::string cut = app_key(std::string(97, 'b'));
  EXPECT_EQ(cut.size(), kLongestAppKey);
  EXPECT_EQ(cut.substr(0, 92), std::string(91, 'b') + "~");
  EXPECT_NE(app_key(base + "1"), app_key(base + "2"));
  EXPECT_EQ(app_key(base + "1"), app_key("  " + base + "1.EXE"));
  // A device name in front of a long key is still no device name after the cut.
  EXPECT_TRUE(app_key("con." + base).starts_with("_con."));
}

}  // namespace
}  // namespace talvoro::wm
