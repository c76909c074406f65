/*
 * On Windows there is no scene text to draw, so installing does nothing.
 */
#include "gfx/scene_text.h"

namespace talvoro::gfx {

void install_scene_text_renderer() {}

}  // namespace talvoro::gfx
