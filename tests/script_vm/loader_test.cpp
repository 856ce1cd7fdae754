// The program loader: every section built and found by name, objects of
// registered classes through their factory, the custom-value cursor, and
// the results of files that are not programs, of another version, cut
// short or corrupt (no half-built program is left).
#include <cstring>

#include "base/data_report.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "vm_kit.h"

namespace {

const char kProgram[] = R"(
.header custom=20 entry=-1
.string 0 "TABBAR"
.string 3 "HELLO"
.objevent "ONCLICK" 0
.objevent "ONHOVER" 3
.contevent "ONOPEN" 1
.entry "START" start
.texture 4 "Logo" value=7 flags=1
.texture 1 "BACK"
.font "TITLE" "FONTTEX"
  .fontdata 32 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20
.font "TITLEGSTRINGS" "FONTTEX_G"
.var "COUNT" int 4 number=8
.var "NAME" text 2
.var "MACHINEID" text 1
.var "lower" float 1
.object "MAINPAGE@OK" custom=4 x=1.5 events=7/start:22/fn
.object "TAB" class="TABBAR" custom=2
.object "MAINPAGE@CANCEL" custom=1
.object "GHOST" class="HELLO"
.page "MAINPAGE" child=MAINPAGE@OK child=TAB handler=start events=0/fn
.page "second"
.dialog "ASK" child=MAINPAGE@CANCEL
.function "CLICK" fn
.slice "TICK" fn
.animation "SPIN" 16 8
  .frame 1 2 3
  .frame 4 5 6
start:
    MOV_R_I r0, 1
    STOP
fn:
    ADD_R_I r1, 10
    RET
)";

struct Tab : CMenuItem {
  static int live;
  Tab() { ++live; }
  ~Tab() override { --live; }
};
int Tab::live = 0;

struct RecordingFactory : MenuProgramFactory {
  std::vector<uint32_t*> customs;
  std::vector<float> xs;
  CMenuItem* CreateObject(const MeexImage::Object& record, uint32_t* custom) override {
    customs.push_back(custom);
    float x;
    std::memcpy(&x, record.record, 4);
    xs.push_back(x);
    return MenuProgramFactory::CreateObject(record, custom);
  }
  void InitObject(CMenuItem*, const MeexImage::Object&, uint32_t* custom) override { customs.push_back(custom); }
};

class LoaderTest : public VmTest {
 protected:
  LoaderTest() {
    vm.SetFactory(&factory);
    vm.RegisterCustomClass("TABBAR", [] { return static_cast<CMenuItem*>(new Tab); }, nullptr);
  }
  RecordingFactory factory;
};

TEST_F(LoaderTest, BuildsEverySectionAndFindsItemsByName) {
  ASSERT_EQ(kLoadOk, Load(kProgram));
  EXPECT_EQ(0.0f, R(0));  // entry -1: nothing ran

  // variables, and the case rule of the index
  CMenuVariable* count = vm.FindVariable("count");
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(4u, count->GetCount());
  EXPECT_EQ(8u, count->GetIndex());
  EXPECT_EQ(count, vm.GetVariableSlot(8));
  EXPECT_EQ(nullptr, vm.FindVariable("lower"));
  EXPECT_EQ("", Text("MACHINEID"));

  // objects: plain ones, the factory's, an unregistered class
  EXPECT_EQ(1, Tab::live);
  CMenuItem* ok = vm.FindObject("ok", vm.FindPage("mainpage"));
  ASSERT_NE(nullptr, ok);
  EXPECT_EQ(ok, vm.GetObject(8));
  EXPECT_STREQ("TAB", vm.GetObject(9)->GetName());
  EXPECT_NE(nullptr, dynamic_cast<Tab*>(vm.GetObject(9)));
  EXPECT_EQ(nullptr, vm.GetObject(11));
  EXPECT_EQ(nullptr, vm.FindObject("GHOST"));
  EXPECT_EQ(nullptr, vm.GetObject(7));
  EXPECT_EQ(nullptr, vm.GetObject(12));
  // custom values: 4 for OK, 2 for TAB, then CANCEL's
  ASSERT_EQ(3u, factory.customs.size());
  EXPECT_EQ(factory.customs[0] + 4, factory.customs[1]);
  EXPECT_EQ(factory.customs[0] + 6, factory.customs[2]);
  EXPECT_EQ(1.5f, factory.xs[0]);

  // pages, dialogs, functions, entries, events
  EXPECT_EQ(vm.GetPage(0), vm.FindPage("MainPage"));
  EXPECT_EQ(nullptr, vm.FindPage("second"));
  EXPECT_EQ(1u, vm.GetPage(1)->GetIndex());
  EXPECT_EQ(vm.GetDialog(0), vm.FindDialog("ask"));
  EXPECT_EQ(2, vm.FindFunction("click"));
  EXPECT_EQ(2, vm.FindSliceFunction("TICK"));
  EXPECT_EQ(-1, vm.FindFunction("NOPE"));
  EXPECT_EQ(7, vm.GetObjectEventId("ONCLICK"));
  EXPECT_EQ(10, vm.GetObjectEventId("onhover"));
  EXPECT_EQ(23, vm.GetObjectEventId("NOPE"));
  EXPECT_EQ(7, vm.GetContainerEventId("ONOPEN"));
  EXPECT_EQ(14, vm.GetContainerEventId("NOPE"));
  EXPECT_EQ(vm.GetAnimation(0), vm.FindAnimation("SPIN"));

  // string pool, textures (names upper-cased by the loader)
  EXPECT_STREQ("HELLO", vm.GetString(3));
  EXPECT_EQ(nullptr, vm.GetString(1));
  EXPECT_EQ(nullptr, vm.GetString(99));
  ASSERT_NE(nullptr, vm.FindTexture("logo"));
  EXPECT_STREQ("LOGO", vm.GetTextureName(4));
  EXPECT_EQ(7u, vm.GetTextureRecord(4)->value);
  EXPECT_EQ(nullptr, vm.GetTextureRecord(2));

  // fonts and the language suffix
  EXPECT_EQ(vm.FindFont("TITLE"), vm.GetLocalisedFont(0));
  const std::vector<uint8_t> strings = WriteStringsFile({{"K", "v"}});
  ASSERT_TRUE(vm.SetLanguageFromMemory("gstrings.mee", strings.data(), strings.size()));
  EXPECT_STREQ("TITLEGSTRINGS", vm.FindFont("title")->GetName());
  EXPECT_STREQ("TITLEGSTRINGS", vm.GetLocalisedFont(0)->GetName());
  EXPECT_EQ(nullptr, vm.GetLocalisedFont(2));
  EXPECT_STREQ("v", vm.FindStringTableEntry("k"));

  EXPECT_TRUE(vm.RunByName("start"));
  EXPECT_EQ(1.0f, R(0));
  EXPECT_FALSE(vm.RunByName("NOPE"));

  vm.UnloadAll();
  EXPECT_EQ(0, Tab::live);
  EXPECT_FALSE(vm.IsLoaded());
}

TEST_F(LoaderTest, EntryInstructionRunsAfterEverythingIsBuilt) {
  std::string text = kProgram;
  text.replace(text.find("entry=-1"), 8, "entry=start");
  ASSERT_EQ(kLoadOk, Load(text));
  EXPECT_EQ(1.0f, R(0));
}

// Names met by walking a table with one of the Next operations.
template <typename Next>
std::vector<std::string> Walk(Next next) {
  std::vector<std::string> names;
  for (auto* item = next(nullptr); item != nullptr && names.size() < 10; item = next(item))
    names.push_back(item->GetName() != nullptr ? item->GetName() : "<null>");
  return names;
}

TEST_F(LoaderTest, TablesAreWalkedInTableOrder) {
  ASSERT_EQ(kLoadOk, Load(kProgram + std::string(".dialog \"HELP\"\n.dialog \"QUIT\"\n")));
  using Names = std::vector<std::string>;
  const CMenuInterpreter& cvm = vm;
  struct Row {
    const char* table;
    Names walked;
    Names expected;
  } rows[] = {
      {"variables", Walk([&](const CMenuVariable* v) { return cvm.NextVariable(v); }),
       {"COUNT", "NAME", "MACHINEID", "lower"}},
      {"pages", Walk([&](const CMenuItem* p) { return cvm.NextPage(p); }), {"MAINPAGE", "second"}},
      {"dialogs", Walk([&](const CMenuItem* d) { return cvm.NextDialog(d); }), {"ASK", "HELP", "QUIT"}},
      {"fonts", Walk([&](const CMenuItem* f) { return cvm.NextFont(f); }), {"TITLE", "TITLEGSTRINGS"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    EXPECT_EQ(row.expected, row.walked);
  }
  // an item of another table is not followed by anything
  EXPECT_EQ(nullptr, vm.NextPage(vm.GetDialog(0)));
  EXPECT_EQ(nullptr, vm.NextFont(vm.GetObject(8)));

  Names dialogs, variables;
  vm.ForEachDialog([](CMenuItem* d, void* out) { static_cast<Names*>(out)->push_back(d->GetName()); }, &dialogs);
  vm.ForEachVariable([](CMenuVariable* v, void* out) { static_cast<Names*>(out)->push_back(v->GetName()); },
                     &variables);
  EXPECT_EQ((Names{"ASK", "HELP", "QUIT"}), dialogs);
  EXPECT_EQ((Names{"COUNT", "NAME", "MACHINEID", "lower"}), variables);

  // a program without these tables: every walk ends at once
  ASSERT_EQ(kLoadOk, Load("STOP\n"));
  EXPECT_EQ(nullptr, vm.NextVariable(nullptr));
  EXPECT_EQ(nullptr, vm.NextPage(nullptr));
  EXPECT_EQ(nullptr, vm.NextDialog(nullptr));
  EXPECT_EQ(nullptr, vm.NextFont(nullptr));
  int calls = 0;
  vm.ForEachDialog([](CMenuItem*, void* n) { ++*static_cast<int*>(n); }, &calls);
  vm.ForEachVariable([](CMenuVariable*, void* n) { ++*static_cast<int*>(n); }, &calls);
  EXPECT_EQ(0, calls);
}

TEST_F(LoaderTest, TheSpareWordKeepsWhatTheHostStored) {
  EXPECT_EQ(0u, vm.GetSpareWord());
  const uint32_t words[] = {0xDEADBEEFu, 0u, 0xFFFFFFFFu, 7u};
  for (uint32_t word : words) {
    SCOPED_TRACE(word);
    vm.SetSpareWord(word);
    ASSERT_EQ(kLoadOk, Load(kProgram));  // loading a program leaves it alone
    EXPECT_TRUE(vm.RunByName("start"));
    EXPECT_EQ(word, vm.GetSpareWord());
  }
}

TEST_F(LoaderTest, EventNamesGiveEventNumbersWithinTheHandlerTables) {
  // Objects have handlers for events 0-22 and containers for 0-13: a
  // stored value that would number an event past them names no event
  // (23 and 14, the answers for a missing name).
  ASSERT_EQ(kLoadOk, Load(R"(
.objevent "FIRST" 0
.objevent "LAST" 15
.objevent "PAST" 16
.objevent "FAR" 4294967295
.contevent "OPEN" 0
.contevent "LAST" 7
.contevent "PAST" 8
.contevent "FAR" 4294967295
STOP
)"));
  struct Row {
    const char* name;
    int32_t objectEvent;
    int32_t containerEvent;
  } rows[] = {
      {"FIRST", 7, 14}, {"OPEN", 23, 6}, {"LAST", 22, 13}, {"PAST", 23, 14}, {"FAR", 23, 14}, {"NONE", 23, 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.objectEvent, vm.GetObjectEventId(row.name));
    EXPECT_EQ(row.containerEvent, vm.GetContainerEventId(row.name));
  }
  // A program with container events and no object events still finds them.
  ASSERT_EQ(kLoadOk, Load(".contevent \"ONOPEN\" 1\n.contevent \"ONCLOSE\" 2\nSTOP\n"));
  EXPECT_EQ(7, vm.GetContainerEventId("onopen"));
  EXPECT_EQ(8, vm.GetContainerEventId("ONCLOSE"));
  EXPECT_EQ(23, vm.GetObjectEventId("ONOPEN"));
}

TEST_F(LoaderTest, DisassemblyAssemblesBackToTheSameBytes) {
  const std::vector<uint8_t> bytes = Assemble(kProgram);
  MeexImage image;
  ASSERT_EQ(kLoadOk, image.Parse(bytes.data(), bytes.size()));
  const std::string text = DisassembleProgram(image);
  EXPECT_EQ(bytes, Assemble(text)) << text;
  // odd bytes that no instruction reads are kept too
  std::vector<uint8_t> odd = bytes;
  odd[76 + 4] = 0x5A;  // word 0 of operand A of the first instruction
  odd[30] = 1;         // an unread header byte
  ASSERT_EQ(kLoadOk, image.Parse(odd.data(), odd.size()));
  EXPECT_EQ(odd, Assemble(DisassembleProgram(image)));
}

// Object properties are written by the names of the property list or by
// number; the disassembly prints the name wherever the number has one, and
// assembles back to the same bytes.
TEST_F(LoaderTest, PropertyNamesAssembleToTheirNumbersAndPrintBack) {
  const struct {
    const char* operand;
    uint16_t number, mode;
    const char* printed;
  } rows[] = {
      {"OBJ.VISIBLE", 41, 3, "OBJ.VISIBLE"},
      {"OBJ.41", 41, 3, "OBJ.VISIBLE"},
      {"or6.RED{0}", 11, 0, "or6.RED{0}"},
      {"OBJ.NUMBER", 0, 3, "OBJ.NUMBER"},
      {"OBJ.MOUSEENABLED", 43, 3, "OBJ.MOUSEENABLED"},
      {"OBJ.CUSTOM15", 60, 3, "OBJ.CUSTOM15"},
      {"OBJ.61", 61, 3, "OBJ.61"},  // past the list: a number
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operand);
    const std::string text = std::string(".header entry=-1\n.object \"OBJ\"\nstart:\n    MOV_P_I ") + row.operand +
                             ", 1\n    STOP\n";
    const std::vector<uint8_t> bytes = Assemble(text);
    MeexImage image;
    ASSERT_EQ(kLoadOk, image.Parse(bytes.data(), bytes.size()));
    ASSERT_FALSE(image.code.empty());
    EXPECT_EQ(row.number, image.code[0].a[3]);
    EXPECT_EQ(row.mode, image.code[0].a[2]);
    const std::string printed = DisassembleProgram(image);
    EXPECT_NE(std::string::npos, printed.find(std::string("MOV_P_I ") + row.printed + ", 1")) << printed;
    EXPECT_EQ(bytes, Assemble(printed)) << printed;
  }
}

TEST_F(LoaderTest, AnUnknownPropertyNameIsAnError) {
  const struct {
    const char* operand;
    const char* message;
  } rows[] = {
      {"OBJ.VISIBEL", "unknown object property 'VISIBEL'"},
      {"OBJ.visible", "unknown object property 'visible'"},
      {"or6.TEXT2{0}", "unknown object property 'TEXT2'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operand);
    MeexImage image;
    std::string error;
    EXPECT_FALSE(AssembleProgram(std::string(".object \"OBJ\"\n    MOV_P_I ") + row.operand + ", 1\n", &image, &error));
    EXPECT_NE(std::string::npos, error.find(row.message)) << error;
  }
}

// Pool and texture ids above 16 bits: every id the loader takes prints and
// assembles back to the same bytes; the first id it refuses the assembler
// refuses too.
TEST_F(LoaderTest, LargePoolIdsRoundTripUpToTheLoadersLimit) {
  struct Row {
    uint32_t id;
    bool loads;
  };
  const Row rows[] = {{0xFFFF, true}, {0x10000, true}, {196609, true}, {kMeexMaxMappedId - 1, true},
                      {kMeexMaxMappedId, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string id = std::to_string(row.id);
    const std::string text = ".header entry=-1\n.string " + id + " \"HELLO\"\n.texture " + id +
                             " \"LOGO\"\n.object \"GHOST\" class=s#" + id + "\nstart:\n    STOP\n";
    MeexImage image;
    std::string error;
    ASSERT_EQ(AssembleProgram(text, &image, &error), row.loads) << error;
    if (!row.loads) continue;
    const std::vector<uint8_t> bytes = image.Write();
    CMenuInterpreter loader;
    EXPECT_EQ(loader.LoadFromMemory(bytes.data(), bytes.size()), kLoadOk);
    MeexImage parsed, again;
    ASSERT_EQ(parsed.Parse(bytes.data(), bytes.size()), kLoadOk);
    ASSERT_TRUE(AssembleProgram(DisassembleProgram(parsed), &again, &error)) << error;
    EXPECT_EQ(again.Write(), bytes);
  }
}

TEST_F(LoaderTest, BadFilesFailWithTheirResultAndLeaveNothingBuilt) {
  const std::vector<uint8_t> good = Assemble(kProgram);
  auto patched = [&](size_t offset, const void* value, size_t n) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + offset, value, n);
    return bad;
  };
  const uint16_t oldVersion = 0x102;
  const uint32_t hugeCount = 0x10000000;
  const uint32_t hugeStore = 0xFFFFFFF0;
  struct Row {
    const char* label;
    std::vector<uint8_t> bytes;
    int result;
  } rows[] = {
      {"empty", {}, kLoadNotProgram},
      {"bad magic", patched(0, "MEEZ", 4), kLoadNotProgram},
      {"old version", patched(4, &oldVersion, 2), kLoadVersionMismatch},
      {"code cut short", patched(8, &hugeCount, 4), kLoadOutOfMemory},
      {"custom-value store beyond memory", patched(20, &hugeStore, 4), kLoadOutOfMemory},
      {"trailing garbage is kept, not an error", [&] {
         auto b = good;
         b.push_back(7);
         return b;
       }(), kLoadOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.result, vm.LoadFromMemory(row.bytes.data(), row.bytes.size()));
    EXPECT_EQ(row.result == kLoadOk, vm.IsLoaded());
  }
  // every prefix of a good file fails cleanly (ASan checks the reads)
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const int result = vm.LoadFromMemory(good.data(), cut);
    ASSERT_NE(kLoadOk, result) << cut;
    ASSERT_FALSE(vm.IsLoaded());
    ASSERT_EQ(0u, vm.GetInstructionCount());
    ASSERT_EQ(0, Tab::live);
  }
}

TEST_F(LoaderTest, CorruptSectionsAreRefused) {
  struct Row {
    const char* label;
    const char* program;
  } rows[] = {
      {"child index below the objects", ".object \"A\"\n.page \"P\" child=or7\nSTOP\n"},
      {"child index past the objects", ".object \"A\"\n.page \"P\" child=obj#9\nSTOP\n"},
      {"negative element count", ".var \"V\" int -2\nSTOP\n"},
      {"custom values beyond the store", ".header custom=3\n.object \"A\" custom=4\nSTOP\n"},
      {"class id not in the pool is fine, m must match", ".object \"A\" class=s#9\nSTOP\n"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].label);
    const int result = Load(rows[i].program);
    if (i == 4) {
      EXPECT_EQ(kLoadOk, result);
      EXPECT_EQ(nullptr, vm.GetObject(8));
    } else {
      EXPECT_EQ(kLoadCorrupt, result);
      EXPECT_FALSE(vm.IsLoaded());
    }
  }
  // hand-made corruptions the text form cannot say
  std::vector<uint8_t> bytes = Assemble(".object \"A\"\n.object \"B\" class=s#1\n.string 1 \"X\"\nSTOP\n");
  MeexImage image;
  ASSERT_EQ(kLoadOk, image.Parse(bytes.data(), bytes.size()));
  image.plainObjectCount = 2;  // m disagrees with the records
  // Write recounts m; patch it back in. The objects section follows the
  // header, one record, the pool (n, id, b, "X") and five empty sections.
  std::vector<uint8_t> bad = image.Write();
  const size_t objects = 76 + 20 + 14 + 12 + 8 + 8 + 8 + 8;
  uint32_t m;
  std::memcpy(&m, bad.data() + objects + 4, 4);
  ASSERT_EQ(1u, m);
  m = 2;
  std::memcpy(bad.data() + objects + 4, &m, 4);
  EXPECT_EQ(kLoadCorrupt, vm.LoadFromMemory(bad.data(), bad.size()));

  // Counts, blob sizes and names that do not fit: the pool of a one-record
  // program lies at 96 (n, id, blob size, "AB"), the event counts follow.
  const std::vector<uint8_t> small = Assemble(".string 0 \"AB\"\nSTOP\n");
  auto patched = [&](size_t offset, uint32_t value, size_t n = 4) {
    std::vector<uint8_t> b = small;
    std::memcpy(b.data() + offset, &value, n);
    return b;
  };
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"pool count beyond the file", patched(96, 0x40000000)},
      {"name blob beyond the file", patched(104, 0xFFFF)},
      {"unterminated name", patched(110, 'C', 1)},
      {"two names where one is counted", patched(109, 0, 1)},
      {"event count beyond the file", patched(111, 0x7FFFFFFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kLoadCorrupt, vm.LoadFromMemory(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(vm.IsLoaded());
  }
}

TEST_F(LoaderTest, FilesComeThroughThePlatformAndAreClosedOnEveryPath) {
  CTestPlatform platform;
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the machine names its files, and its languages, in the game's data folder
  const std::vector<uint8_t> code = Assemble(kProgram);
  const std::vector<uint8_t> fault = Assemble(".header entry=s\ns:\nMOV_R_I r3, 1\nJMP @9\n");
  const std::vector<uint8_t> strings = WriteStringsFile({{"K", "v"}});
  ASSERT_TRUE(dir.Write("data/code.mee", std::string(code.begin(), code.end())));
  ASSERT_TRUE(dir.Write("data/fault.mee", std::string(fault.begin(), fault.end())));
  ASSERT_TRUE(dir.Write("data/short.mee", std::string(code.begin(), code.begin() + 90)));
  ASSERT_TRUE(dir.Write("data/bad.mee", "MEEZ and more"));
  ASSERT_TRUE(dir.Write("gstrings.mee", std::string(strings.begin(), strings.end())));

  // more failed loads than the platform has file slots: each one closed its file
  for (int i = 0; i < CTestPlatform::kFileSlots + 2; ++i) {
    ASSERT_EQ(kLoadNotProgram, vm.LoadFile("data\\bad.mee"));
    ASSERT_EQ(kLoadOutOfMemory, vm.LoadFile("data\\short.mee"));
  }
  // The file not opened is said on standard output, the data report's
  // line on standard error.
  ForgetReportedDataProblems();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kLoadNotOpened, vm.LoadFile("data\\missing.mee"));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("Unable to open file data\\missing.mee\n", out);
  EXPECT_EQ(std::string::npos, err.find("Unable to open")) << err;
  EXPECT_NE(std::string::npos, err.find("data/missing.mee: missing")) << err;
  EXPECT_FALSE(vm.IsLoaded());
  ASSERT_EQ(kLoadOk, vm.LoadFile("DATA\\CODE.MEE"));
  EXPECT_NE(nullptr, vm.FindVariable("COUNT"));
  EXPECT_TRUE(vm.SetLanguage("GSTRINGS.MEE"));
  EXPECT_STREQ("GSTRINGS", vm.GetLanguageSuffix());
  EXPECT_STREQ("v", vm.FindStringTableEntry("K"));
  EXPECT_FALSE(vm.SetLanguage("data\\missing.mee"));

  // without a sink of its own, the machine's fault line goes to the platform
  vm.SetDiagnosticSink(nullptr, nullptr);
  platform.ClearDebugText();
  ASSERT_EQ(kLoadOk, vm.LoadFile("data\\fault.mee"));
  EXPECT_EQ(1.0f, R(3));
  EXPECT_EQ("script fault at instruction 1: jump target 9 outside the code\n", platform.DebugText());
}

// Every message of a failed load reaches standard output, in the order
// the load says them; standard error has only the data report's line.
TEST_F(LoaderTest, EveryLoaderMessageGoesToStandardOutput) {
  CTestPlatform platform;
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the machine names its files, and its languages, in the game's data folder
  const std::vector<uint8_t> code = Assemble(kProgram);
  std::string old(code.begin(), code.end());
  old[4] = 0x02;  // version 0x102
  const std::vector<uint8_t> negative = Assemble(".var \"V\" int -2\nSTOP\n");
  const std::string corrupt(negative.begin(), negative.end());
  ASSERT_TRUE(dir.Write("data/bad.mee", "MEEZ and more"));
  ASSERT_TRUE(dir.Write("data/old.mee", old));
  ASSERT_TRUE(dir.Write("data/short.mee", std::string(code.begin(), code.begin() + 90)));
  ASSERT_TRUE(dir.Write("data/corrupt.mee", corrupt));
  const struct {
    const char* file;
    int result;
    const char* out;
  } rows[] = {
      {"data\\missing.mee", kLoadNotOpened, "Unable to open file data\\missing.mee\n"},
      {"data\\bad.mee", kLoadNotProgram,
       "Not a menu executable file\nUnable to read in source script file data\\bad.mee\n"},
      {"data\\old.mee", kLoadVersionMismatch,
       "Mis-matched compiler/run-time used, compiler is version 0x102, run-time is version 0x103\n"
       "Unable to read in source script file data\\old.mee\n"},
      {"data\\short.mee", kLoadOutOfMemory, "Unable to read in source script file data\\short.mee\n"},
      {"data\\corrupt.mee", kLoadCorrupt,
       "Corrupt menu executable file\nUnable to read in source script file data\\corrupt.mee\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ForgetReportedDataProblems();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(row.result, vm.LoadFile(row.file));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(row.out, out);
    // One line on standard error: the data report's.
    EXPECT_EQ(0u, err.rfind("pillwick: ", 0)) << err;
    EXPECT_EQ(err.size() - 1, err.find('\n')) << err;
  }
}

TEST_F(LoaderTest, LongNamesNoHostAndADestroyedInterpreterLeaveNothingDangling) {
  const std::string owner(100, 'P'), name(100, 'N');
  vm.SetInterruptHandler(nullptr);
  const std::string program = ".page \"" + owner + "\"\n.object \"" + owner + "@" + name +
                              "\"\n.header entry=s\ns:\nINT_NOARG 1, 2\nINT_I 0, 7, 1\nMOV_R_I r1, 5\nSTOP\n";
  ASSERT_EQ(kLoadOk, Load(program));
  EXPECT_EQ(5.0f, R(1));  // interrupts without a host move on
  EXPECT_NE(nullptr, vm.FindObject(name.c_str(), vm.FindPage(owner.c_str())));
  EXPECT_EQ(&vm, g_currentInterpreter);
  {
    CMenuInterpreter other;
    const std::vector<uint8_t> bytes = Assemble("STOP\n");
    ASSERT_EQ(kLoadOk, other.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(&other, g_currentInterpreter);
  }
  EXPECT_EQ(nullptr, g_currentInterpreter);
}

}  // namespace
