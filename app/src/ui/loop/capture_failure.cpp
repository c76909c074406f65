#include "ui/loop/capture_failure.h"

namespace talvoro::ui {

std::optional<std::string> capture_failure(map::Engine* engine) {
  if (!engine || !engine->ports.capture_figures) return std::nullopt;
  return engine->ports.capture_figures().error;
}

}  // namespace talvoro::ui
