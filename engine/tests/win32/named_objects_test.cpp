// Named kernel objects of the system: a mutex that exists while a handle holds it, auto-reset
// events whose wait takes the lower index first, and the security descriptor of an elevated copy.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "os/named_objects.h"

namespace talvoro::os {
namespace {

std::string unique_name(const char* what) {
  return "Local\\talvoro_test_" + std::to_string(GetCurrentProcessId()) + "_" + what;
}

TEST(Win32NamedObjects, AMutexExistsWhileAHandleHoldsIt) {
  const std::string name = unique_name("mutex");
  EXPECT_EQ(open_named_mutex(name).last_error, kErrorFileNotFound);
  {
    NamedOutcome first = create_named_mutex(name, nullptr);
    ASSERT_TRUE(first.handle);
    EXPECT_EQ(first.last_error, 0u);
    NamedOutcome second = create_named_mutex(name, nullptr);
    EXPECT_TRUE(second.handle);
    EXPECT_EQ(second.last_error, kErrorAlreadyExists);
    EXPECT_TRUE(open_named_mutex(name).handle);
    // The name is a mutex's: no event can be made or opened with it.
    NamedOutcome event = create_named_event(name, nullptr);
    EXPECT_FALSE(event.handle);
    EXPECT_EQ(event.last_error, kErrorInvalidHandle);
  }
  EXPECT_FALSE(open_named_mutex(name).handle);
}

TEST(Win32NamedObjects, EventsAreTakenOnceAndTheFirstOneFirst) {
  NamedHandle show = create_named_event(unique_name("show"), nullptr).handle;
  NamedHandle panel = create_named_event(unique_name("panel"), nullptr).handle;
  ASSERT_TRUE(show);
  ASSERT_TRUE(panel);
  NamedOutcome opened = open_named_event(unique_name("panel"));
  ASSERT_TRUE(opened.handle);
  EXPECT_TRUE(set_named_event(opened.handle));
  EXPECT_TRUE(set_named_event(open_named_event(unique_name("show")).handle));
  EXPECT_TRUE(set_named_event(open_named_event(unique_name("show")).handle));  // collapses into one
  const NamedHandle* both[] = {&show, &panel};
  // Auto-reset: the show event, taken by the first wait, no longer holds the second one.
  EXPECT_EQ(wait_for_any_event(both), 0u);
  EXPECT_EQ(wait_for_any_event(both), 1u);
  NamedHandle none;
  const NamedHandle* broken[] = {&show, &none};
  EXPECT_EQ(wait_for_any_event(broken), std::nullopt);
}

TEST(Win32NamedObjects, TheElevatedCopysDescriptorConverts) {
  std::optional<SecurityDescriptor> descriptor =
      security_descriptor_from_sddl("D:(A;;GA;;;OW)(A;;GA;;;IU)S:(ML;;NW;;;ME)");
  ASSERT_TRUE(descriptor);
  EXPECT_NE(descriptor->native, nullptr);
  NamedOutcome made = create_named_event(unique_name("labelled"), &*descriptor);
  EXPECT_TRUE(made.handle) << made.last_error;
  EXPECT_EQ(security_descriptor_from_sddl("not sddl"), std::nullopt);
}

}  // namespace
}  // namespace talvoro::os
