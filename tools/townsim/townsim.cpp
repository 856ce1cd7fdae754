// townsim: the town's simulation headless, on a code map.
//
//   townsim lattice --blocks A,B,.. -o FILE
//   townsim check --root DIR (--map|--scene) FILE
//   townsim path (--map|--scene) FILE  (lines "FX FZ TX TZ" on standard input)
//   townsim people --root DIR [--map|--scene FILE] [--seed G,R] [--frames N]
//   townsim run --root DIR [--map|--scene FILE] [--days N] [--dt S] [--seed G,R]
//               [--cars N] [--people N] [--bot] [--shop] [--no-memo]
//   townsim scene FILE [--grid-out MAP]
//
// Exit 0 done, 1 a check or an invariant failed, 2 usage or load error.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "game/game_random.h"
#include "base/random.h"
#include "base/test_support/test_platform.h"
#include "platform/files/file_replacement.h"
#include "tools/townsim/ground_writer.h"
#include "tools/townsim/scene_grid.h"
#include "tools/townsim/town_harness.h"
#include "town/sim/code_map.h"
#include "town/sim/road_lattice.h"
#include "town/sim/road_network.h"
#include "platform/files/regular_file.h"

namespace {

// Printed only by the help command; Usage points to it instead. The defaults named here repeat
// those in Args and must change with them.
const char kUsage[] =
    "usage: townsim COMMAND [options]\n"
    "\n"
    "The town's simulation without its drawing, on a code map (one character a\n"
    "cell; see town/sim/code_map.h) or on the grid cast from a scene file.\n"
    "\n"
    "  lattice --blocks A,B,.. -o FILE\n"
    "      writes a code map with a junction block at every (a, b) of the\n"
    "      corners and roads between them\n"
    "  ground MAP --textures FILE -o PREFIX\n"
    "      writes the map's ground for scenetool: PREFIX.obj (a quad facing\n"
    "      +y for every cell with ground, shifted by (1.5, 0, 1.5), one usemtl\n"
    "      a surface code) and PREFIX.materials (a material statement a code\n"
    "      with its \"maxMatID\" array); FILE gives each code's look as lines\n"
    "      \"CODE TEXTURE|- R G B [away CODE]\" (away: the texture's left edge\n"
    "      opposite the one neighbour of CODE, as a lane's centre line is\n"
    "      opposite its verge)\n"
    "  check --root DIR (--map|--scene) FILE\n"
    "      the road network, the sources and fountains of DIR/data, and the\n"
    "      routes between every pair of sources; exit 1 when an exit is\n"
    "      unresolved, a pair has no route of at most 16 corners, or there is\n"
    "      no \"School\"\n"
    "  path (--map|--scene) FILE\n"
    "      answers each line \"FX FZ TX TZ\" of standard input with\n"
    "      points= corners= find= path=X,Z;...\n"
    "  people --root DIR [--map|--scene FILE] [--seed G,R] [--frames N]\n"
    "      loads the town and lists its people after N ticks (0)\n"
    "  run --root DIR [--map|--scene FILE] [--days N] [--dt S] [--seed G,R] [--cars N]\n"
    "      [--people N] [--bot] [--shop] [--no-memo]\n"
    "      runs N days (1) of frames of S seconds (1/60) under invariant\n"
    "      checks; exit 1 when one failed\n"
    "  scene FILE [--grid-out MAP]\n"
    "      loads the scene file as the town does (no drawing) and prints\n"
    "      world= records= objects= billboards= cameras= instances=\n"
    "      uvmaterials= skipped= (chunks refused, each with a message on\n"
    "      standard error); --grid-out writes its grid as a code map; exit 1\n"
    "      without a world\n"
    "\n"
    "Seeds default to 1,5489 (GameSrand, Random).\n";

// Returns the exit status, so a command can report and leave with one return statement.
int Usage(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  std::fprintf(stderr, "(townsim --help for the usage)\n");
  return 2;
}

// A file that cannot be read or written, or input that does not hold.
int Fail(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  return 1;
}

// Refuses input over the tools' common limit. The reason is worded to follow the file's name, and
// callers join the two with a space.
bool ReadFile(const std::string& path, std::string* text, std::string* reason) {
  return ReadNamedFile(path, platform::kToolInputLimit, text, reason);
}

// Accepts the string only when all of it is a decimal number within the range, and leaves *out
// alone otherwise. Leading spaces and a sign are taken as strtoll takes them, so " 7" passes and
// "7 " does not.
bool ParseInt(const std::string& s, long long low, long long high, long long* out) {
  // strtoll on an empty string would stop at the terminator and look like a valid 0.
  if (s.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // A number too large for long long comes back as the largest or smallest one, which the range
  // then refuses for the limits used here.
  if (*end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

// One set of options serves all commands, and each reads the fields it needs. The counts are long
// long to suit ParseInt; its limits make the later narrowing in Options exact.
struct Args {
  std::string root, map, output, blocks, scene, gridOut, textures;
  long long days = 1, frames = 0, cars = Town::kCarCount, people = Town::kPeopleCount;
  double dt = 1.0 / 60.0;
  uint32_t gameSeed = 1, randomSeed = 5489;
  bool bot = false, shop = false, memo = true;
};

// Reads the options of a command; false with the message in *error.
bool ParseArgs(int argc, char** argv, int first, Args* args, std::string* error) {
  // Starts at first, past the command and its positional argument if it has one. An option given
  // twice keeps its last value.
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like, so "--root --bot" makes "--bot" the root. It
    // moves i on, so the loop does not read the value as an option.
    const auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--root") {
      if (!value(&args->root)) return false;
    } else if (a == "--map") {
      if (!value(&args->map)) return false;
    } else if (a == "--scene") {
      if (!value(&args->scene)) return false;
    } else if (a == "--textures") {
      if (!value(&args->textures)) return false;
    } else if (a == "--grid-out") {
      if (!value(&args->gridOut)) return false;
    } else if (a == "-o") {
      if (!value(&args->output)) return false;
    } else if (a == "--blocks") {
      if (!value(&args->blocks)) return false;
    } else if (a == "--days" || a == "--frames" || a == "--cars" || a == "--people") {
      if (!value(&v)) return false;
      // The limit depends on the option: 10000 for cars and people keeps them well within int32_t.
      // The conditional chain below yields the field itself, so n is stored straight into the one
      // that was named.
      const long long high = a == "--days" ? 100000 : a == "--frames" ? 100000000 : 10000;
      if (!ParseInt(v, 0, high, &n)) {
        *error = a + " takes a whole number from 0 to " + std::to_string(high);
        return false;
      }
      (a == "--days" ? args->days : a == "--frames" ? args->frames : a == "--cars" ? args->cars : args->people) = n;
    } else if (a == "--dt") {
      if (!value(&v)) return false;
      char* end = nullptr;
      args->dt = std::strtod(v.c_str(), &end);
      // The negated range also refuses NaN, and an empty value reads as 0 and is refused by the
      // lower bound.
      if (*end != '\0' || !(args->dt > 0.0 && args->dt <= 1.0)) {
        *error = "--dt takes seconds above 0 and at most 1";
        return false;
      }
    } else if (a == "--seed") {
      if (!value(&v)) return false;
      // Splits at the first comma: "7,42" gives 7 and 42, while "7,42,1" fails because "42,1" is
      // not a whole number. The limit is the largest uint32_t, so the casts below lose nothing.
      const size_t comma = v.find(',');
      long long g = 0, r = 0;
      if (comma == std::string::npos || !ParseInt(v.substr(0, comma), 0, 4294967295ll, &g) ||
          !ParseInt(v.substr(comma + 1), 0, 4294967295ll, &r)) {
        *error = "--seed takes G,R (two whole numbers)";
        return false;
      }
      args->gameSeed = uint32_t(g);
      args->randomSeed = uint32_t(r);
    } else if (a == "--bot") {
      args->bot = true;
    } else if (a == "--shop") {
      args->shop = true;
    } else if (a == "--no-memo") {
      args->memo = false;
    } else {
      *error = "unknown option " + a;
      // Stray words without a dash end up here as well.
      return false;
    }
  }
  return true;
}

// Fills *text with a code map, and *grid too when grid is not null. Callers that hand the text to
// a TownHarness pass null, since the harness parses it itself.
bool LoadMap(const Args& args, std::string* text, TownGrid* grid, std::string* error) {
  if (!args.scene.empty()) {
    // The scene's grid goes on as a code map, which gives the same grid.
    TownGrid cast;
    SceneSummary summary;
    if (!LoadSceneGrid(args.scene, &cast, &summary, error)) return false;
    // A scene file can load and still hold no world, so this is tested apart from the loading.
    if (!summary.world) {
      *error = args.scene + ": the scene holds no world";
      return false;
    }
    *text = WriteCodeMap(cast);
    if (grid != nullptr) *grid = cast;
    return true;
  }
  // With neither option this succeeds, leaves the text empty and does not touch the grid. The
  // harness then runs without ground; commands that need a map check for one before calling.
  if (args.map.empty()) return true;
  std::string reason;
  if (!ReadFile(args.map, text, &reason)) {
    *error = "the map " + args.map + " " + reason;
    return false;
  }
  std::string why;
  // With a null grid the text is not parsed here, so an error in the map shows up in
  // TownHarness::Load.
  if (grid != nullptr && !ParseCodeMap(*text, grid, &why)) {
    *error = args.map + ": " + why;
    return false;
  }
  return true;
}

// Reads the block positions, lays the lattice into a grid and writes that as a code map. Nothing
// is written unless every position parsed and the lattice could be built.
int Lattice(const Args& args) {
  if (args.blocks.empty() || args.output.empty()) return Usage("lattice needs --blocks A,B,.. and -o FILE");
  std::vector<int32_t> corners;
  std::stringstream list(args.blocks);
  std::string item;
  // "10,40" gives the corners 10 and 40. An empty item, as in "10,,40", is refused by ParseInt,
  // but a comma at the very end adds no item and passes.
  while (std::getline(list, item, ',')) {
    long long v = 0;
    if (!ParseInt(item, 0, 199, &v)) return Usage("--blocks takes cell numbers from 0 to 199, comma-separated");
    corners.push_back(int32_t(v));
  }
  TownGrid grid;
  std::string error;
  if (!BuildRoadLattice(corners, &grid, &error)) return Fail(error);
  // The first line records the positions the map was made from.
  const std::string text = "# a road lattice of blocks at " + args.blocks + "\n" + WriteCodeMap(grid);
  if (!platform::ReplaceFileContents(args.output, text.data(), text.size())) return Fail("cannot write " + args.output);
  return 0;
}

// The map comes as a positional argument instead of --map, so it is read and parsed here and not
// through LoadMap.
int Ground(const std::string& mapPath, const Args& args) {
  if (args.textures.empty() || args.output.empty()) return Usage("ground needs MAP, --textures FILE and -o PREFIX");
  std::string text, reason;
  if (!ReadFile(mapPath, &text, &reason)) return Fail(mapPath + " " + reason);
  TownGrid grid;
  std::string error;
  if (!ParseCodeMap(text, &grid, &error)) return Fail(mapPath + ": " + error);
  std::map<int, GroundLook> looks;
  // The looks are read first, and the || stops there on failure, so no output is begun without
  // them.
  if (!ReadGroundLooks(args.textures, &looks, &error) || !WriteGround(grid, looks, args.output, &error))
    return Fail(error);
  return 0;
}

// Checks the map's roads on their own first, then reads the root's sources and fountains and
// searches a route for every pair of sources. All figures are printed before the exit status is
// decided, so a failing map still gets its full report.
int Check(const Args& args) {
  // The two are equal when neither or both are given, so exactly one passes.
  if (args.map.empty() == args.scene.empty()) return Usage("check needs --map FILE or --scene FILE");
  if (args.root.empty()) return Usage("check needs --root DIR (the data folder whose data\\waypoints.xml it reads)");
  std::string text, error;
  TownGrid grid;
  // Must come before the root is entered below: a relative map path is meant from the directory
  // the tool was started in.
  if (!LoadMap(args, &text, &grid, &error)) return Fail(error);
  RoadNetwork network;
  network.Build(grid);
  const RoadReport& r = network.Report();
  PeopleWaypoints waypoints;
  FountainList fountains;
  {
    // The platform is needed only while the two data files load, so it ends with this block. The
    // change of directory outlasts the block.
    CTestPlatform platform;
    const std::string& root = args.root;
    std::string reason;
    if (!EnterNamedFolder(root, &reason)) return Fail("the root " + root + " " + reason);
    if (!waypoints.Load()) return Fail(RefusedDataFile(root, PeopleWaypoints::kWaypointsFile));
    if (!fountains.Load()) return Fail(RefusedDataFile(root, FountainList::kFountainsFile));
  }
  std::vector<PeopleWaypoints::Tile> all = waypoints.Unnamed();
  all.insert(all.end(), waypoints.Named().begin(), waypoints.Named().end());
  PathFinder finder(&grid);
  // With the memo off, each pair is answered by a search of its own.
  finder.SetMemoEnabled(false);
  long long pairs = 0, noPath = 0;
  int32_t maxCorners = 0;
  // Has room for a cell of every place on the grid, so the buffer does not limit the length and
  // max_corners can show a value above 16.
  std::vector<GridCell> buffer(TownGrid::kCells);
  for (const auto& a : all)
    for (const auto& b : all) {
      // Pairs are ordered and include a source with itself: 3 sources make 9 pairs.
      ++pairs;
      const int32_t n = finder.FindPathInto(buffer.data(), TownGrid::kCells, GridCell{int16_t(a.x), int16_t(a.z)},
                                            GridCell{int16_t(b.x), int16_t(b.z)});
      // A negative result means there is no route; it is counted apart and leaves the maximum
      // alone.
      if (n < 0) {
        ++noPath;
      } else if (n > maxCorners) {
        maxCorners = n;
      }
    }
  uint16_t sx = 0, sz = 0;
  const bool school = waypoints.FindSource(&sx, &sz, "School");
  std::printf(
      "sections=%d links=%d unresolved=%zu deadends=%d zero_capacity=%d capacity_min=%d capacity_max=%d sources=%zu "
      "named=%zu dropped=%d school=%d fountains=%d pairs=%lld nopath=%lld max_corners=%d\n",
      int(r.sections), int(r.links), r.unresolved.size(), int(r.deadEnds), int(r.zeroCapacity), int(r.capacityMin),
      int(r.capacityMax), waypoints.Unnamed().size(), waypoints.Named().size(), int(waypoints.Dropped()),
      school ? 1 : 0, int(fountains.Count()), pairs, noPath, int(maxCorners));
  for (const auto& u : r.unresolved)
    std::printf("unresolved: stop line %d,%d code %d exit %d,%d\n", int(network.Get(u.section).start.x),
                int(network.Get(u.section).start.z), int(u.code), int(u.exit.x), int(u.exit.z));
  // Only these four conditions decide the status. Dead ends, sections without capacity and dropped
  // sources are printed but do not fail the check.
  return r.unresolved.empty() && noPath == 0 && maxCorners <= 16 && school ? 0 : 1;
}

// Answers the lines one by one with a single PathFinder. A malformed line gets an error in its
// place and the reading goes on; the status of 2 is kept to the end.
int Path(const Args& args) {
  if (args.map.empty() == args.scene.empty()) return Usage("path needs --map FILE or --scene FILE");
  std::string text, error;
  TownGrid grid;
  if (!LoadMap(args, &text, &grid, &error)) return Fail(error);
  PathFinder finder(&grid);
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    long long v[4];
    // A blank line also fails to give four numbers, so it is sorted out here and skipped without
    // an answer. Anything after the fourth number is ignored.
    if (!(in >> v[0] >> v[1] >> v[2] >> v[3])) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::printf("error: a line is FX FZ TX TZ\n");
      status = 2;
      continue;
    }
    GridCell c[2];
    for (int k = 0; k < 2; ++k) {
      // Allows one cell beyond each edge of 0 to 199, so points just outside can be asked for.
      // Values further out become (-1,-1) before the cast, since 65536 would wrap to cell 0 in an
      // int16_t.
      const bool ok = v[2 * k] >= -1 && v[2 * k] <= 200 && v[2 * k + 1] >= -1 && v[2 * k + 1] <= 200;
      c[k] = ok ? GridCell{int16_t(v[2 * k]), int16_t(v[2 * k + 1])} : GridCell{-1, -1};
    }
    std::vector<GridCell> points;
    // The count is taken before SimplifyPath shortens the list in place, so points= gives the full
    // path and corners= what is left of it.
    const int32_t n = finder.FindPath(c[0], c[1], &points);
    PathFinder::SimplifyPath(&points);
    GridCell buffer[16];
    // Searches the same pair again with a buffer of only 16 cells, so find= shows what a caller
    // with that limit gets.
    const int32_t find = finder.FindPathInto(buffer, 16, c[0], c[1]);
    // Joins the corners with semicolons, as in "3,4;3,9", with none before the first.
    std::string path;
    for (size_t i = 0; i < points.size(); ++i)
      path += (i ? ";" : "") + std::to_string(points[i].x) + "," + std::to_string(points[i].z);
    std::printf("points=%d corners=%zu find=%d path=%s\n", int(n), points.size(), int(find), path.c_str());
  }
  return status;
}

// Hands over the map's text, not its path. The days and frames are left out because People and Run
// count those themselves.
HarnessOptions Options(const Args& args, const std::string& mapText) {
  HarnessOptions o;
  o.root = args.root;
  o.mapText = mapText;
  o.dt = float(args.dt);
  o.gameSeed = args.gameSeed;
  o.randomSeed = args.randomSeed;
  o.cars = int32_t(args.cars);
  o.people = int32_t(args.people);
  o.bot = args.bot;
  o.shop = args.shop;
  o.memo = args.memo;
  return o;
}

// With the default of 0 frames this lists the people as they stand after the one update that Load
// makes.
int People(const Args& args) {
  if (args.root.empty()) return Usage("people needs --root DIR");
  std::string text, error;
  if (!LoadMap(args, &text, nullptr, &error)) return Fail(error);
  TownHarness harness(Options(args, text));
  if (!harness.Load(&error)) return Fail(error);
  // These frames run under the invariant checks too, but this command does not report the counts.
  for (long long f = 0; f < args.frames; ++f) harness.Frame();
  for (const auto& p : harness.GetTown().People())
    std::printf("person\t%d\t%u\t%d\t%s\t%s\t%s\t%d\n", int(p->GetIndex()), unsigned(p->GetType()), int(p->GetAge()),
                p->GetName().c_str(), p->GetAddress().c_str(), p->GetOccupation().c_str(), int(p->GetEmployedFlag()));
  return 0;
}

int Run(const Args& args) {
  if (args.root.empty()) return Usage("run needs --root DIR");
  std::string text, error;
  if (!LoadMap(args, &text, nullptr, &error)) return Fail(error);
  TownHarness harness(Options(args, text));
  if (!harness.Load(&error)) return Fail(error);
  size_t printed = 0;
  // Goes one day at a time so that each day's line is printed and flushed as soon as it has ended,
  // which lets a long run be followed.
  for (long long d = 0; d < args.days; ++d) {
    harness.RunDays(1);
    // printed carries over between rounds, so each day is shown once. A round that hit the frame
    // cap adds no day, and the next round goes on with the same unfinished one.
    for (; printed < harness.Days().size(); ++printed) std::printf("%s\n", harness.Describe(harness.Days()[printed]).c_str());
    std::fflush(stdout);
  }
  std::printf("%s\n%s\n%s\n", harness.DescribeInvariants().c_str(), harness.DescribePaths().c_str(),
              harness.DescribeCars().c_str());
  // Days lost to the frame cap leave the count short, which fails the run even when no invariant
  // broke. With --days 0 nothing runs and the count matches.
  const bool allDays = harness.Days().size() == size_t(args.days);
  if (!allDays) std::printf("error: only %zu of %lld days ended\n", harness.Days().size(), args.days);
  return harness.Invariants().Total() == 0 && allDays ? 0 : 1;
}

// Prints the summary even for a file without a world, so its counts can be read next to the exit
// status of 1.
int Scene(const std::string& path, const std::string& gridOut) {
  TownGrid grid;
  SceneSummary s;
  std::string error;
  if (!LoadSceneGrid(path, &grid, &s, &error)) return Fail(error);
  std::printf("world=%d records=%d objects=%d billboards=%d cameras=%d instances=%d uvmaterials=%d skipped=%d\n",
              s.world ? 1 : 0, s.records, s.objects, s.billboards, s.cameras, s.instances, s.uvMaterials, s.skipped);
  // Without a world there is no map to write, so the output file is left untouched.
  if (!gridOut.empty() && s.world) {
    const std::string text = "# the grid cast from " + path + "\n" + WriteCodeMap(grid);
    if (!platform::ReplaceFileContents(gridOut, text.data(), text.size())) return Fail("cannot write " + gridOut);
  }
  return s.world ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Args args;
  std::string error;
  // ground and scene take a positional argument in argv[2], so they are handled before the common
  // parsing and read their options from argv[3] on. A leading dash means the argument was
  // forgotten and an option stands in its place.
  if (command == "ground") {
    if (argc < 3 || argv[2][0] == '-') return Usage("ground needs a MAP");
    if (!ParseArgs(argc, argv, 3, &args, &error)) return Usage(error);
    return Ground(argv[2], args);
  }
  if (command == "scene") {
    if (argc < 3 || argv[2][0] == '-') return Usage("scene needs a FILE");
    if (!ParseArgs(argc, argv, 3, &args, &error)) return Usage(error);
    if (!args.map.empty() || !args.scene.empty() || !args.root.empty())
      return Usage("scene takes only FILE and --grid-out MAP");
    return Scene(argv[2], args.gridOut);
  }
  // The options are read before the command is looked at, so a wrong option is reported ahead of
  // an unknown command.
  if (!ParseArgs(argc, argv, 2, &args, &error)) return Usage(error);
  if (!args.gridOut.empty()) return Usage("--grid-out belongs to the scene command");
  // Holds for every command below, so LoadMap gets at most one of the two.
  if (!args.map.empty() && !args.scene.empty()) return Usage("give --map or --scene, not both");
  if (command == "lattice") return Lattice(args);
  if (command == "check") return Check(args);
  if (command == "path") return Path(args);
  if (command == "people") return People(args);
  if (command == "run") return Run(args);
  return Usage("unknown command " + command);
}
