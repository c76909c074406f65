#include "os/sim/input_journal.h"

#include <gtest/gtest.h>

#include "os/input.h"
#include "os/sim/desktop.h"

namespace talvoro::os::sim {
namespace {

// The demo server records every key it sends for the whole of its life: a long day of typing
// must not turn that record into tens of MiB.
TEST(SimInputJournal, ALongRunOfInputKeepsOnlyAFewMiBOfTheNewestEntries) {
  desktop().reset();
  reset_input();
  constexpr int kKeys = 150'000;
  for (int i = 0; i < kKeys; ++i) {
    const Input key = KeyboardInput{0, static_cast<std::uint16_t>(i), key_flag::kUnicode, 0, 0};
    send_input(std::span(&key, 1));
    if (i % 1000 == 0) set_keyboard_state(KeyboardState{});
  }
  const std::vector<JournalEntry> journal = input_journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_LE(journal.size() * sizeof(JournalEntry), std::size_t{4} << 20) << journal.size() << " entries";
  const auto* last = std::get_if<SentInput>(&journal.back().event);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::get<KeyboardInput>(last->input).scan, static_cast<std::uint16_t>(kKeys - 1));
  reset_input();
}

}  // namespace
}  // namespace talvoro::os::sim
