#include "os/library.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace talvoro::os {

tl::expected<Library, LibraryFailure> load_library(const std::filesystem::path& path) {
  if (!path.is_absolute())
    return tl::unexpected(
        LibraryFailure{Error::value("a library is loaded only from an absolute path: " + path.string())});
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* raw = dlerror();
    const std::string why = raw != nullptr ? raw : "cannot load " + path.string();
    // The loader names the file it could not open: another one than the library means a
    // dependency is missing, as Windows' error 126 for a library that is there.
    std::error_code ec;
    const bool dependency_missing = std::filesystem::is_regular_file(path, ec) &&
                                    why.find("cannot open shared object file") != std::string::npos &&
                                    why.rfind(path.string() + ":", 0) != 0;
    return tl::unexpected(LibraryFailure{Error::os(why), dependency_missing});
  }
  return Library{handle};
}

void* library_symbol(Library library, const char* name) {
  return library.handle != nullptr ? dlsym(library.handle, name) : nullptr;
}

std::string_view onnxruntime_file_name() {
  return "libonnxruntime.so.1";
}

}  // namespace talvoro::os
