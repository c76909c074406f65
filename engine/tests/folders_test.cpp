/*
 * Checks how the data folder and the install root are chosen from environment variables and from
 * marker files around the executable. The tests change the environment and the current folder,
 * which belong to the whole process: ScopedEnvVar limits the first to a scope, and the second must
 * be put back by hand.
 */
#include "config/folders.h"

#include <gtest/gtest.h>

#include "os/env.h"
#include "temp_folder.h"

namespace talvoro {
namespace {

using testing::TempFolder;
using testing::write_bytes;

TEST(Folders, DataFolderUnderAppData) {
  {
    os::ScopedEnvVar app_data("APPDATA", "C:\\Users\\someone\\AppData\\Roaming");
    EXPECT_EQ(data_dir(), std::filesystem::path("C:\\Users\\someone\\AppData\\Roaming") / "Talvoro");
  }
  {
    os::ScopedEnvVar app_data("APPDATA", "/home/Пользователь/roaming");
    EXPECT_EQ(os::path_to_utf8(data_dir()),
              os::path_to_utf8(os::path_from_utf8("/home/Пользователь/roaming") / "Talvoro"));
  }
  // Without APPDATA the result is a relative path, which depends on the current folder.
  os::ScopedEnvVar none("APPDATA", std::nullopt);
  EXPECT_EQ(data_dir(), std::filesystem::path("Talvoro"));
}

TEST(Folders, InstallRootFromTheEnvironmentIsTakenAsItIs) {
  os::ScopedEnvVar root("TALVORO_ROOT", "Z:/does/not/exist/..");
  // The folder need not exist and the trailing ".." stays: the value is neither checked nor
  // normalized.
  EXPECT_EQ(os::path_to_utf8(install_root()), "Z:/does/not/exist/..");
}

TEST(Folders, ARelativeRootIsResolvedOnceAtStart) {
  TempFolder tmp;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  // Read back instead of taken from tmp, because the system may report the same folder in another
  // spelling, for example with links resolved.
  const std::filesystem::path cwd = std::filesystem::current_path();
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> want;
  } cases[] = {
      {"run/root", os::path_to_utf8(cwd / "run" / "root")},
      {"", os::path_to_utf8(cwd)},
      {os::path_to_utf8(cwd / "elsewhere"), os::path_to_utf8(cwd / "elsewhere")},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    os::ScopedEnvVar root("TALVORO_ROOT", c.value);
    // Writes the resolved path back into the variable, which is why the scoped variable is set
    // first in each round. An empty value means the current folder, while an unset variable stays
    // unset.
    resolve_install_root_at_start();
    EXPECT_EQ(os::env_var("TALVORO_ROOT"), c.want) << c.value.value_or("(unset)");
    // A later change of the current folder no longer moves the root.
    std::filesystem::current_path(before);
    if (c.want) {
      EXPECT_EQ(install_root(), os::path_from_utf8(*c.want));
    }
    // The next relative value has to be resolved against cwd again.
    std::filesystem::current_path(tmp.path());
  }
  // Leave the temporary folder before tmp ends; Windows does not remove a folder that is the
  // current one of a process.
  std::filesystem::current_path(before);
}

// Layout: <tmp>/a/b/c/d/e/bin/talvoro.exe; each case puts marker files and names the folder found.
TEST(Folders, InstallRootProbes) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // relative to the temporary folder
    const char* want;                // relative to the temporary folder
  };
  const char* bin = "a/b/c/d/e/bin";
  // A runtime library or uninstaller beside the executable settles the matter, even with a key
  // further up. Otherwise the nearest folder with a key or a package wins, up to four levels above
  // bin: e, d, c and b, so "a/b" is still found and "a" is not.
  const Case cases[] = {
      {"nothing found: the exe folder", {}, bin},
      {"onnxruntime beats an ancestor key", {"a/b/c/d/e/bin/onnxruntime.dll", "a/b/c/d/e/.mcp_key"}, bin},
      {"uninstaller beside the exe", {"a/b/c/d/e/bin/unins000.exe", "a/b/c/d/e/.mcp_key"}, bin},
      {"key in the exe folder", {"a/b/c/d/e/bin/.mcp_key"}, bin},
      {"key in the parent", {"a/b/c/d/e/.mcp_key"}, "a/b/c/d/e"},
      {"key in the fourth ancestor", {"a/b/.mcp_key"}, "a/b"},
      {"key in the fifth ancestor is too far", {"a/.mcp_key"}, bin},
      {"package folder alone", {"a/b/c/talvoro/__init__.py"}, "a/b/c"},
      {"the nearer folder wins", {"a/b/c/d/.mcp_key", "a/b/c/d/e/talvoro/__init__.py"}, "a/b/c/d/e"},
      {"key and package in one folder", {"a/b/c/.mcp_key", "a/b/c/talvoro/__init__.py"}, "a/b/c"},
      {"a package folder without __init__.py", {"a/b/c/d/e/talvoro/other.py"}, bin},
      {"onnxruntime only counts beside the exe", {"a/b/c/d/e/onnxruntime.dll"}, bin},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp.path() / bin);
    for (const char* f : c.files) write_bytes(tmp.path() / f, "");
    EXPECT_EQ(install_root_from(tmp.path() / bin / "talvoro.exe"), tmp.path() / c.want) << c.name;
  }
}

// The answer is the empty path; names joined to it stay relative to the current folder.
TEST(Folders, NoExePathProbesTheCurrentFolder) {
  EXPECT_EQ(install_root_from(std::nullopt), std::filesystem::path());
}

}  // namespace
}  // namespace talvoro
