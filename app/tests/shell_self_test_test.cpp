// The self-test's read-back compares the link's target with the program file case-blind for the
// ASCII letters only, as a Windows path may come back in another letter case.
#include <gtest/gtest.h>

#include "shell/self_test.h"

namespace talvoro::shell {
namespace {

TEST(ShellSelfTest, TargetsDifferingOnlyInAsciiCaseAreTheSame) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Talvoro\\talvoro.exe", "c:\\PROGRAM FILES\\talvoro\\TALVORO.EXE", true},
      {"C:\\Talvoro\\talvoro.exe", "C:\\Talvoro\\talvoro.exe", true},
      {"C:\\Тальворо\\t.exe", "C:\\тальворо\\t.exe", false},  // Cyrillic letters compare exactly
      {"C:\\Ä\\t.exe", "C:\\ä\\t.exe", false},
      {"C:\\Talvoro\\talvoro.exe", "C:\\Talvoro\\talvoro.ex", false},
      {"C:\\a[b", "C:\\A{B", false},  // "[" and "{" are not a letter pair
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_ignoring_ascii_case(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace talvoro::shell
