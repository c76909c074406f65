#pragma once
// The ONNX Runtime C API as this program uses it: the runtime is a library loaded at run time,
// never linked, so every call goes through the function table of `OrtApi`. Each object the
// runtime hands out has one owner here, and a status becomes an error value where it is returned.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The header declares its own empty annotations for compilers other than Microsoft's, all but
// this one, which its Windows part uses.
#if defined(_WIN32) && !defined(_MSC_VER) && !defined(_Return_type_success_)
#define _Return_type_success_(expr)
#endif
#include <onnxruntime_c_api.h>

#include "base/error.h"
#include "os/library.h"

namespace talvoro::onnx {

// A loaded runtime: the library, its function table (checked once, at load, for the API version
// of the header) and the process's environment, which may be null when the runtime could not
// make one.
struct Runtime {
  os::Library library;
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  std::string version;
  // Where notices about the runtime go (log lines), and the once-flag of the notice that it
  // refused the graph optimisation level.
  std::function<void(std::string_view)> notice;
  std::shared_ptr<std::once_flag> optimization_notice = std::make_shared<std::once_flag>();
};

// Takes the status: null is success, anything else becomes a RuntimeError with the runtime's
// message, and the status is released.
Result<void> check(const OrtApi& api, OrtStatus* status);

template <typename T, auto Release>
struct Releaser {
  const OrtApi* api = nullptr;
  void operator()(T* p) const {
    if (p != nullptr) (api->*Release)(p);
  }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;

using SessionOptionsPtr = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using SessionPtr = Owned<OrtSession, &OrtApi::ReleaseSession>;
using ValuePtr = Owned<OrtValue, &OrtApi::ReleaseValue>;
using MemoryInfoPtr = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using TypeShapePtr = Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

template <typename Ptr>
Ptr own(const OrtApi& api, typename Ptr::pointer p) {
  return Ptr(p, typename Ptr::deleter_type{&api});
}

}  // namespace talvoro::onnx
