// The definition of the administrator logon task.
#include <gtest/gtest.h>

#include "os/env.h"
#include "shell/admin_task.h"

namespace talvoro {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

TEST(AdminTask, DefinitionLines) {
  os::ScopedEnvVar domain("USERDOMAIN", "PC");
  os::ScopedEnvVar name("USERNAME", "A&B");
  std::string xml = admin_task_xml(R"(C:\Talvoro <x>\talvoro.exe)", R"(C:\Talvoro <x>)", true);
  ASSERT_EQ(xml.back(), '\n');
  auto lines = lines_of(xml);
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], R"(<?xml version="1.0" encoding="UTF-16"?>)");
  EXPECT_EQ(lines[3],
            "  "
            "<Triggers><LogonTrigger><Enabled>true</Enabled><UserId>PC\\A&amp;B</UserId></LogonTrigger></"
            "Triggers>");
  EXPECT_NE(lines[4].find("<UserId>PC\\A&amp;B</UserId>"), std::string::npos);
  EXPECT_EQ(
      lines[20],
      R"(  <Actions Context="Author"><Exec><Command>C:\Talvoro &lt;x&gt;\talvoro.exe</Command>)"
      R"(<Arguments>app --hidden --via-task</Arguments><WorkingDirectory>C:\Talvoro &lt;x&gt;</WorkingDirectory></Exec></Actions>)");
  EXPECT_EQ(lines[21], "</Task>");
}

TEST(AdminTask, WithoutLogonAndWithoutDomain) {
  os::ScopedEnvVar domain("USERDOMAIN", std::nullopt);
  os::ScopedEnvVar name("USERNAME", "me");
  auto lines = lines_of(admin_task_xml("", "", false));
  EXPECT_EQ(lines[3], "  <Triggers />");
  EXPECT_NE(lines[4].find("<UserId>me</UserId>"), std::string::npos);
  EXPECT_EQ(xml_escape(R"(a&b<c>"d')"), R"(a&amp;b&lt;c&gt;"d')");
}

}  // namespace
}  // namespace talvoro
