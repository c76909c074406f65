#pragma once
// Shared libraries loaded at run time (the ONNX Runtime), always from an absolute path: a bare
// or relative name would let a file planted in the current folder be loaded instead.

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace talvoro::os {

// A loaded library. Libraries are never unloaded: what they hold lives until the process ends.
struct Library {
  void* handle = nullptr;
};

// Why a library did not load: the system's reason, and whether the file is there but a library it
// needs is not (Windows' error 126 for a file that exists).
struct LibraryFailure {
  Error error;
  bool dependency_missing = false;
};

// Loads the library at `path`, which must be absolute (LoadLibraryExW with the library's own
// folder and the default folders searched for its dependencies; dlopen on Linux).
tl::expected<Library, LibraryFailure> load_library(const std::filesystem::path& path);

// The exported function or value of that name; null when the library has none.
void* library_symbol(Library library, const char* name);

// The ONNX Runtime library's file name here: "onnxruntime.dll" on Windows.
std::string_view onnxruntime_file_name();

}  // namespace talvoro::os
