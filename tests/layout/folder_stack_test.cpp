// The folders of app/src and engine/src form a stack: read from the `#include "…"` lines, no
// folder includes, directly or through others, a folder that includes it. A folder includes another
// when one of its files includes a file of the other; in app/src the subfolders of ui/ count as
// folders of their own, and the files at the top of a tree form one floor of their own.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"

namespace talvoro::layout {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTopFloor = "(top)";

// The folder a file (a path relative to the tree's root, "/"-separated) belongs to.
std::string folder_of(const std::string& rel, bool split_ui) {
  const std::size_t slash = rel.find('/');
  if (slash == std::string::npos) return kTopFloor;
  const std::string first = rel.substr(0, slash);
  if (split_ui && first == "ui") {
    const std::size_t second = rel.find('/', slash + 1);
    if (second != std::string::npos) return rel.substr(0, second);
  }
  return first;
}

// The quoted name of an `#include "…"` line, or empty.
std::string quoted_include(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
  const std::size_t open = line.find_first_not_of(" \t", at + 7);
  if (open == std::string::npos || line[open] != '"') return {};
  const std::size_t close = line.find('"', open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

struct FolderGraph {
  // folder -> folder it includes -> the include lines that make the edge ("file -> included").
  std::map<std::string, std::map<std::string, std::vector<std::string>>> edges;
};

// Includes name files from the tree's root; a name that is no file of the tree (a system or
// library header, a file of the other tree) makes no edge.
FolderGraph read_folder_graph(const fs::path& root, bool split_ui) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      files.insert(entry.path().lexically_relative(root).generic_string());
  }
  FolderGraph graph;
  for (const std::string& rel : files) {
    const std::string from = folder_of(rel, split_ui);
    std::ifstream in(root / rel);
    for (std::string line; std::getline(in, line);) {
      const std::string name = quoted_include(line);
      if (name.empty() || !files.count(name)) continue;
      const std::string to = folder_of(name, split_ui);
      if (to != from) graph.edges[from][to].push_back(rel + " -> " + name);
    }
  }
  return graph;
}

// Each group of folders that reach one another (strongly connected, more than one folder), named
// with the include lines between its folders.
std::vector<std::string> folder_cycles(const FolderGraph& graph) {
  std::set<std::string> nodes;
  for (const auto& [from, tos] : graph.edges) {
    nodes.insert(from);
    for (const auto& [to, lines] : tos) nodes.insert(to);
  }
  std::map<std::string, int> index, low;
  std::set<std::string> on_stack;
  std::vector<std::string> stack;
  std::vector<std::set<std::string>> groups;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = graph.edges.find(v); it != graph.edges.end()) {
      for (const auto& [w, lines] : it->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    if (low[v] != index[v]) return;
    std::set<std::string> group;
    for (std::string w; w != v;) {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      group.insert(w);
    }
    if (group.size() > 1) groups.push_back(group);
  };
  for (const std::string& v : nodes)
    if (!index.count(v)) visit(v);

  std::vector<std::string> named;
  for (const auto& group : groups) {
    std::string text = "cycle:";
    for (const std::string& f : group) text += " " + f;
    for (const auto& [from, tos] : graph.edges) {
      if (!group.count(from)) continue;
      for (const auto& [to, lines] : tos) {
        if (!group.count(to)) continue;
        text += "\n  " + from + " -> " + to + ":";
        for (const std::string& line : lines) text += "\n    " + line;
      }
    }
    named.push_back(text);
  }
  std::sort(named.begin(), named.end());
  return named;
}

std::string joined(const std::vector<std::string>& cycles) {
  std::string out;
  for (const std::string& c : cycles) out += c + "\n";
  return out;
}

TEST(FolderStack, AppFoldersFormAStack) {
  const auto cycles = folder_cycles(read_folder_graph(fs::path(TALVORO_SOURCE_DIR) / "app" / "src", true));
  EXPECT_TRUE(cycles.empty()) << joined(cycles);
}

TEST(FolderStack, EngineFoldersFormAStack) {
  const auto cycles =
      folder_cycles(read_folder_graph(fs::path(TALVORO_SOURCE_DIR) / "engine" / "src", false));
  EXPECT_TRUE(cycles.empty()) << joined(cycles);
}

// The check itself, on small trees written for it.
TEST(FolderStack, FindsAndNamesEachCycle) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    bool split_ui;
    std::vector<std::string> cycles;
  };
  const Case cases[] = {
      {"a stack",
       {{"a/a.h", "#include \"b/b.h\"\n"},
        {"b/b.h", "#include <vector>\n#include \"c/c.h\"\n"},
        {"c/c.h", ""}},
       false,
       {}},
      {"two folders through a source file",
       {{"a/a.h", "#include \"b/b.h\"\n"}, {"b/b.h", ""}, {"b/b.cpp", "  #  include \"a/a.h\" // why\n"}},
       false,
       {"cycle: a b\n  a -> b:\n    a/a.h -> b/b.h\n  b -> a:\n    b/b.cpp -> a/a.h"}},
      {"the top floor and a third folder",
       {{"top.h", "#include \"a/a.h\"\n"},
        {"a/a.h", "#include \"b/b.h\"\n"},
        {"b/b.h", "#include \"top.h\"\n"}},
       false,
       {"cycle: (top) a b\n  (top) -> a:\n    top.h -> a/a.h\n  a -> b:\n    a/a.h -> b/b.h\n"
        "  b -> (top):\n    b/b.h -> top.h"}},
      {"ui's subfolders count on their own",
       {{"ui/x/x.h", "#include \"ui/y/y.h\"\n"}, {"ui/y/y.h", "#include \"ui/x/x.h\"\n"}},
       true,
       {"cycle: ui/x ui/y\n  ui/x -> ui/y:\n    ui/x/x.h -> ui/y/y.h\n  ui/y -> ui/x:\n    ui/y/y.h -> "
        "ui/x/x.h"}},
      {"one folder ui where they do not",
       {{"ui/x/x.h", "#include \"ui/y/y.h\"\n"}, {"ui/y/y.h", "#include \"ui/x/x.h\"\n"}},
       false,
       {}},
      {"names of no file in the tree and commented-out lines make no edge",
       {{"a/a.h", "#include \"b/missing.h\"\n// #include \"b/b.h\"\n"}, {"b/b.h", "#include \"a/a.h\"\n"}},
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    talvoro::testing::TempFolder tree;
    for (const auto& [path, text] : c.files) {
      fs::create_directories((tree.path() / path).parent_path());
      std::ofstream(tree.path() / path) << text;
    }
    EXPECT_EQ(folder_cycles(read_folder_graph(tree.path(), c.split_ui)), c.cycles);
  }
}

}  // namespace
}  // namespace talvoro::layout
