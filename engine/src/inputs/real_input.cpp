#include "inputs/real_input.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/quoting.h"
#include "base/utf.h"
#include "inputs/input_guard.h"
#include "inputs/keyboard_time.h"
#include "os/clock.h"

namespace talvoro::inputs {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::size_t kBatchRecords = 64;
constexpr auto kBatchPause = 4ms;
constexpr auto kBeforeClick = 10ms;
constexpr auto kBetweenClicks = 40ms;

std::recursive_mutex& input_mutex() {
  static std::recursive_mutex& m = *new std::recursive_mutex;
  return m;
}

os::KeyboardInput unicode_record(char16_t unit, bool up) {
  os::KeyboardInput k;
  k.scan = unit;
  k.flags = os::key_flag::kUnicode | (up ? os::key_flag::kKeyUp : 0);
  return k;
}

void append_unit(std::vector<os::Input>& batch, char16_t unit) {
  batch.emplace_back(unicode_record(unit, false));
  batch.emplace_back(unicode_record(unit, true));
}

}  // namespace

InputLock lock_real_input() {
  return InputLock(input_mutex());
}

Result<MouseButton> parse_mouse_button(std::string_view name) {
  if (name == "left") return MouseButton{os::mouse_flag::kLeftDown, os::mouse_flag::kLeftUp};
  if (name == "right") return MouseButton{os::mouse_flag::kRightDown, os::mouse_flag::kRightUp};
  if (name == "middle") return MouseButton{os::mouse_flag::kMiddleDown, os::mouse_flag::kMiddleUp};
  return fail(ErrorKind::KeyError, single_quoted_text(echo_cut(name)));
}

Error input_refused(const os::SystemError& error) {
  if (error.code == 0 || error.text.empty()) return Error::os("the system did not accept the input");
  return Error::os(error.text);
}

namespace {

// The records that let go of every key and button the records pressed and did not release, last
// pressed first.
std::vector<os::Input> releases_left_down(std::span<const os::Input> records) {
  struct Down {
    bool unicode = false;
    std::uint16_t code = 0;  // the virtual key, or the UTF-16 unit of a Unicode record
  };
  std::vector<Down> keys;
  std::vector<std::uint32_t> buttons;  // the release flags of the buttons held
  constexpr std::pair<std::uint32_t, std::uint32_t> kButtons[] = {
      {os::mouse_flag::kLeftDown, os::mouse_flag::kLeftUp},
      {os::mouse_flag::kRightDown, os::mouse_flag::kRightUp},
      {os::mouse_flag::kMiddleDown, os::mouse_flag::kMiddleUp}};
  for (const os::Input& input : records) {
    if (const auto* k = std::get_if<os::KeyboardInput>(&input)) {
      Down d{(k->flags & os::key_flag::kUnicode) != 0, (k->flags & os::key_flag::kUnicode) ? k->scan : k->vk};
      std::erase_if(keys, [&](const Down& e) { return e.unicode == d.unicode && e.code == d.code; });
      if (!(k->flags & os::key_flag::kKeyUp)) keys.push_back(d);
    } else if (const auto* m = std::get_if<os::MouseInput>(&input)) {
      for (auto [down, up] : kButtons) {
        if (m->flags & up) std::erase(buttons, up);
        if (m->flags & down) buttons.push_back(up);
      }
    }
  }
  std::vector<os::Input> out;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    out.emplace_back(it->unicode ? unicode_record(it->code, true) : key_record(it->code, true));
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    os::MouseInput up;
    up.flags = *it;
    out.emplace_back(up);
  }
  return out;
}

}  // namespace

Result<void> send_inputs(std::span<const os::Input> inputs) {
  if (inputs.empty()) return {};
  os::InputSent sent = os::send_input(inputs);
  if (sent.inserted >= inputs.size()) return {};
  // What went in stays; a key or button it left down is let go, so that nothing stays held.
  std::vector<os::Input> releases = releases_left_down(inputs.first(sent.inserted));
  if (!releases.empty()) (void)os::send_input(releases);
  return fail(input_refused(sent.error));
}

os::KeyboardInput key_record(std::uint16_t vk, bool up) {
  os::KeyboardInput k;
  k.vk = vk;
  k.scan = os::vk_to_scan_code(vk);
  k.flags = (is_extended_key(vk) ? os::key_flag::kExtendedKey : 0) | (up ? os::key_flag::kKeyUp : 0);
  return k;
}

Result<void> real_click(std::int32_t x, std::int32_t y, std::string_view button, std::uint32_t count) {
  Result<MouseButton> flags = parse_mouse_button(button);
  if (!flags) return fail(flags.error());
  InputLock lock = lock_real_input();
  if (auto moved = move_cursor_guarded(x, y); !moved) return moved;
  if (auto point = check_point_allowed({x, y}); !point) return point;
  os::clock().sleep_for(kBeforeClick);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) {
      os::clock().sleep_for(kBetweenClicks);
      // Every click of a count: the user may have stopped the agent or brought a game up meanwhile.
      if (auto allowed = check_input_allowed(); !allowed) return allowed;
    }
    os::MouseInput press, release;
    press.flags = flags->press;
    release.flags = flags->release;
    const os::Input click[] = {press, release};
    if (auto sent = send_inputs(click); !sent) return sent;
  }
  return {};
}

Result<void> send_key_events(std::span<const KeyEvent> events) {
  std::vector<os::Input> records;
  records.reserve(events.size());
  for (const KeyEvent& e : events) records.emplace_back(key_record(e.vk, e.up != 0));
  InputLock lock = lock_real_input();
  return send_inputs(records);
}

Result<TypedText> type_text_real(std::string_view text) {
  InputLock lock = lock_real_input();
  if (auto allowed = check_keys_allowed(); !allowed) return fail(allowed.error());
  const KeyboardAllowance allowance = keyboard_time_left();
  if (allowance.left <= KeyboardTime{0})
    return fail(Error{ErrorKind::Aborted, std::string("no more real-keyboard input in this batch: ") +
                                              keyboard_bound_text(allowance.batch_bound)});
  const os::SteadyTime start = os::clock().now();
  // The time counts against the batch however the typing ends.
  struct Spent {
    os::SteadyTime start;
    ~Spent() { spend_keyboard_time(os::clock().now() - start); }
  } spent{start};
  TypedText typed;
  std::size_t pending = 0;  // characters in the batch not sent yet
  std::vector<os::Input> batch;
  batch.reserve(kBatchRecords + 4);
  auto flush = [&]() -> Result<void> {
    if (batch.empty()) return {};
    Result<void> sent = send_inputs(batch);
    batch.clear();
    if (!sent) return sent;
    typed.chars += std::exchange(pending, 0);
    os::clock().sleep_for(kBatchPause);
    return {};
  };
  auto out_of_time = [&] { return os::clock().now() - start >= allowance.left; };
  auto cut = [&] {
    typed.cut = true;
    typed.batch_bound = allowance.batch_bound;
    return typed;
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = next_code_point(text, pos);
    if (cp == U'\t' || cp == U'\n') {
      if (auto allowed = check_keys_allowed(); !allowed) return fail(allowed.error());
      if (auto sent = flush(); !sent) return fail(sent.error());
      if (out_of_time()) return cut();
      std::uint16_t vk = cp == U'\t' ? kVkTab : kVkReturn;
      const os::Input press[] = {key_record(vk, false), key_record(vk, true)};
      if (auto sent = send_inputs(press); !sent) return fail(sent.error());
      ++typed.chars;
      continue;
    }
    if (cp >= 0x10000) {
      char32_t v = cp - 0x10000;
      append_unit(batch, static_cast<char16_t>(0xD800 + (v >> 10)));
      append_unit(batch, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      append_unit(batch, static_cast<char16_t>(cp));
    }
    ++pending;
    if (batch.size() >= kBatchRecords) {
      if (out_of_time()) {
        batch.clear();
        pending = 0;
        return cut();
      }
      if (auto allowed = check_keys_allowed(); !allowed) return fail(allowed.error());
      if (auto sent = flush(); !sent) return fail(sent.error());
    }
  }
  if (out_of_time() && !batch.empty()) return cut();
  if (auto allowed = check_keys_allowed(); !allowed) return fail(allowed.error());
  if (auto sent = flush(); !sent) return fail(sent.error());
  return typed;
}

}  // namespace talvoro::inputs
