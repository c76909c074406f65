#pragma once
// The tiny speech model the build writes, installed where the program looks for the real one, and
// test sounds.

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <vector>

#include "../../engine/tests/onnx_fixture.h"
#include "../../engine/tests/temp_folder.h"
#include "os/library.h"
#include "voicemodel/model_files.h"
#include "voicemodel/whisper_load.h"

namespace talvoro::testing {

inline std::filesystem::path tiny_whisper(const std::string& variant = "tiny") {
  return build_path("fixtures/whisper") / variant;
}

// The table of the tiny model's five files, with their real sizes and no digests.
inline std::vector<voicemodel::ModelFile> tiny_model_files(const std::string& variant = "tiny") {
  std::vector<voicemodel::ModelFile> files = voicemodel::product_model_source().files;
  for (voicemodel::ModelFile& f : files) {
    f.size = std::filesystem::file_size(tiny_whisper(variant) / os::path_from_utf8(f.name));
    f.sha256.clear();
  }
  return files;
}

// Half a second of silence, `seconds` of a 440 Hz tone of that amplitude, half a second of silence.
inline std::vector<float> tone(float amplitude, double seconds = 1.0) {
  const std::size_t quiet = 8000, loud = static_cast<std::size_t>(seconds * 16000);
  std::vector<float> s(quiet + loud + quiet, 0.0f);
  for (std::size_t i = 0; i < loud; ++i) {
    s[quiet + i] =
        amplitude *
        static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
  }
  return s;
}

// A folder's files and folders into another. Not std::filesystem::copy: on Windows its
// same-file test compares inode numbers, which are 0 there, so any two folders of one drive count
// as the same and it refuses with "File exists".
inline void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    const std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
    if (entry.is_directory())
      std::filesystem::create_directories(target);
    else
      std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
  }
}

// An install root with the runtime library in its .tmp/ort folder and, unless `variant` is none,
// a tiny model in the speech model's folder; the model source lists that model's files.
class SpeechInstall {
 public:
  explicit SpeechInstall(std::optional<std::string> variant = "tiny")
      : root_env_("TALVORO_ROOT", os::path_to_utf8(folder_.path())),
        source_(voicemodel::ModelSource{"http://127.0.0.1:9", tiny_model_files(variant.value_or("tiny"))}) {
    const std::filesystem::path ort = folder_.path() / ".tmp" / "ort";
    std::filesystem::create_directories(ort);
    std::filesystem::copy_file(ort_library(), ort / os::path_from_utf8(os::onnxruntime_file_name()));
    if (variant) {
      std::filesystem::create_directories(voicemodel::voice_model_dir());
      copy_tree(tiny_whisper(*variant), voicemodel::voice_model_dir());
    }
  }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  TempFolder folder_;
  os::ScopedEnvVar root_env_;
  voicemodel::ScopedModelSource source_;
};

inline std::shared_ptr<whisper::WhisperEngine> tiny_engine(const std::string& variant = "tiny") {
  Result<std::shared_ptr<whisper::WhisperEngine>> engine =
      voicemodel::load_whisper(tiny_whisper(variant), os::path_to_utf8(ort_library()), true);
  if (!engine) throw std::runtime_error(variant + ": " + engine.error().text());
  return *engine;
}

}  // namespace talvoro::testing
