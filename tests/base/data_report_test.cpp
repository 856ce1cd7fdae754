// The one line a damaged data file gets on standard error: its path in the
// data tree, what was wrong, what follows; once a run; and what an XML data
// file that does not load is found to be wrong with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/data_report.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/xml_document.h"

namespace {

class DataReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetReportedDataProblems(); }
  void TearDown() override { ForgetReportedDataProblems(); }
};

TEST_F(DataReportTest, PathsAreNamedAsTheDataTreeNamesThem) {
  const struct {
    const char* given;
    const char* tree;
  } rows[] = {
      {"data\\recipies.xml", "data/recipies.xml"},
      {"sound\\\\click.wav", "sound/click.wav"},
      {".\\models/cars\\Bus.MDL", "models/cars/Bus.MDL"},
      {"code.mee", "code.mee"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    EXPECT_EQ(DataTreePath(row.given), row.tree);
  }
}

TEST_F(DataReportTest, OneLineOnStandardErrorOnceAFile) {
  // A program file that is there, whose read failed.
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the report looks for the game's names in its data folder
  ASSERT_TRUE(dir.Write("code.mee", "MEEX"));
  const struct {
    const char* path;
    DataProblem problem;
    const char* detail;
    const char* consequence;
    const char* line;  // "" when nothing is written
  } rows[] = {
      {"data\\lessons.xml", DataProblem::kMissing, nullptr, "the game goes on without lessons",
       "pillwick: data/lessons.xml: missing; the game goes on without lessons\n"},
      // The same file again, by another spelling: said already.
      {"DATA/Lessons.xml", DataProblem::kCutShort, nullptr, nullptr, ""},
      {"common.tdb", DataProblem::kNotFormat, "no dictionary", nullptr,
       "pillwick: common.tdb: damaged, not the expected format (no dictionary)\n"},
      {"code.mee", DataProblem::kUnreadable, nullptr, nullptr, "pillwick: code.mee: cannot be read\n"},
      {"movies\\cough.flc", DataProblem::kCutShort, "", "", "pillwick: movies/cough.flc: cut short\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportDataProblem(row.path, row.problem, row.detail, row.consequence), row.line[0] != '\0');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST_F(DataReportTest, AFileThatDidNotOpenIsMissingOrUnreadable) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the report looks for the game's names in its data folder
  ASSERT_TRUE(dir.Write("data/there.xml", "<a/>"));
  EXPECT_EQ(OpenProblem("DATA\\There.xml"), DataProblem::kUnreadable);
  EXPECT_EQ(OpenProblem("data\\gone.xml"), DataProblem::kMissing);
  EXPECT_EQ(OpenProblem("nowhere\\gone.xml"), DataProblem::kMissing);
}

// Whatever a loader made of a file it could not use, the file system has
// the last word on whether it is there and readable, and the line names the
// file as it is on disk.
TEST_F(DataReportTest, TheReasonAndTheNameComeFromTheFileOnDisk) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the report looks for the game's names in its data folder
  ASSERT_TRUE(dir.Write("frontend/pillwick.png", "not a picture"));
  ASSERT_TRUE(dir.Write("movies/empty.flc", ""));
  ASSERT_TRUE(dir.Write("movies/keep.txt", "x"));
  ASSERT_EQ(mkdir((dir.Path() + "/movies/folder.flc").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop.flc", (dir.Path() + "/movies/loop.flc").c_str()), 0);
  ASSERT_EQ(symlink("nothing.flc", (dir.Path() + "/movies/dangling.flc").c_str()), 0);
  const struct {
    const char* path;
    DataProblem said;  // by the loader
    const char* line;
  } rows[] = {
      {"frontend\\PILLWICK.png", DataProblem::kNotFormat,
       "pillwick: frontend/pillwick.png: damaged, not the expected format (d)\n"},
      {"MOVIES\\folder.flc", DataProblem::kCutShort, "pillwick: movies/folder.flc: cannot be read\n"},
      {"movies/FOLDER.flc", DataProblem::kNotFormat, ""},  // the same folder, said already
      {"movies\\loop.flc", DataProblem::kMissing, "pillwick: movies/loop.flc: cannot be read\n"},
      {"movies\\dangling.flc", DataProblem::kUnreadable, "pillwick: movies/dangling.flc: missing\n"},
      {"movies\\Empty.flc", DataProblem::kNotFormat, "pillwick: movies/empty.flc: cut short (empty)\n"},
      {"movies\\gone.flc", DataProblem::kUnreadable, "pillwick: movies/gone.flc: missing\n"},
      // Not there as a file: the loader may have had it from elsewhere.
      {"movies\\Other.flc", DataProblem::kNotFormat,
       "pillwick: movies/Other.flc: damaged, not the expected format (d)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    testing::internal::CaptureStderr();
    ReportDataProblem(row.path, row.said, "d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
  }
  EXPECT_EQ(OpenProblem("movies\\folder.flc"), DataProblem::kUnreadable);
  EXPECT_EQ(OpenProblem("movies\\loop.flc"), DataProblem::kUnreadable);
  EXPECT_EQ(OpenProblem("movies\\empty.flc"), DataProblem::kCutShort);
}

// What each damage of an XML data file is reported as.
TEST_F(DataReportTest, XmlDataFilesSayWhatWentWrong) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the report looks for the game's names in its data folder
  CTestPlatform platform;
  const struct {
    const char* name;
    const char* bytes;  // null: no file
    bool loads;
    const char* line;
  } rows[] = {
      {"gone", nullptr, false, "pillwick: data/gone.xml: missing; x\n"},
      {"empty", "", false, "pillwick: data/empty.xml: cut short (empty); x\n"},
      // Cut inside its declaration: parses into nothing.
      {"cut", "<?xml v", true, "pillwick: data/cut.xml: cut short (no element); x\n"},
      {"broken", "<root>\n<a></b>\n</root>\n", false,
       "pillwick: data/broken.xml: damaged, not the expected format (not well-formed XML: "},
      // Broken off inside its document, wherever: cut short.
      {"half", "<root>\n<a name=\"x\"/>\n<b>text", false,
       "pillwick: data/half.xml: cut short (it ends inside its document); x\n"},
      {"half-tag", "<root>\n<a name=\"x>y", false,
       "pillwick: data/half-tag.xml: cut short (it ends inside its document); x\n"},
      {"half-comment", "<root>\n<!-- a <b> ", false,
       "pillwick: data/half-comment.xml: cut short (it ends inside its document); x\n"},
      // Closed, but not XML: damaged.
      {"closed", "<root><a></root></a>", false,
       "pillwick: data/closed.xml: damaged, not the expected format (not well-formed XML: "},
      {"no xml", "Lesson <a>", false, "pillwick: data/no xml.xml: damaged, not the expected format (not well-formed"},
      {"fine", "<root><a/></root>", true, ""},
      {"fine, blanks and a comment after it", "<root><a/></root>\n<!-- end -->\n\n", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = std::string("data/") + row.name + ".xml";
    if (row.bytes != nullptr) {
      ASSERT_TRUE(dir.Write(file, row.bytes));
    }
    CXmlDocument document;
    EXPECT_EQ(document.LoadFile(("data\\" + std::string(row.name) + ".xml").c_str()), row.loads);
    testing::internal::CaptureStderr();
    document.ReportLoadProblem("x");
    const std::string said = testing::internal::GetCapturedStderr();
    if (row.line[0] == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said.substr(0, std::string(row.line).size()), row.line);
    }
  }
}

// What TinyXML alone would pass: a document followed by zeros (a file
// padded, or a copy that went wrong), by more text or by a second document;
// and a file too large for any data file, refused before it is read.
TEST_F(DataReportTest, XmlDataFilesRefuseWhatFollowsTheirDocument) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the report looks for the game's names in its data folder
  CTestPlatform platform;
  const std::string document = "<?xml version=\"1.0\"?>\n<root><a x=\"1\"/></root>\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* detail;
  } rows[] = {
      {"padded", document + std::string(100000, '\0'), "zero bytes in its text"},
      {"zero inside", "<root>" + std::string(1, '\0') + "</root>", "zero bytes in its text"},
      {"text after", document + "garbage", "more after the end of its document"},
      {"a second document", document + document.substr(document.find("<root>")), "more after the end of its document"},
      {"a second element", document + "<other/>", "more after the end of its document"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(dir.Write(std::string("data/") + row.name + ".xml", row.bytes));
    CXmlDocument xml;
    EXPECT_FALSE(xml.LoadFile(("data\\" + std::string(row.name) + ".xml").c_str()));
    testing::internal::CaptureStderr();
    xml.ReportLoadProblem();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("pillwick: data/") + row.name +
                                                          ".xml: damaged, not the expected format (" + row.detail +
                                                          ")\n");
  }
  // A file past the largest a data file may be: its length alone refuses
  // it (a sparse file: nothing of it is ever read).
  ASSERT_TRUE(dir.Write("data/huge.xml", document));
  ASSERT_EQ(truncate((dir.Path() + "/data/huge.xml").c_str(), off_t(16) << 20 | 1), 0);
  CXmlDocument huge;
  EXPECT_FALSE(huge.LoadFile("data\\huge.xml"));
  testing::internal::CaptureStderr();
  huge.ReportLoadProblem("x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pillwick: data/huge.xml: larger than 16 MiB; x\n");
}

}  // namespace
