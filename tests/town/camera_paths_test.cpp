// The camera manager's camera scripts and paths: the keyword table and its
// reader, the script directory, the spline-file table, and the step of a
// running path (travel along a spline, switches, lifetimes, eases and the
// times of 0 or less taken as arrived) on the memory device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/file_system.h"
#include "engine/core/frame.h"
#include "engine/core/headless_driver.h"
#include "engine/world/plugins/spline/spline.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "town/camera_manager.h"
#include "town/camera_spline.h"

namespace {

// A row's index and its id are two separate things here, so a reader of the table has to take the
// id from the row and not from the position.
TEST(CameraKeywords, TableOrderAndGaps) {
  const auto* table = CameraManager::kCameraKeywords;
  // The table carries no length. The row with id 0xFFFFFFFF ends it, and without that row the
  // count below would run past the array.
  int rows = 0;
  std::set<uint32_t> ids;
  while (table[rows].id != 0xFFFFFFFFu) ids.insert(table[rows++].id);
  EXPECT_EQ(rows, 76);
  // The set drops repeats, so it matches the row count only if the ids are all different.
  EXPECT_EQ(ids.size(), 76u) << "no id twice";
  EXPECT_EQ(ids.count(39) + ids.count(40), 0u);
  struct Row {
    int index;
    uint32_t id;
    const char* name;
  };
  // The samples sit where index and id drift apart. CLIPBSPFS has id 14 but stands at row 38, so
  // SWITCH, id 15, moves up to row 14. With 39 and 40 unused, ONENTER is row 39 with id 41.
  // DESTXYZ and DESTAT, ids 76 and 77, fill rows 63 and 64, and from row 65 the samples agree
  // again.
  const Row rows_[] = {{0, 0, "SPLINEDIRECTORY"}, {13, 13, "CLIPBSP"},  {14, 15, "SWITCH"},
                       {37, 38, "DEFAULTCINE"},    {38, 14, "CLIPBSPFS"}, {39, 41, "ONENTER"},
                       {62, 64, "NUMCINECAMERAS"}, {63, 76, "DESTXYZ"},   {64, 77, "DESTAT"},
                       {65, 65, "ENABLELINEJUDGES"}, {75, 75, "YANGLELIMIT"}};
  for (const Row& row : rows_) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(table[row.index].id, row.id);
    EXPECT_STREQ(table[row.index].name, row.name);
  }
}

TEST(CameraKeywords, ReadKeywordMatchesWholeUpperCasedWords) {
  struct Row {
    const char* script;
    std::vector<int32_t> ids;
  };
  // An id of -1 means a word not in the table and -2 the end of the script. CLIPBSP next to
  // CLIPBSPFS must give 13 and then 14, which a prefix match would get wrong. In the row with
  // CAMERAS, FOV is lost with the rest of its line and reading goes on at CLIP.
  const Row rows[] = {
      {"SPLINEDIRECTORY", {0, -2}},
      {"yAngleLimit", {75}},  // upper-cased by the reader
      {"CLIPBSP CLIPBSPFS SPLINE", {13, 14, 1}},
      {"DESTXYZ DESTAT DEFAULT1 DEFAULTSPLIT4", {76, 77, 29, 37}},
      {"CAMERAS FOV\nCLIP", {-1, 12, -2}},  // an unknown word skips its line
      {"\"fov\" NAME", {-1, -2}},            // quoted text keeps its case
      {"", {-2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    // A new manager for each row keeps the read position of one script out of the next.
    CameraManager manager;
    ASSERT_TRUE(manager.OpenFromMemory(row.script, std::strlen(row.script)));
    for (int32_t id : row.ids) EXPECT_EQ(manager.ReadKeyword(), id);
    manager.FreeBuffer();
  }
}

// A spline file as the spline module reads it: one spline chunk.
std::string SplineFileBytes(const std::vector<Vector3>& points) {
  // The body is 32 zero bytes, the point count, the open flag and 12 bytes a point, so four points
  // make 32 + 8 + 48 = 88 bytes.
  std::string body(32, '\0');
  auto word = [&body](uint32_t w) { body.append(reinterpret_cast<const char*>(&w), 4); };
  word(uint32_t(points.size()));
  word(1);  // open
  for (const Vector3& p : points) body.append(reinterpret_cast<const char*>(&p), 12);
  std::string out;
  auto header = [&out](uint32_t w) { out.append(reinterpret_cast<const char*>(&w), 4); };
  header(0x0C);
  // The size counts the body alone, without the twelve bytes of this header.
  header(uint32_t(body.size()));
  header(0x1C020065);
  return out + body;
}

// Brings the engine up on the headless driver with one camera in slot 3, which the tests then
// select and step.
class CameraPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    // The spline module is attached after init and before the engine is opened. A failed assert in
    // this method keeps the test body from running.
    ASSERT_EQ(SplinePluginAttach(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    ASSERT_TRUE(manager_.CreateCamera(nullptr, nullptr, 3));
  }
  void TearDown() override {
    // Paths and camera go while the engine is still up, because manager_ itself is only destroyed
    // later, with the fixture. The engine is then taken down in the reverse of the order in SetUp.
    manager_.DestroyAllPaths();
    manager_.DestroyCamera(3, true);
    EngineStop();
    EngineClose();
    EngineTerm();
  }
  Spline* Line(float length) {
    // Four evenly spaced points on the x axis, so Line(30) has them at 0, 10, 20 and 30 and a
    // camera at its end has x equal to the length.
    const Vector3 points[4] = {{0, 0, 0}, {length / 3, 0, 0}, {2 * length / 3, 0, 0}, {length, 0, 0}};
    Spline* s = SplineCreate(4, kSplineOpen, points);
    made_.push_back(s);
    return s;
  }
  // TearDown does not call this. A test that uses Line calls it after its last step, since a
  // running path still reads its spline.
  void TearDownSplines() {
    for (Spline* s : made_) SplineDestroy(s);
    made_.clear();
  }
  // The manager makes the path and finds it again by this name, which is also how switches refer
  // to it. The shared target gives the camera a point to look at.
  CameraSpline* Path(const char* name) {
    CameraSpline* p = manager_.CreatePath();
    p->SetName(name);
    p->SetFixedTarget(Vector3{0, 0, 100});
    return p;
  }

  int window_ = 1;
  CTestPlatform platform_;
  CameraManager manager_;
  // Splines made by Line, kept here until TearDownSplines destroys them.
  std::vector<Spline*> made_;
};

TEST_F(CameraPaths, ScriptDirectoryIsThePathLessItsLastElevenCharacters) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the directory is cut from the game's name of the file
  ASSERT_TRUE(dir.Write("cameras/default.cam", "SPLINEDIRECTORY \"x\"\nBOGUS words here\nEND\n"));
  ASSERT_TRUE(dir.Write("a.cam", "END"));
  // Made before any script is loaded, so that the last check can show it is gone.
  manager_.CreatePath()->SetName("old");
  struct Row {
    const char* path;
    bool opened;
    const char* directory;
  };
  // The name "default.cam" is eleven characters long, so cutting eleven from "cameras\default.cam"
  // leaves "cameras\". A script that cannot be opened leaves the directory empty.
  const Row rows[] = {
      {"cameras\\default.cam", true, "cameras\\"},
      {"a.cam", true, ""},  // shorter than eleven characters: nothing before it
      {"cameras\\missing.cam", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(manager_.LoadSplineDirectory(row.path), row.opened);
    EXPECT_EQ(manager_.GetScriptDirectory(), row.directory);
  }
  EXPECT_EQ(manager_.FindPathByName("old"), nullptr) << "loading a script forgets the paths";
}

TEST_F(CameraPaths, StepWithoutAPathDoesNothing) {
  manager_.SelectCamera(3);
  // A copy and not a reference, or the comparison after the step would compare the matrix with
  // itself.
  const Matrix before = manager_.GetFrame(3)->modelling;
  manager_.StepSpline(1.0f / 60);
  EXPECT_EQ(std::memcmp(&before, &manager_.GetFrame(3)->modelling, sizeof before), 0);
  EXPECT_FALSE(manager_.StartPathByName("nothing", false));
  EXPECT_EQ(manager_.GetSlotPath(3), nullptr);
}

TEST_F(CameraPaths, PositionSplineOfTimeTEndsAfterTOverFiftySecondsThenSwitches) {
  manager_.SelectCamera(3);
  CameraSpline* first = Path("first");
  first->SetPositionMode(CameraSpline::kAlongSpline);
  first->SetPositionSpline(Line(30.0f), 50.0f);  // 1 s to the end
  first->SetSwitch(CameraSpline::kAtPositionEnd, "second");
  CameraSpline* second = Path("second");
  second->SetFixedPosition(Vector3{5, 6, 7});
  ASSERT_TRUE(manager_.StartPathByName("first", false));
  // A tick of 1/64 is exact in binary, so 32 of them add up to exactly 0.5 and the parameter can
  // be compared without a tolerance.
  for (int tick = 1; tick <= 32; ++tick) manager_.StepSpline(1.0f / 64);
  EXPECT_EQ(first->GetPositionParameter(), 0.5f);
  EXPECT_EQ(manager_.GetSlotPath(3), first);
  for (int tick = 33; tick < 64; ++tick) manager_.StepSpline(1.0f / 64);
  EXPECT_EQ(manager_.GetSlotPath(3), first) << "one tick short of the end";
  manager_.StepSpline(1.0f / 64);
  EXPECT_EQ(manager_.GetSlotPath(3), second);
  // The step that makes the switch also places the camera by the new path, so the frame already
  // holds the second path's position.
  const Matrix& m = manager_.GetFrame(3)->modelling;
  EXPECT_FLOAT_EQ(m.pos.x, 5.0f);
  EXPECT_FLOAT_EQ(m.pos.z, 7.0f);
  TearDownSplines();
}

TEST_F(CameraPaths, SwitchAfterTicksAndLifetime) {
  manager_.SelectCamera(3);
  CameraSpline* a = Path("a");
  a->SetSwitch(3, "b");
  CameraSpline* b = Path("b");
  // Path b comes in on the fourth tick, lasts through the fifth and sixth, and is ended on the
  // seventh, which leaves the slot empty.
  b->SetLifetime(2);
  ASSERT_TRUE(manager_.StartPathByName("a", false));
  // The counter reaches 4 = switch + 1 on the fourth tick.
  const CameraSpline* expected[] = {a, a, a, b, b, b, nullptr};
  for (const CameraSpline* path : expected) {
    manager_.StepSpline(1.0f / 60);
    EXPECT_EQ(manager_.GetSlotPath(3), path);
  }
  // The pointer b is dead by now, so the path is looked up by name and not touched through it.
  EXPECT_EQ(manager_.FindPathByName("b"), nullptr) << "an ended lifetime destroys the path";
}

TEST_F(CameraPaths, TimesOfZeroOrLessArriveAtOnce) {
  manager_.SelectCamera(3);
  CameraSpline* p = Path("p");
  p->SetPositionMode(CameraSpline::kAlongSpline);
  p->SetPositionSpline(Line(12.0f), 0.0f);
  // Differs from the spline's end at x = 12, so the check on the frame shows which of the two the
  // mode follows.
  p->SetFixedPosition(Vector3{0, 0, 0});
  p->EaseViewScale(2.0f, 7.0f, -1.0f);
  ASSERT_TRUE(manager_.StartPathByName("p", false));
  EXPECT_EQ(p->GetPositionParameter(), 1.0f);
  manager_.StepSpline(1.0f / 60);
  const Matrix& m = manager_.GetFrame(3)->modelling;
  EXPECT_NEAR(m.pos.x, 12.0f, 1e-4f);
  // A division by the time of 0 would show up here as an infinity or a NaN.
  EXPECT_TRUE(std::isfinite(m.at.x) && std::isfinite(m.at.z));
  EXPECT_EQ(p->GetViewScale(), 2.0f) << "back to its start when started";

  // This path is not started, so what is read back is what the ease calls themselves set: the end
  // value at once.
  CameraSpline* q = Path("q");
  q->EaseViewScale(3.0f, 5.0f, 0.0f);
  EXPECT_EQ(q->GetViewScale(), 5.0f);
  q->EasePosition(Vector3{1, 2, 3}, 0.0f);
  EXPECT_EQ(q->GetPosition().y, 2.0f);
  TearDownSplines();
}

TEST_F(CameraPaths, ViewScaleEaseOvershootsThenDies) {
  manager_.SelectCamera(3);
  CameraSpline* p = Path("p");
  // The time counts ticks, not seconds: (1 - 0) / 2.5 is added on a step, whatever the step's
  // length.
  p->EaseViewScale(0.0f, 1.0f, 2.5f);  // step 0.4
  manager_.StartPathByName("p", false);
  // Values by hand: the start's step gives 0.4, then 0.8, then past 1 at
  // 1.2 (step 0.352, destination 1 + 5 x 0.352 = 2.76), 1.552, 1.904.
  EXPECT_NEAR(p->GetViewScale(), 0.4f, 1e-6f);
  // The step shrinks to 0.88 of itself, 0.4 to 0.352, when the value passes its destination. From
  // 1.2 to 2.256 the new destination of 2.76 is not reached, so the same 0.352 is added each time.
  const float expected[] = {0.8f, 1.2f, 1.552f, 1.904f, 2.256f};
  for (float value : expected) {
    manager_.StepSpline(1.0f / 60);
    EXPECT_NEAR(p->GetViewScale(), value, 1e-4f);
  }
  for (int i = 0; i < 2000; ++i) manager_.StepSpline(1.0f / 60);
  const float settled = p->GetViewScale();
  manager_.StepSpline(1.0f / 60);
  // Exact equality holds once the step is too small to change the float.
  EXPECT_EQ(p->GetViewScale(), settled) << "the step died out";
  EXPECT_TRUE(std::isfinite(settled));
}

TEST_F(CameraPaths, PathsThatSwitchToEachOtherAtOnceDoNotLoop) {
  manager_.SelectCamera(3);
  CameraSpline* a = Path("a");
  a->SetPositionMode(CameraSpline::kAlongSpline);
  a->SetPositionSpline(Line(4.0f), 0.0f);
  a->SetSwitch(CameraSpline::kAtPositionEnd, "b");
  CameraSpline* b = Path("b");
  b->SetPositionMode(CameraSpline::kAlongSpline);
  b->SetPositionSpline(Line(8.0f), 0.0f);
  b->SetSwitch(CameraSpline::kAtPositionEnd, "a");
  ASSERT_TRUE(manager_.StartPathByName("a", false));
  // Starting a path that is already at its end does not follow its switch. That waits for a step,
  // and one step follows one switch, so a and b take turns.
  EXPECT_EQ(manager_.GetSlotPath(3), a);
  manager_.StepSpline(1.0f / 60);
  EXPECT_EQ(manager_.GetSlotPath(3), b);
  manager_.StepSpline(1.0f / 60);
  EXPECT_EQ(manager_.GetSlotPath(3), a);
  TearDownSplines();
}

TEST_F(CameraPaths, SplineFilesByBaseNameAndPathsLetGoOfThemWhenDestroyed) {
  TempDirectory dir;
  const std::string bytes = SplineFileBytes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  ASSERT_TRUE(dir.Write("cams/intro.spl", bytes));
  ASSERT_TRUE(dir.Write("cams/verylongname.spl", bytes));
  ASSERT_TRUE(dir.Write("cams/a.b.c", bytes));
  // The file system is registered and made the default before the loads, which name their files
  // relative to the temporary folder.
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, (dir.Path() + "/").c_str(), "unc");
  ASSERT_EQ(FileSystemsRegister(fs), 1);
  FileSystemsSetDefault(fs);
  ASSERT_TRUE(manager_.LoadPathFile("cams\\intro.spl"));
  ASSERT_TRUE(manager_.LoadPathFile("cams\\verylongname.spl"));
  ASSERT_TRUE(manager_.LoadPathFile("cams\\a.b.c"));
  EXPECT_FALSE(manager_.LoadPathFile("cams\\missing.spl"));
  // The failed load takes no place in the table.
  EXPECT_EQ(manager_.GetPathFileCount(), 3);
  struct Row {
    const char* name;
    bool found;
  };
  // The lookup name has no folder, loses what follows the last dot, so "a.b.c" is found as "a.b",
  // and is cut to eight characters, which turns "verylongname" into "verylong". Case counts.
  const Row rows[] = {{"intro", true}, {"verylong", true}, {"a.b", true}, {"intro.spl", false}, {"INTRO", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(manager_.FindPathFile(row.name) != nullptr, row.found);
  }

  manager_.SelectCamera(3);
  CameraSpline* p = Path("p");
  // The position the path falls back on once its spline is gone.
  p->SetFixedPosition(Vector3{9, 9, 9});
  p->SetPositionMode(CameraSpline::kAlongSpline);
  // A time of 100 is two seconds of travel, so the path is still under way when its spline is
  // destroyed.
  p->SetPositionSpline(manager_.FindPathFile("intro"), 100.0f);
  ASSERT_TRUE(manager_.StartPathByName("p", false));
  // Destroying any camera destroys the spline files; the running path then
  // holds its own position instead of reading a freed spline.
  ASSERT_TRUE(manager_.CreateCamera(nullptr, nullptr, 4));
  manager_.DestroyCamera(4, true);
  EXPECT_EQ(manager_.GetPathFileCount(), 0);
  manager_.SelectCamera(3);
  manager_.StepSpline(1.0f / 60);
  EXPECT_FLOAT_EQ(manager_.GetFrame(3)->modelling.pos.x, 9.0f);
  EXPECT_EQ(FileSystemsUnregister(fs), 1);
}

}  // namespace
