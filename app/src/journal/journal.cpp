#include "journal/journal.h"

namespace talvoro::journal {

Journal& journal() {
  static Journal& j = *new Journal;
  return j;
}

std::optional<nlohmann::ordered_json> journal_record_step(std::string_view, const nlohmann::ordered_json&) {
  // Steps are not written yet: every action counts as one without a step.
  return std::nullopt;
}

}  // namespace talvoro::journal
