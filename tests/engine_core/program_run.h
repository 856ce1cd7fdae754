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

// `program` with the arguments (shell words); its standard error goes
// through `errPath`, a scratch file the caller owns.
inline ToolRun RunProgram(const std::string& program, const std::string& arguments, const std::string& errPath) {
  ToolRun run;
  FILE* pipe = popen((program + " " + arguments + " 2>'" + errPath + "'").c_str(), "r");
  if (pipe == nullptr) return run;
  char piece[4096];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0) run.out.append(piece, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errPath);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace testkit
