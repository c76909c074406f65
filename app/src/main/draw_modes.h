#pragma once
// The one-shot command-line modes that draw into files: the icon file and the overlay samples.
// Each takes the command-line arguments after the program name and returns the exit code.

#include <string>
#include <vector>

namespace talvoro {

// "--write-ico" [file]: the program's icon file, "Talvoro.ico" by default.
int run_write_ico(const std::vector<std::string>& args);

// "--render-pill" [file]: five sample pills, "pill.png" by default. Always 0.
int run_render_pill(const std::vector<std::string>& args);

// "--render-highlight" [file]: a sample highlight, "highlight.png" by default. Always 0.
int run_render_highlight(const std::vector<std::string>& args);

// "--render-answer" [file]: the sample answer panel, "answer.png" by default. Always 0.
int run_render_answer(const std::vector<std::string>& args);

}  // namespace talvoro
