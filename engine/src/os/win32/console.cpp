#include "os/console.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "base/utf.h"

namespace talvoro::os {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::wstring_view w(wide[i]);
    out.push_back(utf16_to_utf8(std::u16string(w.begin(), w.end())));
  }
  LocalFree(wide);
  return out;
}

namespace {

bool usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

bool attach_parent_console() {
  if (usable(GetStdHandle(STD_OUTPUT_HANDLE))) return true;
  const bool handles = usable(GetStdHandle(STD_INPUT_HANDLE)) || usable(GetStdHandle(STD_ERROR_HANDLE));
  // Already attached: Wine gives a GUI program its parent's console, but not its handles.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return handles;
  // The console's own handle, kept for the life of the process. An error handle the caller gave
  // (a file, a pipe) stays where it was.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return true;
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!usable(GetStdHandle(STD_ERROR_HANDLE))) SetStdHandle(STD_ERROR_HANDLE, console);
  return true;
}

void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace talvoro::os
