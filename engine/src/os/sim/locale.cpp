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

}  // namespace talvoro::os
