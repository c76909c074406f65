#include "os/library.h"

#include <windows.h>

#include "os/files.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

tl::expected<Library, LibraryFailure> load_library(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return tl::unexpected(LibraryFailure{
        Error::value("a library is loaded only from an absolute path: " + path_to_utf8(path))});
  }
  // The search flags need a fully qualified path with backslashes; the library's own folder
  // then supplies its dependencies (DirectML.dll beside onnxruntime.dll).
  std::filesystem::path native = path;
  native.make_preferred();
  HMODULE module = LoadLibraryExW(native.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    // The same code answers for the file itself missing.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    const bool present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return tl::unexpected(LibraryFailure{win_error(code), code == ERROR_MOD_NOT_FOUND && present});
  }
  return Library{reinterpret_cast<void*>(module)};
}

void* library_symbol(Library library, const char* name) {
  if (library.handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.handle), name));
}

std::string_view onnxruntime_file_name() {
  return "onnxruntime.dll";
}

}  // namespace talvoro::os
