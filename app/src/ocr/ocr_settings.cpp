#include "ocr/ocr_settings.h"

#include "config/setting_values.h"
#include "os/env.h"

namespace talvoro::ocr {

OcrSettings ocr_settings_from(const Settings& settings) {
  OcrSettings s;
  if (std::optional<std::string> env = os::env_var("TALVORO_OCR")) {
    s.mode = *env;
  } else if (std::optional<std::string> mode = setting_text(settings, "ocr")) {
    s.mode = *mode;
  }
  if (std::optional<std::string> env = os::env_var("TALVORO_OCR_LANG")) {
    if (!env->empty()) s.language = *env;
  } else if (std::optional<std::string> language = setting_text(settings, "ocr_lang");
             language && !language->empty()) {
    s.language = *language;
  }
  return s;
}

OcrSettings load_ocr_settings() {
  return ocr_settings_from(load_settings());
}

}  // namespace talvoro::ocr
