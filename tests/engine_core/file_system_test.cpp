// The file-system layer: mode strings, choosing a file system by a path's
// prefix, joining, file slots, FileGets, seeks, registration, and the Win32
// file system on a real temporary directory with mixed-case names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32.h"
#include "test_kit.h"

namespace {

// Each row pairs a mode string with the exact bits it must give. Order does not matter, so "br"
// equals "rb" and "+r" equals "r+". The letter b changes the result only for appending: "a" gives
// 10 and "ab" 14, while "r" and "rb" both give 1.
TEST(FileModes, FollowTheLettersAnywhereInTheString) {
  struct Row {
    const char* mode;
    uint32_t bits;
  } rows[] = {{"r", 1},  {"r+", 11}, {"w", 6},   {"w+", 7},  {"a", 10}, {"a+", 11}, {"ab", 14},
              {"ab+", 15}, {"rb", 1}, {"wb", 6}, {"br", 1}, {"+r", 11}, {"", 0},    {"x", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_EQ(FileModeFromString(row.mode), row.bits);
  }
  // A null mode answers 0, the same as an empty string or one without a known letter.
  EXPECT_EQ(FileModeFromString(nullptr), 0u);
}

TEST(FileSystemPaths, JoinTheRootAndThePathBehindItsFirstColon) {
  // Joining drops the path up to its first colon, turns slashes into backslashes and puts the root
  // in front unchanged. Only the first colon counts: "x:y:z" loses "x:" and keeps "y:z", so root
  // "X:Y:" gives "X:Y:y:z". Doubled slashes stay doubled.
  struct Row {
    const char* root;
    const char* path;
    const char* joined;  // null: too long
  } rows[] = {
      {"C:", "hfs:models\\car.mdl", "C:models\\car.mdl"},
      {"C:", "c:/data/x.bin", "C:\\data\\x.bin"},
      {"X:Y:", "x:y:z", "X:Y:y:z"},
      {"/game/", "models//box.mdl", "/game/models\\\\box.mdl"},
      {"/game/", "", "/game/"},
      // From the top of the disk: not under a folder root.
      {"/game/", "/data/x.bin", "\\data\\x.bin"},
      {"/game/", "hfs:\\data\\x.bin", "\\data\\x.bin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    char out[64];
    ASSERT_TRUE(Win32FileSystemJoinPath(row.root, row.path, out, sizeof out));
    EXPECT_STREQ(out, row.joined);
  }
  // With the two characters of "R:" this path joins to exactly kFileSystemMaxPath characters, the
  // longest accepted. The buffer has room for one character more and its terminator, so the
  // refusal after the extra 'a' comes from the limit and not from the buffer.
  std::string exact(kFileSystemMaxPath - 2, 'a');
  std::vector<char> out(kFileSystemMaxPath + 2);
  EXPECT_TRUE(Win32FileSystemJoinPath("R:", exact.c_str(), out.data(), out.size()));
  exact += 'a';
  EXPECT_FALSE(Win32FileSystemJoinPath("R:", exact.c_str(), out.data(), out.size()));
  // "R:abcd" needs seven bytes with its terminator, so a four-byte buffer must be refused rather
  // than filled with a cut path.
  char small[4];
  EXPECT_FALSE(Win32FileSystemJoinPath("R:", "abcd", small, sizeof small));
  // A path is absolute when it starts with a backslash or with a letter and a colon; a digit
  // before the colon does not make a drive.
  EXPECT_EQ(PathIsAbsolute("\\x"), 1);
  EXPECT_EQ(PathIsAbsolute("z:x"), 1);
  EXPECT_EQ(PathIsAbsolute("1:x"), 0);
  EXPECT_EQ(PathIsAbsolute("x"), 0);
}

// A file system that only records which paths it was asked to open.
struct RecordingFs {
  // This has to stay the first member: the callbacks receive a FileSystem pointer and cast it
  // straight back to the RecordingFs around it.
  FileSystem fs;
  FileSystemFile slot;
  std::vector<std::string> opened;
};
std::vector<RecordingFs*> g_recorders;

// Builds a file system with one slot whose callbacks are captureless lambdas, so everything they
// need is reached through the FileSystem pointer. The caller owns the result and must take it out
// of the layer before deleting it.
RecordingFs* MakeRecorder(const char* name, const char* root) {
  auto* r = new RecordingFs();
  std::snprintf(r->fs.name, sizeof r->fs.name, "%s", name);
  // Only the pointer is stored, so the root text must outlive the recorder; the tests pass string
  // literals.
  r->fs.root = const_cast<char*>(root);
  r->fs.slotCount = 1;
  r->slot.owner = &r->fs;
  r->fs.getSlot = [](FileSystem* fs, int32_t) { return &reinterpret_cast<RecordingFs*>(fs)->slot; };
  r->fs.open = [](FileSystem* fs, FileSystemFile*, const char* path, uint32_t) {
    reinterpret_cast<RecordingFs*>(fs)->opened.push_back(path);
    // This answer makes the open fail, so FileOpen returns null after the path has been recorded
    // and no test has a file to close.
    return 3;
  };
  // Marks the slot free so that the next open can take it again; with a single slot, one that was
  // never given back would block every later open.
  r->fs.releaseSlot = [](FileSystemFile* file) { file->state = kFileSlotFree; };
  return r;
}

TEST(FileSystemLayer, OpeningItselfOnFirstUseKeepsTheRegisteredFileSystems) {
  // No FileSystemsOpen: the first FileOpen opens the layer. (CTest runs
  // each test in a process of its own, so the layer is not yet open here.)
  RecordingFs* early = MakeRecorder("E", "E:");
  ASSERT_EQ(FileSystemsRegister(&early->fs), 1);
  FileSystemsSetDefault(&early->fs);
  // The first two paths have no prefix and reach the recorder as the default; "e:third" reaches it
  // by its root "E:", whatever the case. The path arrives whole, with its prefix still on it.
  for (const char* path : {"first", "second", "e:third"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileOpen(path, "rb"), nullptr);  // the recorder fails every open
    ASSERT_FALSE(early->opened.empty());
    EXPECT_EQ(early->opened.back(), path);
  }
  // Three opens leave three records, so the open that also brings up the layer does not ask the
  // file system twice.
  EXPECT_EQ(early->opened.size(), 3u);
  EXPECT_EQ(FileSystemsFind("E"), &early->fs);
  EXPECT_EQ(FileSystemsGetDefault(), &early->fs);
  // The layer is opened afresh while the recorder still exists; deleted first, its registration
  // would point at freed memory.
  FileSystemsOpen(0);
  delete early;
}

TEST(FileSystemLayer, ChoosesAFileSystemByRootThenTheDefault) {
  FileSystemsOpen(0);
  RecordingFs* c = MakeRecorder("C", "C:");
  RecordingFs* q = MakeRecorder("Q", "Q:");
  RecordingFs* xy = MakeRecorder("XY", "X:Y:");
  for (RecordingFs* r : {c, q, xy}) ASSERT_EQ(FileSystemsRegister(&r->fs), 1);
  // Without a default, a path that matches no root fails before any file system is asked, which
  // the empty record of c confirms.
  EXPECT_EQ(FileOpen("x", "rb"), nullptr) << "no default yet";
  EXPECT_TRUE(c->opened.empty());
  FileSystemsSetDefault(&c->fs);
  // A root matches without regard to case, and "x:y:z" finds the two-colon root "X:Y:". The
  // prefixes "hfs:" and "z:" belong to no registered root, so those paths go to the default, just
  // like "plain.txt".
  struct Row {
    const char* path;
    RecordingFs* chosen;
  } rows[] = {
      {"hfs:models\\car.mdl", c}, {"c:/data/x.bin", c}, {"q:a", q}, {"x:y:z", xy}, {"plain.txt", c}, {"z:q:", c},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Every record is cleared before each row, so the single entry checked below can only come
    // from this row's open.
    for (RecordingFs* r : {c, q, xy}) r->opened.clear();
    EXPECT_EQ(FileOpen(row.path, "rb"), nullptr);
    ASSERT_EQ(row.chosen->opened.size(), 1u);
    EXPECT_EQ(row.chosen->opened[0], row.path);
    EXPECT_EQ(c->slot.state, kFileSlotFree) << "a failed open gives the slot back";
  }
  EXPECT_EQ(FileSystemsFind("XY"), &xy->fs);
  EXPECT_EQ(FileSystemsFind("xy"), nullptr) << "names compare exactly";
  FileSystemsOpen(0);
  for (RecordingFs* r : {c, q, xy}) delete r;
}

// Gives each test an initialised engine and a Win32 file system of 20 slots, rooted in a temporary
// directory and set as the default, so that plain paths land there. The member temp_ is written
// with a leading :: because inside this class the bare name means the fixture itself.
class TempDirectory : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(EngineInit(testkit::CountingMemory::Table(), 1, 0), 1);
    ASSERT_FALSE(temp_.Path().empty());
    // Joining puts nothing between root and path, so the root has to bring its own trailing slash.
    root_ = temp_.Path() + "/";
    mkdir((root_ + "Models").c_str(), 0755);
    std::ofstream(root_ + "Models/box.mdl") << "box!";
    // The lines end at offsets 4, 7 and 11: one with "\r\n", one with "\n" and the last with no
    // line end. The position checks in the tests below rest on these numbers.
    std::ofstream(root_ + "lines.txt", std::ios::binary) << "ab\r\ncd\nlast";
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(20, root_.c_str(), "unc");
    ASSERT_NE(fs_, nullptr);
    ASSERT_EQ(FileSystemsRegister(fs_), 1);
    FileSystemsSetDefault(fs_);
  }
  void TearDown() override {
    // Unregistering is refused while files are open, so this also checks that the test closed
    // every file and left fs_ registered.
    EXPECT_EQ(FileSystemsUnregister(fs_), 1);
    EngineTest::TearDown();
  }
  // Reads the file through the standard library instead of the layer under test. The name must
  // have the exact case on disk; a file that is not there gives an empty string.
  std::string Slurp(const std::string& name) {
    std::ifstream in(root_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ::TempDirectory temp_;
  std::string root_;
  FileSystem* fs_ = nullptr;
};

using Win32Files = TempDirectory;
using FileSystemRegistry = TempDirectory;

TEST_F(Win32Files, ResolveWindowsPathsWithoutRegardToCase) {
  for (const char* path : {"models\\box.MDL", "MODELS//BOX.mdl", "hfs:Models/Box.Mdl"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileExists(path), 1);
    FileSystemFile* file = FileOpen(path, "rb");
    ASSERT_NE(file, nullptr);
    // The array is zeroed, so the four bytes read are followed by a terminator and can be compared
    // as a string.
    char text[8] = {};
    EXPECT_EQ(FileRead(text, 1, 8, file), 4u);
    EXPECT_STREQ(text, "box!");
    EXPECT_EQ(FileEof(file), 1);
    EXPECT_EQ(FileClose(file), 0);
  }
  EXPECT_EQ(FileExists("models\\missing.mdl"), 0);
  EXPECT_EQ(FileOpen("models\\missing.mdl", "rb"), nullptr);
  // A new file in a mixed-case directory lands in that directory.
  FileSystemFile* file = FileOpen("MODELS\\New.bin", "wb");
  ASSERT_NE(file, nullptr);
  // The result counts elements, not bytes: two elements of four bytes each write eight bytes.
  EXPECT_EQ(FileWrite("12345678", 4, 2, file), 2u);
  FileClose(file);
  // The exact names matter here: "MODELS" must have found the existing "Models", while the new
  // file keeps the spelling it was asked for.
  EXPECT_EQ(Slurp("Models/New.bin"), "12345678");
  // Append starts at the end.
  file = FileOpen("models\\new.bin", "ab");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->position, 8u);
  FileWrite("9", 1, 1, file);
  FileClose(file);
  EXPECT_EQ(Slurp("Models/New.bin"), "123456789");
  // A path longer than Windows' 255 characters still works here.
  std::string deep = "Models";
  // Ten parts of 11 characters and twenty of 12 follow "Models", which makes 356 characters even
  // before the root and the file name.
  for (int i = 0; i < 30; ++i) deep += "/directory" + std::to_string(i);
  std::string command = "mkdir -p '" + root_ + deep + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  file = FileOpen((deep + "/f.bin").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  FileClose(file);
}

TEST_F(Win32Files, GiveOutAtMostTheirSlots) {
  std::vector<FileSystemFile*> files;
  // Takes all 20 slots the fixture asked for, so the next open finds none and sets
  // kFileErrorNoSlot.
  for (int i = 0; i < 20; ++i) {
    files.push_back(FileOpen("lines.txt", "rb"));
    ASSERT_NE(files.back(), nullptr);
  }
  EXPECT_EQ(FileOpen("lines.txt", "rb"), nullptr);
  EXPECT_EQ(FileSystemsGetLastError(), kFileErrorNoSlot);
  EXPECT_EQ(FileSystemsUnregister(fs_), 0) << "refused while files are open";
  FileClose(files[7]);
  // The new file is stored back at index 7, so the loop below closes each open file exactly once.
  EXPECT_NE(files[7] = FileOpen("lines.txt", "rb"), nullptr);
  for (FileSystemFile* file : files) FileClose(file);
  EXPECT_EQ(FileClose(files[0]), -1) << "a closed file is refused";
}

TEST_F(Win32Files, GetsFoldsLineEndsAndLeavesThePositionBehindTheLine) {
  FileSystemFile* file = FileOpen("lines.txt", "rb");
  ASSERT_NE(file, nullptr);
  char line[16];
  // The rows run on one open file, each starting where the one before stopped. A size n leaves
  // room for n - 1 characters: 3 reads "cd" and stops at 6, and the next call gets only the "\n".
  // The first line returns three characters but moves four bytes, because "\r\n" is folded. Sizes
  // 1 and 0 return nothing and move nothing.
  struct Row {
    int32_t n;
    const char* text;  // null: nothing
    uint64_t position;
  } rows[] = {
      {16, "ab\n", 4}, {1, nullptr, 4}, {0, nullptr, 4}, {3, "cd", 6}, {16, "\n", 7}, {3, "la", 9}, {16, "st", 11},
      {16, nullptr, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    char* got = FileGets(line, row.n, file);
    if (row.text == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_EQ(got, line);
      EXPECT_STREQ(line, row.text);
    }
    EXPECT_EQ(file->position, row.position);
  }
  FileClose(file);
}

TEST_F(Win32Files, SeekAndReadGuardTheirArguments) {
  FileSystemFile* file = FileOpen("lines.txt", "rb");  // 11 bytes
  ASSERT_NE(file, nullptr);
  // The origins are 0 for the start, 1 for the current position and 2 for the end. Any refused
  // seek must leave the position where it was.
  EXPECT_EQ(FileSeek(file, 1, 3), -1);
  EXPECT_EQ(file->position, 0u);
  EXPECT_EQ(FileSeek(file, -1, 0), -1) << "before the start";
  EXPECT_EQ(file->position, 0u);
  char buffer[16];
  EXPECT_EQ(FileRead(buffer, 0, 5, file), 0u);
  EXPECT_EQ(FileSeek(file, 1, 0), 0);
  EXPECT_EQ(FileRead(buffer, 4, 3, file), 2u) << "10 bytes left: two whole elements";
  EXPECT_EQ(FileSeek(file, -3, 2), 0);
  EXPECT_EQ(file->position, 8u);
  // Seeking past the end is allowed: 8 plus 0x100000000 is kept in full, and the file then reports
  // its end.
  EXPECT_EQ(FileSeek(file, 0x100000000LL, 1), 0) << "64-bit positions";
  EXPECT_EQ(file->position, 0x100000008u);
  EXPECT_EQ(FileEof(file), 1);
  EXPECT_EQ(FileRead(nullptr, 1, 1, file), 0u);
  FileClose(file);
  EXPECT_EQ(FileRead(buffer, 1, 1, nullptr), 0u);
  EXPECT_EQ(FileGets(buffer, 8, nullptr), nullptr);
  EXPECT_EQ(FileSeek(nullptr, 0, 0), -1);
}

TEST_F(FileSystemRegistry, RefusesTakenNamesAndRoots) {
  // Names and roots must both be unique among the registered file systems, and a clash already
  // makes the creation fail, before any registration.
  EXPECT_EQ(Win32FileSystemCreate(4, "/elsewhere/", "unc"), nullptr) << "name taken";
  EXPECT_EQ(Win32FileSystemCreate(4, root_.c_str(), "other"), nullptr) << "root taken";
  EXPECT_EQ(Win32FileSystemCreate(4, "/x/", "eightchr"), nullptr) << "name too long";
  FileSystem* drive = Win32FileSystemCreate(4, "D:", "D");
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(FileSystemsRegister(drive), 1);
  EXPECT_EQ(Win32FileSystemCreate(4, "d:", "E"), nullptr) << "the same root in another case";
  EXPECT_EQ(FileSystemsRegister(drive), 0);
  FileSystemsSetDefault(drive);
  EXPECT_EQ(FileSystemsUnregister(drive), 1);
  EXPECT_EQ(FileSystemsGetDefault(), nullptr) << "the default is cleared";
  FileSystem unknown;
  EXPECT_EQ(FileSystemsUnregister(&unknown), 0) << "an unknown file system changes nothing";
  FileSystemsSetDefault(fs_);
}

// Overlapped files: every completion the callback hears, as
// {bytes or position, state, operation}.
struct Completion {
  uint64_t bytes;
  int32_t state, operation;
  bool operator==(const Completion& o) const {
    return bytes == o.bytes && state == o.state && operation == o.operation;
  }
};
std::vector<Completion> g_completions;
void* g_completionData = nullptr;

// Keeps each completion for RunSteps to compare, and the data pointer so that a test can check it
// gets back the one it gave at the open.
void Record(FileSystemFile*, uint64_t bytes, int32_t state, int32_t operation, void* data) {
  g_completions.push_back({bytes, state, operation});
  g_completionData = data;
}

// One call on an overlapped file, what it answers, the slot afterwards, and
// the completion heard (none when operation is 0).
struct Step {
  const char* what;
  // Results of different types are widened to int64_t, so a -1, a byte count and a slot state fit
  // one column.
  int64_t (*call)(FileSystemFile* file, char* buffer);
  int64_t result;
  int32_t state;
  uint64_t position;
  Completion heard;
};

// Runs the steps in order on one file, so each starts from the state and position its predecessor
// left. The record of completions is cleared before each call, which ties what is heard to that
// step alone.
void RunSteps(FileSystemFile* file, char* buffer, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_completions.clear();
    EXPECT_EQ(step.call(file, buffer), step.result);
    EXPECT_EQ(file->state, step.state);
    EXPECT_EQ(file->position, step.position);
    if (step.heard.operation == 0) {
      EXPECT_TRUE(g_completions.empty());
    } else {
      // A failure here leaves only this helper, and it keeps the lines below from indexing an
      // empty record.
      ASSERT_EQ(g_completions.size(), 1u);
      EXPECT_EQ(g_completions[0].bytes, step.heard.bytes);
      EXPECT_EQ(g_completions[0].state, step.heard.state);
      EXPECT_EQ(g_completions[0].operation, step.heard.operation);
    }
  }
}

int64_t Read4(FileSystemFile* file, char* buffer) { return static_cast<int64_t>(FileRead(buffer, 1, 4, file)); }
int64_t Write3(FileSystemFile* file, char*) { return static_cast<int64_t>(FileWrite("XYZ", 1, 3, file)); }
int64_t WaitBlocking(FileSystemFile* file, char*) { return FileWait(file, 1); }
int64_t WaitForOne(FileSystemFile* file, char*) { return FileWaitForOne(file); }
int64_t SeekTo1(FileSystemFile* file, char*) { return FileSeek(file, 1, 0); }

TEST_F(Win32Files, OverlappedFilesGoThroughTheirStatesAndTellTheirCallback) {
  // lines.txt holds 11 bytes: "ab\r\ncd\nlast". Transfers complete at once.
  int marker = 0;
  FileSystemFile* file = FileOpenOverlapped("lines.txt", "rb", Record, &marker);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->asynchronous, 1);
  char buffer[8] = {};
  // The reads fetch "ab\r\n", then from offset 1 "b\r\nc", then "d\nla", then the last two bytes
  // "st". A seek moves the position at once but stays busy until a wait, and its completion
  // reports the new position in place of a byte count.
  RunSteps(file, buffer, {
      {"a read before the open is waited for", Read4, 0, kFileSlotBusy, 0, {0, 0, 0}},
      {"the wait ends the open", WaitForOne, kFileSlotReady, kFileSlotReady, 0, {0, kFileSlotReady, kFileOpOpen}},
      {"a read completes at once", Read4, 4, kFileSlotReady, 4, {4, kFileSlotReady, kFileOpRead}},
      {"a wait on a ready file does nothing", WaitBlocking, kFileSlotReady, kFileSlotReady, 4, {0, 0, 0}},
      {"a seek stays busy", SeekTo1, 0, kFileSlotBusy, 1, {0, 0, 0}},
      {"until waited for", WaitBlocking, kFileSlotReady, kFileSlotReady, 1, {1, kFileSlotReady, kFileOpSeek}},
      {"a read from the new position", Read4, 4, kFileSlotReady, 5, {4, kFileSlotReady, kFileOpRead}},
      {"and another", Read4, 4, kFileSlotReady, 9, {4, kFileSlotReady, kFileOpRead}},
      {"cut at the end: error", Read4, 2, kFileSlotError, 11, {2, kFileSlotError, kFileOpRead}},
  });
  EXPECT_EQ(std::string(buffer, 4), "stla") << "\"st\" over the \"d\\nla\" of the read before";
  EXPECT_EQ(g_completionData, &marker);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(file->state, kFileSlotFree);
  // The slot's next file, opened plainly, reports to nobody.
  file = FileOpen("lines.txt", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->asynchronous, 0);
  // Slots are reused, so the open must clear the callback of the file before; otherwise Record
  // would hear about a file that never asked for it.
  EXPECT_EQ(file->completion, nullptr);
  FileClose(file);
}

TEST_F(Win32Files, PendingOverlappedTransfersEndAtTheWait) {
  // Transfers now stay pending until a blocking wait. The switch is not tied to the file, so it is
  // turned off again after the steps.
  platform::SetOverlappedDeferred(true);
  FileSystemFile* file = FileOpenOverlapped("models\\log.bin", "wb+", Record, nullptr);
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  // While a transfer is pending the position does not move and other transfers and seeks are
  // refused. The write moves it from 0 to 3 only at the wait. The last read asks for four bytes of
  // a three-byte file and ends ready with 3, unlike a short read that completes at once, which
  // ends in error.
  RunSteps(file, buffer, {
      {"the open", WaitBlocking, kFileSlotReady, kFileSlotReady, 0, {0, kFileSlotReady, kFileOpOpen}},
      {"a write is pending", Write3, 0, kFileSlotBusy, 0, {0, 0, 0}},
      {"asking without blocking", WaitForOne, kFileSlotBusy, kFileSlotBusy, 0, {0, 0, 0}},
      {"a seek under it is refused", SeekTo1, -1, kFileSlotBusy, 0, {0, 0, 0}},
      {"a read under it is refused", Read4, 0, kFileSlotBusy, 0, {0, 0, 0}},
      {"the blocking wait ends it", WaitBlocking, kFileSlotReady, kFileSlotReady, 3, {3, kFileSlotReady, kFileOpWrite}},
      {"back to the start", [](FileSystemFile* f, char*) { return static_cast<int64_t>(FileSeek(f, 0, 0)); }, 0,
       kFileSlotBusy, 0, {0, 0, 0}},
      {"seek done", WaitBlocking, kFileSlotReady, kFileSlotReady, 0, {0, kFileSlotReady, kFileOpSeek}},
      {"a read is pending", Read4, 0, kFileSlotBusy, 0, {0, 0, 0}},
      {"and ends at the wait", WaitBlocking, kFileSlotReady, kFileSlotReady, 3, {3, kFileSlotReady, kFileOpRead}},
  });
  platform::SetOverlappedDeferred(false);
  EXPECT_EQ(std::string(buffer, 3), "XYZ");
  EXPECT_EQ(file->size, 3u);
  FileClose(file);
  EXPECT_EQ(Slurp("Models/log.bin"), "XYZ");
}

TEST_F(Win32Files, AnAsynchronousFileSystemOpensEveryFileOverlapped) {
  // With this set, a plain FileOpen behaves like an overlapped one: the slot starts busy and has
  // to be waited for, and the wait must cope with having no callback.
  fs_->asynchronous = 1;
  FileSystemFile* file = FileOpen("lines.txt", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->asynchronous, 1);
  EXPECT_EQ(file->state, kFileSlotBusy);
  EXPECT_EQ(FileWait(file, 1), kFileSlotReady) << "no callback to call";
  char text[4] = {};
  EXPECT_EQ(FileRead(text, 1, 2, file), 2u);
  EXPECT_EQ(std::string(text, 2), "ab");
  FileClose(file);
  fs_->asynchronous = 0;
  // The pointer still names the slot inside the file system after the close, so asking for its
  // state is valid.
  EXPECT_EQ(FileWait(file, 1), kFileSlotFree) << "a closed file has nothing to wait for";
}

}  // namespace
