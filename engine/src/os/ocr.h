#pragma once
// Text recognition built into the system: on Windows the Windows Runtime OCR engines
// (Windows.Media.Ocr, fed through a DataWriter buffer and a SoftwareBitmap); on the stand-in
// desktop Tesseract reading the same pixels, or a scripted engine for exact tables. Engines are
// made once and may be used from any thread; the caller runs one recognition at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace talvoro::os {

// A word as the recognizer gives it: its rectangle in pixels of the recognised picture, and how
// sure the recognizer is of it (0 to 100; below 0 when it does not say, as Windows' OCR does not).
struct RawOcrWord {
  std::string text;
  float x = 0, y = 0, width = 0, height = 0;
  float confidence = -1;
  bool operator==(const RawOcrWord&) const = default;
};

struct RawOcrLine {
  std::string text;
  std::vector<RawOcrWord> words;
  bool operator==(const RawOcrLine&) const = default;
};

// One recognizer for one language; the platform's object behind it.
struct OcrEngineObject;
using OcrEngine = std::shared_ptr<OcrEngineObject>;

// Enters the multithreaded apartment on this thread (CoInitializeEx); the result is not looked at.
void ocr_enter_apartment();

// The engine for a BCP-47 tag such as "ru" or "en-US"; none when the language cannot be made or
// is not installed for recognition.
std::optional<OcrEngine> ocr_engine_for_language(std::string_view tag);
// The engine for the first of the user's profile languages that has a recognizer; none without.
std::optional<OcrEngine> ocr_engine_for_profile();
// The engine's recognizer language tag; none when it cannot be read.
std::optional<std::string> ocr_engine_language(const OcrEngine& engine);
// The largest width or height in pixels the recognizer takes; none when it cannot be read.
std::optional<std::uint32_t> ocr_max_image_dimension();

// One engine's reading, or the platform's description of what failed.
using OcrReading = tl::expected<std::vector<RawOcrLine>, std::string>;

// Starts recognising the picture (4 bytes per pixel, blue, green, red, alpha, rows packed) on
// every engine at once. `done` runs exactly once, on any thread, after every recognition has
// ended, with one reading per engine in the order given. When the picture cannot be handed to the
// recognizer at all, the error comes back at once and `done` never runs.
std::optional<std::string> start_ocr(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                     std::uint32_t height, const std::vector<OcrEngine>& engines,
                                     std::function<void(std::vector<OcrReading>)> done);

}  // namespace talvoro::os
