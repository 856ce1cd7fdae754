// The launcher: every switch of its table with good and bad values, words
// joined into the command line, the playback file's forms (each malformed
// one named by its line), and the executable run headless on data trees in
// temporary folders: usage, exit statuses, the data folder that cannot be
// entered, start-ups that fail with the message box's text, the first page
// in a screenshot, a played-back click, repeatable runs, a termination.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "shell/launcher.h"
#include "shell/main_loop.h"
#include "platform/win32/win32.h"
#include "platform/dinput/dinput.h"
#include "platform/files/file_replacement.h"
#include "platform/win32/user32.h"
#include "script_vm/meex_text.h"
#include "shell/playback.h"
#include "town/sim/day_clock.h"
#include "tests/engine_core/png_read.h"
#include "tests/shell/pillwick_run.h"

namespace {

TEST(LaunchSwitches, GoodSwitchesAndTheCommandLine) {
  LaunchOptions o;
  std::string error;
  ASSERT_EQ(ParseLaunchOptions({"alpha", "--frames", "60", "--root=tree", "beta", "--headless", "--stats",
                                "--screenshot", "x.png", "--play", "in.txt", "--fixed-step", "16.5", "--ledger=l.txt", "--drawn-texts", "t.txt", "--fullscreen", "--", "--gamma",
                                "delta"},
                               true, &o, &error),
            0)
      << error;
  EXPECT_EQ(o.frames, 60u);
  EXPECT_EQ(o.root, "tree");
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.stats);
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.screenshot, "x.png");
  EXPECT_EQ(o.play, "in.txt");
  EXPECT_EQ(o.ledger, "l.txt");
  EXPECT_EQ(o.drawnTexts, "t.txt");
  EXPECT_EQ(o.fixedStepMs, 16.5);
  EXPECT_TRUE(o.fullScreen);
  EXPECT_EQ(o.commandLine, "alpha beta --gamma delta");
}

TEST(LaunchSwitches, HeadlessByDefaultOnlyWithoutADisplay) {
  LaunchOptions o;
  std::string error;
  ASSERT_EQ(ParseLaunchOptions({}, false, &o, &error), 0);
  EXPECT_TRUE(o.headless);
  ASSERT_EQ(ParseLaunchOptions({}, true, &o, &error), 0);
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.fullScreen);
  EXPECT_EQ(o.frames, 0u);
  EXPECT_EQ(o.fixedStepMs, 0.0);
  EXPECT_EQ(o.commandLine, "");
}

TEST(LaunchSwitches, BadSwitchesAreUsageErrors) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Row rows[] = {
      {{"--bogus"}, "unknown switch --bogus"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "0"}, "--frames needs a whole number"},
      {{"--frames", "1000000001"}, "--frames needs a whole number"},
      {{"--frames", "-3"}, "--frames needs a whole number"},
      {{"--frames", "12x"}, "--frames needs a whole number"},
      {{"--fixed-step", "0"}, "--fixed-step needs milliseconds"},
      {{"--fixed-step", "1000.5"}, "--fixed-step needs milliseconds"},
      // The main loop would run any longer step as 20 ms.
      {{"--fixed-step", "300.001"}, "--fixed-step needs milliseconds from 0.004 (a shorter step never moves the day's "
                                    "clock) to 300 (the main loop runs a longer step as 20 ms)"},
      {{"--fixed-step", "500"}, "--fixed-step needs milliseconds from 0.004"},
      {{"--fixed-step", "1000"}, "--fixed-step needs milliseconds from 0.004"},
      // Steps the day's clock would never see: rounded to no nanosecond at
      // all, or too little to move its minutes late in the day.
      {{"--fixed-step", "0.0000001"}, "--fixed-step needs milliseconds from 0.004"},
      {{"--fixed-step", "0.0039"}, "--fixed-step needs milliseconds from 0.004"},
      {{"--fixed-step", "nan"}, "--fixed-step needs milliseconds"},
      {{"--fixed-step", "1e3"}, "--fixed-step needs milliseconds"},
      {{"--root", ""}, "--root needs a value"},
      {{"--headless=1"}, "--headless takes no value"},
      {{"--fullscreen=yes"}, "--fullscreen takes no value"},
      {{"--play"}, "--play needs a value"},
      {{"--ledger"}, "--ledger needs a value"},
      {{"--ledger="}, "--ledger needs a value"},
      {{"--drawn-texts"}, "--drawn-texts needs a value"},
      {{"--drawn-texts="}, "--drawn-texts needs a value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[0] + (row.arguments.size() > 1 ? " " + row.arguments[1] : ""));
    LaunchOptions o;
    std::string error;
    EXPECT_EQ(ParseLaunchOptions(row.arguments, true, &o, &error), 2);
    EXPECT_EQ(error.compare(0, row.message.size(), row.message), 0) << error;
  }
  // The largest frame count and step are allowed, and the shortest step.
  LaunchOptions o;
  std::string error;
  EXPECT_EQ(ParseLaunchOptions({"--frames", "1000000000", "--fixed-step", "300"}, true, &o, &error), 0) << error;
  EXPECT_EQ(o.frames, 1000000000u);
  EXPECT_EQ(o.fixedStepMs, 300.0);
  EXPECT_EQ(ParseLaunchOptions({"--fixed-step", "0.004"}, true, &o, &error), 0) << error;
  EXPECT_EQ(o.fixedStepMs, 0.004);
}

// The shortest step the launcher takes moves the day's clock at its last
// minute, and a step just under it would not.
TEST(LaunchSwitches, TheShortestStepMovesTheDaysClock) {
  LaunchOptions o;
  std::string error;
  ASSERT_EQ(ParseLaunchOptions({"--fixed-step", "0.004"}, true, &o, &error), 0) << error;
  const auto moves = [](const LaunchOptions& options) {
    // A frame's step as the main loop takes it from the virtual clock the
    // launcher advances.
    platform::ClockSetVirtual(true);
    StartFrameClock();
    platform::ClockAdvance(FixedStepNanoseconds(options));
    const float seconds = TakeFrameStep();
    platform::ClockSetVirtual(false);
    DayClock clock;
    clock.SetTimeOfDay(DayClock::kLastMinute);
    clock.Advance(seconds);
    return clock.GetTimeOfDay() > DayClock::kLastMinute;
  };
  EXPECT_TRUE(moves(o));
  LaunchOptions shorter = o;
  shorter.fixedStepMs = 0.003;
  EXPECT_FALSE(moves(shorter));
}

TEST(Playback, EveryFormOfALine) {
  const std::string file =
      "# a comment\n"
      "\n"
      "1 move 1023 767\n"
      "1 down 0\r\n"
      "2 up 2\n"
      "2 key Left\n"
      "3 text h\xC3\xA9llo world # typed too\n"
      "   # an indented comment\n"
      "9 quit\n"
      "10 click TITLE@NEWGAME\n"
      "10 clickif FINANCE@OPTION0\n"
      "12 shot play/title.png\n"
      "12 shelf 3\n"
      "13 place 7\n"
      "13 serve\n"
      "14 person\n";
  std::vector<PlaybackEvent> events;
  std::string error;
  ASSERT_TRUE(ParsePlayback(file, &events, &error)) << error;
  ASSERT_EQ(events.size(), 13u);
  const struct {
    PlaybackEvent::Kind kind;
    uint64_t frame, line;
    const char* text;
  } named[] = {{PlaybackEvent::kClick, 10, 10, "TITLE@NEWGAME"},
               {PlaybackEvent::kClickIf, 10, 11, "FINANCE@OPTION0"},
               {PlaybackEvent::kShot, 12, 12, "play/title.png"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(named[i].text);
    EXPECT_EQ(events[6 + i].kind, named[i].kind);
    EXPECT_EQ(events[6 + i].frame, named[i].frame);
    EXPECT_EQ(events[6 + i].line, named[i].line);
    EXPECT_EQ(events[6 + i].text, named[i].text);
  }
  EXPECT_EQ(events[0].kind, PlaybackEvent::kMove);
  EXPECT_EQ(events[0].x, 1023);
  EXPECT_EQ(events[0].y, 767);
  EXPECT_EQ(events[1].kind, PlaybackEvent::kDown);
  EXPECT_EQ(events[1].button, 0);
  EXPECT_EQ(events[2].kind, PlaybackEvent::kUp);
  EXPECT_EQ(events[2].button, 2);
  EXPECT_EQ(events[3].kind, PlaybackEvent::kKey);
  EXPECT_EQ(events[3].scancode, 80);  // SDL's Left arrow
  EXPECT_EQ(events[4].kind, PlaybackEvent::kText);
  EXPECT_EQ(events[4].text, "h\xC3\xA9llo world # typed too");
  EXPECT_EQ(events[5].kind, PlaybackEvent::kQuit);
  EXPECT_EQ(events[5].frame, 9u);
  const struct {
    PlaybackEvent::Kind kind;
    uint64_t frame, line;
    uint32_t number;
  } game[] = {{PlaybackEvent::kShelf, 12, 13, 3},
              {PlaybackEvent::kPlace, 13, 14, 7},
              {PlaybackEvent::kServe, 13, 15, 0},
              {PlaybackEvent::kPerson, 14, 16, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(game[i].line);
    EXPECT_EQ(events[9 + i].kind, game[i].kind);
    EXPECT_EQ(events[9 + i].frame, game[i].frame);
    EXPECT_EQ(events[9 + i].line, game[i].line);
    EXPECT_EQ(events[9 + i].number, game[i].number);
  }
}

TEST(Playback, LosingAndRestoringTheDevice) {
  std::vector<PlaybackEvent> events;
  std::string error;
  ASSERT_TRUE(ParsePlayback("2 lose\n# later\n5 restore\n5 lose\n", &events, &error)) << error;
  const struct {
    PlaybackEvent::Kind kind;
    uint64_t frame, line;
  } rows[] = {{PlaybackEvent::kLose, 2, 1}, {PlaybackEvent::kRestore, 5, 3}, {PlaybackEvent::kLose, 5, 4}};
  ASSERT_EQ(events.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, rows[i].kind);
    EXPECT_EQ(events[i].frame, rows[i].frame);
    EXPECT_EQ(events[i].line, rows[i].line);
  }
  // Each reaches the device with its own frame, in file order.
  std::vector<std::string> seen;
  PlaybackFeeder feeder(events);
  feeder.SetDeviceSink([&](bool lose) { seen.push_back(lose ? "lose" : "restore"); });
  const std::vector<std::vector<std::string>> expected = {{}, {"lose"}, {}, {}, {"restore", "lose"}, {}};
  for (uint64_t frame = 1; frame <= 6; ++frame) {
    SCOPED_TRACE(frame);
    seen.clear();
    ASSERT_TRUE(feeder.FeedFrame(frame, 0.0, &error)) << error;
    EXPECT_EQ(seen, expected[frame - 1]);
  }
}

TEST(Playback, EachMalformedLineIsNamed) {
  struct Row {
    std::string file;
    std::string error;  // "LINE: ..." up to the reason's first words
  };
  const Row rows[] = {
      {"move 1 2\n", "1: a frame number"},
      {"0 quit\n", "1: a frame number"},
      {"x quit\n", "1: a frame number"},
      {"2 quit\n1 quit\n", "2: frames must not go back"},
      {"1 jump\n", "1: unknown event"},
      {"1\n", "1: unknown event"},
      {"1 move 1024 0\n", "1: move needs"},
      {"1 move 0 768\n", "1: move needs"},
      {"1 move 5\n", "1: move needs"},
      {"1 move -1 5\n", "1: move needs"},
      {"1 down 3\n", "1: the button"},
      {"1 up\n", "1: the button"},
      {"1 key NoSuchKey\n", "1: unknown key name"},
      {"1 key\n", "1: unknown key name"},
      {"1 text\n", "1: text needs"},
      {"1 text \xC3\n", "1: the text is not UTF-8"},
      {"1 text \xC0\xAF\n", "1: the text is not UTF-8"},
      {"1 quit now\n", "1: unexpected words"},
      {"1 down 0 0\n", "1: unexpected words"},
      {"# fine\n\n1 quit\n1 wave\n", "4: unknown event"},
      {"1 click\n", "1: click needs"},
      {"1 clickif\n", "1: click needs"},
      {"1 click A@B C@D\n", "1: unexpected words"},
      {"1 shot\n", "1: shot needs"},
      {"1 shot a.png b.png\n", "1: unexpected words"},
      {"1 shelf\n", "1: shelf needs a polygon id"},
      {"1 shelf -1\n", "1: shelf needs a polygon id"},
      {"1 shelf 2x\n", "1: shelf needs a polygon id"},
      {"1 shelf 1000000\n", "1: shelf needs a polygon id"},
      {"1 shelf 1 2\n", "1: unexpected words"},
      {"1 place\n", "1: place needs a place number"},
      {"1 place three\n", "1: place needs a place number"},
      {"1 serve 2\n", "1: unexpected words"},
      {"1 person Ann\n", "1: unexpected words"},
      {"1 lose now\n", "1: unexpected words"},
      {"1 restore 2\n", "1: unexpected words"},
      // a NUL byte would cut a name or a text short in silence
      {std::string("1 shot a.png\0.txt\n", 18), "1: a NUL byte in the line"},
      {std::string("1 quit\n2 text ab\0cd\n", 21), "2: a NUL byte in the line"},
      {std::string("1 click A@B\0\n", 13), "1: a NUL byte in the line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<PlaybackEvent> events;
    std::string error;
    EXPECT_FALSE(ParsePlayback(row.file, &events, &error));
    EXPECT_EQ(error.compare(0, row.error.size(), row.error), 0) << error;
    EXPECT_TRUE(events.empty());
  }
}

// ---- the executable ----

TEST(LaunchSwitches, DashHAsksForHelpUntilTheSwitchesEnd) {
  struct Row {
    std::vector<std::string> arguments;
    bool help;
    std::string commandLine;
  };
  const Row rows[] = {
      {{"-h"}, true, ""},
      {{"--help"}, true, ""},
      {{"word", "-h"}, true, "word"},
      {{"--", "-h"}, false, "-h"},
      {{"-hh"}, false, "-hh"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.back());
    LaunchOptions o;
    std::string error;
    ASSERT_EQ(ParseLaunchOptions(row.arguments, true, &o, &error), 0) << error;
    EXPECT_EQ(o.help, row.help);
    EXPECT_EQ(o.commandLine, row.commandLine);
  }
}

TEST(PillwickProgram, HelpPrintsTheUsageAndOpensNothing) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    TempDirectory dir;
    const Outcome o = RunPillwick(dir, std::string(help) + " --root /nonexistent");
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(Contains(o.out, "usage: pillwick")) << o.out;
    EXPECT_TRUE(Contains(o.out, "--fixed-step MS"));
    EXPECT_TRUE(Contains(o.out, "(0.004 <= MS <= 300)")) << "the help names the shortest and longest steps";
    EXPECT_TRUE(Contains(o.out, "TEXT (line breaks as \\n), in UTF-8")) << "the help names the texts' encoding";
    EXPECT_EQ(o.err, "");
  }
}

TEST(PillwickProgram, UsageErrorsExitTwoBeforeAnythingOpens) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("bad.txt", "1 quit\n# ok\n1 move 2000 3\n"));
  // A playback file one byte over the limit (sparse: nothing is written).
  ASSERT_TRUE(dir.Write("huge.txt", ""));
  ASSERT_EQ(truncate((dir.Path() + "/huge.txt").c_str(), (64 << 20) + 1), 0);
  struct Row {
    std::string switches;
    std::string message;
  };
  const Row rows[] = {
      {"--nothing", "pillwick: unknown switch --nothing\n"},
      {"--frames 0", "pillwick: --frames needs a whole number"},
      {"--fixed-step 500", "pillwick: --fixed-step needs milliseconds from 0.004"},
      {"--play missing.txt", "pillwick: the playback file missing.txt cannot be read\n"},
      {"--play .", "pillwick: the playback file . is not a regular file\n"},
      {"--play /dev/zero", "pillwick: the playback file /dev/zero is not a regular file\n"},
      {"--play huge.txt", "pillwick: the playback file huge.txt is larger than 64 MiB\n"},
      {"--play bad.txt", "pillwick: bad.txt:3: move needs X 0..1023 and Y 0..767\n"},
      {"--ledger no/such/folder/l.txt", "pillwick: cannot write the ledger no/such/folder/l.txt\n"},
      {"--drawn-texts no/such/folder/t.txt", "pillwick: cannot write the drawn texts no/such/folder/t.txt\n"},
      // two outputs in one file: one would silently replace the other
      {"--ledger out.txt --drawn-texts out.txt", "pillwick: the ledger and the drawn texts are the same file, out.txt\n"},
      {"--ledger o.txt --drawn-texts ./sub/../o.txt",
       "pillwick: the ledger and the drawn texts are the same file, ./sub/../o.txt\n"},
      {"--drawn-texts link.txt --screenshot shot.png",
       "pillwick: the drawn texts and the screenshot are the same file, shot.png\n"},
      // ... through a link to a file not made yet, or a playback's shot
      {"--ledger same.txt --drawn-texts dangling.txt",
       "pillwick: the ledger and the drawn texts are the same file, dangling.txt\n"},
      {"--ledger dangling.txt --screenshot same.txt",
       "pillwick: the ledger and the screenshot are the same file, same.txt\n"},
      {"--ledger o.txt --play shot.play", "pillwick: shot.play:2: the ledger and the screenshot are the same file, o.txt\n"},
      {"--screenshot ./o.txt --play shot.play",
       "pillwick: shot.play:2: the screenshot and the screenshot are the same file, o.txt\n"},
      // an output another run is writing: whichever ended last would
      // replace the other's
      {"--ledger held.txt", "pillwick: another run is writing the ledger held.txt\n"},
      {"--drawn-texts held-link.txt", "pillwick: another run is writing the drawn texts held-link.txt\n"},
      {"--screenshot held.png", "pillwick: another run is writing the screenshot held.png\n"},
      {"--play held.play", "pillwick: held.play:1: another run is writing the screenshot held.png\n"},
  };
  ASSERT_EQ(mkdir((dir.Path() + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(dir.Write("shot.png", "an earlier shot"));
  ASSERT_EQ(symlink("shot.png", (dir.Path() + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("same.txt", (dir.Path() + "/dangling.txt").c_str()), 0);
  ASSERT_TRUE(dir.Write("shot.play", "1 shot a.png\n2 shot o.txt\n3 shot a.png\n"));
  ASSERT_TRUE(dir.Write("held.play", "1 shot held.png\n"));
  ASSERT_EQ(symlink("held.txt", (dir.Path() + "/held-link.txt").c_str()), 0);
  platform::FileReplacement heldLedger(dir.Path() + "/held.txt");
  platform::FileReplacement heldShot(dir.Path() + "/held.png");
  ASSERT_TRUE(heldLedger.ok() && heldShot.ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.switches);
    const Outcome o = RunPillwick(dir, "--headless " + row.switches, 120);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.compare(0, row.message.size(), row.message), 0) << o.err;
    EXPECT_FALSE(Contains(o.err, "Merkanta")) << "nothing may open on a usage error";
  }
}

TEST(PillwickProgram, ADataFolderThatCannotBeEnteredExitsOneWithTheReason) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("file.txt", "not a folder"));
  ASSERT_EQ(mkfifo((dir.Path() + "/pipe").c_str(), 0600), 0);
  const struct {
    const char* root;
    const char* reason;
  } rows[] = {
      {"no/such/folder", "it is missing"},
      {"file.txt", "it is a file, not a folder"},
      {"pipe", "it is not a folder"},
      {"file.txt/inside", "it is missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.root);
    const Outcome o = RunPillwick(dir, std::string("--headless --root ") + row.root, 120);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string("pillwick: cannot use ") + row.root + " as the data folder: " + row.reason + "\n");
  }
}

// A data tree in a temporary folder: the sample recipes, a program and
// its picture, each when asked for.
struct Tree {
  bool recipes = true;
  const char* program = nullptr;  // null: the two-page test program
  bool noProgram = false;
};

std::string BuiltFile(const std::string& name) { return Slurp(std::string(PILLWICK_GAMEDATA) + "/" + name); }

// The launcher's runs play a small program of their own (two pages of
// boxes), so what they check stays put while the game changes.
std::string TwoPageProgram() {
  MeexImage image;
  std::string error;
  if (!AssembleProgramFile(std::string(PILLWICK_TEST_DATA) + "/two_pages.meex", {}, &image, &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  const std::vector<uint8_t> bytes = image.Write();
  return std::string(bytes.begin(), bytes.end());
}

void MakeTree(const TempDirectory& dir, const Tree& tree) {
  if (tree.recipes) {
    ASSERT_TRUE(dir.Write("data/recipies.xml", BuiltFile("data/recipies.xml")));
  }
  for (const char* name : {"data/fountainList.xml", "data/waypoints.xml"}) ASSERT_TRUE(dir.Write(name, BuiltFile(name)));
  if (!tree.noProgram) {
    ASSERT_TRUE(dir.Write("code.mee", tree.program != nullptr ? std::string(tree.program) : TwoPageProgram()));
  }
  ASSERT_TRUE(dir.Write("frontend/pillwick.png", BuiltFile("frontend/pillwick.png")));
}

TEST(PillwickProgram, TheFullTreeRunsItsFramesAndShowsTheFirstPage) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 60 --stats --screenshot shot.png");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Contains(o.out, "stats: frames=60 startup_ms=")) << o.out;
  EXPECT_FALSE(Contains(o.out, "first_frame_ms=-1")) << o.out;
  EXPECT_FALSE(Contains(o.err, "Merkanta"));
  EXPECT_FALSE(Contains(o.err, "running headless")) << "a run with --frames ends by itself";
  // Worked out from the program: boxes on a white page, the picture's
  // blue frame and green cross.
  struct Row {
    const char* what;
    int x, y;
    std::vector<int> rgb;
  };
  const Row rows[] = {
      {"page", 10, 10, {255, 255, 255}},   {"red box", 140, 115, {210, 40, 40}},
      {"green box", 380, 115, {40, 160, 60}}, {"blue box", 620, 115, {40, 70, 200}},
      {"button", 512, 350, {240, 180, 20}}, {"below", 512, 700, {255, 255, 255}},
      {"picture's frame", 762, 135, {30, 60, 160}}, {"picture's cross", 856, 136, {20, 150, 70}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(testkit::PngPixel(dir.Path() + "/shot.png", row.x, row.y), row.rgb);
  }
}

// A field of the stats line, or -2 when absent.
double StatsField(const std::string& out, const std::string& name) {
  const size_t line = out.find("stats: ");
  if (line == std::string::npos) return -2.0;
  const size_t at = out.find(" " + name + "=", line);
  if (at == std::string::npos) return -2.0;
  return std::strtod(out.c_str() + at + name.size() + 2, nullptr);
}

TEST(PillwickProgram, StatsGiveTheFrameRateAndTheFramesCpuTime) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  // The software OpenGL driver draws the game's title page on four
  // threads of its own: the process works beyond its main thread.
  setenv("LP_NUM_THREADS", "4", 1);
  const struct {
    std::string switches;
    bool measured;  // frames after the first ran
  } rows[] = {
      {"--headless --root . --frames 30 --stats", true},
      {"--headless --root '" PILLWICK_GAMEDATA "' --frames 30 --stats", true},
      {"--headless --root . --frames 1 --stats", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.switches);
    const Outcome o = RunPillwick(dir, row.switches);
    ASSERT_EQ(o.status, 0) << o.err;
    const double fps = StatsField(o.out, "fps"), cpu = StatsField(o.out, "frame_cpu_ms");
    const double processCpu = StatsField(o.out, "frame_process_cpu_ms");
    if (!row.measured) {
      EXPECT_TRUE(Contains(o.out, " fps=-1.0 frame_cpu_ms=-1.000 frame_process_cpu_ms=-1.000\n")) << o.out;
      EXPECT_TRUE(Contains(o.out, " frame_ms_max=-1.000 frame_ms_p99=-1.000 ")) << o.out;
      continue;
    }
    // The percentile is one of the frames, so it lies between zero and the
    // longest.
    const double max = StatsField(o.out, "frame_ms_max"), p99 = StatsField(o.out, "frame_ms_p99");
    EXPECT_GT(p99, 0.0) << o.out;
    EXPECT_LE(p99, max) << o.out;
    // A thread's CPU time never exceeds the wall time, so the median frame's
    // CPU stays under the longest frame; and since at least half the frames
    // take the median or more, the mean is at least half the median, which
    // bounds the rate: fps <= 1000 / mean <= 1000 / (median / 2).
    EXPECT_GT(fps, 0.0) << o.out;
    EXPECT_GT(cpu, 0.0) << o.out;
    EXPECT_LE(cpu, StatsField(o.out, "frame_ms_max") + 0.01) << o.out;
    EXPECT_LE(fps, 1000.0 / (cpu * 0.5)) << o.out;
    // The process's CPU holds the main thread's in every frame, so its
    // median is at least the main thread's, but for the microseconds
    // between the readings of the two clocks.
    EXPECT_GE(processCpu, cpu - 0.01) << o.out;
    // The drawing threads' work is the process's, not the main thread's.
    if (Contains(row.switches, PILLWICK_GAMEDATA)) {
      EXPECT_GE(processCpu, cpu + 1.0) << o.out;
    }
  }
  unsetenv("LP_NUM_THREADS");
}

TEST(PillwickProgram, APlayedClickOnTheButtonShowsTheSecondPage) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  ASSERT_TRUE(dir.Write("click.txt", "# the pointer starts on the button\n1 down 0\n2 up 0\n"));
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 6 --play click.txt --screenshot shot.png");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testkit::PngPixel(dir.Path() + "/shot.png", 190, 500), (std::vector<int>{30, 190, 200}));
  EXPECT_EQ(testkit::PngPixel(dir.Path() + "/shot.png", 140, 115), (std::vector<int>{255, 255, 255}));
}

TEST(PillwickProgram, PlayedClicksByNameAndShots) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  struct Row {
    const char* what;
    const char* play;
    int status;
    const char* err;  // "" when nothing is said
    const char* shot;  // the shot the play takes, "" for none
    int x, y;
    std::vector<int> rgb;
  };
  const Row rows[] = {
      // the button's centre is (512, 350); its click opens the second page
      {"a click by name", "1 click FIRST@GO\n6 shot shot.png\n", 0, "", "shot.png", 190, 500, {30, 190, 200}},
      // the second page's box is not on the page shown: nothing happens
      {"a click only if shown", "1 clickif SECOND@CYAN\n1 clickif FIRST@NOPE\n4 shot shot.png\n", 0, "", "shot.png",
       140, 115, {210, 40, 40}},
      {"no such object", "2 move 10 10\n3 click FIRST@NOPE\n", 3,
       "pillwick: play.txt:2: the program has no object FIRST@NOPE\n", "", 0, 0, {}},
      // (a page never shown has placed none of its objects: their render
      // corner is still (0, 0))
      {"an object the click would not reach", "1 click SECOND@CYAN\n", 3,
       "pillwick: play.txt:1: SECOND@CYAN is not what a click at (150, 100) reaches (nothing is there)\n", "", 0, 0, {}},
      // (its folders are made; one under a plain file cannot be)
      {"a shot into new folders", "1 click FIRST@GO\n6 shot new/folders/shot.png\n", 0, "", "new/folders/shot.png",
       190, 500, {30, 190, 200}},
      {"a shot that cannot be written", "2 shot play.txt/x.png\n", 3,
       "pillwick: play.txt:1: cannot write the screenshot ", "", 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove((dir.Path() + "/shot.png").c_str());
    ASSERT_TRUE(dir.Write("play.txt", row.play));
    const Outcome o = RunPillwick(dir, "--headless --root . --frames 8 --play play.txt");
    EXPECT_EQ(o.status, row.status) << o.err;
    if (row.err[0] != '\0') {
      EXPECT_TRUE(Contains(o.err, row.err)) << o.err;
    }
    if (row.shot[0] != '\0') {
      EXPECT_EQ(testkit::PngPixel(dir.Path() + "/" + row.shot, row.x, row.y), row.rgb);
    }
  }
}

TEST(PillwickProgram, TheScreenshotsFoldersAreMadeAndAShotThatCannotBeWrittenExitsOne) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  const Outcome made = RunPillwick(dir, "--headless --root . --frames 1 --screenshot new/folders/shot.png");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(testkit::PngPixel(dir.Path() + "/new/folders/shot.png", 140, 115), (std::vector<int>{210, 40, 40}));
  // A folder where a plain file stands cannot be made.
  ASSERT_TRUE(dir.Write("plain", "a file"));
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 1 --screenshot plain/shot.png");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Contains(o.err, "pillwick: cannot write the screenshot " + dir.Path() + "/plain/shot.png\n")) << o.err;
}

TEST(PillwickProgram, APlayedQuitEndsTheRunNormally) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  ASSERT_TRUE(dir.Write("quit.txt", "3 quit\n"));
  const Outcome o = RunPillwick(dir, "--headless --root . --play quit.txt --stats");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Contains(o.out, "stats: frames=2 ")) << o.out;
}

TEST(PillwickProgram, EqualSwitchesGiveEqualScreenshots) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  const Outcome a = RunPillwick(dir, "--headless --root . --frames 3 --fixed-step 20 --screenshot a.png");
  const Outcome b = RunPillwick(dir, "--headless --root . --frames 3 --fixed-step 20 --screenshot b.png");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(Slurp(dir.Path() + "/a.png"), Slurp(dir.Path() + "/b.png"));
  EXPECT_FALSE(Slurp(dir.Path() + "/a.png").empty());
}

// A device lost by the play and reset again draws what an undisturbed run
// draws; the game goes on meanwhile (the click lands while nothing is
// shown), and a shot of a lost device is said and not written.
TEST(PillwickProgram, APlayedLostDeviceRecoversAndItsShotsAreSaid) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  const char* const switches = "--headless --root . --frames 8 --fixed-step 20 --play play.txt";
  ASSERT_TRUE(dir.Write("play.txt", "1 click FIRST@GO\n6 shot calm.png\n"));
  const Outcome calm = RunPillwick(dir, switches);
  ASSERT_EQ(calm.status, 0) << calm.err;
  const std::string expected = Slurp(dir.Path() + "/calm.png");
  ASSERT_FALSE(expected.empty());
  struct Row {
    const char* what;
    const char* play;
    const char* end;   // the --screenshot switch's file, "" for none
    int status;
    std::vector<std::string> said;     // on standard error, in order
    std::vector<std::string> unwritten;
  };
  const std::string lostShot = "the device is lost: no screenshot written to " + dir.Path();
  const Row rows[] = {
      {"lost over the click, restored before the shot",
       "1 click FIRST@GO\n2 lose\n4 shot lost.png\n5 restore\n6 shot shot.png\n", "", 0,
       {"pillwick: play.txt:3: " + lostShot + "/lost.png\n"}, {"lost.png"}},
      {"lost and restored before the same frame", "1 click FIRST@GO\n6 lose\n6 restore\n6 shot shot.png\n", "", 0,
       {}, {}},
      {"restored when it was never lost", "1 restore\n1 click FIRST@GO\n6 shot shot.png\n", "", 0, {}, {}},
      {"lost twice", "1 click FIRST@GO\n2 lose\n3 restore\n4 lose\n5 restore\n6 shot shot.png\n", "", 0, {}, {}},
      {"still lost at the end", "1 click FIRST@GO\n5 lose\n6 shot shot2.png\n", "end.png", 1,
       {"pillwick: play.txt:3: " + lostShot + "/shot2.png\n",
        "pillwick: the device is lost at the end: no screenshot written to " + dir.Path() + "/end.png\n"},
       {"shot2.png", "end.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove((dir.Path() + "/shot.png").c_str());
    ASSERT_TRUE(dir.Write("play.txt", row.play));
    const Outcome o = RunPillwick(dir, std::string(switches) + (row.end[0] != '\0' ? std::string(" --screenshot ") + row.end : ""));
    EXPECT_EQ(o.status, row.status) << o.err;
    size_t at = 0;
    for (const std::string& line : row.said) {
      at = o.err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << o.err;
    }
    if (row.said.empty()) {
      EXPECT_FALSE(Contains(o.err, "lost")) << o.err;
    }
    for (const std::string& file : row.unwritten) {
      EXPECT_NE(access((dir.Path() + "/" + file).c_str(), F_OK), 0) << file;
    }
    if (row.status == 0) {
      EXPECT_TRUE(Slurp(dir.Path() + "/shot.png") == expected) << "the shot after recovery differs";
    }
  }
}

// The whole game tree, its clock left at its own rate: the town's first
// load starts a new game before the first frame, and at 0.3 s a frame
// (17.5 game minutes a second) the day from 8:00 to 18:15 ends within 120
// frames. Nobody plays, so the day's end books only the charges a player
// has before choosing a finance option: rent 1500 and repayment 1000.
TEST(PillwickProgram, TheLedgerFollowsANewGameAndADaysEnd) {
  TempDirectory dir;
  const Outcome o =
      RunPillwick(dir, "--headless --root '" PILLWICK_GAMEDATA "' --frames 125 --fixed-step 300 --ledger ledger.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = FileLines(dir.Path() + "/ledger.txt");
  ASSERT_GE(lines.size(), 3u);
  const std::string start = "frame=0 why=start day=0 time=08:00 money=10000 income=0 outgoings=0 marketing=0 option=0 ";
  EXPECT_EQ(lines[0].compare(0, start.size(), start), 0) << lines[0];
  EXPECT_EQ(LedgerField(lines[0], "stock"), "0,0,0,0,0,0,0,0");
  EXPECT_EQ(LedgerField(lines[0], "carried"), "-1");
  size_t endOfDay = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Frames never go back, and every line after the start is a change or
    // the day's end.
    EXPECT_LE(std::stoull(LedgerField(lines[i - 1], "frame")), std::stoull(LedgerField(lines[i], "frame")));
    const std::string why = LedgerField(lines[i], "why");
    EXPECT_TRUE(why == "change" || why == "endofday");
    if (why == "endofday") {
      EXPECT_EQ(endOfDay, 0u) << "one day ends";
      endOfDay = i;
    }
  }
  ASSERT_NE(endOfDay, 0u);
  ASSERT_LT(endOfDay + 1, lines.size());
  const std::string& e = lines[endOfDay];
  const std::string& after = lines[endOfDay + 1];
  EXPECT_EQ(LedgerField(e, "money"), "10000");
  EXPECT_EQ(LedgerField(after, "why"), "change");
  EXPECT_EQ(LedgerField(after, "frame"), LedgerField(e, "frame"));
  EXPECT_EQ(LedgerField(after, "day"), "1");
  EXPECT_EQ(LedgerField(after, "money"), "7500");
  EXPECT_EQ(LedgerField(after, "income"), "0");
  EXPECT_EQ(LedgerField(after, "outgoings"), "2500");
}

// A name typed on the new-game page, played as UTF-8 and held in the
// game's code page, is the player's in the ledger as it was typed: its
// accented letters kept, its blank an underscore.
TEST(PillwickProgram, ANameTypedForANewGameIsThePlayersInTheLedger) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("play.txt", "3 click TITLE@NEWGAME\n7 text Zoë Müller-Ñúñez\n11 click FINANCE@OPTION0\n"));
  const Outcome o = RunPillwick(dir, "--headless --root '" PILLWICK_GAMEDATA
                                     "' --frames 16 --fixed-step 200 --play play.txt --ledger ledger.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = FileLines(dir.Path() + "/ledger.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(LedgerField(lines.back(), "player"), "Zoë_Müller-Ñúñez") << lines.back();
}

struct FailingStart {
  const char* what;
  Tree tree;
};

void PrintTo(const FailingStart& start, std::ostream* out) { *out << start.what; }

class PillwickStartUp : public ::testing::TestWithParam<FailingStart> {};

TEST_P(PillwickStartUp, FailsWithTheMessageAndRunsNoFrame) {
  TempDirectory dir;
  MakeTree(dir, GetParam().tree);
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 5 --stats --screenshot shot.png");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Contains(o.err, "Merkanta: Pillwick failed to initialise.\nPlease check you have DirectX 8.1 or higher "
                              "installed.\n"))
      << o.err;
  EXPECT_TRUE(Contains(o.err, "pillwick: start-up stopped: the game did not open its data files and program (data "
                              "folder " + dir.Path() + ")\n"))
      << o.err;
  EXPECT_TRUE(Contains(o.out, "stats: frames=0 startup_ms=-1.0 first_frame_ms=-1.0 frame_ms_mean=-1.000")) << o.out;
  std::ifstream shot(dir.Path() + "/shot.png");
  EXPECT_FALSE(shot.good()) << "no frame ran, so there is no screenshot";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PillwickStartUp,
    ::testing::Values(FailingStart{"NoRecipes", Tree{false, nullptr, false}},
                      FailingStart{"NoProgram", Tree{true, nullptr, true}},
                      FailingStart{"EmptyProgram", Tree{true, "", false}},
                      FailingStart{"CorruptProgram", Tree{true, "MEEX\x03\x01 and then nothing", false}}),
    [](const ::testing::TestParamInfo<FailingStart>& info) { return std::string(info.param.what); });

// A pipe or a device named for a file the run reads or writes is refused
// before anything opens; nothing waits for a reader or a writer that never
// comes.
TEST(PillwickProgram, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  ASSERT_EQ(mkfifo((dir.Path() + "/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(dir.Write("shoot.txt", "# a shot into the pipe\n\n2 shot pipe\n"));
  struct Row {
    std::string switches;
    std::string message;
  };
  const Row rows[] = {
      {"--play pipe", "pillwick: the playback file pipe is not a regular file\n"},
      {"--ledger pipe", "pillwick: the ledger pipe is not a regular file\n"},
      {"--drawn-texts pipe", "pillwick: the drawn texts pipe is not a regular file\n"},
      {"--screenshot pipe", "pillwick: the screenshot pipe is not a regular file\n"},
      {"--play shoot.txt", "pillwick: shoot.txt:3: the screenshot pipe is not a regular file\n"},
      {"--screenshot /dev/null", "pillwick: the screenshot /dev/null is not a regular file\n"},
      {"--ledger .", "pillwick: the ledger . is a folder\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.switches);
    const Outcome o = RunPillwick(dir, "--headless --root . --frames 5 " + row.switches, 120);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.message);
  }
}

// The names in the folder that start with a dot: a replacement's
// temporary files.
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  while (dirent* entry = d != nullptr ? readdir(d) : nullptr) {
    const std::string name = entry->d_name;
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  if (d != nullptr) closedir(d);
  return names;
}

// A run that never starts has nothing to write: the ledger and the drawn
// texts of an earlier run stay as they were.
TEST(PillwickProgram, AFailedStartKeepsTheFilesOfAnEarlierRun) {
  struct Row {
    const char* what;
    const char* root;
    Tree tree;
  };
  const Row rows[] = {
      {"a data folder that cannot be entered", "/nonexistent", Tree{}},
      {"a tree without its program", ".", Tree{true, nullptr, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDirectory dir;
    MakeTree(dir, row.tree);
    ASSERT_TRUE(dir.Write("l.txt", "old ledger\n"));
    ASSERT_TRUE(dir.Write("t.txt", "old texts\n"));
    const Outcome o =
        RunPillwick(dir, std::string("--headless --frames 5 --ledger l.txt --drawn-texts t.txt --root ") + row.root);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(Slurp(dir.Path() + "/l.txt"), "old ledger\n");
    EXPECT_EQ(Slurp(dir.Path() + "/t.txt"), "old texts\n");
    EXPECT_EQ(HiddenNames(dir.Path()), std::vector<std::string>{});
  }
  // A run that starts replaces them.
  TempDirectory dir;
  MakeTree(dir, Tree{});
  ASSERT_TRUE(dir.Write("t.txt", "old texts\n"));
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 3 --drawn-texts t.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(Slurp(dir.Path() + "/t.txt"), "old texts\n");
}

// Input echoed in a message is cut to a readable length that still names
// the whole input's size.
TEST(PillwickProgram, EchoedInputIsCutShort) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  const std::string huge(1 << 20, 'N');
  ASSERT_TRUE(dir.Write("play.txt", "2 click FIRST@" + huge + "\n"));
  struct Row {
    std::string switches;
    int status;
    std::string start;  // what the message starts with
    std::string bytes;  // the size it ends with
  };
  const Row rows[] = {
      {"--play play.txt", 3, "pillwick: play.txt:1: the program has no object FIRST@NNN", "... (1048582 bytes)\n"},
      {"--frames 1" + std::string(100000, '0'), 2, "pillwick: --frames needs a whole number from 1 to 1000000000, not \"100",
       "... (100001 bytes)\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    const Outcome o = RunPillwick(dir, "--headless --root . --frames 5 " + row.switches);
    EXPECT_EQ(o.status, row.status);
    const size_t at = o.err.find(row.start.substr(0, 20));
    ASSERT_NE(at, std::string::npos) << o.err.substr(0, 2000);
    const std::string first = o.err.substr(at, o.err.find('\n', at) + 1 - at);
    EXPECT_EQ(first.compare(0, row.start.size(), row.start), 0) << first.substr(0, 200);
    EXPECT_LT(first.size(), 300u) << first.substr(0, 200);
    ASSERT_GE(first.size(), row.bytes.size());
    EXPECT_EQ(first.substr(first.size() - row.bytes.size()), row.bytes);
  }
}

// Lines for frames the run never reached are counted, never dropped in
// silence.
TEST(PillwickProgram, PlayLinesAfterTheRunsEndAreCounted) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  struct Row {
    const char* play;
    const char* switches;
    const char* err;
  };
  const Row rows[] = {
      {"1 move 10 10\n5 move 20 20\n6 move 30 30\n# a comment\n9 shot late.png\n", "--frames 5",
       "pillwick: play.txt: 2 play lines were not reached: the run ended after frame 5\n"},
      {"1 move 10 10\n3 quit\n7 move 30 30\n", "", "pillwick: play.txt: 1 play line was not reached: the run ended after frame 2\n"},
      {"1 move 10 10\n5 move 20 20\n", "--frames 5", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.play);
    ASSERT_TRUE(dir.Write("play.txt", row.play));
    const Outcome o = RunPillwick(dir, std::string("--headless --root . --play play.txt ") + row.switches);
    EXPECT_EQ(o.status, 0) << o.err;
    if (row.err[0] != '\0') {
      EXPECT_TRUE(Contains(o.err, row.err)) << o.err;
    } else {
      EXPECT_FALSE(Contains(o.err, "not reached")) << o.err;
    }
  }
}

// The game run headless in `dir` with `switches` and sent the signal once
// it has said it is alive (its handlers follow that line at once), however
// long a busy machine takes to start it, after `grace` seconds; its exit
// status as the shell gives it, with a line break.
std::string SignalledRun(const TempDirectory& dir, const std::string& switches, const char* signal, int grace) {
  const std::string command = "cd '" + dir.Path() + "' && (env -u DISPLAY -u WAYLAND_DISPLAY '" PILLWICK_PROGRAM
                              "' --headless --root . " + switches + " >out.txt 2>err.txt & pid=$!; "
                              "for i in $(seq 600); do grep -q 'running headless' err.txt && break; sleep 0.1; done; "
                              "sleep " + std::to_string(grace) + "; kill -" + signal + " $pid; wait $pid; echo $? >status.txt)";
  if (std::system(command.c_str()) != 0) return "";
  return Slurp(dir.Path() + "/status.txt");
}

// A run killed outright (SIGKILL) cannot remove its unfinished ledger; the
// next run with the same ledger removes it.
TEST(PillwickProgram, AKilledRunsUnfinishedLedgerGoesWithTheNextRun) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  ASSERT_EQ(SignalledRun(dir, "--ledger l.txt", "KILL", 0), "137\n") << Slurp(dir.Path() + "/err.txt");
  ASSERT_EQ(HiddenNames(dir.Path()).size(), 1u) << "the killed run leaves its unfinished ledger";
  const Outcome o = RunPillwick(dir, "--headless --root . --frames 3 --ledger l.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(HiddenNames(dir.Path()), std::vector<std::string>{});
}

TEST(PillwickProgram, ATerminationClosesTheWindowAndEndsNormally) {
  TempDirectory dir;
  MakeTree(dir, Tree{});
  EXPECT_EQ(SignalledRun(dir, "--stats", "TERM", 1), "0\n") << Slurp(dir.Path() + "/err.txt");
  EXPECT_TRUE(Contains(Slurp(dir.Path() + "/out.txt"), "stats: frames="));
  // Without --frames nothing else would show that the run is alive.
  EXPECT_TRUE(Contains(Slurp(dir.Path() + "/err.txt"),
                       "pillwick: running headless until SIGINT (Ctrl+C), SIGTERM or the game's own quit\n"));
}

}  // namespace

namespace {

// Played-back events take the road of arriving events: messages for the
// main window, and the headless devices' states.
class PlaybackFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowsReset();
    platform::InputResetFed();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "FeedTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    window_ = CreateWindowExA(0, "FeedTest", "feed", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    platform::InputResetFed();
    platform::WindowsReset();
  }
  std::vector<std::pair<UINT, WPARAM>> Drain() {
    std::vector<std::pair<UINT, WPARAM>> messages;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      messages.emplace_back(msg.message, msg.wParam);
      TranslateMessage(&msg);
    }
    return messages;
  }
  HWND window_ = nullptr;
};

TEST_F(PlaybackFeed, EachFramesEventsArriveAsAPersonsWould) {
  std::vector<PlaybackEvent> events;
  std::string error;
  ASSERT_TRUE(ParsePlayback("1 move 100 200\n1 key Left\n1 text a\xC3\xA9\n3 key Return\n4 quit\n", &events, &error))
      << error;
  PlaybackFeeder feeder(events);
  struct Row {
    uint64_t frame;
    std::vector<std::pair<UINT, WPARAM>> messages;
  };
  const Row rows[] = {
      // The arrow's key, then the typed text in the game's code page.
      {1, {{WM_KEYDOWN, VK_LEFT}, {WM_CHAR, 'a'}, {WM_CHAR, 0xE9}}},
      // The key goes up before the next frame.
      {2, {{WM_KEYUP, VK_LEFT}}},
      // Return also types its character.
      {3, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}}},
      {4, {{WM_KEYUP, VK_RETURN}, {WM_CLOSE, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    std::string feedError;
    EXPECT_TRUE(feeder.FeedFrame(row.frame, 0.0, &feedError)) << feedError;
    EXPECT_EQ(Drain(), row.messages);
    if (row.frame == 1) {
      int x = 0, y = 0;
      platform::InputCursorPosition(&x, &y);
      EXPECT_EQ(x, 100);
      EXPECT_EQ(y, 200);
    }
  }
}

}  // namespace
