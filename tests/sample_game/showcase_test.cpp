// Five school days of the sample game played by assets/play/showcase.play
// (themed days with their movies and news, market research, the player's
// name, a lesson in German to its result), checked through the run's
// ledger and the texts it drew; and the same play in each of the six
// languages, where no text drawn after the language is chosen may be the
// English text of an entry that the language has its own text for.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "game_ui/lesson_manager.h"
#include "tests/engine_core/png_read.h"
#include "tests/sample_game/ledger_checks.h"
#include "tests/shell/pillwick_run.h"

namespace {

const char* const kLanguageButton = "TITLE@LANGUAGE1";

// The play with its language button replaced by language n's.
std::string PlayInLanguage(const std::string& play, int n) {
  std::string out = play;
  const std::string button = std::string("TITLE@LANGUAGE") + char('0' + n);
  for (size_t at = out.find(kLanguageButton); at != std::string::npos; at = out.find(kLanguageButton, at + 1))
    out.replace(at, button.size(), button);
  return out;
}

// The frame of the play's language click.
long long LanguageFrame(const std::string& play) {
  std::istringstream in(play);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(kLanguageButton) == std::string::npos || line[0] == '#') continue;
    return std::atoll(line.c_str());
  }
  return -1;
}

// Runs the built game on every play given at once, each in a folder of its
// own under the build (shots under its play/), with its ledger and drawn
// texts; the exit statuses in order.
std::vector<int> RunPlays(const std::vector<std::pair<std::string, std::string>>& folderAndPlay) {
  std::string script;
  for (size_t i = 0; i < folderAndPlay.size(); ++i) {
    const std::string dir = folderAndPlay[i].first;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/play");
    {
      std::ofstream out(dir + "/showcase.play", std::ios::binary);
      out << folderAndPlay[i].second;
    }
    script += "(cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" PILLWICK_PROGRAM "' --headless --root '" +
              std::string(GAMEDATA_DIR) + "' --fixed-step " TRADING_DAYS_STEP
              " --play showcase.play --ledger ledger.txt --drawn-texts texts.txt >out.txt 2>err.txt; echo $? >status.txt) & ";
  }
  script += "wait";
  std::system(script.c_str());
  std::vector<int> statuses;
  for (const auto& run : folderAndPlay) {
    const std::string status = Slurp(run.first + "/status.txt");
    statuses.push_back(status.empty() ? -1 : std::atoi(status.c_str()));
  }
  return statuses;
}

// The game's texts as the drawn texts file writes them: in UTF-8.
std::string Utf8(const std::string& text) { return Windows1252ToUtf8(text.data(), text.size()); }

// FRAME<TAB>TEXT lines, the text unescaped.
std::vector<std::pair<long long, std::string>> DrawnTexts(const std::string& path) {
  std::vector<std::pair<long long, std::string>> texts;
  for (const std::string& line : FileLines(path)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        text += line[i];
        continue;
      }
      const char c = line[++i];
      text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    texts.emplace_back(std::atoll(line.c_str()), text);
  }
  return texts;
}

// A strings source: "KEY" "text" a line, C escapes (octal ones for the
// accented letters) inside the quotes; each text as the drawn texts give it.
std::map<std::string, std::string> StringsSource(const std::string& path) {
  std::map<std::string, std::string> entries;
  for (const std::string& line : FileLines(path)) {
    std::vector<std::string> quoted;
    for (size_t i = 0; i < line.size() && quoted.size() < 2; ++i) {
      if (line[i] == ';' && quoted.empty()) break;
      if (line[i] != '"') continue;
      std::string text;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
          text += line[i];
          continue;
        }
        const char c = line[++i];
        if (c >= '0' && c <= '7') {
          int value = 0;
          for (int d = 0; d < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++d, ++i) value = value * 8 + (line[i] - '0');
          --i;
          text += static_cast<char>(value);
        } else {
          text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
      }
      quoted.push_back(text);
    }
    if (quoted.size() == 2) entries[quoted[0]] = quoted[1];
  }
  for (auto& entry : entries) entry.second = Utf8(entry.second);
  return entries;
}

// The texts of a lesson file, by lesson and kind ("3 success"), as the
// drawn texts give them.
std::map<std::string, std::string> LessonTexts(const char* file) {
  LessonManager lessons;
  std::map<std::string, std::string> texts;
  std::string path = file;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!lessons.LoadText(Slurp(std::string(ASSETS_DIR) + "/" + path).c_str())) return texts;
  for (uint32_t i = 0; i < lessons.GetCount(); ++i) {
    const char* kinds[3] = {"instructions", "success", "failure"};
    const char* values[3] = {lessons.GetInstructions(i), lessons.GetSuccessText(i), lessons.GetFailureText(i)};
    for (int k = 0; k < 3; ++k)
      if (values[k] != nullptr) texts[std::to_string(i) + " " + kinds[k]] = Utf8(values[k]);
  }
  return texts;
}

bool Uniform(const std::vector<uint8_t>& pixels) {
  for (size_t i = 3; i < pixels.size(); i += 3)
    if (pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2]) return false;
  return true;
}

TEST(Showcase, FiveThemedDaysWithResearchTheNameAndAGermanLesson) {
  const std::string play = Slurp(ASSETS_DIR "/play/showcase.play");
  ASSERT_FALSE(play.empty());
  const std::string dir = std::string(BUILD_DIR) + "/showcase";
  ASSERT_EQ(RunPlays({{dir, play}}), std::vector<int>{0}) << Slurp(dir + "/err.txt");

  std::vector<LedgerLine> lines;
  std::string error;
  ASSERT_TRUE(ParseLedger(Slurp(dir + "/ledger.txt"), &lines, &error)) << error;
  for (const std::string& broken : CheckLedger(lines)) ADD_FAILURE() << broken;
  EXPECT_EQ(EndedDays(lines), (std::vector<long long>{0, 1, 2, 3, 4}));
  // Each day's profile as the day ended: the schedule's first week.
  std::vector<std::string> profiles;
  for (const LedgerLine& line : lines)
    if (line.why == "endofday") profiles.push_back(line.profile);
  EXPECT_EQ(profiles, (std::vector<std::string>{"StoreOpens", "Cough", "Dentist", "HeadLice", "Proms"}));
  // The name typed when the game began is the player's from then on.
  EXPECT_EQ(lines.back().player, "Anna");

  // Drawn: the German lesson's success text (lesson 3, market research),
  // the news of a themed day in German, the weekday in German, the name.
  std::set<std::string> drawn;
  for (const auto& text : DrawnTexts(dir + "/texts.txt")) drawn.insert(text.second);
  const std::map<std::string, std::string> german = StringsSource(ASSETS_DIR "/frontend/strings/gstrings.txt");
  const std::map<std::string, std::string> lessons = LessonTexts(LessonManager::FileForLanguage(1));
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"the lesson's success", lessons.count("3 success") ? lessons.at("3 success") : "?"},
      {"a themed day's news", german.at("PROFILE_DENTIST")},
      {"a weekday", german.at("thursday")},
      {"a job title's heading", german.at("UI_JOB")},
      {"the research panel", german.at("UI_RESEARCH")},
      {"the player's name", "Anna"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(drawn.count(row.text), 1u) << row.text;
  }

  // The shots: the shop on three themed days and the other screens, none
  // blank, none the same as another.
  std::map<std::string, std::vector<uint8_t>> pictures;
  std::istringstream in(play);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string frame, verb, file;
    if (!(words >> frame >> verb >> file) || verb != "shot") continue;
    SCOPED_TRACE(file);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(testkit::ReadPng(dir + "/" + file, PNG_FORMAT_RGB, &pixels));
    EXPECT_FALSE(Uniform(pixels));
    for (const auto& earlier : pictures) EXPECT_NE(earlier.second, pixels) << "the same picture as " << earlier.first;
    pictures[file] = pixels;
  }
  EXPECT_GE(pictures.size(), 3u);
}

TEST(Showcase, EveryLanguageDrawsItsOwnTexts) {
  const std::string play = Slurp(ASSETS_DIR "/play/showcase.play");
  ASSERT_FALSE(play.empty());
  const long long chosen = LanguageFrame(play);
  ASSERT_GT(chosen, 0);
  const char* const kStrings[6] = {"e", "g", "i", "s", "f", "d"};
  std::vector<std::pair<std::string, std::string>> runs;
  for (int n = 0; n < 6; ++n)
    runs.emplace_back(std::string(BUILD_DIR) + "/showcase_" + kStrings[n], PlayInLanguage(play, n));
  const std::vector<int> statuses = RunPlays(runs);

  const std::map<std::string, std::string> english = StringsSource(ASSETS_DIR "/frontend/strings/estrings.txt");
  const std::map<std::string, std::string> englishLessons = LessonTexts(LessonManager::FileForLanguage(0));
  ASSERT_FALSE(english.empty());
  ASSERT_FALSE(englishLessons.empty());
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(std::string(kStrings[n]) + "strings");
    ASSERT_EQ(statuses[n], 0) << Slurp(runs[n].first + "/err.txt");
    const std::map<std::string, std::string> own =
        StringsSource(std::string(ASSETS_DIR) + "/frontend/strings/" + kStrings[n] + "strings.txt");
    const std::map<std::string, std::string> ownLessons = LessonTexts(LessonManager::FileForLanguage(n));
    ASSERT_EQ(own.size(), english.size());
    // The English texts this language has a text of its own for.
    std::map<std::string, std::string> wrong;
    for (const auto& entry : english) {
      const auto mine = own.find(entry.first);
      if (mine != own.end() && mine->second != entry.second) wrong[entry.second] = entry.first;
    }
    for (const auto& entry : englishLessons) {
      const auto mine = ownLessons.find(entry.first);
      if (mine != ownLessons.end() && mine->second != entry.second) wrong[entry.second] = "lesson " + entry.first;
    }
    const auto texts = DrawnTexts(runs[n].first + "/texts.txt");
    EXPECT_GT(texts.size(), 50u);
    // Texts first drawn before the language's strings are loaded (the
    // title page's first frames) are English in every run.
    for (const auto& text : texts) {
      if (text.first <= chosen + 2) continue;
      const auto found = wrong.find(text.second);
      if (found != wrong.end())
        ADD_FAILURE() << "frame " << text.first << " drew the English text of " << found->second << ": " << text.second;
    }
  }
}

}  // namespace
