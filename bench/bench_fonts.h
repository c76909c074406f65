#pragma once
// The fonts the drawing benchmarks draw with.

#include <memory>

#include "gfx/fonts.h"

namespace talvoro::bench {

// The fonts of WINDIR when it is set, else the build's fixture fonts next to this program.
std::unique_ptr<gfx::ScopedFonts> bench_fonts();

}  // namespace talvoro::bench
