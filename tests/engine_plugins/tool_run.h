// Runs the command-line tools the build makes (scenetool, chunkdump) on
// files in a scratch folder and hands back their output and exit status.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/test_support/temp_directory.h"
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
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  void TearDown() override {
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
  TempDirectory temp_;
  std::string dir_;
};

}  // namespace pluginkit
