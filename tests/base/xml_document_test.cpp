// CXmlDocument: loads and saves through the platform's file handles, line
// ends normalised, failures reported as TinyXML errors; all on a temporary
// directory reached through Windows-style names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/xml_document.h"

namespace {

std::string FixtureBytes(const char* name) {
  std::string path = std::string(PILLWICK_TEST_DATA) + "/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  std::string bytes;
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

// Every element as "name@row:text" in document order.
void Walk(const TiXmlNode* node, std::vector<std::string>& rows) {
  for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    rows.push_back(std::string(e->Value()) + "@" + std::to_string(e->Row()) + ":" +
                   (e->GetText() != nullptr ? e->GetText() : ""));
    Walk(e, rows);
  }
}

// Reads fewer bytes than asked, or refuses every write.
class FaultyPlatform : public CTestPlatform {
 public:
  bool shortReads = false;
  bool failWrites = false;
  size_t ReadFile(void* buffer, size_t itemSize, size_t count, int handle) override {
    // One byte short of the whole: no whole item arrives.
    if (shortReads) return CTestPlatform::ReadFile(buffer, 1, itemSize * count - 1, handle) / (itemSize * count);
    return CTestPlatform::ReadFile(buffer, itemSize, count, handle);
  }
  size_t WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) override {
    return failWrites ? 0 : CTestPlatform::WriteFile(buffer, itemSize, count, handle);
  }
};

class XmlDocument : public ::testing::Test {
 protected:
  TempDirectory dir;
  FaultyPlatform platform;
};

}  // namespace

TEST_F(XmlDocument, LoadResults) {
  // Rows with parse = true must answer exactly what TinyXML's own parse of
  // the same bytes answers: the file layer adds nothing but the read.
  struct Row {
    const char* file;   // written under this real name; null: none
    const char* bytes;
    const char* name;   // loaded under this name
    bool loads;
    bool parse;         // false: the file layer's "failed to open file"
  } rows[] = {
      {"data/fountainList.xml", "<Fountains><Fountain X=\"1\"/></Fountains>", "DATA\\Fountainlist.XML", true, true},
      {"data/fountainList.xml", "<Fountains/>", "data/fountainlist.xml", true, true},
      {"data/empty.xml", "", "data\\empty.xml", false, false},
      {nullptr, nullptr, "data\\missing.xml", false, false},
      {nullptr, nullptr, "nodir\\missing.xml", false, false},
      {"data/lt.xml", "<", "data\\lt.xml", true, true},  // one byte reaches the parser
      {"data/unclosed.xml", "<a><b></a>", "data\\unclosed.xml", false, true},
      {"data/attr.xml", "<a>\n<b x=\"1\"</a>", "data\\attr.xml", false, true},
      {"data/cut.xml", "<a>\n<b>text", "data\\cut.xml", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.file != nullptr) {
      ASSERT_TRUE(dir.Write(row.file, row.bytes));
    }
    const std::string name = dir.PathOf(row.name);
    CXmlDocument doc(name.c_str());
    EXPECT_EQ(doc.LoadFile(), row.loads);
    EXPECT_EQ(doc.Value(), name);
    if (row.parse) {
      TiXmlDocument reference;
      reference.Parse(row.bytes);
      EXPECT_EQ(doc.ErrorId(), reference.ErrorId());
      EXPECT_EQ(doc.ErrorRow(), reference.ErrorRow());
      EXPECT_EQ(doc.ErrorCol(), reference.ErrorCol());
    } else {
      EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
      EXPECT_STREQ(doc.ErrorDesc(), "Failed to open file");
    }
    EXPECT_EQ(platform.OpenFileCount(), 0);
  }
}

TEST_F(XmlDocument, LoadingAgainReplacesTheDocument) {
  ASSERT_TRUE(dir.Write("one.xml", "<One/>"));
  ASSERT_TRUE(dir.Write("bad.xml", "<Two>"));
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(dir.PathOf("ONE.XML").c_str()));
  EXPECT_STREQ(doc.RootElement()->Value(), "One");
  EXPECT_FALSE(doc.LoadFile(dir.PathOf("bad.xml").c_str()));
  EXPECT_EQ(doc.Value(), dir.PathOf("bad.xml"));
  ASSERT_TRUE(doc.LoadFile(dir.PathOf("one.xml").c_str()));  // the error of the last load is gone
  EXPECT_FALSE(doc.Error());
  EXPECT_STREQ(doc.RootElement()->Value(), "One");
  EXPECT_EQ(doc.RootElement()->NextSiblingElement(), nullptr);
}

TEST_F(XmlDocument, NoNameOrNoPlatformFailsAtOnce) {
  CXmlDocument unnamed;
  EXPECT_FALSE(unnamed.LoadFile());
  EXPECT_TRUE(unnamed.Error());
  CXmlDocument nullName(nullptr);
  EXPECT_FALSE(nullName.LoadFile());

  ASSERT_TRUE(dir.Write("a.xml", "<a/>"));
  CXmlDocument doc(dir.PathOf("a.xml").c_str());
  CPlatform* saved = g_platform;
  g_platform = nullptr;
  EXPECT_FALSE(doc.LoadFile());
  EXPECT_FALSE(doc.SaveFile(dir.PathOf("b.xml").c_str()));
  g_platform = saved;
  EXPECT_TRUE(doc.LoadFile());
}

TEST_F(XmlDocument, ShortReadFailsWithoutErrorTextAndClosesTheFile) {
  ASSERT_TRUE(dir.Write("a.xml", "<a>text</a>"));
  platform.shortReads = true;
  CXmlDocument doc(dir.PathOf("a.xml").c_str());
  EXPECT_FALSE(doc.LoadFile());
  EXPECT_FALSE(doc.Error());
  EXPECT_EQ(doc.RootElement(), nullptr);
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

TEST_F(XmlDocument, EveryLineEndStyleGivesTheSameRows) {
  const std::string good =
      "<?xml version=\"1.0\"?>\n<Lessons>\n  <Lesson Id=\"1\">first\nline</Lesson>\n\n  <Lesson Id=\"2\">x</Lesson>\n"
      "</Lessons>\n";
  const std::string bad = "<Lessons>\n  <Lesson/>\n  <Lesson Id=\"1\"</Lessons>\n";
  // TinyXML counts rows alike by itself; what the normalisation must give
  // is text without carriage returns where white space is kept.
  struct KeepWhiteSpace {
    KeepWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(false); }
    ~KeepWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(true); }
  } keep;
  std::vector<std::string> expected;
  int expectedErrorRow = 0;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    ASSERT_TRUE(dir.Write("Data/Lessons.xml", WithLineEnds(good, end)));
    ASSERT_TRUE(dir.Write("Data/Broken.xml", WithLineEnds(bad, end)));
    CXmlDocument doc(dir.PathOf("data\\lessons.xml").c_str());
    ASSERT_TRUE(doc.LoadFile()) << doc.ErrorDesc();
    std::vector<std::string> rows;
    Walk(&doc, rows);
    CXmlDocument broken(dir.PathOf("DATA\\BROKEN.XML").c_str());
    EXPECT_FALSE(broken.LoadFile());
    if (expected.empty()) {
      expected = rows;
      expectedErrorRow = broken.ErrorRow();
      EXPECT_EQ(rows[1], "Lesson@3:first\nline");
      EXPECT_EQ(rows[2], "Lesson@6:x");
      EXPECT_EQ(expectedErrorRow, 3);
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(broken.ErrorRow(), expectedErrorRow);
  }
}

TEST_F(XmlDocument, SaveAndReloadKeepsTheByteOrderMark) {
  const std::string original = FixtureBytes("recipies_bom.xml");
  ASSERT_EQ(original.substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_TRUE(dir.Write("data/recipies.xml", original));
  CXmlDocument doc(dir.PathOf("DATA\\Recipies.XML").c_str());
  ASSERT_TRUE(doc.LoadFile()) << doc.ErrorDesc();
  ASSERT_TRUE(dir.Write("out/keep", ""));
  ASSERT_TRUE(doc.SaveFile(dir.PathOf("OUT\\Copy.xml").c_str()));

  const std::string saved = dir.Read("out/Copy.xml");
  EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(saved.find('\r'), std::string::npos);
  CXmlDocument again(dir.PathOf("out\\copy.xml").c_str());
  ASSERT_TRUE(again.LoadFile()) << again.ErrorDesc();
  std::vector<std::string> before, after;
  Walk(&doc, before);
  Walk(&again, after);
  EXPECT_EQ(before, after);
  EXPECT_STREQ(again.RootElement()->LastChild("Product")->ToElement()->Attribute("Name"), "Caf\xC3\xA9 Balm");

  // Saved under its own name, a second save gives the same bytes.
  ASSERT_TRUE(again.SaveFile());
  EXPECT_EQ(dir.Read("out/Copy.xml"), saved);
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

TEST_F(XmlDocument, LongTextIsSavedWhole) {
  CXmlDocument doc;
  TiXmlElement* root = new TiXmlElement("Credits");
  const std::string longText(5000, 'k');
  root->LinkEndChild(new TiXmlText(longText.c_str()));
  doc.LinkEndChild(root);
  ASSERT_TRUE(doc.SaveFile(dir.PathOf("Credits.xml").c_str()));
  const std::string saved = dir.Read("Credits.xml");
  EXPECT_EQ(saved.substr(0, 3), "<Cr");  // no byte-order mark when none was read
  CXmlDocument again(dir.PathOf("credits.XML").c_str());
  ASSERT_TRUE(again.LoadFile());
  EXPECT_EQ(again.RootElement()->GetText(), longText);
}

TEST_F(XmlDocument, SaveFailuresAnswerFalse) {
  CXmlDocument doc;
  doc.LinkEndChild(new TiXmlElement("A"));
  EXPECT_FALSE(doc.SaveFile());                     // no name
  EXPECT_FALSE(doc.SaveFile(dir.PathOf("no\\such\\dir.xml").c_str()));  // cannot open
  platform.failWrites = true;
  EXPECT_FALSE(doc.SaveFile(dir.PathOf("a.xml").c_str()));  // the write moved nothing
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

namespace {

std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace

// TinyXML recurses once per element level, so a file nested deeply enough
// would overflow the stack inside the parser; such a file is refused first.
TEST_F(XmlDocument, DeepNestingIsRefusedBeforeParsing) {
  struct Row {
    std::string text;
    size_t depth;
    bool loads;
  } rows[] = {
      {Nested(256, "<a>", "</a>"), 256, true},
      {Nested(257, "<a>", "</a>"), 257, false},
      {Nested(100000, "<a>", "</a>"), 257, false},  // counting stops past the limit
      // Empty elements, comments, CDATA, declarations and quoted '>' or
      // "/>" add no level.
      {"<?xml version=\"1.0\"?><!-- <a><a> --><r><e/><e x=\"/>\"/><![CDATA[<a><a>]]><e x='>'></e></r>", 2, true},
      {"<r>" + std::string(300, 'x') + "<e/>" + Nested(3, "<b q=\"<b>\">", "</b>") + "</r>", 4, true},
      {"<r><b", 2, false},  // cut inside a tag
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 60));
    EXPECT_EQ(CXmlDocument::ElementDepth(row.text.c_str()), row.depth);
    ASSERT_TRUE(dir.Write("deep.xml", row.text));
    CXmlDocument doc;
    EXPECT_EQ(doc.LoadFile(dir.PathOf("deep.xml").c_str()), row.loads);
    EXPECT_EQ(doc.Value(), dir.PathOf("deep.xml"));
    EXPECT_EQ(doc.WasTooDeep(), row.depth > CXmlDocument::kMaxDepth);
  }
}
