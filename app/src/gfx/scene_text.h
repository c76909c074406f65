#pragma once
// The stand-in desktop of the Linux build draws the "text" paints of its scenes with this
// program's own font renderer, so that OCR reads words drawn the way the program draws its own.
// On Windows, windows draw themselves and this does nothing.

namespace talvoro::gfx {

void install_scene_text_renderer();

}  // namespace talvoro::gfx
