// The platform's script library: each function forwards its arguments to
// the platform and answers through register 1 or variable register 0; a
// missing text or platform does nothing. And the timer count in seconds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/platform_functions.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"

namespace {

// Records every texture and dictionary call with its arguments.
class DictionaryPlatform : public FrontEndTestPlatform {
 public:
  int32_t GetPlatformId() override { return 7; }
  const char* GetPlatformName() override { return "Bench"; }
  // Records the call and then really looks the name up, so "icons" is found and "common" is not.
  // Rows can thus cover both answers, 1 and 0.
  CPlatformTexture* FindTexture(const char* name, int32_t dictionary) override {
    calls.push_back("find " + std::string(name) + " " + std::to_string(dictionary));
    return FrontEndTestPlatform::FindTexture(name, dictionary);
  }
  void ReleaseTexture(CPlatformTexture* texture) override { calls.push_back("release " + std::string(texture->GetName())); }
  void ReplaceTexture(const char* name, const char* replacement, int32_t dictionary) override {
    calls.push_back("replace " + std::string(name) + " " + replacement + " " + std::to_string(dictionary));
  }
  // Answers a fixed 4 whatever index is wished for. A row that passes -1 and reads 4 therefore
  // shows the platform's answer and not its own argument; the load function does the same with 2.
  int32_t CreateTextureDictionary(const char* name, int32_t wished) override {
    calls.push_back("create " + std::string(name) + " " + std::to_string(wished));
    return 4;
  }
  void DestroyTextureDictionary(int32_t index) override { calls.push_back("destroy " + std::to_string(index)); }
  void SetCurrentTextureDictionary(int32_t index) override { calls.push_back("select " + std::to_string(index)); }
  int32_t LoadTextureDictionary(const char* name, int32_t wished) override {
    calls.push_back("load " + std::string(name) + " " + std::to_string(wished));
    return 2;
  }
  void RebuildTextureDictionary(int32_t index) override { calls.push_back("rebuild " + std::to_string(index)); }
  int32_t FindTextureDictionary(const char* name) override {
    calls.push_back("finddict " + std::string(name));
    return std::string(name) == "common" ? 1 : -1;
  }
  uint32_t GetTimerFrequency() override { return frequency; }

  std::vector<std::string> calls;
  uint32_t frequency = 1;
};

class PlatformFunctionsTest : public ::testing::Test {
 protected:
  // The script is loaded before the recording platform exists, so calls made during the load do
  // not reach its list. Constructing the platform is also what makes it the current one, since no
  // test assigns it.
  void SetUp() override {
    ASSERT_EQ(h.Load(".string 1 \"icons\"\n.string 2 \"common\"\n.var \"NAME\" text 1\n.var \"OTHER\" text 1\n"
                     ".page \"P\"\nSTOP\n"),
              0)
        << h.lastError;
    platform = std::make_unique<DictionaryPlatform>();
    platform->AddTexture("icons", 16, 16);
  }
  void TearDown() override {
    // The recording platform goes first and the global is set afterwards. Whatever its destructor
    // does to g_platform, the harness is then taken down with its own platform in place.
    platform.reset();
    g_platform = &h.platform;
  }

  FrontEndHarness h;
  std::unique_ptr<DictionaryPlatform> platform;
};

}  // namespace

TEST_F(PlatformFunctionsTest, EachFunctionForwardsItsArguments) {
  CMenuVariable* name = h.vm().FindVariable("NAME");
  CMenuVariable* other = h.vm().FindVariable("OTHER");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(other, nullptr);
  other->SetText("icons2", 0);
  // Text 1 is "icons" and text 2 is "common"; calls are joined with a bar in the order they came.
  // Function 3 finds and then releases, but with "common" nothing is found and no release follows.
  const struct Row {
    int32_t function;
    int32_t text;  // string number of the text operand, -1 none
    float r1;
    std::string call;  // what the platform saw, "" nothing
    float answer;      // register 1 afterwards
  } rows[] = {
      {0, -1, 0, "", 7},
      {2, 1, -1, "find icons -1", 1},
      {2, 2, -2, "find common -2", 0},
      {3, 1, 3, "find icons 3|release icons", 3},
      {3, 2, 3, "find common 3", 3},
      {4, 1, 5, "replace icons icons2 5", 5},
      {5, 2, -1, "create common -1", 4},
      {6, -1, 4, "destroy 4", 4},
      {7, -1, 4, "select 4", 4},
      {8, 2, 6, "load common 6", 2},
      {9, -1, 4, "rebuild 4", 4},
      {10, 2, 0, "finddict common", 1},
      {10, 1, 0, "finddict icons", -1},
      // Functions that name something do nothing without their text.
      {2, -1, 9, "", 9},
      {5, -1, 9, "", 9},
      {8, -1, 9, "", 9},
      {10, -1, 9, "", 9},
      {11, 1, 9, "", 9},
      {-1, 1, 9, "", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "function " << row.function << " text " << row.text);
    // One platform serves all rows, so the list is emptied or a row would also see the calls
    // before it.
    platform->calls.clear();
    h.vm().SetRegisterStringIndex(0, row.text);
    // Supplies the replacement name "icons2", which function 4 takes from variable register 1; the
    // name to be replaced comes from register 0.
    h.vm().SetVariableRegister(1, other, 0);
    // Register 1 is both the numeric argument and the place for the answer. A function without an
    // answer leaves the argument standing, which is why the rows that do nothing expect their 9
    // back.
    h.vm().SetRegister(1, row.r1);
    EXPECT_EQ(PlatformFunctions(h.vm(), row.function), 0);
    std::string seen;
    for (const std::string& call : platform->calls) seen += (seen.empty() ? "" : "|") + call;
    EXPECT_EQ(seen, row.call);
    EXPECT_EQ(h.vm().GetRegister(1), row.answer);
  }
  // The platform's name is a text and is answered through variable register 0, so function 1
  // cannot share the table's check of register 1.
  h.vm().SetVariableRegister(0, name, 0);
  PlatformFunctions(h.vm(), 1);
  EXPECT_STREQ(name->GetText(0), "Bench");
}

TEST_F(PlatformFunctionsTest, WithoutAPlatformNothingHappens) {
  DictionaryPlatform* kept = platform.get();
  g_platform = nullptr;
  // Register 0 gets a valid text and register 1 a number, so the absent platform is the one reason
  // left for doing nothing. The 3 must survive every function, including those that would write an
  // answer.
  h.vm().SetRegisterStringIndex(0, 2);
  h.vm().SetRegister(1, 3.0f);
  for (int32_t function = 0; function <= 10; ++function) EXPECT_EQ(PlatformFunctions(h.vm(), function), 0);
  EXPECT_TRUE(kept->calls.empty());
  EXPECT_EQ(h.vm().GetRegister(1), 3.0f);
}

TEST_F(PlatformFunctionsTest, TimerCountsTurnIntoSecondsByTheFrequency) {
  // A frequency of 0 answers 0 seconds instead of dividing by zero. The largest count, 4294967295,
  // has to come back exactly: a float would round it to 4294967296, and a signed 32-bit count
  // would turn it into -1.
  const struct {
    uint32_t frequency, count;
    double seconds;
  } rows[] = {{1, 0, 0.0}, {1, 5, 5.0}, {1000, 1500, 1.5}, {3579545, 3579545, 1.0}, {0, 1234, 0.0},
              {1, 0xFFFFFFFFu, 4294967295.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.count << " at " << row.frequency);
    platform->frequency = row.frequency;
    EXPECT_DOUBLE_EQ(platform->TimerCountToSeconds(row.count), row.seconds);
  }
}
