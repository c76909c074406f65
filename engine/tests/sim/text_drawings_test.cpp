// The stand-in's drawings of texts are kept within their bytes: a field that took thousands of
// values does not keep a drawing of each; the latest stay and are not drawn again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/sim/pixels.h"

namespace talvoro::os::sim {
namespace {

TEST(TextDrawings, KeptWithinTheirBytesTheLatestFirst) {
  int drawn = 0;
  set_sim_text_renderer([&drawn](const SimText&) {
    ++drawn;
    auto image = std::make_shared<SimImage>();
    image->width = 1024;
    image->height = 1024;
    image->bgra.assign(std::size_t{1024} * 1024 * 4, 0);  // 4 MiB
    return image;
  });
  std::vector<std::shared_ptr<const SimText>> texts;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(std::make_shared<const SimText>(SimText{"value " + std::to_string(i)}));
    ASSERT_NE(rendered_sim_text(texts.back()), nullptr);
    EXPECT_LE(sim_text_drawing_bytes(), kKeptTextDrawingBytes) << i;
  }
  EXPECT_EQ(drawn, 40);
  EXPECT_GE(sim_text_drawing_bytes(), kKeptTextDrawingBytes / 2);
  // The latest is kept; the first went and is drawn again when it shows again.
  std::shared_ptr<const SimImage> latest = rendered_sim_text(texts.back());
  EXPECT_EQ(rendered_sim_text(texts.back()), latest);
  EXPECT_EQ(drawn, 40);
  (void)rendered_sim_text(texts.front());
  EXPECT_EQ(drawn, 41);
  // A text that is gone takes its drawing with it.
  texts.clear();
  (void)rendered_sim_text(std::make_shared<const SimText>(SimText{"small"}));
  EXPECT_EQ(sim_text_drawing_bytes(), std::size_t{4} << 20);
  set_sim_text_renderer({});
  EXPECT_EQ(sim_text_drawing_bytes(), 0u);
}

}  // namespace
}  // namespace talvoro::os::sim
