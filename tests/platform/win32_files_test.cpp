// The Win32 file stand-in: the case-insensitive path resolver, overlapped
// and synchronous I/O, file pointers, attributes, and Windows error codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "platform/win32/path_resolver.h"
#include "platform/win32/win32.h"

namespace {

// A temporary tree, entered as the current directory for the test:
//   Data/Sound/Bell.wav ("ring"), Data/recipies.xml, Models/
class TempTree : public ::testing::Test {
 protected:
  // The relative names below land in the temporary tree because in_ is constructed, and the folder
  // entered, before SetUp runs.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    root_ = temp_.Path();
    mkdir("Data", 0755);
    mkdir("Data/Sound", 0755);
    mkdir("Models", 0755);
    std::ofstream("Data/Sound/Bell.wav") << "ring";
    std::ofstream("Data/recipies.xml") << "<x/>";
  }
  // Must stay declared before in_: the folder has to exist before it is entered, and members are
  // destroyed in reverse, so in_ goes first.
  TempDirectory temp_;
  // Relative names are resolved from the current folder, as the game's are.
  CurrentFolder in_{temp_.Path()};
  std::string root_;
};

using PathResolver = TempTree;
using Win32Files = TempTree;

// A missing leaf still yields a usable path: the folders take their spelling on disk, the last
// name keeps the requested one, and a trailing separator is dropped. So "models\textures\" becomes
// "Models/textures". When a folder on the way is missing, or is really a file, the status is
// kMissingDir.
TEST_F(PathResolver, MatchesComponentsWithoutRegardToCase) {
  struct Row {
    const char* request;
    platform::PathStatus status;
    const char* real;  // relative to the tree
  } rows[] = {
      {"Data/Sound/Bell.wav", platform::PathStatus::kFound, "Data/Sound/Bell.wav"},
      {"data\\sound\\BELL.WAV", platform::PathStatus::kFound, "Data/Sound/Bell.wav"},
      {"DATA\\\\SOUND//bell.wav", platform::PathStatus::kFound, "Data/Sound/Bell.wav"},
      {".\\data\\.\\Recipies.XML", platform::PathStatus::kFound, "Data/recipies.xml"},
      {"models\\textures\\", platform::PathStatus::kMissingLeaf, "Models/textures"},
      {"data\\missing.xml", platform::PathStatus::kMissingLeaf, "Data/missing.xml"},
      {"nowhere\\at\\all.txt", platform::PathStatus::kMissingDir, nullptr},
      {"data\\recipies.xml\\inside", platform::PathStatus::kMissingDir, nullptr},
      {"", platform::PathStatus::kInvalid, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    const platform::ResolvedPath resolved = platform::ResolvePath(row.request);
    EXPECT_EQ(resolved.status, row.status);
    // Rows with a null path check the status alone.
    if (row.real != nullptr) {
      EXPECT_EQ(resolved.path, row.real);
    }
  }
  // Absolute paths work the same way, with either separator.
  std::string absolute = root_ + "\\DATA\\Sound\\bell.WAV";
  EXPECT_EQ(platform::ResolvePath(absolute.c_str()).path, root_ + "/Data/Sound/Bell.wav");
}

TEST_F(PathResolver, SeesEntriesMadeBehindItsBack) {
  // This miss makes the resolver look into Models before the file exists, so a listing kept from
  // it would be out of date at the second lookup.
  ASSERT_EQ(platform::ResolvePath("models\\box.mdl").status, platform::PathStatus::kMissingLeaf);
  std::ofstream("Models/Box.MDL") << "x";
  // Only the case-variant lookup uses the listing cache; it must notice.
  EXPECT_EQ(platform::ResolvePath("models\\box.mdl").path, "Models/Box.MDL");
}

TEST_F(Win32Files, CreatesWithTheGivenNameInsideExistingDirectories) {
  // The folders are matched to Data/Sound, while the new file keeps the case asked for; the plain
  // stat below confirms the exact name.
  HANDLE f = CreateFileA("data\\SOUND\\New.Wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS sets the last error on success too: ERROR_SUCCESS for a new file,
  // ERROR_ALREADY_EXISTS for one it replaced. It has to be read before another call can change it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  ASSERT_TRUE(CloseHandle(f));
  struct stat st {};
  EXPECT_EQ(stat("Data/Sound/New.Wav", &st), 0);
  // Created through the resolver, so a case variant finds it at once.
  EXPECT_EQ(platform::ResolvePath("DATA/sound/new.wav").path, "Data/Sound/New.Wav");

  // Opening it again with CREATE_ALWAYS truncates and says it existed.
  f = CreateFileA("data/sound/new.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The three bytes written earlier are gone.
  EXPECT_EQ(GetFileSize(f, nullptr), 0u);
  CloseHandle(f);
}

TEST_F(Win32Files, ErrorsComeBackAsWindowsCodes) {
  struct Row {
    const char* path;
    DWORD access, disposition, error;
  } rows[] = {
      {"data\\absent.xml", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"absent\\dir\\file.xml", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"absent\\dir\\file.xml", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"data\\recipies.xml", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {"data", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"data\\recipies.xml", GENERIC_READ, 99, ERROR_INVALID_PARAMETER},
      // a pipe nobody writes to or reads from answers at once; a device is
      // no file to read
      {"data\\PIPE", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"data\\pipe", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"data\\pipe", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"/dev/zero", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
  };
  // The pipe rows need this FIFO in place before the loop opens them; their differing case also
  // sends them through the resolver.
  ASSERT_EQ(mkfifo("Data/pipe", 0600), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Neighbouring rows expect the same code, so without this reset a call that set no error could
    // pass on the one left by the row before.
    SetLastError(0);
    EXPECT_EQ(CreateFileA(row.path, row.access, 0, nullptr, row.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), row.error);
  }

  // Handles that are not open are refused, never followed.
  char buffer[4];
  DWORD count = 0;
  int notAHandle = 0;
  // The last entry is a valid address that no open call returned, so a handle has to be recognised
  // as open before anything behind it is used.
  HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, &notAHandle};
  for (HANDLE h : bogus) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(CloseHandle(h));
  }
  HANDLE f = CreateFileA("data\\recipies.xml", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(CloseHandle(f));
  EXPECT_FALSE(CloseHandle(f));  // closed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Writing a file opened for reading is denied.
  f = CreateFileA("data\\recipies.xml", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WriteFile(f, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(f);
  // A device takes what is written.
  f = CreateFileA("/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The table above refuses a device opened for reading; one opened only for writing is accepted.
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(f, "x", 1, &count, nullptr));
  EXPECT_EQ(count, 1u);
  CloseHandle(f);
}

TEST_F(Win32Files, OverlappedWriteAndReadRoundTrip) {
  HANDLE f = CreateFileA("models\\Chunk.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The second argument makes this an auto-reset event: each successful wait clears it, which the
  // waits below rely on.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  OVERLAPPED o{};
  o.hEvent = event;

  // Two writes at explicit positions, the second one first.
  o.Offset = 6;
  // The byte count pointer may be null here because the count is fetched through
  // GetOverlappedResult.
  ASSERT_TRUE(WriteFile(f, "world", 5, nullptr, &o));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  DWORD done = 0;
  // The wait above has already cleared the event, so even with waiting requested this must answer
  // from the finished transfer and not block on the event.
  ASSERT_TRUE(GetOverlappedResult(f, &o, &done, TRUE));
  EXPECT_EQ(done, 5u);
  // The record can be reused because its transfer has completed.
  o.Offset = 0;
  ASSERT_TRUE(WriteFile(f, "hello ", 6, nullptr, &o));
  EXPECT_EQ(GetFileSize(f, nullptr), 11u);

  char buffer[16] = {};
  // Eight bytes from offset 3 of "hello world" end exactly at 11, so this is a full read that
  // touches the end without passing it.
  o.Offset = 3;
  ASSERT_TRUE(ReadFile(f, buffer, 8, nullptr, &o));
  ASSERT_TRUE(GetOverlappedResult(f, &o, &done, TRUE));
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(std::string(buffer, 8), "lo world");
  // An auto-reset event was consumed by the wait; the read signalled again.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  // Reading past the end completes with the end-of-file error.
  o.Offset = 11;
  EXPECT_FALSE(ReadFile(f, buffer, 4, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_FALSE(GetOverlappedResult(f, &o, &done, TRUE));
  EXPECT_EQ(done, 0u);

  // An overlapped file refuses a read without a record.
  EXPECT_FALSE(ReadFile(f, buffer, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(event);
  CloseHandle(f);
}

TEST_F(Win32Files, DeferredOverlappedTransfersCompleteWhenWaitedFor) {
  HANDLE f = CreateFileA("models\\Deferred.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The call takes no handle, so the mode is not tied to this file and has to be switched off
  // again at the end of the test.
  platform::SetOverlappedDeferred(true);
  OVERLAPPED o{};
  o.hEvent = event;
  EXPECT_FALSE(WriteFile(f, "abcdef", 6, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "not signalled while pending";
  // Starts at a value no row expects, so the first row proves that an incomplete transfer writes a
  // count of 0.
  DWORD done = 99;
  // These rows are successive steps on one transfer, so their order matters: a poll finds it
  // incomplete, a wait completes all 6 bytes, and a second poll reports the same result again.
  struct Row {
    BOOL wait;
    BOOL result;
    DWORD error, done;
  } rows[] = {{FALSE, FALSE, ERROR_IO_INCOMPLETE, 0}, {TRUE, TRUE, ERROR_SUCCESS, 6}, {FALSE, TRUE, ERROR_SUCCESS, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wait);
    EXPECT_EQ(GetOverlappedResult(f, &o, &done, row.wait), row.result);
    // Nothing resets the last error between rows, so the successful wait must itself replace the
    // ERROR_IO_INCOMPLETE left by the first row.
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(done, row.done);
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "signalled by the completion";
  char buffer[8] = {};
  // The fresh record has no event, so completion is learnt from GetOverlappedResult alone. Of the
  // 8 bytes asked for at offset 2, the 6-byte file can give 4.
  o = OVERLAPPED{};
  o.Offset = 2;
  EXPECT_FALSE(ReadFile(f, buffer, 8, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(GetOverlappedResult(f, &o, &done, TRUE));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  // The end of the file is reported at once, deferred or not.
  o = OVERLAPPED{};
  o.Offset = 6;
  EXPECT_FALSE(ReadFile(f, buffer, 8, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  platform::SetOverlappedDeferred(false);
  CloseHandle(event);
  CloseHandle(f);
}

TEST_F(Win32Files, SynchronousPointerSizeAndAttributes) {
  // OPEN_ALWAYS keeps the contents of an existing file, so the size is still the 4 bytes of
  // "<x/>", and success comes with ERROR_ALREADY_EXISTS.
  HANDLE f = CreateFileA("DATA\\RECIPIES.XML", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A non-zero start shows that the high half of the size is really written.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(f, &high), 4u);
  EXPECT_EQ(high, 0u);
  // From the end at 4, the write brings the file to 8 bytes, "<x/><y/>". Going back 6 gives
  // position 2, from where 6 bytes remain, "/><y/>".
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_END), 4u);
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(f, "<y/>", 4, &count, nullptr));
  EXPECT_EQ(SetFilePointer(f, -6, nullptr, FILE_CURRENT), 2u);
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(f, buffer, 8, &count, nullptr));
  EXPECT_EQ(count, 6u);  // a short read at the end is a success
  EXPECT_EQ(std::string(buffer, 6), "/><y/>");
  // At the end of the file a synchronous read succeeds with a count of 0, whereas the overlapped
  // read fails with ERROR_HANDLE_EOF.
  ASSERT_TRUE(ReadFile(f, buffer, 8, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(SetFilePointer(f, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // With this pointer given, the distance is 64 bits wide and farHigh is its upper half, which
  // comes back as the upper half of the new position.
  LONG farHigh = 0;
  EXPECT_EQ(SetFilePointer(f, 1, &farHigh, FILE_BEGIN), 1u);  // the 64-bit form
  CloseHandle(f);

  EXPECT_EQ(GetFileAttributesA("data\\sound") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // This also proves the file was found, since INVALID_FILE_ATTRIBUTES has every bit set, the
  // directory bit included.
  EXPECT_EQ(GetFileAttributesA("data\\sound\\bell.wav") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA("data\\sound\\horn.wav"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA((root_ + "\\").c_str(), &spc, &bps, &freeClusters, &total));
  // The free cluster count is not checked because it depends on the machine's disk.
  EXPECT_EQ(bps, 512u);
  EXPECT_GT(total, 0u);
}

TEST_F(Win32Files, CurrentDirectoryHasNoDrive) {
  EXPECT_EQ(GetCurrentDriveNumber(), 0);
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  char small[2];
  // When the buffer is too small, the result is the size needed with the terminator; when it fits,
  // the result is the length without it, hence needed - 1 below.
  const DWORD needed = GetCurrentDirectoryA(sizeof small, small);
  std::string cwd(needed, '\0');
  EXPECT_EQ(GetCurrentDirectoryA(needed, cwd.data()), needed - 1);
  // The string also holds the terminator as its last character, so it is compared through c_str()
  // to leave that out.
  EXPECT_EQ(cwd.c_str(), root_);
  // The bare name on the next line is found only if the current folder really became Data/Sound.
  ASSERT_TRUE(SetCurrentDirectoryA("DATA\\sound"));
  EXPECT_EQ(GetFileAttributesA("BELL.wav") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(SetCurrentDirectoryA("no\\such"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32Files, DirectorySearchListsMatchingEntriesInNameOrder) {
  std::ofstream("Data/readme") << "no dot";
  std::ofstream("Data/Apple.TXT") << "12345";
  std::ofstream("Data/b.txt") << "";
  // Order ignores case: "Sound" comes last, though by byte value it would precede "b.txt". "*.*"
  // and "r*.*" also match "readme", which has no dot. A pattern ending in a separator names
  // nothing and finds nothing, while a missing folder, or a file in its place, gives
  // ERROR_PATH_NOT_FOUND.
  struct Row {
    const char* pattern;
    std::vector<std::string> names;  // empty: the search finds nothing
    DWORD error;                     // GetLastError after the last call
  } rows[] = {
      {"data\\*.*", {".", "..", "Apple.TXT", "b.txt", "readme", "recipies.xml", "Sound"}, ERROR_NO_MORE_FILES},
      {"DATA/*", {".", "..", "Apple.TXT", "b.txt", "readme", "recipies.xml", "Sound"}, ERROR_NO_MORE_FILES},
      {"data\\*.txt", {"Apple.TXT", "b.txt"}, ERROR_NO_MORE_FILES},
      {"data\\?.TXT", {"b.txt"}, ERROR_NO_MORE_FILES},
      {"data\\r*.*", {"readme", "recipies.xml"}, ERROR_NO_MORE_FILES},
      {"data\\sound\\BELL.WAV", {"Bell.wav"}, ERROR_NO_MORE_FILES},
      {"data\\*.wav", {}, ERROR_FILE_NOT_FOUND},
      {"data\\", {}, ERROR_FILE_NOT_FOUND},
      {"nowhere\\*.*", {}, ERROR_PATH_NOT_FOUND},
      {"data\\recipies.xml\\*.*", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pattern);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(r.pattern, &found);
    std::vector<std::string> names;
    if (search != INVALID_HANDLE_VALUE) {
      // FindFirstFileA has already filled in the first entry, so it is stored before the next one
      // is asked for.
      do names.push_back(found.cFileName);
      while (FindNextFileA(search, &found));
    }
    // Checked before FindClose so that the code is still the one left by the last search call.
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(names, r.names);
    if (search != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(FindClose(search));
    }
  }

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("data\\apple.txt", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found.nFileSizeLow, 5u);
  EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The entries were read when the search began.
  std::remove("Data/Apple.TXT");
  // Only one name matched, so the search is already exhausted.
  EXPECT_FALSE(FindNextFileA(search, &found));
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Sound is the only entry beginning with that letter in either case, so the first result must be
  // the folder.
  search = FindFirstFileA("data\\s*", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // File and search handles are kept apart: the search calls refuse this one, and CloseHandle is
  // what releases it.
  HANDLE file = CreateFileA("data\\b.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(FindNextFileA(file, &found));  // not a search
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(file));
  CloseHandle(file);
  FindClose(search);
}

}  // namespace
