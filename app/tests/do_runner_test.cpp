#include "steps/do_runner.h"

#include <gtest/gtest.h>

namespace talvoro::steps {
namespace {

TEST(DoRunner, AStepLineKeepsTheActionsOwnWords) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"clicked 1.3 @150,115\n[seq 4 | 1920x1080 | fg w1 \"A\" | 5 el | 0ms | changes since seq 3]\n~ 1.3 "
       "button \"OK\"",
       "clicked 1.3 @150,115"},
      {"typed 3 chars\r\nchanges since seq 2\n+ 1.4 text \"x\"\n- 1.5 text \"y\"\n  1.6 edit \"z\"\nsaved",
       "typed 3 chars | changes since seq 2"},
      {"[seq 1 | x]\nw1 \"Notes\" notes.exe 0,0 10x10\n 1.1 edit\n13.t2 text \"a\"\n\u2026 4 more\nother "
       "windows: w2\n"
       "in w3: 2 changes\n+ added\n~ moved\n",
       ""},
      {"\n  \n\tfirst\n\nsecond\nthird", "\tfirst | second"},
      {"scrolled -5", "scrolled -5"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(condense_step_text(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace talvoro::steps
