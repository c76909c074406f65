#pragma once
// The stand-in desktop's process memory: regions a caller allocated in a process, with every
// access checked against their bounds, and fake toolbar and tooltip controls that answer the
// common-controls messages through that memory with the real 32- and 64-bit layouts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/uia.h"

namespace talvoro::os::sim {

struct SimProcessMemory {
  bool is_32bit = false;
  bool open_refused = false;
  bool allocation_fails = false;
  std::map<std::uint64_t, std::vector<std::uint8_t>> regions;
  std::uint64_t next_address = 0x10000;
  int overruns = 0;  // writes or reads that reached past a region
  int allocations = 0;
};

SimProcessMemory& process_memory(std::uint32_t process_id);
void clear_process_memory();

// Bounds-checked access for the fake controls: false (and an overrun counted) when any byte lies
// outside the allocated regions.
bool remote_write(std::uint32_t process_id, std::uint64_t address, const void* data, std::size_t bytes);
bool remote_read(std::uint32_t process_id, std::uint64_t address, void* out, std::size_t bytes);

struct FakeButton {
  std::int32_t id = 0;
  bool separator = false;
  std::u16string text;
  uia::Rect rect;  // client coordinates
};

struct FakeToolbar {
  std::uint32_t process_id = 0;
  bool answers_count = true;
  std::vector<FakeButton> buttons;
  WindowHandle tooltip;
  int count_queries = 0;
};

struct FakeTool {
  std::uint64_t id = 0;
  bool callback = false;  // registered with LPSTR_TEXTCALLBACKW
  std::u16string text;
};

struct FakeTooltip {
  std::uint32_t process_id = 0;
  std::vector<FakeTool> tools;
  int enumerated = 0;  // TTM_ENUMTOOLSW calls
};

void set_fake_toolbar(WindowHandle window, FakeToolbar toolbar);
void set_fake_tooltip(WindowHandle window, FakeTooltip tooltip);
FakeToolbar* fake_toolbar(WindowHandle window);
FakeTooltip* fake_tooltip(WindowHandle window);
void clear_fake_controls();

// The answer of a fake control to a message; absent when `window` is none of them.
std::optional<std::intptr_t> fake_control_message(WindowHandle window, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace talvoro::os::sim
