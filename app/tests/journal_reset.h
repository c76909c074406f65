#pragma once
// The process's action journal emptied, so that each test starts from no recorded steps.

#include <mutex>

#include "journal/journal.h"

namespace talvoro::journal::testing {

inline void reset_journal() {
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  j.last_app.clear();
  j.draft.reset();
  j.steps_by_app.clear();
  j.unnamed_by_app.clear();
  j.passwords_by_app.clear();
  j.too_long_by_app.clear();
  j.nameless_by_app.clear();
  j.moved_on_by_app.clear();
  j.password_fields_by_app.clear();
  j.focus_by_window.clear();
}

}  // namespace talvoro::journal::testing
