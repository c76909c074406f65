#include "os/sim/locale.h"

#include <atomic>

#include "os/locale.h"

namespace talvoro::os {

namespace {
std::atomic<std::uint16_t> g_ui_language{0x0409};
}  // namespace

std::uint16_t user_default_ui_language() {
  return g_ui_language.load();
}

void sim::set_user_default_ui_language(std::uint16_t lang_id) {
  g_ui_language.store(lang_id);
}

std::string locale_name_of_language(std::uint16_t lang_id) {
  // The few languages the tests use; any other fails, as an unknown identifier does.
  switch (lang_id) {
    case 0x0419:
      return "ru-RU";
    case 0x0409:
      return "en-US";
    case 0x0809:
      return "en-GB";
    case 0x0407:
      return "de-DE";
    case 0x0422:
      return "uk-UA";
    case 0x241A:
      return "sr-Latn-RS";
    case 0x0411:
      return "ja-JP";
    default:
      return "";
  }
}

}  // namespace talvoro::os
