// The stand-in desktop's clipboard: one text, or a format that is not text, or nothing; another
// program may hold it for a while.

#include "os/clipboard.h"

#include <mutex>

#include "os/sim/ui.h"

namespace talvoro::os {

namespace {

struct Clipboard {
  std::mutex mutex;
  std::optional<std::u16string> text;  // without the terminating zero
  bool picture = false;
  int busy = 0;
  int attempts = 0;
  bool open = false;
};

Clipboard& board() {
  static Clipboard& c = *new Clipboard;
  return c;
}

}  // namespace

bool open_clipboard() {
  Clipboard& c = board();
  std::lock_guard lock(c.mutex);
  c.attempts += 1;
  if (c.busy > 0) {
    c.busy -= 1;
    return false;
  }
  if (c.open) return false;
  c.open = true;
  return true;
}

void close_clipboard() {
  std::lock_guard lock(board().mutex);
  board().open = false;
}

bool empty_clipboard() {
  Clipboard& c = board();
  std::lock_guard lock(c.mutex);
  if (!c.open) return false;
  c.text.reset();
  c.picture = false;
  return true;
}

std::optional<std::u16string> clipboard_unicode_text(std::size_t max_units) {
  Clipboard& c = board();
  std::lock_guard lock(c.mutex);
  if (!c.open || !c.text) return std::nullopt;
  std::u16string units = c.text->substr(0, c.text->find(u'\0'));
  if (units.size() > max_units) units.resize(max_units);
  return units;
}

bool set_clipboard_unicode_text(std::u16string_view units_with_zero) {
  Clipboard& c = board();
  std::lock_guard lock(c.mutex);
  if (!c.open) return false;
  std::u16string_view units = units_with_zero;
  if (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
  c.text = std::u16string(units);
  c.picture = false;
  return true;
}

bool clipboard_holds_more_than_text() {
  std::lock_guard lock(board().mutex);
  return board().open && board().picture;
}

namespace sim {

void set_clipboard_text(std::optional<std::u16string> units) {
  std::lock_guard lock(board().mutex);
  board().text = std::move(units);
  board().picture = false;
}

void set_clipboard_picture_only() {
  std::lock_guard lock(board().mutex);
  board().text.reset();
  board().picture = true;
}

std::optional<std::u16string> clipboard_text() {
  std::lock_guard lock(board().mutex);
  return board().text;
}

void set_clipboard_busy(int attempts) {
  std::lock_guard lock(board().mutex);
  board().busy = attempts;
}

int clipboard_open_attempts() {
  std::lock_guard lock(board().mutex);
  return board().attempts;
}

void reset_clipboard() {
  std::lock_guard lock(board().mutex);
  board().text.reset();
  board().picture = false;
  board().busy = 0;
  board().attempts = 0;
  board().open = false;
}

}  // namespace sim

}  // namespace talvoro::os
