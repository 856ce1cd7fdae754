// The shell request queue with a recording ShellExecuteA: the call each
// kind makes, success only above 32, the working directory of a bare name
// and of a path with a drive, kind 2 refused, a full queue refusing the
// eleventh request, and the refusal outside tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/shell32.h"
#include "platform/win32/win32.h"
#include "shell/shell_request_queue.h"

namespace {

// Records the ShellExecuteA calls that ShellRequestQueue makes, in place of launching programs.
// The fixture installs Record as the hook, which stores each call in g_calls and answers with
// g_answer. Tests add requests, run them one at a time with RunNext and compare the stored calls.
// The hook, the calls and the answer are shared by the whole process, so SetUp resets them and
// TearDown removes the hook.
struct Call {
  std::string operation, file, parameters, directory;
  int show;
};
std::vector<Call> g_calls;
// 33 is the lowest answer that counts as success.
intptr_t g_answer = 33;

// Building a std::string from null is undefined, and the marker also keeps a null argument apart
// from an empty one.
std::string Text(LPCSTR text) { return text == nullptr ? "<none>" : text; }

HINSTANCE Record(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
  g_calls.push_back({Text(operation), Text(file), Text(parameters), Text(directory), show});
  return reinterpret_cast<HINSTANCE>(g_answer);
}

std::string CurrentDirectory() {
  // With size 0 the call returns the room needed, including the null; the second call returns the
  // length without it, and resize drops the extra character. A folder of 6 characters gives 7,
  // then 6.
  std::string directory(GetCurrentDirectoryA(0, nullptr), '\0');
  directory.resize(GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

class ShellRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_answer = 33;
    platform::SetShellExecuteHook(Record);
  }
  // Without this the last test, which uses no fixture, would reach Record and see 33 instead of
  // 31.
  void TearDown() override { platform::SetShellExecuteHook(nullptr); }
  ShellRequestQueue queue;
};

TEST_F(ShellRequests, AnEmptyQueueRunsNothing) {
  EXPECT_FALSE(queue.RunNext());
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(queue.IsBusy());
}

TEST_F(ShellRequests, EachKindMakesItsCall) {
  const std::string here = CurrentDirectory();
  struct Row {
    const char* what;
    int32_t kind;
    const char* path;
    const char* arguments;
    Call expected;
  };
  // Edit passes the current folder with a closing backslash, while open and print pass none. Run
  // takes the folder from a path with a drive, so C:\tools\x.exe runs in C:\tools\; a bare name is
  // first joined to the current folder.
  const Row rows[] = {
      {"edit", 0, "notes.txt", nullptr, {"edit", "notes.txt", "<none>", here + "\\", 13}},
      {"open", 1, "C:\\docs\\a.pdf", nullptr, {"open", "C:\\docs\\a.pdf", "<none>", "<none>", 1}},
      {"run with a drive", 3, "C:\\tools\\x.exe", "-q file", {"open", "C:\\tools\\x.exe", "-q file", "C:\\tools\\", 1}},
      {"run a bare name", 3, "x.exe", nullptr, {"open", here + "\\x.exe", "<none>", here + "\\", 1}},
      {"print", 4, "page.txt", nullptr, {"print", "page.txt", "<none>", "<none>", 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_calls.clear();
    ASSERT_TRUE(queue.Add(row.kind, row.path, row.arguments));
    EXPECT_TRUE(queue.RunNext());
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& call = g_calls[0];
    EXPECT_EQ(call.operation, row.expected.operation);
    EXPECT_EQ(call.file, row.expected.file);
    EXPECT_EQ(call.parameters, row.expected.parameters);
    EXPECT_EQ(call.directory, row.expected.directory);
    EXPECT_EQ(call.show, row.expected.show);
    EXPECT_EQ(queue.Count(), 0u);
    // Running the request must also end the busy state, or the next row would start with the queue
    // still marked busy.
    EXPECT_FALSE(queue.IsBusy());
  }
}

TEST_F(ShellRequests, SuccessIsAnAnswerAboveThirtyTwo) {
  const struct {
    intptr_t answer;
    bool success;
  } rows[] = {{31, false}, {32, false}, {33, true}, {42, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    g_answer = row.answer;
    // RunNext takes a request off the queue, so each answer needs a new one.
    ASSERT_TRUE(queue.AddOpen("a.txt"));
    EXPECT_EQ(queue.RunNext(), row.success);
  }
}

TEST_F(ShellRequests, KindTwoLaunchesNothingAndIsNotASuccess) {
  // Counted as a success, it would make the main loop wait for ever for
  // another window to come to the front.
  ASSERT_TRUE(queue.Add(ShellRequestQueue::kNothing, "a.txt", nullptr));
  EXPECT_FALSE(queue.RunNext());
  EXPECT_TRUE(g_calls.empty());
  // The request is used up although it reports failure, so it cannot block those behind it.
  EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(ShellRequests, TheEleventhRequestIsRefusedAndNothingQueuedIsLost) {
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(queue.AddPrint(("page" + std::to_string(i)).c_str()));
  }
  // Ten requests fill the queue. The refused one must leave no trace, so the runs below yield
  // page0 to page9 in the order they were added, and then nothing.
  EXPECT_FALSE(queue.AddPrint("page10"));
  EXPECT_EQ(queue.Count(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue.RunNext());
  ASSERT_EQ(g_calls.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_calls[i].file, "page" + std::to_string(i));
  EXPECT_FALSE(queue.RunNext());
}

TEST_F(ShellRequests, QueuedRequestsDieWithTheQueue) {
  auto* queued = new ShellRequestQueue;
  EXPECT_TRUE(queued->AddRun("x.exe", "a"));
  EXPECT_TRUE(queued->AddEdit("y.txt"));
  delete queued;  // the leak check of the sanitizer run sees what is left
  // Deleting the queue discards its requests without running them.
  EXPECT_TRUE(g_calls.empty());
}

TEST(ShellExecute, NothingIsLaunchedOutsideTests) {
  // With no hook installed the call answers 31, which is not above 32, so RunNext below reports
  // failure.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "x.exe", nullptr, nullptr, 1)), 31);
  ShellRequestQueue queue;
  ASSERT_TRUE(queue.AddOpen("x.exe"));
  EXPECT_FALSE(queue.RunNext());
}

}  // namespace
