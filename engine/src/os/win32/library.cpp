#include "os/library.h"

#include <windows.h>

#include "os/files.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

Result<Library> load_library(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return fail(Error::value("a library is loaded only from an absolute path: " + path_to_utf8(path)));
  }
  // The search flags need a fully qualified path with backslashes; the library's own folder
  // then supplies its dependencies (DirectML.dll beside onnxruntime.dll).
  std::filesystem::path native = path;
  native.make_preferred();
  HMODULE module = LoadLibraryExW(native.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) return fail(last_win_error());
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
