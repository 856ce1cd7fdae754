// The sample game's lessons and credits as the build puts them into the
// game tree: the three lesson files hold the same lessons in the same
// order (the program picks a lesson by its number), each name is a key of
// every strings file, the texts are Windows-1252 with their line breaks;
// the three credits documents build whole in every language.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frontend/library_doc.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/meex_text.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string GameFile(const char* name) { return ReadFile(std::string(GAMEDATA_DIR) + "/data/" + name); }

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') lines.emplace_back();
    else lines.back().push_back(*p);
  }
  return lines;
}

// The order every language keeps, with the parts of the game each lesson
// opens: 1 the door, 2 prices, 4 the lab, 8 interviews, 16 adverts, 32 the
// accounts; free play opens everything (64 the fast clock too).
const struct {
  const char* key;
  uint32_t states;
} kLessons[] = {
    {"LESSON_OPENING", 1}, {"LESSON_STOCK", 5},    {"LESSON_PRICES", 7},     {"LESSON_RESEARCH", 15},
    {"LESSON_ADVERTS", 31}, {"LESSON_FINANCE", 63}, {"LESSON_FREEPLAY", 255},
};

TEST(SampleLessons, EveryLanguageHasTheSameLessonsInTheSameOrder) {
  const struct {
    const char* file;
    const char* secondLine;  // the opening lesson's second instruction line, as bytes
    const char* lastSuccess; // free play's success text
  } rows[] = {
      {"lessons.xml", "The shelves are full and the door is open.", "You ran your shop on your own. Well done!"},
      {"lessons_ge.xml", "Die Regale sind voll, die T\xfcr ist offen.", "Du hast deinen Laden selbst gef\xfchrt. Gut gemacht!"},
      {"lessons_fr.xml", "Les rayons sont pleins et la porte est ouverte.", "Tu as tenu ta boutique tout seul. Bravo !"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string text = GameFile(row.file);
    ASSERT_FALSE(text.empty());
    LessonManager lessons;
    ASSERT_TRUE(lessons.LoadText(text.c_str()));
    ASSERT_EQ(sizeof kLessons / sizeof kLessons[0], lessons.GetCount());
    for (uint32_t i = 0; i < lessons.GetCount(); ++i) {
      SCOPED_TRACE(kLessons[i].key);
      // No strings table is loaded here, so the name stays its key.
      EXPECT_STREQ(kLessons[i].key, lessons.GetName(i));
      EXPECT_EQ(kLessons[i].states, lessons.GetLesson(i)->functionStates);
      ASSERT_NE(nullptr, lessons.GetInstructions(i));
      ASSERT_NE(nullptr, lessons.GetSuccessText(i));
      ASSERT_NE(nullptr, lessons.GetFailureText(i));
      const std::vector<std::string> lines = Lines(lessons.GetInstructions(i));
      EXPECT_GE(lines.size(), 3u);
      EXPECT_LE(lines.size(), 6u);
      for (const std::string& line : lines) EXPECT_FALSE(line.empty());
      for (const char* t : {lessons.GetInstructions(i), lessons.GetSuccessText(i), lessons.GetFailureText(i)}) {
        EXPECT_GT(std::strlen(t), 20u);
        EXPECT_EQ(nullptr, std::strstr(t, "\\n")) << t;
      }
    }
    EXPECT_EQ(row.secondLine, Lines(lessons.GetInstructions(0))[1]);
    EXPECT_STREQ(row.lastSuccess, lessons.GetSuccessText(6));
  }
}

TEST(SampleLessons, EveryLessonNameIsAKeyOfEveryStringsFile) {
  for (const char* language : {"e", "g", "i", "s", "f", "d"}) {
    const std::string bytes = ReadFile(std::string(GAMEDATA_DIR) + "/" + language + "strings.mee");
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(ParseStringsFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &entries)) << language;
    for (const auto& lesson : kLessons) {
      SCOPED_TRACE(std::string(language) + " " + lesson.key);
      bool found = false;
      for (const auto& e : entries) found = found || (e.first == lesson.key && !e.second.empty());
      EXPECT_TRUE(found);
    }
  }
}

// Counts of each kind of node, and the texts in document order.
void Walk(const MenuLibraryDoc::Node* node, int counts[11], std::vector<std::string>* texts) {
  ++counts[node->GetType()];
  if (node->GetType() == MenuLibraryDoc::kText) texts->push_back(node->GetText());
  for (const MenuLibraryDoc::Node* child : node->GetChildren()) Walk(child, counts, texts);
}

TEST(SampleCredits, EveryLanguageBuildsWhole) {
  const struct {
    const char* file;
    const char* firstSection;
    const char* copyright;  // escapes turned into their bytes
  } rows[] = {
      {"Credits.xml", "Game design", "Copyright \xa9 2026 the Pillwick team"},
      {"Credits_ge.xml", "Spielidee", "Copyright \xa9 2026 das Pillwick-Team"},
      {"Credits_fr.xml", "Conception", "Copyright \xa9 2026 l'\xe9quipe Pillwick"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string text = GameFile(row.file);
    ASSERT_FALSE(text.empty());
    MenuLibraryDoc document(row.file);
    ASSERT_TRUE(document.LoadFromText(text.c_str()));
    int counts[11] = {};
    std::vector<std::string> texts;
    Walk(document.GetRoot(), counts, &texts);
    EXPECT_EQ(1, counts[MenuLibraryDoc::kRoot]);
    EXPECT_EQ(1, counts[MenuLibraryDoc::kImage]);
    EXPECT_EQ(6, counts[MenuLibraryDoc::kHeader]);  // the title and five sections
    EXPECT_EQ(6, counts[MenuLibraryDoc::kList]);    // one a section, one nested
    EXPECT_EQ(15, counts[MenuLibraryDoc::kItem]);
    EXPECT_EQ(3, counts[MenuLibraryDoc::kPlain]);
    EXPECT_EQ(6, counts[MenuLibraryDoc::kBreak]);
    EXPECT_EQ(7, counts[MenuLibraryDoc::kHalfBreak]);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ("Pillwick", texts[0]);
    EXPECT_EQ(row.firstSection, texts[2]);
    EXPECT_EQ(row.copyright, texts[texts.size() - 2]);
    // The picture is the program's logo, whole.
    const auto* image = static_cast<const MenuLibraryDoc::ImageNode*>(document.GetRoot()->GetChildren()[0]);
    ASSERT_EQ(MenuLibraryDoc::kImage, image->GetType());
    EXPECT_STREQ("pillwick", image->src);
    EXPECT_EQ(64.0f, image->width);
    EXPECT_EQ(64.0f, image->height);
  }
}

}  // namespace
