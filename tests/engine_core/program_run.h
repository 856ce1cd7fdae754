// Runs one of the command-line programs the build makes and hands back
// what it printed on standard output and error and its exit status, for
// the tests that drive the tools as a user would.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace testkit {

struct ToolRun {
  std::string out, err;
  int status = -1;  // -1: the program did not start or did not exit
};

// `command` through the shell, its standard error wherever the command's
// own words send it (to a file, to /dev/null, or with the output by
// 2>&1); its exit status, or -1 when it did not start or did not exit,
// and its standard output in `out`.
inline int RunCommand(const std::string& command, std::string* out) {
  out->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char piece[4096];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0) out->append(piece, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `program` with the arguments (shell words); its standard error goes
// through `errPath`, a scratch file the caller owns.
inline ToolRun RunProgram(const std::string& program, const std::string& arguments, const std::string& errPath) {
  ToolRun run;
  run.status = RunCommand(program + " " + arguments + " 2>'" + errPath + "'", &run.out);
  std::ifstream in(errPath);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace testkit
