#include "os/spawn.h"

#include <windows.h>

#include "base/utf.h"

namespace talvoro::os {

namespace {

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring wide(const std::string& s) {
  std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

Result<void> spawn_program(const std::string& program, const std::vector<std::string>& args,
                           std::uint32_t flags) {
  std::wstring command = quote_argument(wide(program));
  for (const auto& a : args) command += L" " + quote_argument(wide(a));
  std::wstring program_w = wide(program);

  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE in =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  HANDLE out =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(program_w.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                           &si, &pi);
  DWORD error = ok ? 0 : GetLastError();
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) return fail(Error::os(static_cast<std::int64_t>(error), "CreateProcessW failed"));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace talvoro::os
