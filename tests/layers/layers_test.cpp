/*
 * Tests the layer rule on a small graph held in a string, with made-up answers to whether a file
 * exists, and then on the source tree with the graph file the build names. Graph lines go through
 * ReadGraph, file texts through CheckFile, and Describe turns violations into the failure message.
 * The tree test first gathers each file with its targets and only then checks, so a file compiled
 * by several targets is judged once for all of them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layer_check.h"

namespace {

namespace fs = std::filesystem;

std::string Describe(const std::vector<layers::Violation>& found) {
  std::string text;
  for (const layers::Violation& v : found) {
    text += v.file + ":" + std::to_string(v.line) + ": includes \"" + v.header + "\" of " + v.owner +
            ", which its target does not link\n";
  }
  return text;
}

// A small tree: platform at the bottom with its graphics library in a
// subfolder, a base and an engine beside each other on it, and an app on
// the engine.
const char* kGraph =
    "target platform platform\n"
    "target platform_d3d8 platform/gfx\n"
    "target base base\n"
    "target engine engine\n"
    "target app app\n"
    "target app_tool app\n"
    "link platform_d3d8 platform\n"
    "link base platform\n"
    "link engine platform_d3d8\n"
    "link app engine\n";

TEST(LayerCheck, IncludesAreAllowedOnlyDownTheLinks) {
  struct Row {
    const char* name;
    const char* user;
    const char* file;
    const char* text;
    int violations;
  };
  const Row rows[] = {
      {"own folder", "engine", "engine/a.cpp", "#include \"engine/b.h\"\n", 0},
      {"own folder, relative", "engine", "engine/a.cpp", "#include \"b.h\"\n", 0},
      {"linked directly", "engine", "engine/a.cpp", "#include \"platform/gfx/d.h\"\n", 0},
      {"linked through a link", "app", "app/a.cpp", "#include \"platform/win.h\"\n", 0},
      {"a neighbour in the same folder", "app_tool", "app/t.cpp", "#include \"app/a.h\"\n", 0},
      {"upward", "platform", "platform/a.cpp", "#include \"engine/e.h\"\n", 1},
      {"sideways", "engine", "engine/a.cpp", "#include \"base/b.h\"\n", 1},
      {"deeper folder is another library", "platform", "platform/a.cpp", "  #  include \"platform/gfx/d.h\"\n", 1},
      {"system headers are not ours", "platform", "platform/a.cpp", "#include <engine/e.h>\n", 0},
      {"folders of no target", "platform", "platform/a.cpp", "#include \"tests/x.h\"\n", 0},
      {"every line counts", "base", "base/a.cpp",
       "#include \"base/b.h\"\n#include \"engine/e.h\"\n// #include \"app/a.h\"\n#include \"app/a.h\"\n", 2},
  };
  layers::Graph graph;
  std::string error;
  std::istringstream in(kGraph);
  ASSERT_TRUE(layers::ReadGraph(in, &graph, &error)) << error;
  // Only this header exists, so "b.h" in engine/a.cpp is found as engine/b.h and belongs to
  // engine. The other rows' headers are found under neither spelling and keep the path as written,
  // which Owners can still place by its folder.
  std::set<std::string> files = {"engine/b.h"};
  auto exists = [&](const std::string& path) { return files.count(path) != 0; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // In the last row base reaches itself and platform: base/b.h passes, engine/e.h counts one,
    // the commented line is skipped because it does not begin with #, and app/a.h counts one more
    // although two targets own it.
    std::vector<layers::Violation> found = layers::CheckFile(graph, {row.user}, row.file, row.text, exists);
    EXPECT_EQ(static_cast<int>(found.size()), row.violations) << Describe(found);
  }
}

TEST(LayerCheck, ViolationNamesTheLineAndTheLibrary) {
  layers::Graph graph;
  std::string error;
  std::istringstream in(kGraph);
  ASSERT_TRUE(layers::ReadGraph(in, &graph, &error)) << error;
  auto found = layers::CheckFile(graph, {"base"}, "base/a.cpp", "\n\n#include \"platform/gfx/d.h\"\n",
                                 [](const std::string&) { return true; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 3);
  EXPECT_EQ(found[0].owner, "platform_d3d8");
}

TEST(LayerCheck, UnreadableGraphLinesAreRefused) {
  // The first two fail on the number of words, one short and one over; the third has three words
  // and fails on its kind.
  for (const char* text : {"target only_two\n", "link a b c\n", "edge a b\n"}) {
    SCOPED_TRACE(text);
    layers::Graph graph;
    std::string error;
    std::istringstream in(text);
    EXPECT_FALSE(layers::ReadGraph(in, &graph, &error));
    EXPECT_FALSE(error.empty());
  }
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every source file of every product target and every header in their
// folders keeps to the rule.
TEST(Layers, EveryProductFileIncludesOnlyWhatItsTargetLinks) {
  const fs::path root = PILLWICK_SOURCE_ROOT;
  std::ifstream in(PILLWICK_LAYERS_FILE);
  ASSERT_TRUE(in) << PILLWICK_LAYERS_FILE;
  layers::Graph graph;
  std::string error;
  ASSERT_TRUE(layers::ReadGraph(in, &graph, &error)) << error;
  // A nearly empty graph owns no headers, so CheckFile would find nothing and the test would pass
  // for no reason.
  ASSERT_GT(graph.folder.size(), 10u);

  std::map<std::string, std::vector<std::string>> users;  // file -> targets compiling it
  for (const auto& [target, file] : graph.sources) users[file].push_back(target);
  for (const auto& [target, folder] : graph.folder) {
    if (folder.empty() || !fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      // Forward slashes on every platform, as Owners compares them and the keys of users are
      // written.
      std::string file = fs::relative(entry.path(), root).generic_string();
      // A header has no compiling target of its own unless it is listed as a source, so its
      // folder's owners stand in. Nested folders are walked more than once; the deepest owners are
      // the same each time, so the first entry is kept.
      if (users.count(file) == 0) users[file] = layers::Owners(graph, file);
    }
  }
  auto exists = [&](const std::string& path) { return fs::is_regular_file(root / path); };
  std::vector<layers::Violation> found;
  size_t checked = 0;
  for (const auto& [file, targets] : users) {
    // Listed sources that are not in the tree are passed over and do not add to the count tested
    // below.
    if (targets.empty() || !exists(file)) continue;
    ++checked;
    std::vector<layers::Violation> more = layers::CheckFile(graph, targets, file, ReadText(root / file), exists);
    found.insert(found.end(), more.begin(), more.end());
  }
  EXPECT_GT(checked, 500u);
  EXPECT_TRUE(found.empty()) << Describe(found);
}

}  // namespace
