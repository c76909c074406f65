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

namespace {

std::uint32_t little_endian(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

constexpr std::uint32_t kPcm = 1;
constexpr std::uint32_t kExtensible = 0xFFFE;

// The format chunk of a RIFF WAVE file, when it has one: its format tag (the sub-format's for an
// extensible one) and its bits per sample.
std::optional<std::pair<std::uint32_t, std::uint32_t>> wav_format(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = little_endian(b, at + 4, 4);
    if (b.substr(at, 4) == "fmt " && size >= 16 && at + 8 + 16 <= b.size()) {
      std::uint32_t tag = little_endian(b, at + 8, 2);
      const std::uint32_t bits = little_endian(b, at + 8 + 14, 2);
      if (tag == kExtensible && size >= 26 && at + 8 + 26 <= b.size()) tag = little_endian(b, at + 8 + 24, 2);
      return std::pair{tag, bits};
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

tl::expected<std::vector<float>, std::string> wav_file_samples(std::string_view bytes) {
  if (const auto format = wav_format(bytes); format && (format->first != kPcm || format->second != 16)) {
    return tl::unexpected(fmt::format("ValueError: not 16-bit PCM audio (format {}, {} bits per sample)",
                                      format->first, format->second));
  }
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

std::optional<std::string> language_hint(std::string_view argument,
                                         std::span<const whisper::Language> known) {
  const std::size_t slash = argument.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
  const std::size_t extension = name.rfind('.');
  if (extension == std::string_view::npos) return std::nullopt;
  name = name.substr(0, extension);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view code = name.substr(dot + 1);
  if (!whisper::find_language(known, code)) return std::nullopt;
  return std::string(code);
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
    // A file that cannot be read is said so, not recognised as silence.
    os::FileResult<std::string> bytes = os::read_file_bytes(os::path_from_utf8(*it));
    tl::expected<std::vector<float>, std::string> samples =
        bytes ? wav_file_samples(*bytes) : tl::unexpected("OSError: " + *it + ": " + bytes.error().text());
    const std::size_t slash = it->find_last_of("/\\");
    const std::string name = slash == std::string::npos ? *it : it->substr(slash + 1);
    for (const std::optional<std::string>& hint :
         {std::optional<std::string>(), language_hint(*it, (*engine)->languages)}) {
      const auto run_started = std::chrono::steady_clock::now();
      std::string shown;
      if (!samples) {
        shown = "Err(" + json_quoted(samples.error()) + ")";
      } else {
        Result<whisper::Transcript> result = whisper::transcribe(*engine, *samples, hint);
        shown = result ? "Ok(" + json_quoted(result->text) + ")"
                       : "Err(" + json_quoted(result.error().text()) + ")";
      }
      const long long ms = millis_since(run_started);
      const std::string shown_hint = hint ? json_quoted(*hint) : std::string("None");
      print(fmt::format("{} {} {:>4} ms | {}\n", name, shown_hint, ms, shown));
    }
  }
  return 0;
}

}  // namespace talvoro
