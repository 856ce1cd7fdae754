// Runs the command-line tools the build makes (scenetool, chunkdump) on
// files in a scratch folder and hands back their output and exit status.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_core/program_run.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace pluginkit {

using testkit::ToolRun;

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
    return testkit::RunProgram(program, arguments, dir_ + "/stderr.txt");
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
