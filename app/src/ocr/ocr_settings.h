#pragma once
// The OCR settings as read at one moment: the mode word and the optional language.

#include <optional>
#include <string>

#include "config/settings.h"

namespace talvoro::ocr {

struct OcrSettings {
  std::string mode = "auto";            // "on" and "off" mean something; anything else acts as "auto"
  std::optional<std::string> language;  // a BCP-47 tag such as "ru" or "en-US"
  bool operator==(const OcrSettings&) const = default;
};

// TALVORO_OCR when set (even empty), else the "ocr" setting when it is a string, else "auto".
// TALVORO_OCR_LANG when set (empty: no language), else a non-empty "ocr_lang" string.
OcrSettings ocr_settings_from(const Settings& settings);
// The settings file read afresh, as every reader of it reads it. Never fails.
OcrSettings load_ocr_settings();

}  // namespace talvoro::ocr
