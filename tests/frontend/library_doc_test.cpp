// The credits documents: what parses and what fails, escapes, heights at
// given widths, drawing (bullets by list depth, indents, alignment, images,
// missing textures), documents without a tree, and the list's language
// suffixes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "frontend/library_doc.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "app_state/this_app_data.h"

namespace {

// Body font F (line height 18: a line is 21), header font H.
class LibraryDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + SyntheticFontSource("H", "FONTTEX") + ".page \"P\"\nSTOP\n"), 0)
        << h.lastError;
    Credits::SetFonts(0, 1);
    g_languageFlag = 0;
  }
  void TearDown() override {
    LibraryDocList::Clear();
    Credits::SetFonts(0, 0);
    g_languageFlag = 0;
  }
  FrontEndHarness h;
};

TEST_F(LibraryDocTest, ElementsOutsideTheVocabularyFailTheLoad) {
  struct Row {
    const char* xml;
    bool loads;
  } rows[] = {
      {"<root><item>x</item></root>", false},
      {"<root><list><text><item>x</item></text></list></root>", true},
      {"<root><LIST><item>a</item></LIST><PAGEBREAK/><Header>h</Header></root>", true},
      {"<root><ul/></root>", false},
      {"<root><!-- a comment --></root>", false},
      {"<notroot><br/></notroot>", false},
      {"<root><image src=\"p\" u0=\"0\" v0=\"0\" u1=\"10\"/></root>", false},
      {"<root><image src=\"p\" u0=\"0\" v0=\"0\" u1=\"10\" v1=\"5\"/></root>", true},
      {"<root><br>", false},
      {"", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    MenuLibraryDoc doc("D");
    EXPECT_EQ(doc.LoadFromText(r.xml), r.loads);
  }
  // What parsed before a fault stays.
  MenuLibraryDoc doc("D");
  EXPECT_FALSE(doc.LoadFromText("<root><br/><ul/></root>"));
  ASSERT_NE(doc.GetRoot(), nullptr);
  EXPECT_EQ(doc.GetRoot()->GetChildren().size(), 1u);
}

TEST_F(LibraryDocTest, TextsTakeTheirEscapes) {
  struct Row {
    const char* xml;
    std::string text;
  } rows[] = {
      {"<root>%:169:%abc</root>", "\xA9" "abc"},
      {"<root>ab%:065:%</root>", "abA"},
      {"<root>a%:000:%b%:300:%</root>", "a%:000:%b%:300:%"},
      {"<root>%:16:%x</root>", "%:16:%x"},
      // The XML reader already turns runs of white space into one space.
      {"<root>one\t\n  two</root>", "one two"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    MenuLibraryDoc doc("D");
    ASSERT_TRUE(doc.LoadFromText(r.xml));
    ASSERT_EQ(doc.GetRoot()->GetChildren().size(), 1u);
    EXPECT_EQ(doc.GetRoot()->GetChildren()[0]->GetText(), r.text);
  }
}

TEST_F(LibraryDocTest, HeightsAtAWidth) {
  struct Row {
    const char* xml;
    float width, height;
  } rows[] = {
      {"<root>ab<br/>cd<hbr/></root>", 200, 21 + 21 + 21 + 10.5f},
      {"<root><image src=\"x\" u0=\"0\" v0=\"0\" u1=\"32\" v1=\"-16\"/></root>", 200, 26},
      {"<root><image src=\"x\" u0=\"0\" v0=\"0\" u1=\"32\" v1=\"16\" height=\"40\"/></root>", 200, 50},
      // "aaaa" is 43 wide, a space 5: three lines in 50, one in 200.
      {"<root>aaaa aaaa aaaa</root>", 50, 63},
      {"<root>aaaa aaaa aaaa</root>", 200, 21},
      {"<root><list>aaaa aaaa aaaa</list></root>", 80, 63},
      {"<root><header>h<br/></header></root>", 200, 42},
      {"<root/>", 200, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    MenuLibraryDoc doc("D");
    ASSERT_TRUE(doc.LoadFromText(r.xml));
    EXPECT_FLOAT_EQ(doc.GetHeight(r.width), r.height);
  }
  // Texts of any length wrap.
  std::string longText = "<root>";
  for (int i = 0; i < 3000; ++i) longText += "aaaa ";
  longText += "</root>";
  MenuLibraryDoc big("D");
  ASSERT_TRUE(big.LoadFromText(longText.c_str()));
  EXPECT_FLOAT_EQ(big.GetHeight(50), 3000 * 21.0f);
  // A document without a tree measures 0 and draws nothing.
  MenuLibraryDoc empty("D");
  EXPECT_FALSE(empty.Load("no\\such\\file.xml"));
  EXPECT_EQ(empty.GetHeight(200), 0.0f);
  empty.DrawPage(0, 0, 0, 200, 100, 255);
  EXPECT_TRUE(h.seam.quads.empty());
  EXPECT_TRUE(h.seam.texts.empty());
}

TEST_F(LibraryDocTest, DrawsBulletsByDepthIndentsAndAlignments) {
  h.platform.AddTexture("page1", 256, 256);
  h.platform.AddTexture("pic", 64, 64);
  MenuLibraryDoc doc("D");
  ASSERT_TRUE(doc.LoadFromText(
      "<root><list><item>a</item><list><item>b</item></list></list>"
      "<text align=\"center\">c</text><text align=\"right\">ab</text>"
      "<image src=\"pic\" u0=\"0\" v0=\"0\" u1=\"32\" v1=\"16\"/>c</root>"));
  doc.DrawPage(0, 100, 10, 200, 300, 128);
  ASSERT_EQ(h.seam.quads.size(), 3u);
  // Bullets: first list (depth 1) at x 130 - 16, second (depth 2) at 160 - 16.
  const MenuQuadRequest& first = h.seam.quads[0];
  EXPECT_EQ(first.x, 114.0f);
  EXPECT_EQ(first.y, 14.0f);
  EXPECT_EQ(first.width, 12.0f);
  EXPECT_EQ(first.u1, 0.9375f);
  EXPECT_EQ(first.v2, 0.125f);
  EXPECT_EQ(first.red, 69);
  EXPECT_EQ(first.green, 142);
  EXPECT_EQ(first.blue, 157);
  EXPECT_EQ(first.alpha, 128);
  const MenuQuadRequest& second = h.seam.quads[1];
  EXPECT_EQ(second.x, 144.0f);
  EXPECT_EQ(second.y, 35.0f);
  EXPECT_EQ(second.red, 157);
  EXPECT_EQ(second.green, 69);
  EXPECT_EQ(second.blue, 142);
  // The image: centred in the width, 5 below y, half a unit larger.
  const MenuQuadRequest& image = h.seam.quads[2];
  EXPECT_EQ(image.x, 100 + (200 - 32) / 2.0f);
  EXPECT_EQ(image.y, 10 + 21 * 4 + 5.0f);
  EXPECT_EQ(image.width, 32.5f);
  EXPECT_EQ(image.u2, 0.5f);
  EXPECT_EQ(image.v2, 0.25f);

  ASSERT_EQ(h.seam.texts.size(), 5u);
  struct Text {
    const char* text;
    float x, y;
    bool centred;
  } texts[] = {{"a", 130, 10, false}, {"b", 160, 31, false}, {"c", 200, 52, true}, {"ab", 300 - 22.5f, 73, false},
               {"c", 100, 94 + 26, false}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const RecordedText& t = h.seam.texts[i];
    EXPECT_EQ(t.text, texts[i].text);
    EXPECT_FLOAT_EQ(t.request.x, texts[i].x);
    EXPECT_FLOAT_EQ(t.request.y, texts[i].y);
    EXPECT_EQ(t.request.centred, texts[i].centred);
    EXPECT_EQ(t.request.red, 61);
    EXPECT_EQ(t.request.green, 113);
    EXPECT_EQ(t.request.blue, 171);
    EXPECT_EQ(t.request.alpha, 128);
  }
}

TEST_F(LibraryDocTest, MissingTexturesLeaveTheirQuadOutButNotTheirSpace) {
  MenuLibraryDoc doc("D");
  ASSERT_TRUE(doc.LoadFromText(
      "<root><list><item>a</item></list><image src=\"none\" u0=\"0\" v0=\"0\" u1=\"8\" v1=\"30\"/>b</root>"));
  doc.DrawPage(0, 0, 0, 200, 300, 255);
  EXPECT_TRUE(h.seam.quads.empty());
  ASSERT_EQ(h.seam.texts.size(), 2u);
  EXPECT_EQ(h.seam.texts[1].request.y, 21.0f + 40.0f);
}

// Pagination by hand: a body line is 21 high. Each row: the document,
// the page size, the page count, then the texts each page draws as
// "text@x,y" (pages drawn at (100, 0) in width 200).
TEST_F(LibraryDocTest, PaginationSplitsPagesAndDrawPageDrawsOne) {
  struct Row {
    const char* xml;
    float pageHeight;
    uint32_t pages;
    std::vector<std::vector<std::string>> texts;
  } rows[] = {
      // a 21, br 42, b 63 > 50 starts page 1; the text block 42, d 63 starts page 2.
      {"<root>a<br/>b<text>c</text>d</root>", 50, 3, {{"a@100,0"}, {"b@100,0", "c@100,21"}, {"d@100,0"}}},
      // A page break always starts a page; lists indent while skipped.
      {"<root>a<pageBreak/><list><item>b</item><item>c</item></list></root>", 1000, 2,
       {{"a@100,0"}, {"b@130,0", "c@130,21"}}},
      // Lists are entered: their items are counted one by one.
      {"<root><list><item>a</item><item>b</item></list></root>", 30, 2, {{"a@130,0"}, {"b@130,0"}}},
      // Nodes taller than a page each take one page, none left empty.
      {"<root>a<hbr/>b</root>", 10, 3, {{"a@100,0"}, {}, {"b@100,0"}}},
      {"<root>a b</root>", 1000, 1, {{"a b@100,0"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    MenuLibraryDoc doc("D");
    ASSERT_TRUE(doc.LoadFromText(r.xml));
    EXPECT_EQ(doc.GetPageCount(), 0u);
    EXPECT_EQ(doc.Paginate(200, r.pageHeight), r.pages);
    EXPECT_EQ(doc.GetPageCount(), r.pages);
    // A second run starts afresh.
    EXPECT_EQ(doc.Paginate(200, r.pageHeight), r.pages);
    // One page past the last draws page 0 again.
    for (uint32_t page = 0; page <= r.pages; ++page) {
      SCOPED_TRACE(page);
      h.seam.texts.clear();
      doc.DrawPage(page, 100, 0, 200, r.pageHeight, 255);
      std::vector<std::string> drawn;
      for (const RecordedText& t : h.seam.texts) {
        char at[64];
        std::snprintf(at, sizeof at, "@%g,%g", t.request.x, t.request.y);
        drawn.push_back(t.text + at);
      }
      EXPECT_EQ(drawn, r.texts[page < r.pages ? page : 0]);
    }
  }
  // Paginating at a taller page joins the pages again; a reload forgets them.
  MenuLibraryDoc doc("D");
  ASSERT_TRUE(doc.LoadFromText("<root>a<br/>b</root>"));
  EXPECT_EQ(doc.Paginate(200, 45), 2u);
  EXPECT_EQ(doc.Paginate(200, 100), 1u);
  EXPECT_EQ(doc.Paginate(200, 45), 2u);
  ASSERT_TRUE(doc.LoadFromText("<root>a<br/>b</root>"));
  EXPECT_EQ(doc.GetPageCount(), 0u);
  h.seam.texts.clear();
  doc.DrawPage(1, 0, 0, 200, 30, 255);
  EXPECT_EQ(h.seam.texts.size(), 2u);
  // Without a tree there are no pages.
  MenuLibraryDoc empty("D");
  EXPECT_EQ(empty.Paginate(200, 30), 0u);
}

TEST_F(LibraryDocTest, FindAddsTheLanguageSuffix) {
  for (const char* name : {"Credits", "Credits_ge", "Credits_fr"}) LibraryDocList::Add(new MenuLibraryDoc(name));
  struct Row {
    int32_t language;
    const char* name;
    int32_t index;
  } rows[] = {{0, "Credits", 0}, {1, "credits", 1}, {4, "CREDITS", 2}, {2, "Credits", 0},
              {3, "Credits", 0}, {0, "Other", -1}, {4, "Credits_fr", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.language) + r.name);
    g_languageFlag = r.language;
    EXPECT_EQ(LibraryDocList::Find(r.name), r.index);
  }
  EXPECT_EQ(LibraryDocList::At(3), nullptr);
  EXPECT_EQ(LibraryDocList::At(-1), nullptr);
}

TEST_F(LibraryDocTest, CreditsLoadFromTheDataFolderAndPickTheirFonts) {
  {
    TempDirectory dir;
    ASSERT_TRUE(dir.Write("Data/credits.xml", "<root>ab<br/></root>"));
    ASSERT_TRUE(dir.Write("Data/Credits_fr.xml", "<root><br/><ul/></root>"));
    CurrentFolder in(dir.Path());  // the credits are read from the game's data folder
    Credits::Load();
  }
  ASSERT_EQ(LibraryDocList::Count(), 3);
  EXPECT_STREQ(LibraryDocList::At(2)->GetName(), "Credits_fr");
  EXPECT_FLOAT_EQ(LibraryDocList::At(0)->GetHeight(200), 42.0f);
  EXPECT_EQ(LibraryDocList::At(1)->GetRoot(), nullptr) << "no file: an empty document stays";
  EXPECT_EQ(LibraryDocList::At(2)->GetRoot()->GetChildren().size(), 1u) << "a failed parse keeps what it built";
  Credits::SetFonts(5, 6);
  Credits::LoadFonts();  // the program has neither font
  EXPECT_EQ(Credits::GetBodyFont(), 5);
  EXPECT_EQ(Credits::GetHeaderFont(), 6);
}

}  // namespace
