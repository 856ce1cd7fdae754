// Tweak variables (encoding, applying by handle), the INF reader's tokens
// and commands, and the data file checksum list (round trip, tampering).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/crc_file_manager.h"
#include "base/inf_reader.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/tweak_variables.h"

namespace {

// The bytes are joined low byte first, whatever the machine's own byte order and however p is
// aligned: 04 03 02 01 gives 0x01020304. Each is widened before its shift, so a high top byte
// never lands in the sign bit of an int. p must have four readable bytes.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class TweakVariableTest : public ::testing::Test {
 protected:
  // The sets are static and outlive a test, while their variables point at that test's locals.
  // Emptying the list also restarts the set numbers that the handles are built from.
  void TearDown() override { ParameterSets::DeleteAll(); }
};

int g_changes = 0;
uint32_t g_lastArgument = 0;
// The callback is a plain function, so what it saw is left in globals. The argument is the one
// given when the variable was registered, not the new value.
void CountChange(uint32_t argument) {
  ++g_changes;
  g_lastArgument = argument;
}

TEST_F(TweakVariableTest, TweakVariableEncodingsByType) {
  ParameterSet* set = ParameterSets::Add("camera");
  ASSERT_NE(set, nullptr);
  uint8_t b = 1;
  int8_t c = -2;
  int16_t s = -300;
  uint16_t w = 400;
  int32_t i = 0x01020304;
  uint32_t u = 7;
  float f = 1.5f, v[3] = {1, 2, 3};
  double d = 2.25;
  // Header 4 + 1 + 1, then "speed\0", value, minimum and maximum cells.
  struct Row {
    TweakVariable* variable;
    // The codes run from 2 in row order, so a failure's trace names the row: 7 is the int at
    // rows[5], 10 the double at rows[8].
    uint32_t type;
    // For a short: 6 of header, 6 of name, 2 of value and two 4-byte range cells make 22. A
    // double's range cells are 8 bytes each, which makes 36.
    size_t length;
  } rows[] = {
      {set->AddBool("speed", &b, nullptr, 0, 0, 1), 2, 6 + 6 + 1 + 8},
      {set->AddChar("speed", &c, nullptr, 0, -5, 5), 3, 6 + 6 + 1 + 8},
      {set->AddByte("speed", &b, nullptr, 0, 0, 255), 4, 6 + 6 + 1 + 8},
      {set->AddShort("speed", &s, nullptr, 0, -1000, 1000), 5, 6 + 6 + 2 + 8},
      {set->AddWord("speed", &w, nullptr, 0, 0, 1000), 6, 6 + 6 + 2 + 8},
      {set->AddInt("speed", &i, nullptr, 0, -9, 9), 7, 24},
      {set->AddUInt("speed", &u, nullptr, 0, 0, 9), 8, 24},
      {set->AddFloat("speed", &f, nullptr, 0, 0.0f, 2.0f), 9, 24},
      {set->AddDouble("speed", &d, nullptr, 0, 0.0, 4.0), 10, 6 + 6 + 8 + 16},
      {set->AddVector("speed", v, nullptr, 0, -1.0f, 1.0f), 11, 6 + 6 + 12 + 8},
      {set->AddColour("speed", v, nullptr, 0, 0.0f, 1.0f), 12, 6 + 6 + 12 + 8},
  };
  // Eleven variables of one name are all kept: a name need not be unique within its set, and it is
  // the handle that tells them apart.
  EXPECT_EQ(set->Count(), 11u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    ASSERT_NE(row.variable, nullptr);
    uint8_t bytes[64];
    ASSERT_EQ(row.variable->Encode(bytes, sizeof bytes), row.length);
    EXPECT_EQ(ReadU32(bytes), row.variable->GetHandle());
    EXPECT_EQ(ParameterSets::Find(row.variable->GetHandle()), row.variable);
    EXPECT_EQ(bytes[4], row.type);
    // The length byte counts the terminator: five letters and the zero make 6.
    EXPECT_EQ(bytes[5], 6);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 6), "speed");
    // One byte short of the encoding does not fit.
    EXPECT_EQ(row.variable->Encode(bytes, row.length - 1), 0u);
  }
  // The int's value and its range cells, little-endian.
  uint8_t bytes[24];
  // The value starts at 12, after header and name, with the minimum at 16 and the maximum at 20.
  // The value's four bytes all differ, so a wrong byte order would show.
  rows[5].variable->Encode(bytes, sizeof bytes);
  EXPECT_EQ(ReadU32(bytes + 12), 0x01020304u);
  EXPECT_EQ(int32_t(ReadU32(bytes + 16)), -9);
  EXPECT_EQ(int32_t(ReadU32(bytes + 20)), 9);
  // The double keeps 8-byte cells.
  uint8_t wide[40];
  rows[8].variable->Encode(wide, sizeof wide);
  double cell;
  // Offset 28 skips the value and the minimum and lands on the maximum. The copy is needed because
  // a double at that offset in a byte array need not be aligned.
  std::memcpy(&cell, wide + 6 + 6 + 8 + 8, 8);
  EXPECT_EQ(cell, 4.0);
}

TEST_F(TweakVariableTest, TweakVariableApplyReachesOnlyRegisteredVariables) {
  // This set is here only to take number 1, so that the handles below belong to set 2. A handle is
  // the set number shifted left by 16 with the variable's number in the low half, both counted
  // from 1, whereas Nth counts from 0.
  ParameterSets::Add("first");
  ParameterSet* set = ParameterSets::Add("second");
  ASSERT_EQ(ParameterSets::Count(), 2u);
  EXPECT_EQ(ParameterSets::Nth(1), set);
  EXPECT_EQ(ParameterSets::Nth(2), nullptr);
  int16_t value = 0;
  double d = 0;
  TweakVariable* shortVar = set->AddShort("depth", &value, CountChange, 77, 0, 100);
  TweakVariable* doubleVar = set->AddDouble("scale", &d, nullptr, 0, 0, 1);
  ASSERT_NE(doubleVar, nullptr);
  g_changes = 0;

  uint8_t message[16];
  // Only the first four bytes are rewritten, low byte first; the value bytes from 4 on stay as
  // they were.
  auto put = [&](uint32_t handle) { for (int k = 0; k < 4; ++k) message[k] = uint8_t(handle >> (8 * k)); };
  put(shortVar->GetHandle());
  message[4] = 0x34;
  message[5] = 0x12;
  // Six bytes are the handle and the two of a short. The value stored is 4660, although the
  // variable was registered with the range 0 to 100: Apply does not hold a value to its range.
  EXPECT_TRUE(TweakVariable::Apply(message, 6));
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(g_lastArgument, 77u);

  struct Row {
    const char* what;
    uint32_t handle;
    // The length Apply is told, not the buffer's: 11 is the handle and seven of the double's eight
    // bytes.
    size_t size;
  } refused[] = {
      {"short of the value", shortVar->GetHandle(), 5},
      {"no handle", shortVar->GetHandle(), 3},
      {"double short of 8 bytes", doubleVar->GetHandle(), 11},
      {"handle 0", 0, 6},
      {"unknown set", (9u << 16) | 1, 6},
      {"unknown variable", (2u << 16) | 3, 6},
      {"variable 0 of a set", 2u << 16, 6},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    put(row.handle);
    EXPECT_FALSE(TweakVariable::Apply(message, row.size));
  }
  // A refused message neither writes the variable nor calls its callback.
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(g_changes, 1);
}

// The size includes the terminator, so a buffer of 4 holds three letters of a token. The checks
// here are the non-fatal kind, since a fatal one needs a function that returns nothing.
std::vector<std::string> Tokens(const std::string& text, size_t size = 64) {
  CInfReader reader;
  EXPECT_TRUE(reader.OpenFromMemory(text.data(), text.size()));
  std::vector<std::string> tokens;
  std::vector<char> token(size);
  while (reader.NextToken(token.data(), size)) tokens.push_back(token.data());
  return tokens;
}

// Unquoted words come out in upper case, and blanks, commas, semicolons and slashes part them,
// while quoted text keeps its case and its commas. An empty pair of quotes is a token too, so the
// end of the text is known by NextToken's answer and not by an empty token.
TEST(InfReaderTest, InfTokens) {
  typedef std::vector<std::string> T;
  struct Row {
    const char* text;
    T tokens;
  } rows[] = {
      {"camera 1.5 -2", T{"CAMERA", "1.5", "-2"}},
      {"  a_b.c!=<x>,y;z\t\r\n", T{"A_B.C!=<X>", "Y", "Z"}},
      {"one // two three\nfour", T{"ONE", "FOUR"}},
      {"one /* two\n three */ four", T{"ONE", "FOUR"}},
      {"one /* never closed", T{"ONE"}},
      {"one /", T{"ONE"}},
      {"\"Mixed Case, kept\" next", T{"Mixed Case, kept", "NEXT"}},
      {"\"open to the end", T{"open to the end"}},
      {"\"\"", T{""}},
      {"a/b", T{"A", "B"}},
      {"", T{}},
      {"// only a comment", T{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Tokens(row.text), row.tokens);
  }
  // A token longer than the buffer is cut, and the rest is not a new token.
  EXPECT_EQ(Tokens("abcdefgh ij", 4), (T{"ABC", "IJ"}));
}

TEST(InfReaderTest, InfCommandsValuesAndLines) {
  // The null name ends the table.
  const CInfReader::Command table[] = {{1, "CAMERA"}, {2, "FOV"}, {-1, nullptr}};
  const std::string text = "camera yes\nbogus 1 2 3\nfov 0.75 no\n";
  CInfReader reader;
  ASSERT_TRUE(reader.OpenFromMemory(text.data(), text.size()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.MatchCommand(table), 1);
  // The words yes and no read as 1 and 0, so switches and numbers go through the same call.
  EXPECT_EQ(reader.ReadValue(), 1.0f);
  EXPECT_EQ(reader.MatchCommand(table), -1);  // the rest of its line is skipped
  EXPECT_EQ(reader.MatchCommand(table), 2);
  EXPECT_EQ(reader.ReadValue(), 0.75f);
  EXPECT_EQ(reader.ReadValue(), 0.0f);
  // The end of the text answers -2, which keeps it apart from the -1 of an unknown word, after
  // which reading can go on.
  EXPECT_EQ(reader.MatchCommand(table), -2);
  EXPECT_FALSE(reader.SkipLine());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** INF COMMAND BOGUS UNKNOWN ***\n");
  // Close and then FreeBuffer (as the camera manager does) free once.
  EXPECT_TRUE(reader.Close());
  EXPECT_FALSE(reader.FreeBuffer());
  char token[8];
  EXPECT_FALSE(reader.NextToken(token, sizeof token));
}

TEST(InfReaderTest, InfOpensThroughThePlatform) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the reader's limit is on the game's names, inside its data folder
  CTestPlatform platform;
  ASSERT_TRUE(dir.Write("data/view.inf", "fov 60\n"));
  CInfReader reader;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(reader.Open("DATA\\View.inf"));
  // With its folder and extension the name is 89 characters long.
  const std::string longPath = "data\\" + std::string(80, 'x') + ".inf";
  EXPECT_FALSE(reader.Open(longPath.c_str()));
  EXPECT_FALSE(reader.Open("data\\missing.inf"));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "DATA\\View.inf file length = 7\n"
                 "Failed to open file " + longPath + ". Error = 0\n"
                 "Failed to open file data\\missing.inf. Error = 0\n");
  // The first open's buffer is gone as well: a later Open lets go of what the reader held, even
  // when it fails itself.
  EXPECT_FALSE(reader.Close());  // the failed opens left no buffer
  EXPECT_EQ(platform.OpenFileCount(), 0);
  ASSERT_TRUE(reader.Open("data\\view.inf"));
  char token[8];
  ASSERT_TRUE(reader.NextToken(token, sizeof token));
  EXPECT_STREQ(token, "FOV");
  EXPECT_EQ(reader.ReadValue(), 60.0f);
}

class CRCFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Write("data/a.xml", "<a/>"));
    ASSERT_TRUE(dir.Write("data/b.txt", "bee"));
  }
  // A saved list of both files.
  std::string SavedList() {
    // The order matters: AddFile only queues a name, ComputeAll turns the queue into entries with
    // checksums, and Save writes those.
    CRCFileManager manager;
    EXPECT_TRUE(manager.AddFile("data\\a.xml"));
    EXPECT_TRUE(manager.AddFile("DATA\\B.TXT"));
    EXPECT_TRUE(manager.ComputeAll());
    EXPECT_EQ(manager.PendingCount(), 0u);
    EXPECT_TRUE(manager.Save());
    return dir.Read("data/CRCList.xml");
  }
  // Members are made in this order and destroyed in reverse, so the folder exists before it
  // becomes the current one and outlives both members below.
  TempDirectory dir;
  // The list is the data folder's own: "data\CRCList.xml" of the game's names.
  CurrentFolder in{dir.Path()};
  CTestPlatform platform;
};

TEST_F(CRCFileManagerTest, CRCListRoundTripsWithFileChecksums) {
  uint32_t checksum = 0;
  ASSERT_TRUE(CRCFileManager::FileChecksum("data\\b.txt", &checksum));
  EXPECT_EQ(checksum, Crc32("bee", 3));
  EXPECT_FALSE(CRCFileManager::FileChecksum("data\\none.txt", &checksum));

  const std::string saved = SavedList();
  EXPECT_NE(saved.find("<CRC>" + std::to_string(Crc32("bee", 3)) + "</CRC>"), std::string::npos);
  CRCFileManager loaded;
  ASSERT_TRUE(loaded.Load());
  ASSERT_EQ(loaded.EntryCount(), 2u);
  EXPECT_STREQ(loaded.Entry(1)->fileName, "DATA\\B.TXT");
  EXPECT_EQ(loaded.Entry(1)->checksum, Crc32("bee", 3));
  // The seal starts from a constant and takes in, by exclusive or, two checksums for each entry:
  // that of the name as it was spelled when added, ten characters in both cases, and that of the
  // file checksum's decimal digits, not its four bytes.
  EXPECT_EQ(loaded.Seal(0), 0xAAAAAAAAu ^ Crc32("data\\a.xml", 10) ^ Crc32(std::to_string(Crc32("<a/>", 4)).c_str(),
                                                                            std::to_string(Crc32("<a/>", 4)).size()) ^
                                Crc32("DATA\\B.TXT", 10) ^ Crc32(std::to_string(Crc32("bee", 3)).c_str(),
                                                                 std::to_string(Crc32("bee", 3)).size()));
  // A changed data file is found.
  ASSERT_TRUE(dir.Write("data/b.txt", "bed"));
  // Load checks the list against its own seal; the data files are read again only here. The new
  // text is as long as the old, so only the checksum can tell them apart.
  EXPECT_FALSE(loaded.VerifyAll());
}

TEST_F(CRCFileManagerTest, CRCListRefusesTamperedOrIncompleteLists) {
  const std::string saved = SavedList();
  const std::string crcB = std::to_string(Crc32("bee", 3));
  // Each call edits a fresh copy of the good list, at the first match only. A text that is not
  // found fails the test, so no row can pass by leaving the list unchanged.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = saved;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Row {
    const char* what;
    std::string list;
  } rows[] = {
      {"checksum changed", replace("<CRC>" + crcB, "<CRC>" + std::to_string(Crc32("bed", 3)))},
      {"seal changed", replace("<IntegrityEntry>", "<IntegrityEntry>1")},
      {"no seal", replace("<IntegrityEntry>", "<Other>")},
      {"no file name", replace("<Filename>", "<Name>")},
      {"no checksum", replace("<CRC>" + crcB + "</CRC>", "")},
      {"checksum not a number", replace("<CRC>" + crcB, "<CRC>x" + crcB)},
      {"not XML", "<CRCList><FileEntry>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(dir.Write("data/CRCList.xml", row.list));
    // A new manager for each row, so nothing carries over from the row before.
    CRCFileManager manager;
    EXPECT_FALSE(manager.Load());
  }
  // A file missing when the list is made stops ComputeAll and keeps the queue.
  CRCFileManager manager;
  manager.AddFile("data\\a.xml");
  manager.AddFile("data\\gone.xml");
  // The file that does exist stays queued too: one failure leaves both names pending.
  EXPECT_FALSE(manager.ComputeAll());
  EXPECT_EQ(manager.PendingCount(), 2u);
  // The last row's list is still on disk, so it has to go before Load can be tried without any
  // list.
  std::remove(dir.PathOf("data/CRCList.xml").c_str());
  EXPECT_FALSE(manager.Load());
}

}  // namespace
