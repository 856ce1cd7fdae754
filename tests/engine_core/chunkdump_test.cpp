// The chunk dumper, run on files written here byte by byte: the tree it
// prints, and the "error:" line and exit status for files that are cut
// short or whose lengths do not fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "test_kit.h"
#include "tests/engine_core/program_run.h"

using testkit::Bytes;
using testkit::kStamp;
using testkit::Words;

namespace {

// Runs the chunkdump program as a separate process and compares what it prints and its exit status
// with text worked out by hand. The fixture supplies a directory and turns a byte vector into a
// file there; Dump then runs the program on that path and returns both results together. The first
// test drives this from a table of byte images, the second calls Dump with plain arguments. The
// expected texts also fix the order of output: chunk lines first, then at most one error line.
struct DumpRun {
  std::string output;
  int status = -1;
};

DumpRun Dump(const std::string& arguments) {
  DumpRun run;
  // Joining the error stream to the output lets one string show the error line in its place after
  // the tree.
  run.status = testkit::RunCommand(std::string(CHUNKDUMP_PROGRAM) + " " + arguments + " 2>&1", &run.output);
  return run;
}

class ChunkDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no path is built on an empty
    // directory name.
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  std::string Write(const Bytes& bytes) {
    const std::string path = dir_ + "/file.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out. Binary mode keeps the bytes unchanged, and opening
    // truncates the previous row's file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(ChunkDump, PrintsTheTreeOrWhatCouldBeReadAndWhereItWentWrong) {
  // A clump: its struct, a frame list with a struct and an extension of
  // one plug-in chunk, a texture with its name, and an empty extension.
  const Bytes clump = Words({0x10, 116, kStamp, 1, 4, kStamp, 7,                           //
                             0x0E, 44, kStamp, 1, 4, kStamp, 1, 3, 16, kStamp, 0x105, 4, kStamp, 9,  //
                             0x06, 20, kStamp, 2, 8, kStamp}) +
                      Bytes{'b', 'r', 'i', 'c', 'k', 0, 0, 0} + Words({3, 0, kStamp});
  // Guards the hand-written lengths: 128 bytes less the 12-byte outer header is the 116 stored in
  // the clump.
  ASSERT_EQ(clump.size(), 128u);
  // Offsets count header bytes too: the frame list starts at 0x1C, which is 12 for the clump's
  // header plus 16 for its struct. Nesting adds two spaces per level.
  const std::string tree =
      "00000000  0x10 Clump  length 116  version 0x37002 build 0x65\n"
      "0000000C    0x1 Struct  length 4  version 0x37002 build 0x65\n"
      "0000001C    0xE FrameList  length 44  version 0x37002 build 0x65\n"
      "00000028      0x1 Struct  length 4  version 0x37002 build 0x65\n"
      "00000038      0x3 Extension  length 16  version 0x37002 build 0x65\n"
      "00000044        plug-in 0x105  length 4  version 0x37002 build 0x65\n"
      "00000054    0x6 Texture  length 20  version 0x37002 build 0x65\n"
      "00000060      0x2 String  length 8  version 0x37002 build 0x65  \"brick\"\n"
      "00000074    0x3 Extension  length 0  version 0x37002 build 0x65\n";
  // The rows show that children are walked before their container's own length is reported. In the
  // wrap row 12 + 0xFFFFFFF4 is 0 in 32 bits, yet the child at 0xC is still printed first.
  struct Row {
    const char* name;
    Bytes bytes;
    std::string output;
    int status;
  } rows[] = {
      {"a good file", clump, tree, 0},
      {"an old stamp, still accepted", Words({0x99, 0, 0x350}), "00000000  0x99  length 0  version 0x35000 build 0x0\n", 0},
      {"cut inside a header", Bytes(clump.begin(), clump.begin() + 0x64),
       tree.substr(0, tree.find("00000060")) +
           "error: at offset 0x60: 4 bytes left, too few for a chunk header (the file ends there)\n",
       1},
      {"a child longer than its parent", Words({0x0E, 16, kStamp, 1, 100, kStamp, 0}),
       "00000000  0xE FrameList  length 16  version 0x37002 build 0x65\n"
       "0000000C    0x1 Struct  length 100  version 0x37002 build 0x65\n"
       "error: at offset 0xC: the chunk's length 100 runs past its parent (4 bytes left)\n",
       1},
      {"a length that would wrap", Words({7, 0xFFFFFFF4u, kStamp, 7, 0, kStamp}),
       "00000000  0x7 Material  length 4294967284  version 0x37002 build 0x65\n"
       "0000000C    0x7 Material  length 0  version 0x37002 build 0x65\n"
       "error: at offset 0x0: the chunk's length 4294967284 runs past the end of the file (12 bytes left)\n",
       1},
      {"a version outside the window", Words({1, 0, 0x340}),
       "00000000  0x1 Struct  length 0  version 0x34000 build 0x0\n"
       "error: at offset 0x0: version 0x34000 is outside 0x35000 to 0x37002\n",
       1},
      {"a tail too short for a header", clump + Bytes{1, 2, 3, 4, 5},
       tree + "error: at offset 0x80: 5 bytes left, too few for a chunk header (the file ends there)\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DumpRun run = Dump(Write(row.bytes));
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.status, row.status);
  }
}

TEST_F(ChunkDump, ExplainsItselfAndRefusesWhatItCannotRead) {
  DumpRun run = Dump("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("usage: chunkdump FILE"), std::string::npos);
  // With no argument at all the status is 2, which keeps wrong usage apart from the 1 given for a
  // file that cannot be read.
  run = Dump("");
  EXPECT_EQ(run.status, 2) << "bad usage";
  run = Dump(dir_ + "/missing.bin");
  EXPECT_EQ(run.status, 1);
  // A reverse search limited to position 0 matches just at the start, so nothing may be printed
  // before the error.
  EXPECT_EQ(run.output.rfind("error:", 0), 0u);
}

}  // namespace
