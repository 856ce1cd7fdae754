// Lessons: the lesson files by language, their texts and function states,
// the lesson events run on the real interpreter, and "LESSONACCESS".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/string_table.h"
#include "app_state/this_app_data.h"
#include "base/data_report.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"

namespace {

// LESSONHANDLER copies R1 and R2 and counts its runs; LESSONCOMPLETED
// copies R1 and counts its runs.
const char* const kProgram = R"(
.string 1 "LESSONACCESS"
.var "CODE" float 1
.var "HOUR" float 1
.var "HANDLED" float 1
.var "RESULT" float 1
.var "COMPLETED" float 1
.var "TEXT" text 2
.var "STATES" float 8
.var "NUMBER" float 1
.entry "LESSONHANDLER" handler
.entry "LESSONCOMPLETED" completed
.function "CALL" call
.page "P"
STOP
handler:
  MOV_V_R CODE, r1
  MOV_V_R HOUR, r2
  MOV_R_I r10, 1
  ADD_V_R HANDLED, r10
  STOP
completed:
  MOV_V_R RESULT, r1
  MOV_R_I r10, 1
  ADD_V_R COMPLETED, r10
  STOP
call:
  BIND_V g0, TEXT[1]
  MOV_R_I r0, 2
  MOV_R_I r1, 0
  INT_TEXT 1, 10, "LESSONACCESS"
  STOP
)";

// A clock stopped at 14:30 on day 0. The event test expects the hour, 14, in R2; the minute
// appears in none of its rows.
struct FixedClock : IGameClock {
  void GetClock(int32_t* h, int32_t* m) const override {
    *h = hour;
    *m = minute;
  }
  int32_t GetDayNumber() const override { return 0; }
  int32_t hour = 14, minute = 30;
};

// Gives each test a loaded interpreter, an empty temporary folder as the current folder, and its
// own lesson manager, reachable through the globals that the script library reads.
class LessonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    // Clears the services so that a test starts without a clock; one that needs the hour sets its
    // own.
    g_gameServices = GameServices{};
    g_lessonManager = &lessons;
    g_languageFlag = 0;
  }
  // The globals outlive the fixture, so they are reset here before the manager they point to, or a
  // clock local to a test, can be used by a later test.
  void TearDown() override {
    g_gameServices = GameServices{};
    g_lessonManager = nullptr;
    g_languageFlag = 0;
  }
  // Binds variable register 0, where the text and state functions write their result. A null name
  // unbinds it, which the library test uses to check that nothing is written.
  void Bind(const char* variable, int32_t element = 0) {
    h.vm().SetVariableRegister(0, variable != nullptr ? h.vm().FindVariable(variable) : nullptr, element);
  }
  FrontEndHarness h;
  // Must stay above the current-folder member, which is built from its path. Members are destroyed
  // in reverse order, so the current folder is let go before the directory.
  TempDirectory dir;
  // The lessons are read by their names inside the game's data folder.
  CurrentFolder in{dir.Path()};
  LessonManager lessons;
};

// Three lessons: a key name with all three texts (a line break written
// as backslash-n), a plain name with instructions only, and no name with
// a mask written in hexadecimal.
std::string LessonsFixture() {
  FILE* f = std::fopen(PILLWICK_TEST_DATA "/lessons.xml", "rb");
  std::string bytes;
  // A missing fixture file gives an empty string; the tests then fail on their own checks of the
  // load or the count.
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

// Raises codes -1 to 12 and checks which entry point ran. Codes 5 and 10 run LESSONCOMPLETED with
// 1 and 0 in R1; -1, 6 and 12 run nothing; the others run LESSONHANDLER with the code in R1 and
// the hour in R2.
TEST_F(LessonTest, EventsRunTheScriptHandlers) {
  FixedClock clock;
  g_gameServices.clock = &clock;
  struct Row {
    int32_t code;
    int handled, completed;  // runs of each entry point
    float r1, r2;            // what the handler saw
  } rows[] = {
      {-1, 0, 0, 0, 0},  {0, 1, 0, 0, 14}, {1, 1, 0, 1, 14},  {2, 1, 0, 2, 14}, {3, 1, 0, 3, 14},
      {4, 1, 0, 4, 14},  {5, 0, 1, 1, 0},  {6, 0, 0, 0, 0},   {7, 1, 0, 7, 14}, {8, 1, 0, 8, 14},
      {9, 1, 0, 9, 14},  {10, 0, 1, 0, 0}, {11, 1, 0, 11, 14}, {12, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // -7 is no event code, hour or result in the table, so a variable the script did not write
    // stands out. The counters start there too: one run gives -6, two would give -5.
    for (const char* v : {"CODE", "HOUR", "HANDLED", "RESULT", "COMPLETED"}) h.vm().FindVariable(v)->SetFloat(-7, 0);
    lessons.RaiseEvent(row.code);
    EXPECT_EQ(h.Value("HANDLED"), row.handled == 1 ? -6.0f : -7.0f);
    EXPECT_EQ(h.Value("COMPLETED"), row.completed == 1 ? -6.0f : -7.0f);
    if (row.handled == 1) {
      EXPECT_EQ(h.Value("CODE"), row.r1);
      EXPECT_EQ(h.Value("HOUR"), row.r2);
    }
    if (row.completed == 1) {
      // For a completed lesson the r1 column holds the result, not the event code.
      EXPECT_EQ(h.Value("RESULT"), row.r1);
    }
  }
  // Without a town the hour reads 0.
  g_gameServices.clock = nullptr;
  lessons.RaiseEvent(8);
  EXPECT_EQ(h.Value("CODE"), 8.0f);
  EXPECT_EQ(h.Value("HOUR"), 0.0f);
}

TEST_F(LessonTest, AProgramWithoutTheEntryPointsIsLeftAlone) {
  // SetUp has already loaded the program with both handlers, so it has to go before one without
  // them is loaded.
  h.Unload();
  ASSERT_EQ(h.Load(".var \"X\" float 1\n.page \"P\"\nSTOP\n"), 0) << h.lastError;
  // The same codes as the table above, including those that would run a handler. X staying 0 shows
  // that no script code touched it.
  for (int32_t code = -1; code <= 12; ++code) lessons.RaiseEvent(code);
  EXPECT_EQ(h.Value("X"), 0.0f);
}

TEST_F(LessonTest, FileTexts) {
  // Only LESSON1 is in the string table, so the first lesson's name is translated and "Pricing"
  // falls back to the attribute.
  const std::vector<uint8_t> strings = WriteStringsFile({{"LESSON1", "The first lesson"}});
  ASSERT_TRUE(h.vm().SetLanguageFromMemory("estrings.mee", strings.data(), strings.size()));
  // The fixture string is gone after this statement, so the texts read below have to be the
  // manager's own copies.
  ASSERT_TRUE(lessons.LoadText(LessonsFixture().c_str()));
  ASSERT_EQ(lessons.GetCount(), 3u);
  EXPECT_STREQ(lessons.GetName(0), "The first lesson") << "a string-table key";
  EXPECT_STREQ(lessons.GetName(1), "Pricing") << "not a key: the attribute";
  // A lesson without a name gives an empty string, while an absent success or failure text gives
  // null, as does the name of a lesson past the end.
  EXPECT_STREQ(lessons.GetName(2), "");
  EXPECT_STREQ(lessons.GetInstructions(0), "Open the shop.\nSell three bottles.");
  EXPECT_STREQ(lessons.GetSuccessText(0), "Well done");
  EXPECT_STREQ(lessons.GetFailureText(0), "Try again");
  EXPECT_STREQ(lessons.GetInstructions(1), "Set prices");
  EXPECT_EQ(lessons.GetSuccessText(1), nullptr);
  EXPECT_EQ(lessons.GetFailureText(2), nullptr);
  EXPECT_EQ(lessons.GetName(3), nullptr);
  const struct {
    uint32_t lesson;
    uint32_t states;
  } masks[] = {{0, 5}, {1, 255}, {2, 0}};  // "0x05" reads as 0, as atoi reads it
  for (const auto& m : masks) {
    SCOPED_TRACE(m.lesson);
    EXPECT_EQ(lessons.GetLesson(m.lesson)->functionStates, m.states);
  }
  // The mask 5 is binary 101: bits 0 and 2 are set and bit 1 is clear.
  EXPECT_TRUE(lessons.GetLesson(0)->IsFunctionEnabled(2));
  EXPECT_FALSE(lessons.GetLesson(0)->IsFunctionEnabled(1));
}

// The character 233 must come out as the single byte E9, whether written as a reference or as a
// raw byte, and with or without a declaration. Turned into UTF-8 it would be the two bytes C3 A9,
// and the comparison would fail.
TEST_F(LessonTest, TextsKeepTheirBytesWhateverTheDeclarationSays) {
  const struct {
    const char* file;
  } rows[] = {
      {"<L><Lesson name=\"caf&#233;\"/></L>"},
      {"<L><Lesson name=\"caf\xe9\"/></L>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><L><Lesson name=\"caf&#233;\"/></L>"},
      {"<?xml version=\"1.0\"?><L><Lesson name=\"caf\xe9\"/></L>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ASSERT_TRUE(dir.Write("data/lessons.xml", row.file));
    ASSERT_TRUE(lessons.Load());
    ASSERT_EQ(lessons.GetCount(), 1u);
    EXPECT_STREQ(lessons.GetName(0), "caf\xe9");
  }
}

// Language 1 reads the _ge file and 2, 3 and 4 share the _fr file; anything else, negative numbers
// included, falls back to lessons.xml.
TEST_F(LessonTest, TheLanguageChoosesTheFile) {
  ASSERT_TRUE(dir.Write("data/lessons.xml", "<L><Lesson name=\"english\"/></L>"));
  ASSERT_TRUE(dir.Write("data/lessons_ge.xml", "<L><Lesson name=\"german\"/></L>"));
  ASSERT_TRUE(dir.Write("data/lessons_fr.xml", "<L><Lesson name=\"french\"/></L>"));
  const struct {
    int32_t language;
    const char* name;
  } rows[] = {{0, "english"}, {1, "german"}, {2, "french"}, {3, "french"}, {4, "french"},
              {5, "english"}, {9, "english"}, {-1, "english"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    g_languageFlag = row.language;
    ASSERT_TRUE(lessons.Load());
    // One manager serves all the rows, so a count of 1 also shows that a load replaces the earlier
    // lessons and does not add to them.
    ASSERT_EQ(lessons.GetCount(), 1u);
    EXPECT_STREQ(lessons.GetName(0), row.name);
  }
}

// A file that does not load changes nothing: the lessons in use stay (a
// language whose lesson file is missing keeps the lessons it had), and the
// file is named once on standard error however often it is asked for.
TEST_F(LessonTest, AFileThatDoesNotLoadKeepsTheLessonsInUse) {
  // 300 elements inside one another, properly closed, so the depth is what gets the file refused
  // and not a syntax error.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const struct {
    const char* what;
    std::string bytes;  // empty: no file
    // A piece of the expected message, looked for anywhere in the captured line.
    const char* problem;
  } rows[] = {{"missing", "", "missing"},
              {"cut", "<L><Lesson name=\"a\">", "cut short"},
              {"not xml", "Lesson", "not"},
              {"too deep", deep, "nested deeper"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A file is reported once, and the rows share one path, so without this the second row would
    // print nothing.
    ForgetReportedDataProblems();
    ASSERT_TRUE(lessons.LoadText("<L><Lesson name=\"kept\"/><Lesson name=\"too\"/></L>"));
    // Removes what the previous row wrote. The result is ignored because the first row has no file
    // to remove.
    std::remove((dir.Path() + "/data/lessons_ge.xml").c_str());
    if (!row.bytes.empty()) {
      ASSERT_TRUE(dir.Write("data/lessons_ge.xml", row.bytes));
    }
    g_languageFlag = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lessons.Load());
    // The second attempt fails in the same way but stays silent; the newline count below proves
    // that one line was printed for both.
    EXPECT_FALSE(lessons.Load());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("pillwick: data/lessons_ge.xml: "), 0u) << err;
    EXPECT_NE(err.find(row.problem), std::string::npos) << err;
    EXPECT_NE(err.find("; the lessons in use stay\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_EQ(lessons.GetCount(), 2u);
    EXPECT_STREQ(lessons.GetName(0), "kept");
    EXPECT_STREQ(lessons.GetName(1), "too");
    // The same bytes given directly must be refused too and leave the two lessons. The missing row
    // has no bytes to give.
    if (!row.bytes.empty()) {
      EXPECT_FALSE(lessons.LoadText(row.bytes.c_str()));
      EXPECT_EQ(lessons.GetCount(), 2u);
    }
    g_languageFlag = 0;
  }
  // With no lesson at all the game goes on without.
  ForgetReportedDataProblems();
  // A new manager holds no lessons, so the same failure ends with a different message. The file on
  // disk is still the too deep one from the last row.
  LessonManager none;
  g_languageFlag = 1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(none.Load());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("; the game goes on without lessons\n"), std::string::npos) << err;
  EXPECT_EQ(none.GetCount(), 0u);
  // A language whose file loads replaces them.
  ASSERT_TRUE(dir.Write("data/lessons_ge.xml", "<L><Lesson name=\"german\"/></L>"));
  // The language is still 1 from the step above, so this reads the file just written.
  EXPECT_TRUE(lessons.Load());
  ASSERT_EQ(lessons.GetCount(), 1u);
  EXPECT_STREQ(lessons.GetName(0), "german");
}

// 120 short lessons and one long one make 121, so index 119 is the last short one and index 120
// holds the 200000-character text.
TEST_F(LessonTest, AnyNumberOfLessonsAndAnyLengthOfText) {
  std::string file = "<L>";
  for (int i = 0; i < 120; ++i) file += "<Lesson name=\"n" + std::to_string(i) + "\"/>";
  file += "<Lesson name=\"long\"><success>" + std::string(200000, 'x') + "</success></Lesson></L>";
  ASSERT_TRUE(lessons.LoadText(file.c_str()));
  ASSERT_EQ(lessons.GetCount(), 121u);
  EXPECT_STREQ(lessons.GetName(119), "n119");
  EXPECT_EQ(std::string(lessons.GetSuccessText(120)).size(), 200000u);
}

// Calls the library directly with R1 as the lesson index. Functions 2, 5, 6 and 7 write the name,
// instructions, success and failure text to the bound variable; an index of 3, -1 or NaN, an
// unbound variable or a function such as 3 or 8 leaves it alone. The index is cut to a whole
// number, so 1.9 means lesson 1.
TEST_F(LessonTest, LessonAccessLibrary) {
  ASSERT_TRUE(lessons.LoadText(LessonsFixture().c_str()));
  // Converting NaN to an integer is undefined in C++, so the library has to turn it away before
  // using it as an index.
  const float nan = std::nanf("");
  struct Row {
    int32_t function;
    float r1;
    const char* variable;  // bound in variable register 0, element 1 for TEXT
    const char* text;      // TEXT[1] afterwards
  } rows[] = {
      {2, 0, "TEXT", "LESSON1"},  {2, 1.9f, "TEXT", "Pricing"}, {5, 0, "TEXT", "Open the shop.\nSell three bottles."},
      {6, 0, "TEXT", "Well done"}, {7, 0, "TEXT", "Try again"},  {6, 1, "TEXT", ""},  // no success text
      {2, 3, "TEXT", "old"},       {2, -1, "TEXT", "old"},       {2, nan, "TEXT", "old"},
      {2, 0, nullptr, "old"},      {3, 0, "TEXT", "old"},        {8, 0, "TEXT", "old"}, {0, 0, "TEXT", "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.function) + " " + std::to_string(row.r1));
    // "old" tells untouched from cleared: a lesson without a success text writes an empty string,
    // while a refused call leaves "old".
    h.vm().FindVariable("TEXT")->SetText("old", 1);
    Bind(row.variable, 1);
    h.vm().SetRegister(1, row.r1);
    // Returns 0 for refused calls and unknown function numbers too, so a script cannot tell a
    // failure from this value.
    EXPECT_EQ(LessonAccessFunctions::Dispatch(h.vm(), row.function), 0);
    EXPECT_EQ(h.Text("TEXT", 1), row.text);
    // Element 0 staying empty shows that the write went to the bound element, 1, and not to the
    // start of the array.
    EXPECT_EQ(h.Text("TEXT", 0), "");
  }
  // 1: the count; 4: the states, "5" giving elements 0 and 2.
  LessonAccessFunctions::Dispatch(h.vm(), 1);
  EXPECT_EQ(h.vm().GetRegister(1), 3.0f);
  // 9 is neither on nor off, so the call has to write all eight elements, the zeros included, to
  // pass.
  for (uint32_t b = 0; b < 8; ++b) h.vm().FindVariable("STATES")->SetFloat(9, b);
  Bind("STATES");
  h.vm().SetRegister(1, 0);
  LessonAccessFunctions::Dispatch(h.vm(), 4);
  const float expected[8] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(h.Value("STATES", b), expected[b]) << b;
  // With three lessons the valid indexes are 0 to 2, so 3 is the first one past the end.
  h.vm().SetRegister(1, 3);
  LessonAccessFunctions::Dispatch(h.vm(), 4);
  EXPECT_EQ(h.Value("STATES", 0), 1.0f) << "an index past the lessons leaves the array";
  // Without a lesson manager the count is 0 and nothing else happens.
  g_lessonManager = nullptr;
  // A value other than 0 beforehand, so that the 0 read below must have been written by the call.
  h.vm().SetRegister(1, 5);
  LessonAccessFunctions::Dispatch(h.vm(), 1);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
}

TEST_F(LessonTest, ThroughTheLibraryInterrupt) {
  ASSERT_TRUE(lessons.LoadText(LessonsFixture().c_str()));
  // Registers the library under the name the script's INT_TEXT gives; this has to come before the
  // run, which looks it up.
  h.host().RegisterLibrary("LESSONACCESS", nullptr, LessonAccessFunctions::Dispatch);
  h.vm().Run(static_cast<uint32_t>(h.vm().FindFunction("CALL")));
  // The script binds TEXT[1] and asks function 2 for lesson 0. No string table is loaded in this
  // test, so the key itself comes back.
  EXPECT_EQ(h.Text("TEXT", 1), "LESSON1");
}
