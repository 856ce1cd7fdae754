// Runs the command-line tools the build makes (scenetool, chunkdump) on
// files in a scratch folder and hands back their output and exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace pluginkit {

struct ToolRun {
  std::string out, err;
  int status = -1;
};

class ToolTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
    char pattern[] = "/tmp/pillwick-plugin-tools-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    PluginTest::TearDown();
  }
  // `program` with the arguments, its standard error caught in a file.
  ToolRun Run(const std::string& program, const std::string& arguments) {
    ToolRun run;
    const std::string err = dir_ + "/stderr.txt";
    FILE* pipe = popen((program + " " + arguments + " 2>'" + err + "'").c_str(), "r");
    if (pipe == nullptr) return run;
    char piece[4096];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0) run.out.append(piece, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }
  ToolRun Tool(const std::string& arguments) { return Run(SCENETOOL_PROGRAM, arguments); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    return Write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string dir_;
};

}  // namespace pluginkit
