#include "main/whisper_mode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "detector/loading.h"
#include "os/files.h"
#include "voicemodel/whisper_load.h"
#include "whisper/decode.h"

namespace talvoro {

namespace {

constexpr std::size_t kPlainHeader = 44;

std::string json_quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print(const std::string& line) {
  os::write_stdout(line);
}

long long millis_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

std::vector<float> wav_file_samples(std::string_view bytes) {
  const std::size_t data = bytes.find("data");
  const std::size_t start = data == std::string_view::npos ? kPlainHeader : data + 8;
  std::vector<float> samples;
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    std::int16_t v = 0;
    const unsigned char lo = static_cast<unsigned char>(bytes[i]),
                        hi = static_cast<unsigned char>(bytes[i + 1]);
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  return samples;
}

std::optional<std::string> language_hint(std::string_view argument) {
  const std::size_t dot = argument.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view rest = argument.substr(dot + 1);
  return std::string(rest.substr(0, rest.find('.')));
}

int run_whisper_mode(const std::vector<std::string>& all_args) {
  const auto started = std::chrono::steady_clock::now();
  auto at = std::find(all_args.begin(), all_args.end(), "--whisper");
  const auto folder_at = at == all_args.end() ? at : at + 1;
  const std::string folder = folder_at < all_args.end() ? *folder_at : std::string();
  const bool cpu = std::find(all_args.begin(), all_args.end(), "--cpu") != all_args.end();

  Result<std::shared_ptr<whisper::WhisperEngine>> engine =
      voicemodel::load_whisper(os::path_from_utf8(folder), detector::find_onnxruntime(), cpu);
  if (!engine) {
    os::write_stderr("whisper: " + engine.error().message + "\n");
    return 1;
  }
  print(fmt::format("loaded on {} in {} ms\n", (*engine)->device, millis_since(started)));
  if (folder_at >= all_args.end()) return 0;
  for (auto it = folder_at + 1; it < all_args.end(); ++it) {
    if (it->starts_with("--")) continue;
    os::FileResult<std::string> bytes = os::read_file_bytes(os::path_from_utf8(*it));
    const std::vector<float> samples = wav_file_samples(bytes ? *bytes : std::string());
    const std::size_t slash = it->find_last_of("/\\");
    const std::string name = slash == std::string::npos ? *it : it->substr(slash + 1);
    for (const std::optional<std::string>& hint : {std::optional<std::string>(), language_hint(*it)}) {
      const auto run_started = std::chrono::steady_clock::now();
      Result<whisper::Transcript> result = whisper::transcribe(*engine, samples, hint);
      const long long ms = millis_since(run_started);
      const std::string shown_hint = hint ? json_quoted(*hint) : std::string("None");
      const std::string shown = result ? "Ok(" + json_quoted(result->text) + ")"
                                       : "Err(" + json_quoted(result.error().text()) + ")";
      print(fmt::format("{} {} {:>4} ms | {}\n", name, shown_hint, ms, shown));
    }
  }
  return 0;
}

}  // namespace talvoro
