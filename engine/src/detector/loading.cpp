#include "detector/loading.h"

#include <nlohmann/json.hpp>

#include "config/folders.h"
#include "detector/build_session.h"
#include "os/files.h"
#include "os/library.h"

namespace talvoro::detector {

namespace {

constexpr std::string_view kUnavailable = "talvoro: UI detector unavailable (no model or onnxruntime.dll)";
constexpr std::string_view kDefaultInput = "images";

}  // namespace

std::string find_onnxruntime_in(const std::filesystem::path& exe_folder,
                                const std::filesystem::path& install_root) {
  const std::filesystem::path name = os::path_from_utf8(os::onnxruntime_file_name());
  for (const std::filesystem::path& candidate :
       {exe_folder / name, install_root / name, install_root / ".tmp" / "ort" / name}) {
    if (candidate.is_absolute() && os::path_exists(candidate)) return os::path_to_utf8(candidate);
  }
  return {};
}

std::string find_onnxruntime() {
  const std::optional<std::filesystem::path> exe = os::exe_path();
  return find_onnxruntime_in(exe ? exe->parent_path() : std::filesystem::path(), install_root());
}

DetectorPlaces detector_places() {
  return DetectorPlaces{install_root() / "models" / "gpa" / "model.onnx",
                        os::path_from_utf8(find_onnxruntime()), data_dir() / "settings.json"};
}

bool detector_cpu_setting(const std::filesystem::path& settings) {
  os::FileResult<std::string> read = os::read_file_bytes(settings);
  if (!read) return false;
  const std::string& text = *read;
  // The JSON reader would skip a byte-order mark; here it makes the file unreadable as JSON.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return false;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return false;
  auto it = doc.find("detector_cpu");
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

Detector* DetectorSlot::load(const std::function<DetectorPlaces()>& places, onnx::RuntimeSlot& runtime,
                             const Log& log) {
  std::call_once(once_, [&] {
    const DetectorPlaces p = places();
    if (p.library.empty() || !os::path_exists(p.library) || !os::path_exists(p.model)) {
      log(kUnavailable);
      return;
    }
    const bool cpu_only = detector_cpu_setting(p.settings);
    Result<const onnx::Runtime*> loaded = runtime.load(p.library);
    if (!loaded) {
      log("talvoro: UI detector unavailable: " + loaded.error().message);
      return;
    }
    const onnx::Runtime& rt = **loaded;
    std::string provider = kDirectMlProvider;
    Result<onnx::Session> session = fail(Error::runtime("not built"));
    if (!cpu_only) session = build_detector_session(rt, p.model, true);
    if (!session) {
      provider = kCpuProvider;
      session = build_detector_session(rt, p.model, false);
      if (!session) {
        log("talvoro: UI detector unavailable: " + session.error().message);
        return;
      }
    }
    auto d = std::make_unique<Detector>();
    d->input_name = session->input_names.empty() ? std::string(kDefaultInput) : session->input_names.front();
    d->session = std::move(*session);
    d->provider = provider;
    detector_ = std::move(d);
    log("talvoro: UI detector on " + provider);
  });
  return detector_.get();
}

Detector* load_detector() {
  static DetectorSlot& slot = *new DetectorSlot;
  return slot.load(detector_places, onnx::runtime_slot(),
                   [](std::string_view line) { os::write_stderr(std::string(line) + "\n"); });
}

}  // namespace talvoro::detector
