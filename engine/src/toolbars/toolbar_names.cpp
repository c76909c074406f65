#include "toolbars/toolbar_names.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/utf.h"
#include "filters/text_rules.h"
#include "os/clock.h"

namespace talvoro::toolbars {

namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::uint64_t kButtonAt = 0;
constexpr std::uint64_t kRectAt = 256;
constexpr std::uint64_t kToolInfoAt = 512;
constexpr std::uint64_t kButtonTextAt = 1024;
constexpr std::uint64_t kTooltipTextAt = 2048;
constexpr std::size_t kTextBufferBytes = 1024;
constexpr std::size_t kRemoteTextRead = 520;
constexpr std::uint32_t kMessageTimeoutMs = 300;
constexpr std::size_t kCacheLimit = 500;
constexpr auto kListMaxAge = std::chrono::seconds(5);
constexpr std::size_t kMaxTools = 128;

constexpr std::uint32_t TB_BUTTONCOUNT = 0x418;
constexpr std::uint32_t TB_GETTOOLTIPS = 0x423;
constexpr std::uint32_t TTM_ENUMTOOLSW = 0x43A;
constexpr std::uint32_t TTM_GETTEXTW = 0x438;
constexpr std::uint32_t TB_GETBUTTON = 0x417;
constexpr std::uint32_t TB_GETITEMRECT = 0x41D;
constexpr std::uint32_t TB_GETBUTTONTEXTW = 0x44B;
constexpr std::uint8_t BTNS_SEP = 0x01;

struct Layout {
  std::size_t tbbutton;
  std::size_t toolinfo;
  std::size_t uid_at;
  std::size_t text_at;
  std::size_t pointer;
};
constexpr Layout kLayout64{32, 72, 16, 48, 8};
constexpr Layout kLayout32{20, 48, 12, 36, 4};

struct ToolbarList {
  os::SteadyTime at;
  std::vector<WindowHandle> toolbars;
};

struct CachedButtons {
  std::optional<std::intptr_t> count;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<ToolbarButton> buttons;
};

std::mutex g_list_mutex;
std::unordered_map<WindowHandle, ToolbarList>& list_cache() {
  static std::unordered_map<WindowHandle, ToolbarList>& c =
      *new std::unordered_map<WindowHandle, ToolbarList>;
  return c;
}
std::mutex g_button_mutex;
std::unordered_map<WindowHandle, CachedButtons>& button_cache() {
  static std::unordered_map<WindowHandle, CachedButtons>& c =
      *new std::unordered_map<WindowHandle, CachedButtons>;
  return c;
}

std::optional<std::intptr_t> send(WindowHandle w, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
  return uia::send_message_timeout(w, message, wparam, lparam, kMessageTimeoutMs);
}

bool answered_non_zero(const std::optional<std::intptr_t>& r) {
  return r && *r != 0;
}

std::uint64_t get_uint(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k) v |= std::uint64_t(bytes[k]) << (8 * k);
  return v;
}

void put_uint(std::uint8_t* bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) bytes[k] = std::uint8_t(value >> (8 * k));
}

std::vector<WindowHandle> toolbars_of(WindowHandle window) {
  std::lock_guard lock(g_list_mutex);
  auto& cache = list_cache();
  auto now = os::clock().now();
  if (auto it = cache.find(window); it != cache.end()) {
    auto age = now - it->second.at;
    if (age < kListMaxAge) return it->second.toolbars;  // a clock that went back counts as young
  }
  std::vector<WindowHandle> found;
  for (WindowHandle child : uia::descendant_windows(window))
    if (uia::window_class_short(child) == "ToolbarWindow32" && uia::window_visible(child))
      found.push_back(child);
  if (cache.size() > kCacheLimit) cache.clear();
  cache[window] = ToolbarList{now, found};
  return found;
}

}  // namespace

void clear_toolbar_caches() {
  {
    std::lock_guard lock(g_list_mutex);
    list_cache().clear();
  }
  std::lock_guard lock(g_button_mutex);
  button_cache().clear();
}

std::string clean_command_text(std::string_view text) {
  text = text.substr(0, text.find('\t'));
  std::string without;
  without.reserve(text.size());
  for (char c : text)
    if (c != '&') without.push_back(c);
  return filters::collapse_white(without);
}

std::string read_remote_text(os::RemoteProcess& process, std::uint64_t page, std::uint64_t offset) {
  std::uint8_t buffer[kRemoteTextRead] = {};
  std::size_t got = process.read(page + offset, buffer, sizeof buffer);
  std::u16string units;
  for (std::size_t k = 0; k + 2 <= got; k += 2) {
    char16_t u = char16_t(buffer[k] | (buffer[k + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return utf16_to_utf8(units);
}

std::vector<ToolbarButton> read_toolbar_buttons(WindowHandle toolbar, WindowHandle window) {
  std::vector<ToolbarButton> out;
  auto process = os::RemoteProcess::open(uia::window_process(toolbar));
  if (!process) return out;
  const Layout& layout = process->is_32bit() ? kLayout32 : kLayout64;
  os::RemotePage page(*process, kPageSize);
  if (!page) return out;
  const std::uint64_t base = page.address();
  const std::uint8_t zeros[kTextBufferBytes] = {};

  auto count_answer = send(toolbar, TB_BUTTONCOUNT, 0, 0);
  std::intptr_t count = count_answer ? std::max<std::intptr_t>(*count_answer, 0) : 0;
  auto tips_answer = send(toolbar, TB_GETTOOLTIPS, 0, 0);
  WindowHandle tips = tips_answer ? WindowHandle(std::uintptr_t(*tips_answer)) : WindowHandle{};
  std::uintptr_t menu = uia::window_menu(window);

  std::unordered_map<std::uint64_t, std::string> tooltip_texts;
  if (tips) {
    const std::uint64_t callback_text = layout.pointer == 8 ? ~std::uint64_t(0) : 0xFFFFFFFFull;
    std::size_t limit = std::min<std::size_t>(std::size_t(count) + 8, kMaxTools);
    for (std::size_t i = 0; i < limit; ++i) {
      std::uint8_t info[72] = {};
      put_uint(info, layout.toolinfo, 4);
      process->write(base + kToolInfoAt, info, layout.toolinfo);
      if (!answered_non_zero(send(tips, TTM_ENUMTOOLSW, i, std::intptr_t(base + kToolInfoAt)))) break;
      if (process->read(base + kToolInfoAt, info, layout.toolinfo) != layout.toolinfo) break;
      std::uint64_t uid = get_uint(info + layout.uid_at, layout.pointer);
      std::uint64_t text = get_uint(info + layout.text_at, layout.pointer);
      if (text == 0 || text == callback_text) continue;
      put_uint(info + layout.text_at, base + kTooltipTextAt, layout.pointer);
      process->write(base + kToolInfoAt, info, layout.toolinfo);
      process->write(base + kTooltipTextAt, zeros, kTextBufferBytes);
      send(tips, TTM_GETTEXTW, kTextBufferBytes / 2, std::intptr_t(base + kToolInfoAt));
      std::string cleaned = clean_command_text(read_remote_text(*process, base, kTooltipTextAt));
      if (!cleaned.empty()) tooltip_texts[uid] = std::move(cleaned);
    }
  }

  for (std::intptr_t i = 0; i < count; ++i) {
    std::uint8_t button[32] = {};
    process->write(base + kButtonAt, button, layout.tbbutton);
    if (!answered_non_zero(send(toolbar, TB_GETBUTTON, std::uintptr_t(i), std::intptr_t(base + kButtonAt))))
      continue;
    if (process->read(base + kButtonAt, button, layout.tbbutton) < 10) continue;
    if (button[9] & BTNS_SEP) continue;
    std::int32_t id = std::int32_t(std::uint32_t(get_uint(button + 4, 4)));

    std::uint8_t rect_bytes[16] = {};
    process->write(base + kRectAt, rect_bytes, sizeof rect_bytes);
    if (!answered_non_zero(send(toolbar, TB_GETITEMRECT, std::uintptr_t(i), std::intptr_t(base + kRectAt))))
      continue;
    if (process->read(base + kRectAt, rect_bytes, sizeof rect_bytes) != sizeof rect_bytes) continue;
    uia::Rect rect{std::int32_t(get_uint(rect_bytes, 4)), std::int32_t(get_uint(rect_bytes + 4, 4)),
                   std::int32_t(get_uint(rect_bytes + 8, 4)), std::int32_t(get_uint(rect_bytes + 12, 4))};

    std::string name;
    // The control copies the whole text, whatever room there is: ask for the length first and
    // leave out a text that would not fit, so the other program's memory is never overrun.
    auto length = send(toolbar, TB_GETBUTTONTEXTW, std::uintptr_t(std::uint32_t(id)), 0);
    if (length && *length >= 1 && *length <= 2147483646 &&
        (std::size_t(*length) + 1) * 2 <= kTextBufferBytes) {
      process->write(base + kButtonTextAt, zeros, kTextBufferBytes);
      auto answer = send(toolbar, TB_GETBUTTONTEXTW, std::uintptr_t(std::uint32_t(id)),
                         std::intptr_t(base + kButtonTextAt));
      if (answer && *answer >= 1 && *answer <= 2147483646)
        name = clean_command_text(read_remote_text(*process, base, kButtonTextAt));
    }
    if (name.empty() && !tooltip_texts.empty()) {
      std::uint64_t key =
          layout.pointer == 8 ? std::uint64_t(std::int64_t(id)) : std::uint64_t(std::uint32_t(id));
      if (auto it = tooltip_texts.find(key); it != tooltip_texts.end()) name = it->second;
    }
    if (name.empty() && menu) name = clean_command_text(uia::menu_string(menu, id));
    if (!name.empty()) out.push_back({rect, std::move(name)});
  }
  return out;
}

void name_buttons_from_toolbars(WindowHandle window, std::vector<uia::UiaElement>& elements) {
  std::vector<ToolbarButton> on_screen;
  for (WindowHandle toolbar : toolbars_of(window)) {
    auto client = uia::window_client_rect(toolbar);
    std::int32_t width = client ? client->right : 0, height = client ? client->bottom : 0;
    auto count = send(toolbar, TB_BUTTONCOUNT, 0, 0);
    std::optional<std::vector<ToolbarButton>> buttons;
    {
      std::lock_guard lock(g_button_mutex);
      auto& cache = button_cache();
      if (auto it = cache.find(toolbar); it != cache.end() && it->second.count == count &&
                                         it->second.width == width && it->second.height == height)
        buttons = it->second.buttons;
    }
    if (!buttons) {
      buttons = read_toolbar_buttons(toolbar, window);
      std::lock_guard lock(g_button_mutex);
      auto& cache = button_cache();
      if (cache.size() > kCacheLimit) cache.clear();
      cache[toolbar] = CachedButtons{count, width, height, *buttons};
    }
    auto origin = uia::client_origin_on_screen(toolbar).value_or(std::make_pair(0, 0));
    for (ToolbarButton b : *buttons) {
      b.rect.left += origin.first;
      b.rect.right += origin.first;
      b.rect.top += origin.second;
      b.rect.bottom += origin.second;
      on_screen.push_back(std::move(b));
    }
  }
  for (auto& e : elements) {
    if ((e.role != "button" && e.role != "splitbutton") || !e.name.empty()) continue;
    filters::Point c = filters::centre(e.rect);
    for (const auto& b : on_screen) {
      if (b.rect.left <= c.x && c.x < b.rect.right && b.rect.top <= c.y && c.y < b.rect.bottom) {
        e.name = b.name;
        break;
      }
    }
  }
}

}  // namespace talvoro::toolbars
