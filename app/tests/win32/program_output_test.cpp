// What talvoro.exe itself writes, read from a real child process: the one-shot modes' standard
// output byte for byte (no CRLF for LF), and the server's own lines through the standard error
// handle that the window application points at its log.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>

#include "../font_fixture.h"
#include "../support/test_server.h"
#include "base/utf.h"
#include "main/serve.h"
#include "os/env.h"
#include "os/files.h"
#include "program_run.h"

namespace talvoro::testing {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the command line and returns what it wrote to standard output.
std::string output_of(std::wstring command) {
  return run_program(std::move(command)).out;
}

TEST(ProgramOutput, TaskXmlIsTheGoldenBytes) {
  os::ScopedEnvVar language("TALVORO_LANG", "ru");
  os::ScopedEnvVar root("TALVORO_ROOT", "C:\\Talvoro");
  os::ScopedEnvVar domain("USERDOMAIN", "PC");
  os::ScopedEnvVar user("USERNAME", "me");
  std::filesystem::path exe = build_path("app/talvoro.exe");
  std::wstring command = L"\"" + exe.wstring() + L"\" task-xml C:\\Talvoro\\talvoro.exe logon";
  std::string golden = read_file(source_folder() / "app/tests/golden/task_xml_logon.xml");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(output_of(command), golden);
}

// Boost's texts of system errors, which the server's lines carry, are UTF-8 whatever the
// system's ANSI code page. Under a Russian locale (the end-to-end test runs this one so) the text
// is Cyrillic; it is printed for that test to see.
TEST(ProgramOutput, BoostErrorTextsAreUtf8) {
  std::string text =
      boost::system::error_code(ERROR_FILE_NOT_FOUND, boost::system::system_category()).message();
  wchar_t* wide = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&wide), 0,
      nullptr);
  ASSERT_GT(n, 0u);
  std::u16string system_text(reinterpret_cast<const char16_t*>(wide), n);
  LocalFree(wide);
  while (!system_text.empty() &&
         (system_text.back() == u'\n' || system_text.back() == u'\r' || system_text.back() == u'.'))
    system_text.pop_back();
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(text, utf16_to_utf8(system_text));
  std::printf("error text: %s\n", text.c_str());
}

// Saves the process's standard error handle and puts it back afterwards.
class StdErrorSwap {
 public:
  StdErrorSwap() : saved_(GetStdHandle(STD_ERROR_HANDLE)) {}
  ~StdErrorSwap() {
    HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    if (current && current != INVALID_HANDLE_VALUE && current != saved_) CloseHandle(current);
  }

 private:
  HANDLE saved_;
};

// The log file takes the server's start line and its failure line; the C runtime's stderr would
// have written both to the console instead.
TEST(ProgramOutput, ServerLinesReachTheRedirectedStandardError) {
  std::filesystem::path log = std::filesystem::temp_directory_path() / "talvoro-serve-lines.log";
  std::filesystem::remove(log);
  TestServer taken;
  {
    StdErrorSwap swap;
    ASSERT_TRUE(os::redirect_stderr_to_file(log));
    mcp::mcp_thread_main(taken.port(), test_setup(), [] { return false; });  // taken: the failure line
    std::thread server([] { mcp::mcp_thread_main(0, test_setup(), [] { return false; }); });
    for (int i = 0; i < 2000 && read_file(log).find("talvoro.exe on ") == std::string::npos; ++i)
      std::this_thread::sleep_for(5ms);
    std::raise(SIGINT);  // Ctrl+C ends the second server
    server.join();
  }
  std::string text = read_file(log);
  EXPECT_EQ(
      text.rfind("talvoro: the MCP server did not start: port " + std::to_string(taken.port()) + ": ", 0), 0u)
      << text;
  EXPECT_NE(text.find("\ntalvoro.exe on http://127.0.0.1:"), std::string::npos) << text;
  std::filesystem::remove(log);
}

}  // namespace
}  // namespace talvoro::testing
