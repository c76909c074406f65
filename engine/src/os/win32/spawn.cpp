#include "os/spawn.h"

#include <windows.h>

#include <vector>

#include "base/utf.h"
#include "os/win32/unique_handle.h"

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

// The attribute list that tells CreateProcessW which handles the child may inherit.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = GetLastError();
      return;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      error_ = GetLastError();
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_ && !error_ ? list_ : nullptr; }
  DWORD error() const { return error_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace

Result<void> spawn_program(const std::string& program, const std::vector<std::string>& args,
                           std::uint32_t flags) {
  std::wstring command = quote_argument(wide(program));
  for (const auto& a : args) command += L" " + quote_argument(wide(a));
  std::wstring program_w = wide(program);

  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  win32::UniqueHandle in(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  win32::UniqueHandle out(
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  // Only the null-device handles go to the child. Inheriting everything would hand it whatever
  // inheritable handles this process holds, such as the pipes of an AI client that started the
  // bridge, and the client would never see the bridge's output end.
  std::vector<HANDLE> inherited;
  if (in) inherited.push_back(in.get());
  if (out) inherited.push_back(out.get());
  HandleList list(inherited);
  if (!inherited.empty() && !list.get())
    return fail(Error::os(static_cast<std::int64_t>(list.error()), "UpdateProcThreadAttribute failed"));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = out.get();
  si.StartupInfo.hStdError = out.get();
  si.lpAttributeList = list.get();
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(program_w.c_str(), command.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                     flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  if (!ok) return fail(Error::os(static_cast<std::int64_t>(GetLastError()), "CreateProcessW failed"));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

struct ChildState {
  win32::UniqueHandle process;
};

ChildProcess::ChildProcess(std::unique_ptr<ChildState> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

bool ChildProcess::terminate(std::uint32_t exit_code) {
  return state_ && TerminateProcess(state_->process.get(), exit_code);
}

void ChildProcess::wait() {
  if (state_) WaitForSingleObject(state_->process.get(), INFINITE);
}

Result<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring command = quote_argument(program.wstring());
  for (const auto& a : args) command += L" " + quote_argument(wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return fail(Error::os(static_cast<std::int64_t>(GetLastError()), "CreateProcessW failed"));
  CloseHandle(pi.hThread);
  return ChildProcess(std::make_unique<ChildState>(ChildState{win32::UniqueHandle(pi.hProcess)}));
}

}  // namespace talvoro::os
