#include "os/process_start.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/utf.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

std::wstring wide(std::string_view s) {
  std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::wstring upper(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// The name of one "NAME=value" entry; entries such as "=C:=C:\\" keep their leading "=".
std::wstring_view name_of(std::wstring_view entry) {
  const std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

// This process's environment with `name` set to `value`, sorted by name as the system keeps it,
// as a block of zero-terminated entries ending in an empty one.
std::wstring environment_with(const std::wstring& name, const std::wstring& value) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      if (upper(name_of(entry)) != upper(name)) entries.push_back(std::move(entry));
    }
    FreeEnvironmentStringsW(block);
  }
  entries.push_back(name + L"=" + value);
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(name_of(a)) < upper(name_of(b));
  });
  std::wstring out;
  for (const auto& e : entries) {
    out += e;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

}  // namespace

FileResult<void> create_process_with_env(const std::filesystem::path& program,
                                         const std::string& command_line, std::string_view name,
                                         std::string_view value) {
  std::wstring line = wide(command_line);
  std::wstring environment = environment_with(wide(name), wide(value));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &si, &pi)) {
    const DWORD code = GetLastError();
    return tl::unexpected(
        FileError{static_cast<std::int64_t>(code), win_error_message(code), code == ERROR_FILE_NOT_FOUND});
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

bool process_running(ProcessId pid) {
  if (pid == GetCurrentProcessId()) return true;
  win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

bool wait_for_process(ProcessId pid, std::chrono::milliseconds timeout) {
  win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return false;
  WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count()));
  return true;
}

}  // namespace talvoro::os
