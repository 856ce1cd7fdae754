// Every test of the suite has a time limit: CTest's own default is
// 10,000,000 s, so a test that hangs without one stalls the whole run
// instead of failing with its name. The suite's list is read as CTest
// gives it (ctest --show-only=json-v1), tests found at run time included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Just enough JSON for CTest's listing: objects, arrays, strings, numbers
// and words, without validation beyond what the walk needs.
struct Value {
  std::string text;  // a string's, a number's or a word's characters
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  const Value* Get(const std::string& key) const {
    for (const auto& member : members)
      if (member.first == key) return &member.second;
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}
  bool Read(Value* out) {
    Blank();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      ++at_;
      const char close = c == '{' ? '}' : ']';
      for (bool first = true;; first = false) {
        Blank();
        if (at_ < text_.size() && text_[at_] == close) {
          ++at_;
          return true;
        }
        if (!first && !Expect(',')) return false;
        if (c == '{') {
          Value key;
          Blank();
          if (!String(&key.text) || !Expect(':')) return false;
          out->members.emplace_back(key.text, Value{});
          if (!Read(&out->members.back().second)) return false;
        } else {
          out->items.emplace_back();
          if (!Read(&out->items.back())) return false;
        }
      }
    }
    if (c == '"') return String(&out->text);
    while (at_ < text_.size() && std::string(",}] \t\r\n").find(text_[at_]) == std::string::npos)
      out->text += text_[at_++];
    return !out->text.empty();
  }

 private:
  void Blank() {
    while (at_ < text_.size() && std::string(" \t\r\n").find(text_[at_]) != std::string::npos) ++at_;
  }
  bool Expect(char c) {
    Blank();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool String(std::string* out) {
    if (!Expect('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      *out += text_[at_++];
    }
    return Expect('"');
  }
  const std::string& text_;
  size_t at_ = 0;
};

std::string SuiteListing() {
  const std::string command = "'" PILLWICK_CTEST "' --test-dir '" PILLWICK_BUILD_DIR "' --show-only=json-v1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char piece[65536];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0) out.append(piece, got);
  pclose(pipe);
  return out;
}

TEST(SuiteTimeLimits, EveryTestHasOneOfAtMostAnHour) {
  const std::string listing = SuiteListing();
  Value root;
  ASSERT_TRUE(Reader(listing).Read(&root)) << listing.substr(0, 500);
  const Value* tests = root.Get("tests");
  ASSERT_NE(tests, nullptr);
  // The suite is large; a listing of a handful means it was not read.
  ASSERT_GT(tests->items.size(), 100u);
  size_t without = 0;
  for (const Value& test : tests->items) {
    const Value* name = test.Get("name");
    ASSERT_NE(name, nullptr);
    double limit = 0.0;
    if (const Value* properties = test.Get("properties")) {
      for (const Value& property : properties->items) {
        const Value* key = property.Get("name");
        const Value* value = property.Get("value");
        if (key != nullptr && value != nullptr && key->text == "TIMEOUT") limit = std::strtod(value->text.c_str(), nullptr);
      }
    }
    if (!(limit > 0.0 && limit <= 3600.0)) {
      // Named one by one, but not thousands of times over.
      if (++without <= 20) ADD_FAILURE() << name->text << ": time limit " << limit;
    }
  }
  EXPECT_EQ(without, 0u);
}

}  // namespace
