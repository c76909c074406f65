#include "wm/transparency.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/error.h"
#include "os/sim/desktop.h"

namespace talvoro::wm {
namespace {

using os::LayeredAttributes;
using os::WindowHandle;
using os::sim::desktop;
using os::sim::SimWindow;

constexpr std::int64_t kAppStyle = os::ex_style::kAppWindow;
constexpr std::uint32_t kRedrawAll = 0x485;

class Transparency : public ::testing::Test {
 protected:
  void SetUp() override { desktop().reset(); }
  WindowHandle add(std::int64_t ex, std::optional<LayeredAttributes> layered = std::nullopt,
                   bool query_fails = false) {
    SimWindow w;
    w.ex_style = ex;
    w.layered = layered;
    w.layered_query_fails = query_fails;
    w.rect = {0, 0, 100, 100};
    return desktop().add_window(std::move(w));
  }
  SimWindow look(WindowHandle w) { return *desktop().window(w); }
};

TEST_F(Transparency, MakeAndRestoreTable) {
  struct Case {
    const char* what;
    std::int64_t ex;
    std::optional<LayeredAttributes> layered;
    bool query_fails;
    Layering layering;
  };
  const std::int64_t layered = kAppStyle | os::ex_style::kLayered;
  const Case cases[] = {
      {"plain window", kAppStyle, std::nullopt, false, Layering::was_plain},
      {"layered with alpha", layered, LayeredAttributes{0x00ff00, 200, os::kLwaAlpha | os::kLwaColorKey},
       false, Layering::was_layered},
      {"colour key only", layered, LayeredAttributes{0x00ff00, 255, os::kLwaColorKey}, false,
       Layering::untouched},
      {"attributes unreadable", layered, LayeredAttributes{0, 128, os::kLwaAlpha}, true, Layering::untouched},
      {"layered, nothing set", layered, std::nullopt, false, Layering::untouched},
  };
  for (const Case& c : cases) {
    SetUp();
    WindowHandle w = add(c.ex, c.layered, c.query_fails);
    SimWindow before = look(w);

    WindowAlphaState state = make_window_transparent(w);
    EXPECT_EQ(state.layering, c.layering) << c.what;
    EXPECT_EQ(state.ex_style, c.ex) << c.what;
    SimWindow during = look(w);
    if (c.layering == Layering::untouched) {
      EXPECT_EQ(during.ex_style, before.ex_style) << c.what;
      EXPECT_EQ(during.layered, before.layered) << c.what;
    } else {
      EXPECT_EQ(during.ex_style, c.ex | os::ex_style::kLayered) << c.what;
      EXPECT_EQ(during.layered, (LayeredAttributes{0, 0, os::kLwaAlpha})) << c.what;
    }
    if (c.layering == Layering::was_layered) {
      EXPECT_EQ((LayeredAttributes{state.color_key, state.alpha, state.layered_flags}), *c.layered) << c.what;
    }

    restore_window_alpha(w, state);
    SimWindow after = look(w);
    EXPECT_EQ(after.ex_style, before.ex_style) << c.what;
    EXPECT_EQ(after.layered, before.layered) << c.what;
    auto redraws = desktop().redraw_calls();
    if (c.layering == Layering::untouched) {
      EXPECT_TRUE(redraws.empty()) << c.what;
    } else {
      EXPECT_EQ(redraws, (std::vector<os::sim::RedrawCall>{{w, kRedrawAll}})) << c.what;
    }
  }
}

// The window must come back however the caller leaves: an early return, an error, an exception.
TEST_F(Transparency, ScopedTransparencyRestoresOnEveryExitPath) {
  WindowHandle w = add(kAppStyle);
  auto transparent = [&] { return look(w).layered == LayeredAttributes{0, 0, os::kLwaAlpha}; };
  auto restored = [&] { return look(w).ex_style == kAppStyle && !look(w).layered; };

  auto early_return = [&](bool bail) -> Result<int> {
    ScopedTransparency hidden(w);
    EXPECT_TRUE(transparent());
    if (bail) return fail(Error::runtime("capture failed"));
    return 1;
  };
  EXPECT_FALSE(early_return(true));
  EXPECT_TRUE(restored());
  EXPECT_TRUE(early_return(false));
  EXPECT_TRUE(restored());

  EXPECT_THROW(
      {
        ScopedTransparency hidden(w);
        EXPECT_TRUE(transparent());
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  EXPECT_TRUE(restored());

  {
    ScopedTransparency hidden(w);
    hidden.restore();
    EXPECT_TRUE(restored());
    desktop().clear_records();
  }
  EXPECT_TRUE(desktop().redraw_calls().empty());  // restored once only
}

}  // namespace
}  // namespace talvoro::wm
