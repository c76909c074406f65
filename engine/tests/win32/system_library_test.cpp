// System libraries come from the system folder, never from a copy planted beside the program.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/win32/system_library.h"

namespace talvoro::os::win32 {
namespace {

std::filesystem::path module_path(HMODULE m) {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n));
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

TEST(Win32SystemLibrary, ACopyBesideTheProgramIsNeverTheOneLoaded) {
  // A system library that this process has not loaded yet, and one of its functions.
  struct Candidate {
    const wchar_t* module;
    const char* function;
  } candidates[] = {
      {L"version.dll", "GetFileVersionInfoSizeW"},
      {L"msimg32.dll", "AlphaBlend"},
      {L"hid.dll", "HidD_GetHidGuid"},
      {L"wtsapi32.dll", "WTSFreeMemory"},
  };
  const Candidate* unloaded = nullptr;
  for (const Candidate& c : candidates) {
    if (!GetModuleHandleW(c.module)) {
      unloaded = &c;
      break;
    }
  }
  if (!unloaded) GTEST_SKIP() << "every candidate library is already loaded in this process";

  wchar_t system[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::filesystem::path system_dir(std::wstring(system, n));
  const std::filesystem::path here = module_path(nullptr).parent_path();
  const std::filesystem::path planted = here / unloaded->module;
  ASSERT_TRUE(CopyFileW((here / L"planted_library.dll").c_str(), planted.c_str(), FALSE)) << GetLastError();
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  } remove{planted};

  // Wine takes its own copy of a library it has unless told to prefer one found on the search path;
  // real Windows has no such setting and ignores the key.
  std::wstring stem(unloaded->module);
  stem.resize(stem.size() - 4);
  const wchar_t* overrides = L"Software\\Wine\\DllOverrides";
  const wchar_t order[] = L"native,builtin";
  RegSetKeyValueW(HKEY_CURRENT_USER, overrides, stem.c_str(), REG_SZ, order, sizeof order);
  struct Unset {
    const wchar_t* key;
    std::wstring value;
    ~Unset() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value.c_str()); }
  } unset{overrides, stem};

  FARPROC f = system_function(unloaded->module, unloaded->function);
  ASSERT_TRUE(f);
  HMODULE m = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(f)), &m));
  EXPECT_EQ(lower(module_path(m).parent_path().wstring()), lower(system_dir.wstring()));
  EXPECT_EQ(system_function(unloaded->module, "NoSuchFunction"), nullptr);
  EXPECT_EQ(system_function(L"no_such_library_here.dll", "Anything"), nullptr);
}

}  // namespace
}  // namespace talvoro::os::win32
