#include "os/shell.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "base/utf.h"
#include "os/clock.h"
#include "os/win32/com_ref.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

using win32::ComRef;
using win32::UniqueHandle;

std::wstring wide(std::u16string_view s) {
  return std::wstring(s.begin(), s.end());
}
std::wstring wide(const std::string& s) {
  return wide(utf8_to_utf16(s));
}
std::u16string narrow_units(const wchar_t* s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s));
}

FileError system_error(DWORD code) {
  return FileError{static_cast<std::int64_t>(code), win_error_message(code)};
}

}  // namespace

std::optional<std::u16string> registry_default_text(RegistryRoot root, std::u16string_view key) {
  HKEY hive = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::vector<wchar_t> buffer(4096 / sizeof(wchar_t), L'\0');
  DWORD size = 4096;
  std::wstring k = wide(key);
  LSTATUS status =
      RegGetValueW(hive, k.c_str(), nullptr, RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::size_t units = size / sizeof(wchar_t);
  std::u16string text(reinterpret_cast<const char16_t*>(buffer.data()), std::min(units, buffer.size()));
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::optional<std::uint32_t> registry_dword(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view name) {
  HKEY hive = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  DWORD value = 0;
  DWORD size = sizeof value;
  const std::wstring k = wide(key), n = wide(name);
  if (RegGetValueW(hive, k.c_str(), n.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

namespace {

std::optional<std::u16string> assoc_executable(ASSOCF flags, std::u16string_view query) {
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD size = 1024;
  std::wstring q = wide(query);
  HRESULT hr = AssocQueryStringW(flags, ASSOCSTR_EXECUTABLE, q.c_str(), nullptr, buffer.data(), &size);
  if (FAILED(hr)) return std::nullopt;
  buffer.back() = L'\0';
  return narrow_units(buffer.data());
}

}  // namespace

std::optional<std::u16string> associated_executable(std::u16string_view query) {
  return assoc_executable(ASSOCF_NONE, query);
}

std::optional<std::u16string> scheme_executable(std::u16string_view scheme) {
  if (auto chosen = assoc_executable(ASSOCF_IS_PROTOCOL, scheme); chosen && !chosen->empty()) return chosen;
  return assoc_executable(ASSOCF_NONE, scheme);
}

tl::expected<void, std::string> save_shell_link(const std::filesystem::path& file,
                                                const ShellLinkSpec& link) {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto failed = [](HRESULT hr) { return tl::unexpected(win_error_message(static_cast<DWORD>(hr))); };
  ComRef<IShellLinkW> shell_link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shell_link.put_void());
  if (FAILED(hr)) return failed(hr);
  if (hr = shell_link->SetPath(wide(link.target).c_str()); FAILED(hr)) return failed(hr);
  if (hr = shell_link->SetArguments(wide(link.arguments).c_str()); FAILED(hr)) return failed(hr);
  if (hr = shell_link->SetWorkingDirectory(wide(link.working_folder).c_str()); FAILED(hr)) return failed(hr);
  if (hr = shell_link->SetDescription(wide(link.description).c_str()); FAILED(hr)) return failed(hr);
  if (link.icon_file) (void)shell_link->SetIconLocation(link.icon_file->c_str(), 0);
  ComRef<IPersistFile> persist;
  if (hr = shell_link->QueryInterface(IID_IPersistFile, persist.put_void()); FAILED(hr)) return failed(hr);
  if (hr = persist->Save(file.c_str(), TRUE); FAILED(hr)) return failed(hr);
  return {};
}

std::optional<ShellLinkReading> load_shell_link(const std::filesystem::path& file) {
  // The apartment is kept for the thread; a thread already in another one still works.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComRef<IShellLinkW> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
    return std::nullopt;
  ComRef<IPersistFile> persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, persist.put_void()))) return std::nullopt;
  if (FAILED(persist->Load(file.c_str(), STGM_READ))) return std::nullopt;
  constexpr int kChars = 520;
  std::vector<wchar_t> buffer(kChars, L'\0');
  auto text = [&] {
    buffer.back() = L'\0';
    return utf16_to_utf8(narrow_units(buffer.data()));
  };
  ShellLinkReading reading;
  if (FAILED(link->GetPath(buffer.data(), kChars, nullptr, 0))) return std::nullopt;
  reading.target = text();
  std::fill(buffer.begin(), buffer.end(), L'\0');
  if (FAILED(link->GetArguments(buffer.data(), kChars))) return std::nullopt;
  reading.arguments = text();
  std::fill(buffer.begin(), buffer.end(), L'\0');
  if (SUCCEEDED(link->GetWorkingDirectory(buffer.data(), kChars))) reading.working_folder = text();
  std::fill(buffer.begin(), buffer.end(), L'\0');
  if (SUCCEEDED(link->GetDescription(buffer.data(), kChars))) reading.description = text();
  std::fill(buffer.begin(), buffer.end(), L'\0');
  int index = 0;
  if (SUCCEEDED(link->GetIconLocation(buffer.data(), kChars, &index))) {
    reading.icon_file = text();
    reading.icon_index = index;
  }
  return reading;
}

std::optional<std::u16string> shortcut_target_path(const std::filesystem::path& shortcut) {
  std::optional<ShellLinkReading> link = load_shell_link(shortcut);
  if (!link) return std::nullopt;
  return utf8_to_utf16(link->target);
}

std::filesystem::path desktop_folder() {
  std::vector<wchar_t> buffer(MAX_PATH, L'\0');
  (void)SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buffer.data());
  buffer.back() = L'\0';
  return std::filesystem::path(std::wstring(buffer.data()));
}

std::optional<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::string& parameters,
                                          std::chrono::milliseconds limit) {
  std::wstring params = wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = params.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return std::nullopt;
  UniqueHandle process(info.hProcess);
  if (!process) return std::nullopt;
  WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count()));
  DWORD code = kStillActive;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<std::uint32_t>(code);
}

std::optional<std::uint32_t> run_and_wait(const std::filesystem::path& program,
                                          const std::string& command_line) {
  std::wstring line = wide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // A console program started without a window would otherwise write into a console of its own.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return std::nullopt;
  UniqueHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<std::uint32_t>(code);
}

std::intptr_t shell_execute_open(std::u16string_view target, bool activate) {
  // The shell may hand a document to a shell extension, which needs COM on the calling thread.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring t = wide(target);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", t.c_str(), nullptr, nullptr,
                                   activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  return reinterpret_cast<std::intptr_t>(result);
}

std::filesystem::path windows_folder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1, L'\0');
  UINT n = GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (n > buffer.size()) {
    buffer.assign(n + 1, L'\0');
    n = GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  }
  if (n == 0 || n > buffer.size()) return std::filesystem::path(L"C:\\Windows");
  return std::filesystem::path(std::wstring(buffer.data(), n));
}

FileResult<void> create_process(const std::filesystem::path& program, const std::string& command_line,
                                std::uint32_t flags) {
  std::wstring line = wide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                      &pi))
    return tl::unexpected(system_error(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

namespace {

// A pipe whose read end stays with us and whose write end the child inherits.
struct CapturePipe {
  UniqueHandle read_end;
  UniqueHandle write_end;
};

std::optional<CapturePipe> capture_pipe(SECURITY_ATTRIBUTES& sa) {
  HANDLE read_raw = nullptr, write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &sa, 0)) return std::nullopt;
  CapturePipe pipe{UniqueHandle(read_raw), UniqueHandle(write_raw)};
  SetHandleInformation(pipe.read_end.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Reads what the pipe holds now, at most `room` bytes, without blocking. False once the pipe is
// broken (the child's end is closed and everything was read).
bool drain_pipe(HANDLE pipe, std::string& into, std::size_t room) {
  constexpr DWORD kChunk = 64 * 1024;
  std::vector<char> chunk;
  while (room > 0) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD want =
        std::min<DWORD>({available, kChunk, static_cast<DWORD>(std::min<std::size_t>(room, kChunk))});
    chunk.resize(want);
    DWORD got = 0;
    if (!ReadFile(pipe, chunk.data(), want, &got, nullptr) || got == 0) return false;
    into.append(chunk.data(), got);
    room -= got;
  }
  return true;
}

}  // namespace

tl::expected<CapturedRun, CaptureMiss> run_captured(const std::filesystem::path& program,
                                                    const std::string& command_line,
                                                    std::chrono::milliseconds limit,
                                                    std::optional<std::size_t> max_output,
                                                    std::string* start_failure) {
  auto not_started = [&](DWORD code) {
    if (start_failure) *start_failure = win_error_message(code);
    return tl::unexpected(CaptureMiss::NotStarted);
  };
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  auto out_pipe = capture_pipe(sa);
  auto err_pipe = capture_pipe(sa);
  if (!out_pipe || !err_pipe) return not_started(GetLastError());
  UniqueHandle null_in(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in.get();
  si.hStdOutput = out_pipe->write_end.get();
  si.hStdError = err_pipe->write_end.get();
  PROCESS_INFORMATION pi{};
  std::wstring line = wide(command_line);
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return not_started(GetLastError());
  UniqueHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  // Only the child holds the write ends now, so the pipes break when the child ends.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();

  CapturedRun run;
  const std::size_t cap = max_output.value_or(std::numeric_limits<std::size_t>::max() - 1);
  auto end_child = [&](CaptureMiss why) -> tl::expected<CapturedRun, CaptureMiss> {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 1000);
    return tl::unexpected(why);
  };
  auto drain_both = [&] {
    bool out_open = drain_pipe(out_pipe->read_end.get(), run.out, cap + 1 - run.out.size());
    bool err_open = drain_pipe(err_pipe->read_end.get(), run.err, std::numeric_limits<std::size_t>::max());
    return out_open || err_open;
  };
  // Polled, so that a child that never ends cannot hold the caller past the limit.
  const SteadyTime deadline = clock().now() + limit;
  for (;;) {
    drain_both();
    if (run.out.size() > cap) return end_child(CaptureMiss::TooLarge);
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      // A grandchild may still hold a pipe; read what is there and stop.
      drain_both();
      if (run.out.size() > cap) return tl::unexpected(CaptureMiss::TooLarge);
      DWORD code = 0;
      GetExitCodeProcess(process.get(), &code);
      run.exit_code = code;
      return run;
    }
    if (clock().now() >= deadline) return end_child(CaptureMiss::TimedOut);
    clock().sleep_for(std::chrono::milliseconds(10));
  }
}

tl::expected<ProcessId, std::string> spawn_unelevated(const std::string& command_line) {
  HWND shell = GetShellWindow();
  DWORD shell_pid = 0;
  if (shell) GetWindowThreadProcessId(shell, &shell_pid);
  if (!shell || shell_pid == 0)
    return tl::unexpected(std::string("OSError: no desktop shell to start the program from"));
  UniqueHandle shell_process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shell_pid));
  if (!shell_process) return tl::unexpected(std::string("OSError: cannot open the shell process"));
  HANDLE token_raw = nullptr;
  if (!OpenProcessToken(shell_process.get(), TOKEN_DUPLICATE, &token_raw))
    return tl::unexpected(std::string("OSError: cannot read the shell's token"));
  UniqueHandle shell_token(token_raw);
  HANDLE copy_raw = nullptr;
  const DWORD access =
      TOKEN_ADJUST_SESSIONID | TOKEN_ADJUST_DEFAULT | TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY;
  if (!DuplicateTokenEx(shell_token.get(), access, nullptr, SecurityImpersonation, TokenPrimary, &copy_raw))
    return tl::unexpected(std::string("OSError: cannot copy the shell's token"));
  UniqueHandle token(copy_raw);
  std::wstring line = wide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessWithTokenW(token.get(), 0, nullptr, line.data(),
                               CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
    return tl::unexpected(std::string("OSError: cannot start the program without administrator rights"));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<ProcessId>(pi.dwProcessId);
}

bool uac_enabled() {
  DWORD value = 1;
  DWORD size = sizeof value;
  LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                   L"EnableLUA", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status != ERROR_SUCCESS || value != 0;
}

ProcessId current_process_id() {
  return static_cast<ProcessId>(GetCurrentProcessId());
}

}  // namespace talvoro::os
