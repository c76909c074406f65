#include "os/sim/remote_memory.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "os/process_memory.h"

namespace talvoro::os::sim {

namespace {

std::recursive_mutex g_mutex;

std::unordered_map<std::uint32_t, SimProcessMemory>& processes() {
  static std::unordered_map<std::uint32_t, SimProcessMemory>& p =
      *new std::unordered_map<std::uint32_t, SimProcessMemory>;
  return p;
}
std::unordered_map<WindowHandle, FakeToolbar>& toolbars() {
  static std::unordered_map<WindowHandle, FakeToolbar>& t =
      *new std::unordered_map<WindowHandle, FakeToolbar>;
  return t;
}
std::unordered_map<WindowHandle, FakeTooltip>& tooltips() {
  static std::unordered_map<WindowHandle, FakeTooltip>& t =
      *new std::unordered_map<WindowHandle, FakeTooltip>;
  return t;
}

// The region holding [address, address + bytes), or null.
std::vector<std::uint8_t>* region_for(SimProcessMemory& m, std::uint64_t address, std::size_t bytes,
                                      std::size_t& offset) {
  auto it = m.regions.upper_bound(address);
  if (it == m.regions.begin()) return nullptr;
  --it;
  if (address - it->first + bytes > it->second.size()) return nullptr;
  offset = std::size_t(address - it->first);
  return &it->second;
}

constexpr std::uint32_t kTbButtonCount = 0x418;
constexpr std::uint32_t kTbGetTooltips = 0x423;
constexpr std::uint32_t kTtmEnumTools = 0x43A;
constexpr std::uint32_t kTtmGetText = 0x438;
constexpr std::uint32_t kTbGetButton = 0x417;
constexpr std::uint32_t kTbGetItemRect = 0x41D;
constexpr std::uint32_t kTbGetButtonText = 0x44B;

struct ToolInfoLayout {
  std::size_t size, uid, text;
  std::size_t pointer;
};
ToolInfoLayout tool_info_layout(bool is_32bit) {
  return is_32bit ? ToolInfoLayout{48, 12, 36, 4} : ToolInfoLayout{72, 16, 48, 8};
}

void put_uint(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) bytes[at + k] = std::uint8_t(value >> (8 * k));
}
std::uint64_t get_uint(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k) v |= std::uint64_t(bytes[at + k]) << (8 * k);
  return v;
}

std::intptr_t toolbar_message(FakeToolbar& tb, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
  bool w32 = process_memory(tb.process_id).is_32bit;
  switch (message) {
    case kTbButtonCount:
      ++tb.count_queries;
      return std::intptr_t(tb.buttons.size());
    case kTbGetTooltips:
      return std::intptr_t(tb.tooltip.value);
    case kTbGetButton: {
      if (wparam >= tb.buttons.size()) return 0;
      const FakeButton& b = tb.buttons[wparam];
      std::vector<std::uint8_t> s(w32 ? 20 : 32, 0);
      put_uint(s, 4, std::uint32_t(b.id), 4);
      s[9] = b.separator ? 0x01 : 0x00;
      return remote_write(tb.process_id, std::uint64_t(lparam), s.data(), s.size()) ? 1 : 0;
    }
    case kTbGetItemRect: {
      if (wparam >= tb.buttons.size()) return 0;
      const uia::Rect& r = tb.buttons[wparam].rect;
      std::int32_t v[4] = {r.left, r.top, r.right, r.bottom};
      return remote_write(tb.process_id, std::uint64_t(lparam), v, sizeof v) ? 1 : 0;
    }
    case kTbGetButtonText: {
      for (const FakeButton& b : tb.buttons) {
        if (b.id != std::int32_t(std::uint32_t(wparam))) continue;
        // Like the real control: the whole text, whatever room the caller has.
        if (lparam != 0) {
          std::u16string with_null = b.text + u'\0';
          remote_write(tb.process_id, std::uint64_t(lparam), with_null.data(), with_null.size() * 2);
        }
        return std::intptr_t(b.text.size());
      }
      return -1;
    }
  }
  return 0;
}

std::intptr_t tooltip_message(FakeTooltip& tt, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
  bool w32 = process_memory(tt.process_id).is_32bit;
  ToolInfoLayout l = tool_info_layout(w32);
  if (message == kTtmEnumTools) {
    ++tt.enumerated;
    if (wparam >= tt.tools.size()) return 0;
    std::vector<std::uint8_t> s(l.size, 0);
    if (!remote_read(tt.process_id, std::uint64_t(lparam), s.data(), s.size())) return 0;
    if (get_uint(s, 0, 4) != l.size) return 0;  // the control checks cbSize
    const FakeTool& tool = tt.tools[wparam];
    put_uint(s, l.uid, tool.id, l.pointer);
    put_uint(s, l.text, tool.callback ? ~std::uint64_t(0) : 0x7000, l.pointer);
    return remote_write(tt.process_id, std::uint64_t(lparam), s.data(), s.size()) ? 1 : 0;
  }
  if (message == kTtmGetText) {
    std::vector<std::uint8_t> s(l.size, 0);
    if (!remote_read(tt.process_id, std::uint64_t(lparam), s.data(), s.size())) return 0;
    std::uint64_t uid = get_uint(s, l.uid, l.pointer);
    std::uint64_t text_at = get_uint(s, l.text, l.pointer);
    for (const FakeTool& tool : tt.tools) {
      if (tool.id != uid || tool.callback) continue;
      std::u16string text = tool.text.substr(0, wparam ? wparam - 1 : 0) + u'\0';
      remote_write(tt.process_id, text_at, text.data(), text.size() * 2);
    }
    return 0;
  }
  return 0;
}

}  // namespace

SimProcessMemory& process_memory(std::uint32_t process_id) {
  std::lock_guard lock(g_mutex);
  return processes()[process_id];
}

void clear_process_memory() {
  std::lock_guard lock(g_mutex);
  processes().clear();
}

bool remote_write(std::uint32_t process_id, std::uint64_t address, const void* data, std::size_t bytes) {
  std::lock_guard lock(g_mutex);
  SimProcessMemory& m = processes()[process_id];
  std::size_t offset = 0;
  auto* region = region_for(m, address, bytes, offset);
  if (!region) {
    ++m.overruns;
    return false;
  }
  std::memcpy(region->data() + offset, data, bytes);
  return true;
}

bool remote_read(std::uint32_t process_id, std::uint64_t address, void* out, std::size_t bytes) {
  std::lock_guard lock(g_mutex);
  SimProcessMemory& m = processes()[process_id];
  std::size_t offset = 0;
  auto* region = region_for(m, address, bytes, offset);
  if (!region) {
    ++m.overruns;
    return false;
  }
  std::memcpy(out, region->data() + offset, bytes);
  return true;
}

void set_fake_toolbar(WindowHandle window, FakeToolbar toolbar) {
  std::lock_guard lock(g_mutex);
  toolbars()[window] = std::move(toolbar);
}
void set_fake_tooltip(WindowHandle window, FakeTooltip tooltip) {
  std::lock_guard lock(g_mutex);
  tooltips()[window] = std::move(tooltip);
}
FakeToolbar* fake_toolbar(WindowHandle window) {
  std::lock_guard lock(g_mutex);
  auto it = toolbars().find(window);
  return it == toolbars().end() ? nullptr : &it->second;
}
FakeTooltip* fake_tooltip(WindowHandle window) {
  std::lock_guard lock(g_mutex);
  auto it = tooltips().find(window);
  return it == tooltips().end() ? nullptr : &it->second;
}
void clear_fake_controls() {
  std::lock_guard lock(g_mutex);
  toolbars().clear();
  tooltips().clear();
}

std::optional<std::intptr_t> fake_control_message(WindowHandle window, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam) {
  std::lock_guard lock(g_mutex);
  if (auto it = toolbars().find(window); it != toolbars().end())
    return toolbar_message(it->second, message, wparam, lparam);
  if (auto it = tooltips().find(window); it != tooltips().end())
    return tooltip_message(it->second, message, wparam, lparam);
  return std::nullopt;
}

}  // namespace talvoro::os::sim

namespace talvoro::os {

namespace {

class SimRemoteProcess final : public RemoteProcess {
 public:
  explicit SimRemoteProcess(std::uint32_t pid) : pid_(pid) {}

  bool is_32bit() override { return sim::process_memory(pid_).is_32bit; }

  std::uint64_t allocate(std::size_t bytes) override {
    std::lock_guard lock(sim::g_mutex);
    auto& m = sim::process_memory(pid_);
    if (m.allocation_fails) return 0;
    std::uint64_t at = m.next_address;
    m.next_address += (bytes + 0xFFFF) & ~std::uint64_t(0xFFFF);
    m.regions[at].assign(bytes, 0xCD);
    ++m.allocations;
    return at;
  }

  void release(std::uint64_t address) override {
    std::lock_guard lock(sim::g_mutex);
    auto& m = sim::process_memory(pid_);
    if (m.regions.erase(address)) --m.allocations;
  }

  bool write(std::uint64_t address, const void* data, std::size_t bytes) override {
    return sim::remote_write(pid_, address, data, bytes);
  }

  std::size_t read(std::uint64_t address, void* out, std::size_t bytes) override {
    return sim::remote_read(pid_, address, out, bytes) ? bytes : 0;
  }

 private:
  std::uint32_t pid_;
};

}  // namespace

std::unique_ptr<RemoteProcess> RemoteProcess::open(std::uint32_t process_id) {
  if (sim::process_memory(process_id).open_refused) return nullptr;
  return std::make_unique<SimRemoteProcess>(process_id);
}

}  // namespace talvoro::os
