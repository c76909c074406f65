#include "os/library.h"

#include <dlfcn.h>

namespace talvoro::os {

Result<Library> load_library(const std::filesystem::path& path) {
  if (!path.is_absolute())
    return fail(Error::value("a library is loaded only from an absolute path: " + path.string()));
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(Error::os(why != nullptr ? why : "cannot load " + path.string()));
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
