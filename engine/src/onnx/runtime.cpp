#include "onnx/runtime.h"

#include <fmt/format.h>

#include "config/log.h"
#include "i18n/tr.h"
#include "os/env.h"
#include "os/library.h"

namespace talvoro::onnx {

namespace {
constexpr const char* kLogId = "talvoro";

// Microsoft's onnxruntime.dll needs the Visual C++ runtime, which Windows has only when its
// redistributable package is installed and the program's folder does not carry.
constexpr const char* kNeedsVisualCpp =
    "{library} не загрузился: ему нужен Microsoft Visual C++ Redistributable 2015–2022 (x64). Установите его "
    "(https://aka.ms/vs/17/release/vc_redist.x64.exe) и перезапустите Talvoro ({reason})";
}  // namespace

Result<const Runtime*> RuntimeSlot::load(const std::filesystem::path& library_path) {
  std::lock_guard lock(mutex_);
  if (runtime_) return &*runtime_;
  // Microsoft's builds send usage reports over the network from the environment's creation on
  // (and under Wine that creation never returns); a local tool sends nothing unasked.
  if (!os::env_var("ORT_DISABLE_TELEMETRY")) (void)os::set_env_var("ORT_DISABLE_TELEMETRY", "1");
  tl::expected<os::Library, os::LibraryFailure> library = os::load_library(library_path);
  if (!library) {
    const os::LibraryFailure& why = library.error();
    if (!why.dependency_missing) return fail(why.error);
    return fail(ErrorKind::OSError, i18n::tr(kNeedsVisualCpp, {{"library", os::onnxruntime_file_name()},
                                                               {"reason", why.error.message}}));
  }
  using GetApiBase = const OrtApiBase*(ORT_API_CALL*)();
  auto entry = reinterpret_cast<GetApiBase>(os::library_symbol(*library, "OrtGetApiBase"));
  const OrtApiBase* base = entry != nullptr ? entry() : nullptr;
  if (base == nullptr)
    return fail(Error::runtime("the library has no ONNX Runtime entry point OrtGetApiBase"));
  Runtime runtime;
  runtime.notice = [](std::string_view line) { log_line(line); };
  runtime.library = *library;
  runtime.version = base->GetVersionString();
  runtime.api = base->GetApi(ORT_API_VERSION);
  if (runtime.api == nullptr) {
    return fail(Error::runtime(
        fmt::format("ONNX Runtime {} does not offer API version {}", runtime.version, ORT_API_VERSION)));
  }
  if (!check(*runtime.api, runtime.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, kLogId, &runtime.env))) {
    runtime.env = nullptr;
  } else {
    (void)check(*runtime.api, runtime.api->DisableTelemetryEvents(runtime.env));
  }
  runtime_ = runtime;
  return &*runtime_;
}

const Runtime* RuntimeSlot::loaded() const {
  std::lock_guard lock(mutex_);
  return runtime_ ? &*runtime_ : nullptr;
}

RuntimeSlot& runtime_slot() {
  static RuntimeSlot& slot = *new RuntimeSlot;
  return slot;
}

}  // namespace talvoro::onnx
