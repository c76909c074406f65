// Prints the text of the Edit control of the first visible top-level window whose title contains
// the argument, read with WM_GETTEXT: the end-to-end tests read back what was typed into Wine's
// Notepad from Linux. Exit code 1 when no such window or control exists.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  std::wstring title_part;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND w, LPARAM lparam) {
  auto* s = reinterpret_cast<Search*>(lparam);
  wchar_t title[512] = {};
  GetWindowTextW(w, title, 512);
  if (IsWindowVisible(w) && std::wstring(title).find(s->title_part) != std::wstring::npos) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  Search s{argv[1]};
  EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
  if (!s.found) return 1;
  HWND edit = FindWindowExW(s.found, nullptr, L"Edit", nullptr);
  if (!edit) return 1;
  std::wstring text(65536, L'\0');
  LRESULT n = SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), bytes, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
