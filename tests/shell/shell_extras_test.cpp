// The routines no start-up step calls: the configuration file's switches
// (only "1" is true, an attribute left out changes nothing), the option
// parser at the end of its words, and length-prefixed strings that do not
// fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app_state/this_app_data.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "shell/main_window.h"
#include "frontend/renderer_2d.h"
#include "shell/shell_extras.h"

namespace {

// Runs separate shell routines against real files and the emulated Windows calls: the
// configuration reader, the option parser, length-prefixed strings, the shutdown privilege, the
// window title, the log's last write, the allocation counter and the machine's figures. Most tests
// walk a table of inputs and expected results. The Config fixture works in a temporary folder,
// where each row writes a new config.xml that ReadConfig then reads into globals. Since those
// globals outlive a test, they are set before each row and put back at the end.
class Config : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_appRecord; }
  void TearDown() override {
    g_appRecord = saved_;
    g_windowed = 0;
    g_exclusiveKeyboard = 0;
  }
  AppRecord saved_;
  // Must stay above in_, which is built from its path. Members are destroyed in reverse order, so
  // in_ is also gone before the folder is.
  TempDirectory dir_;
  // The configuration is the game's file, in its data folder.
  CurrentFolder in_{dir_.Path()};
  CTestPlatform platform_;
};

TEST_F(Config, SwitchesAreTrueOnlyForOneAndMissingOnesChangeNothing) {
  struct Row {
    const char* attributes;
    uint8_t windowed;
    uint8_t vsync;
    int32_t width;
  };
  // Where an attribute is missing, the saved record shows through: vsync 1, width 1024, height
  // 768. The word "yes" counts as false, not as missing, so it turns windowed to 0.
  const Row rows[] = {
      {"windowed=\"1\" vsync=\"0\" width=\"800\"", 1, 0, 800},
      {"windowed=\"0\"", 0, 1, 1024},
      {"windowed=\"yes\" vsync=\"1\"", 0, 1, 1024},
      {"", 7, 1, 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    g_appRecord = saved_;
    // 7 is neither true nor false, so the last row can tell a switch left alone (still 7) from one
    // set to 0.
    g_windowed = 7;
    ASSERT_TRUE(dir_.Write("config.xml", std::string("<config><screenresolution ") + row.attributes +
                                             "/></config>"));
    EXPECT_TRUE(ReadConfig());
    EXPECT_EQ(g_windowed, row.windowed);
    EXPECT_EQ(g_appRecord.vsync, row.vsync);
    EXPECT_EQ(g_appRecord.width, row.width);
    EXPECT_EQ(g_appRecord.height, 768);
  }
  // A file with another root element and a file that does not exist are both reported as failures,
  // unlike a config element with nothing usable in it.
  EXPECT_TRUE(dir_.Write("config.xml", "<other/>"));
  EXPECT_FALSE(ReadConfig());
  EXPECT_FALSE(ReadConfig("missing.xml"));
}

TEST_F(Config, TheFrontEndLogicalSizeBecomesTheRenderersTargetWhenWhole) {
  const struct {
    const char* element;
    float width, height;
  } rows[] = {
      {"<frontendlogicalsize width=\"800\" height=\"600\"/>", 800, 600},
      {"<frontendlogicalsize width=\"640.5\" height=\"480\"/>", 640.5f, 480},
      {"<frontendlogicalsize width=\"800\"/>", 1024, 768},
      {"<frontendlogicalsize width=\"0\" height=\"600\"/>", 1024, 768},
      {"<frontendlogicalsize width=\"800\" height=\"-2\"/>", 1024, 768},
      {"<frontendlogicalsize width=\"wide\" height=\"600\"/>", 1024, 768},
      {"<frontendlogicalsize width=\"1e30\" height=\"600\"/>", 1024, 768},
      {"", 1024, 768},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.element);
    // Set again for every row, so that a refused size is not mistaken for one left over from the
    // row before.
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    ASSERT_TRUE(dir_.Write("config.xml", std::string("<config>") + row.element + "</config>"));
    EXPECT_TRUE(ReadConfig());
    EXPECT_EQ(g_renderer2D.GetTargetWidth(), row.width);
    EXPECT_EQ(g_renderer2D.GetTargetHeight(), row.height);
  }
  // The renderer is global and the fixture's TearDown does not restore its size.
  g_renderer2D.SetTargetSize(1024.0f, 768.0f);
}

TEST(AppOptionsParser, WordsTakenAndNoneReadPastTheEnd) {
  struct Row {
    std::vector<const char*> words;
    std::string scripts;
    uint32_t flags;
  };
  // An option that takes a value uses up the next word even if it looks like an option, so "-log
  // -buildtd" leaves the flags at 0. With no word after it, the default stays.
  const Row rows[] = {
      {{"-scripts", "MY\\DIR", "-buildtd"}, "MY\\DIR", 1},
      {{"-log", "-buildtd"}, "DATA\\SCRIPTS", 0},  // -log takes the next word
      {{"-framelock", "2", "-scripts", "S"}, "S", 0},
      {{"-buildtd", "-scripts"}, "DATA\\SCRIPTS", 1},
      {{"-log"}, "DATA\\SCRIPTS", 0},
      {{"-framelock"}, "DATA\\SCRIPTS", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words[0]);
    AppOptions options;
    // Unlike argv, the vector has no null after its last word, so the count is the only thing that
    // ends the parse.
    ParseAppOptions(row.words.data(), static_cast<int>(row.words.size()), &options);
    EXPECT_EQ(options.scriptsDirectory, row.scripts);
    EXPECT_EQ(options.flags, row.flags);
  }
}

// Each string is stored as a four-byte length, lowest byte first, followed by its characters
// without a terminator. The reader needs room for the characters and a closing null, and refuses a
// string that does not fit.
TEST(LengthPrefixed, RoundTripAndRefusals) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteLengthPrefixed(file, "chemist"));
  ASSERT_TRUE(WriteLengthPrefixed(file, ""));
  ASSERT_TRUE(WriteLengthPrefixed(file, "too long for four"));
  // A length that promises more than the file holds.
  const uint8_t promise[] = {50, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(fwrite(promise, 1, sizeof promise, file), sizeof promise);
  rewind(file);
  // Exactly the 7 characters of the first string and the null.
  char buffer[8];
  EXPECT_TRUE(ReadLengthPrefixed(file, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "chemist");
  EXPECT_TRUE(ReadLengthPrefixed(file, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(ReadLengthPrefixed(file, buffer, 5));  // 17 bytes into 4
  EXPECT_STREQ(buffer, "");
  // Offset 36, the start of the last record: 4 + 7 for the first string, 4 for the empty one, 4 +
  // 17 for the long one. Seeking there keeps the check independent of where the refused read
  // stopped.
  fseek(file, 4 + 7 + 4 + 4 + 17, SEEK_SET);
  char big[64];
  // The promised 50 bytes would fit into 64, so the refusal can only come from the file ending
  // after two of them.
  EXPECT_FALSE(ReadLengthPrefixed(file, big, sizeof big));
  fclose(file);
}

TEST(ShutdownPrivilege, GrantedOnTheProcessTokenAndNothingElse) {
  EXPECT_TRUE(EnableShutdownPrivilege());

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  // A token opened afterwards starts with the privilege off, so the rows below begin from a known
  // state.
  EXPECT_FALSE(platform::TokenShutdownEnabled(token));
  LUID luid{};
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid));
  EXPECT_EQ(luid.LowPart, 19u);
  struct Row {
    const char* what;
    DWORD low;
    DWORD attributes;
    DWORD error;
    bool enabled;
  };
  // The rows build on each other through the one token: the unknown privilege 20 must leave 19
  // enabled as the first row set it.
  const Row rows[] = {
      {"enabled", 19, SE_PRIVILEGE_ENABLED, ERROR_SUCCESS, true},
      {"a privilege it does not know", 20, SE_PRIVILEGE_ENABLED, ERROR_NOT_ALL_ASSIGNED, true},
      {"disabled again", 19, 0, ERROR_SUCCESS, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TOKEN_PRIVILEGES privileges{1, {{{row.low, 0}, row.attributes}}};
    // The call returns true even when nothing was assigned, so a caller has to look at
    // GetLastError, and do so before another call changes it.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(platform::TokenShutdownEnabled(token), row.enabled);
  }
  EXPECT_TRUE(CloseHandle(token));
  TOKEN_PRIVILEGES privileges{1, {{{19, 0}, SE_PRIVILEGE_ENABLED}}};
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));  // closed
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_SUCH_PRIVILEGE});
  EXPECT_FALSE(OpenProcessToken(nullptr, TOKEN_QUERY, &token));
}

TEST(KeyboardHook, EveryEventIsPassedOn) {
  for (int code : {0, 3, -1}) {
    SCOPED_TRACE(code);
    // A non-zero answer from a keyboard hook would keep the key from its window, and a negative
    // code must be passed on unprocessed.
    EXPECT_EQ(KeyboardHookProc(code, 0x100, 0), 0);
  }
}

TEST(MainWindowTitle, SetOnTheMainWindowOnly) {
  platform::WindowsReset();
  // The main window is a global that other code reads, so it is kept here and put back after the
  // test window is destroyed.
  HWND kept = g_mainWindow;
  g_mainWindow = nullptr;
  EXPECT_FALSE(SetMainWindowTitle("Pillwick"));
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TitleTest";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  g_mainWindow = CreateWindowExA(0, "TitleTest", "first", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_mainWindow, nullptr);
  EXPECT_TRUE(SetMainWindowTitle("Pillwick - week 2"));
  // Room for 7 characters and the null, so the longer title comes back cut, and the returned
  // length is that of the cut text.
  char title[8];
  EXPECT_EQ(GetWindowTextA(g_mainWindow, title, sizeof title), 7);
  EXPECT_STREQ(title, "Pillwic");
  DestroyWindow(g_mainWindow);
  g_mainWindow = kept;
  platform::WindowsReset();
}

TEST(CloseLogAndExitDeathTest, ClosesTheLogAndEndsWithMinusOne) {
  TempDirectory dir;
  const std::string path = dir.Path() + "/log.txt";
  // The statement runs in a child process, so the test lives on to read the file. Exit code -1
  // arrives as 255 because only the low eight bits of the status are kept.
  EXPECT_EXIT(
      {
        FILE* log = fopen(path.c_str(), "w");
        fputs("last words", log);  // buffered until the log is closed
        CloseLogAndExit(log);
      },
      ::testing::ExitedWithCode(255), "");
  FILE* log = fopen(path.c_str(), "r");
  ASSERT_NE(log, nullptr);
  char text[32] = {};
  EXPECT_NE(fgets(text, sizeof text, log), nullptr);
  EXPECT_STREQ(text, "last words");
  fclose(log);
}

TEST(AllocationTotal, OnlyAllocationsAddUp) {
  // The total covers the whole process and never goes down, so the rows compare the difference
  // from this value.
  const uint64_t before = GetAllocatedTotal();
  struct Row {
    int type;
    size_t size;
    uint64_t added;  // since the start of the table
  };
  // Running sums: 100, then a reallocation and a free that change nothing, then 100 + 28 = 128,
  // then an allocation of 0 bytes.
  const Row rows[] = {{kHookAllocate, 100, 100}, {kHookReallocate, 50, 100}, {kHookFree, 100, 100},
                      {kHookAllocate, 28, 128},  {kHookAllocate, 0, 128}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // In the C runtime's hook convention, a non-zero answer lets the allocation go ahead.
    EXPECT_EQ(AllocationHook(row.type, row.size), 1);
    EXPECT_EQ(GetAllocatedTotal() - before, row.added);
  }
}

TEST(SystemFactsTest, TheMachinesOwnFigures) {
  SystemFacts facts;
  CollectSystemFacts(&facts);
  EXPECT_GE(facts.osMajor, 2u);  // any kernel this runs on
  EXPECT_STREQ(facts.osText, "Linux");
  EXPECT_EQ(facts.processors, std::thread::hardware_concurrency());
  EXPECT_EQ(facts.pageSize, static_cast<uint32_t>(getpagesize()));
  EXPECT_GT(facts.totalMemory, 0u);
  // The amounts differ between machines, so only relations that hold everywhere are checked.
  EXPECT_LE(facts.availableMemory, facts.totalMemory);
  EXPECT_LE(facts.memoryLoad, 100u);
  // An ASSERT, because the disk figures below mean something only when this is set.
  ASSERT_TRUE(facts.diskKnown);
  EXPECT_GT(facts.totalDisk, 0u);
  EXPECT_LE(facts.freeDisk, facts.totalDisk);
  EXPECT_EQ(facts.adapters, 1u);
  EXPECT_NE(facts.adapterDescription[0], '\0');
}

TEST(SystemFactsTest, OnlyTheKernelModuleAndItsOneEntry) {
  struct Row {
    const char* module;
    const char* entry;
    bool found;
  };
  // Module names match in either case, while the entry must match exactly: the W variant is not
  // found.
  const Row rows[] = {{"KERNEL32.DLL", "GetDiskFreeSpaceExA", true},
                      {"kernel32.dll", "GetDiskFreeSpaceExA", true},
                      {"KERNEL32.DLL", "GetDiskFreeSpaceExW", false},
                      {"USER32.DLL", "GetDiskFreeSpaceExA", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.module) + " " + row.entry);
    HMODULE module = GetModuleHandleA(row.module);
    // The module is tested first so that GetProcAddress is not called with a null handle.
    EXPECT_EQ(module != nullptr && GetProcAddress(module, row.entry) != nullptr, row.found);
  }
  ULARGE_INTEGER free{}, total{}, totalFree{};
  TempDirectory dir;
  EXPECT_TRUE(GetDiskFreeSpaceExA((dir.Path() + "\\").c_str(), &free, &total, &totalFree));
  // What the caller may use is at most what is free, and that is at most the whole disk.
  EXPECT_LE(free.QuadPart, totalFree.QuadPart);
  EXPECT_LE(totalFree.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA((dir.Path() + "\\no such folder\\deeper\\").c_str(), &free, &total, &totalFree));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PATH_NOT_FOUND});
  OSVERSIONINFOA wrongSize{};
  // GetVersionExA goes by the size the caller fills in, and 20 bytes is too small for the
  // structure.
  wrongSize.dwOSVersionInfoSize = 20;
  EXPECT_FALSE(GetVersionExA(&wrongSize));
}

}  // namespace
