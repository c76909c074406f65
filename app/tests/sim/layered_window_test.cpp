/*
 * Checks the overlay's layered window and the set of low-level input hooks against the simulated
 * desktop and hook table. The window test follows one window from hidden creation through two
 * pictures, a move and a refused picture to its destruction. The hook test replays short lists of
 * on and off requests and counts what is installed afterwards.
 */
#include "overlay/layered_window.h"

#include <gtest/gtest.h>

#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "presence/emergency_stop.h"
#include "presence/hook_thread.h"

namespace talvoro::presence {
namespace {

// Opacity is clamped to 0..255 and its fraction dropped, so 127.9 gives 127 and not 128. NaN needs
// a case of its own, since converting it to an integer is undefined.
TEST(LayeredWindow, Opacity) {
  struct Case {
    double alpha;
    std::uint8_t want;
  } cases[] = {{300, 255}, {-5, 0}, {127.9, 127}, {255, 255}, {0.99, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(presentation_alpha(c.alpha), c.want) << c.alpha;
}

TEST(LayeredWindow, PlacedByTheFirstPictureThenLeftWhereItsOwnerMovesIt) {
  os::sim::desktop().reset();
  const std::size_t before = os::sim::desktop().z_order().size();
  {
    std::optional<LayeredWindow> w = create_layered_window(100, 200, 4, 2, "Talvoro: агент работает");
    ASSERT_TRUE(w.has_value());
    EXPECT_FALSE(os::is_window_visible(w->hwnd()));
    std::vector<std::uint8_t> rgba(4 * 2 * 4, 0);
    rgba[0] = 200, rgba[3] = 200;  // premultiplied red, kept as it is
    w->present(rgba, 300);
    // This is a copy of the window's state, so it is read again after the second picture.
    auto shown = *os::sim::desktop().window(w->hwnd());
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.rect, (os::Rect{100, 200, 104, 202}));
    EXPECT_EQ(shown.layered_picture->alpha, 255);
    EXPECT_EQ((std::vector<std::uint8_t>(shown.layered_picture->bgra.begin(),
                                         shown.layered_picture->bgra.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 200, 200}))
        << "red and blue swapped, alpha as drawn";
    // The zero size is ignored because of kNoSize. The next picture must keep the new corner,
    // giving 300,400 to 304,402, and not return to 100,200.
    os::set_window_pos(w->hwnd(), {}, 300, 400, 0, 0, os::swp::kNoSize | os::swp::kNoZOrder);
    w->present(rgba, 127.9);
    shown = *os::sim::desktop().window(w->hwnd());
    EXPECT_EQ(shown.rect, (os::Rect{300, 400, 304, 402}));
    EXPECT_EQ(shown.layered_picture->alpha, 127);
    // Eight bytes are two pixels where 4 x 2 pixels need 32. The alpha staying at 127 shows that
    // the whole call was dropped.
    w->present(std::vector<std::uint8_t>(8, 0), 255);  // the wrong size is not shown
    EXPECT_EQ(os::sim::desktop().window(w->hwnd())->layered_picture->alpha, 127);
    EXPECT_TRUE(w->click_through());
    w->set_click_through(false);
    EXPECT_EQ(os::window_ex_style(w->hwnd()), kLayeredExStyle & ~os::ex_style::kTransparent);
    w->set_click_through(true);
    EXPECT_EQ(os::window_ex_style(w->hwnd()), kLayeredExStyle);
  }
  EXPECT_EQ(os::sim::desktop().z_order().size(), before) << "dropping it leaves no window";
}

// Number 13 is the keyboard hook and 14 the mouse hook. Two requests to install one still leave a
// single hook, and a second removal is harmless.
TEST(HookSet, RequestsForTheStateAHookIsInChangeNothing) {
  struct Case {
    std::vector<HookRequest> requests;
    int keyboard, mouse;
  } cases[] = {
      {{{13, true}, {13, true}}, 1, 0},
      {{{13, true}, {13, false}}, 0, 0},
      {{{13, true}, {13, false}, {13, false}}, 0, 0},
      {{{14, true}, {13, true}, {14, false}}, 1, 0},
      {{{14, true}, {14, true}}, 0, 1},
  };
  for (const Case& c : cases) {
    {
      HookSet hooks(emergency_stop_hook, left_release_hook);
      for (const HookRequest& r : c.requests) hooks.handle(r);
      EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), c.keyboard);
      EXPECT_EQ(os::sim::installed_hook_count(os::kWhMouseLl), c.mouse);
      // Both are removed whatever the case left installed, so the next case counts from zero.
      hooks.handle({13, false});
      hooks.handle({14, false});
    }
    EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), 0);
  }
}

}  // namespace
}  // namespace talvoro::presence
