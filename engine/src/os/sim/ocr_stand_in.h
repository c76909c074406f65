#pragma once
// The stand-in desktop's text recognition. By default Tesseract reads the pictures it is handed
// (the languages "ru" and "en-US", from Debian's tesseract-ocr-rus and tesseract-ocr-eng), with the
// user's profile languages taken from the scene's "ocr_languages". Tests can put a scripted
// recognizer in its place: readings per engine, failures, held recognitions, and a record of the
// pictures it was handed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/ocr.h"

namespace talvoro::os::sim {

// One recognition as the scripted recognizer saw it.
struct OcrCall {
  std::string tag;  // the engine's language
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

struct OcrScript {
  std::vector<std::string> installed{"ru", "en-US"};   // tags an engine can be made for
  std::vector<std::string> profile{"ru"};              // the user's languages, in order
  std::vector<std::string> unreadable_language;        // engines whose language tag cannot be read
  std::optional<std::uint32_t> max_dimension = 10000;  // none: cannot be read
  // The reading of a picture; when empty, `readings` by tag, and no lines for a tag not there.
  std::function<OcrReading(const OcrCall&)> read;
  std::map<std::string, OcrReading> readings;
  std::optional<std::string> handover_error;  // the picture cannot be handed over
};

// The user's profile languages for Tesseract, in order. Default: "en-US".
void set_ocr_profile_languages(std::vector<std::string> tags);
std::vector<std::string> ocr_profile_languages();

// Replaces Tesseract by the script for engines made from now on; none puts Tesseract back. Also
// forgets the recorded calls.
void set_ocr_script(std::optional<OcrScript> script);

// The recognitions of scripted engines since the last take, in the order they ran.
std::vector<OcrCall> take_ocr_calls();

// While held, scripted recognitions wait before they answer; release lets every one go on.
void hold_ocr();
// Holds them, in addition, while the file exists, and writes the line "held" into it for each
// recognition that starts to wait: a test outside the process sees the hold there and lets go by
// removing the file. None forgets the file.
void hold_ocr_while(std::optional<std::filesystem::path> file);
void release_ocr();
// Scripted recognitions that are waiting now.
std::size_t held_ocr_count();

}  // namespace talvoro::os::sim
