// gamerun: runs a compiled game program headless, with nothing drawn. In
// the folder given by --root (the current one by default) it repeats the
// application's start-up before the town: the recipes, the player (money
// 100.00, option 0, default prices, 12 units of each product), the game's
// libraries and services, the program (its entry instruction runs), the
// lessons; then the named entry point. With --clock the town's day clock
// stands at that time and the folder's advertising table is loaded; there
// is no other part of the town. Then it prints the registers, the
// variables, the shop's state and the machine's fault lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app_state/this_app_data.h"
#include "base/named_file.h"
#include "base/test_support/test_platform.h"
#include "frontend/menu_script_handler.h"
#include "frontend/text_functions.h"
#include "frontend/time_sliced_functions.h"
#include "game/advertising.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/recipe_database.h"
#include "game/zadodor_interior.h"
#include "game_ui/game_start_up.h"
#include "game_ui/lesson_manager.h"
#include "media/pointer.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "platform/win32/user32.h"
#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"
#include "town/sim/day_clock.h"

namespace {

const char kUsage[] =
    "usage: gamerun PROGRAM.mee [--root DIR] [--entry NAME] [--clock DAY:HH:MM]\n"
    "Runs a game program headless, drawing nothing. DIR (default: the current\n"
    "directory) becomes the working directory. The start-up: the recipes\n"
    "(data\\recipies.xml), the player (money 100.00, option 0, default prices,\n"
    "12 units of each product), the game's libraries and services, the program\n"
    "(its entry instruction runs), the lessons; then the entry point NAME.\n"
    "--clock puts the town's clock at that day and time and loads DIR's\n"
    "advertising table; without it there is no town.\n"
    "Prints the non-zero registers, the flags, every non-zero or non-empty\n"
    "variable element, the shop's state as key=value lines, and the fault lines.\n"
    "Exit status: 0 the program ran, 1 the program or the recipes did not load,\n"
    "2 a bad command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Diagnostic text of the platform and the machine, printed at the end.
class ToolPlatform : public CTestPlatform {
 public:
  // Collects instead of printing, so that the fault lines follow the state. main points the
  // interpreter's diagnostic sink at the same string, so lines from both sources stand in the
  // order in which they came.
  void DebugOutput(const char* text) override {
    if (text != nullptr) faults += text;
  }
  std::string faults;
};

// The fourth conversion catches trailing text: "3:09:30" fills three fields and passes, "3:09:30x"
// fills four and is refused, "3:09" fills two. The outputs may be partly written on failure. The
// upper limit on the day bounds the loop of EndDay calls in main.
bool ParseClock(const char* text, int* day, int* hour, int* minute) {
  char tail = 0;
  if (std::sscanf(text, "%d:%d:%d%c", day, hour, minute, &tail) != 3) return false;
  return *day >= 0 && *day <= 100000 && *hour >= 0 && *hour < 24 && *minute >= 0 && *minute < 60;
}

// Calls get for each product from 0 up to kProductCount - 1 and joins the results with commas,
// zeros included, so a product's place in the line is its number.
template <typename Get>
std::string Eight(Get get) {
  std::string out;
  for (int32_t p = 0; p < kProductCount; ++p) {
    if (p > 0) out += ',';
    out += std::to_string(get(p));
  }
  return out;
}

// Registers and variable elements are printed only when they hold something; the flags and the
// key=value lines come out on each call, in this fixed order. A register or element that is absent
// can therefore be read as zero or empty.
void PrintState(CMenuInterpreter* vm, HumanPlayer* player, ZadodorInterior* interior, LessonManager* lessons,
                CThisAppData* app, bool quitMessage) {
  for (int i = 0; i < CMenuInterpreter::kRegisterCount; ++i) {
    const float value = vm->GetRegister(static_cast<uint32_t>(i));
    if (value != 0.0f) std::printf("f%d = %g\n", i, static_cast<double>(value));
  }
  std::printf("Z = %d\nN = %d\n", vm->GetZeroFlag() ? 1 : 0, vm->GetNegativeFlag() ? 1 : 0);
  for (CMenuVariable* v = vm->NextVariable(nullptr); v != nullptr; v = vm->NextVariable(v)) {
    const char* name = v->GetName() != nullptr ? v->GetName() : "";
    for (uint32_t e = 0; e < v->GetCount(); ++e) {
      if (v->IsText()) {
        const char* text = v->GetText(e);
        if (text != nullptr && *text != '\0') std::printf("%s[%u] = %s\n", name, e, QuoteText(text).c_str());
      } else if (v->GetValue(e) != 0.0f) {
        std::printf("%s[%u] = %g\n", name, e, static_cast<double>(v->GetValue(e)));
      }
    }
  }
  std::printf("money=%d\n", player->GetMoney());
  std::printf("option=%u\n", player->GetFinanceOption());
  std::printf("income=%u\n", player->GetIncome());
  std::printf("outgoings=%u\n", player->GetOutgoings());
  std::printf("marketing=%u\n", player->GetMarketing());
  std::printf("profit=%d\n", player->GetProfit());
  std::printf("price=%s\n", Eight([&](int32_t p) { return player->GetPrice(p); }).c_str());
  std::printf("stock=%s\n", Eight([&](int32_t p) { return player->StockList::GetCount(p); }).c_str());
  std::printf("sold=%s\n", Eight([&](int32_t p) { return player->GetSoldCount(p); }).c_str());
  std::printf("lost=%s\n", Eight([&](int32_t p) { return player->GetLostCount(p); }).c_str());
  std::printf("made=%s\n", Eight([&](int32_t p) { return player->GetMadeCount(p); }).c_str());
  std::printf("carried=%d\n", interior->GetZadodor()->GetCarried());
  std::string campaigns;
  for (int32_t type = 0; type < kCampaignTypes; ++type) {
    const uint32_t start = player->GetCampaigns()->GetStart(type);
    if (type > 0) campaigns += ',';
    // The start is unsigned, so the value for a campaign that is not running is printed as -1
    // rather than as its raw number.
    campaigns += start == kNotRunning ? std::string("-1") : std::to_string(start);
  }
  std::printf("campaigns=%s\n", campaigns.c_str());
  std::printf("language=%d\n", g_languageFlag);
  std::printf("lessons=%u\n", lessons->GetCount());
  std::string pointer;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) pointer += ',';
    const uint32_t f = g_pointer.imageFunctions[i];
    pointer += f == Pointer2D::kNoFunction ? std::string("-1") : std::to_string(f);
  }
  std::printf("pointer=%s\n", pointer.c_str());
  std::printf("pointer_visible=%d\n", g_pointer.visible != 0 ? 1 : 0);
  std::printf("quit_message=%d\n", quitMessage ? 1 : 0);
  std::printf("quit_request=%d\n", app->IsQuitRequested() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, root, entry;
  bool hasClock = false;
  int day = 0, hour = 0, minute = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--root" || arg == "--entry" || arg == "--clock") {
      if (i + 1 >= argc) return Usage();
      const char* value = argv[++i];
      if (arg == "--root") {
        root = value;
      } else if (arg == "--entry") {
        entry = value;
      } else {
        if (!ParseClock(value, &day, &hour, &minute)) return Usage();
        hasClock = true;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (program.empty()) {
      program = arg;
    } else {
      return Usage();
    }
  }
  if (program.empty()) return Usage();

  // The program is read from where the command was given, before the
  // working directory changes.
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadNamedFile(program, platform::DataKindLimit(".mee"), &bytes, &reason)) {
    std::fprintf(stderr, "error: the program %s %s\n", program.c_str(), reason.c_str());
    return 1;
  }
  // A program path relative to the caller's folder has been read by now. The recipes and, with
  // --clock, the advertising table load after this and so come from the new folder.
  if (!root.empty() && !EnterNamedFolder(root, &reason)) {
    std::fprintf(stderr, "error: the root %s %s\n", root.c_str(), reason.c_str());
    return 1;
  }

  // Declared before everything that may report through it: locals are destroyed in reverse order,
  // so the fault string the sink writes to outlives the app, the clock, the player and the rest.
  ToolPlatform platform;
  CThisAppData app;
  g_app = &app;

  // The town's clock, before anything listens to its events.
  DayClock clock;
  AdvertisingData advertising;
  if (hasClock) {
    // A rate of zero keeps the clock where it is put. For 3:09:30 EndDay runs three times and the
    // time of day is set to 9 * 60 + 30 = 570 minutes.
    clock.SetClockRate(0.0f);
    for (int d = 0; d < day; ++d) clock.EndDay();
    clock.SetTimeOfDay(static_cast<float>(hour * 60 + minute));
    clock.Advance(0.0f);
    advertising.Load();
    g_gameServices.clock = &clock;
    g_gameServices.advertising = &advertising;
  }

  auto recipes = std::make_unique<RecipieDatabase>();
  g_recipieDatabase = recipes.get();
  int status = 0;
  // Declared out here so that the objects live until main returns, past host->Shutdown and past
  // the clearing of the globals that point to them.
  std::unique_ptr<LessonManager> lessons;
  std::unique_ptr<ZadodorInterior> interior;
  std::unique_ptr<HumanPlayer> player;
  CMenuScriptHandler* host = g_menuScriptHandler;
  if (!recipes->Load()) {
    std::fprintf(stderr, "error: the recipes %s\n", RefusedDataFile(root, RecipieDatabase::kRecipiesFile).c_str());
    status = 1;
  } else {
    // Each object is built and then published through its global before the next is built. The
    // player is published twice, since it also serves as the stock list.
    lessons = std::make_unique<LessonManager>();
    g_lessonManager = lessons.get();
    interior = std::make_unique<ZadodorInterior>();
    g_zadodorInterior = interior.get();
    player = std::make_unique<HumanPlayer>();
    g_humanPlayer = player.get();
    g_stockList = player.get();
    player->Reset();
    for (int32_t p = 0; p < kProductCount; ++p)
      for (int unit = 0; unit < 12; ++unit) player->AddUnit(p);

    host->Init();
    // The lambda captures nothing, so the string to append to travels as the sink's user pointer;
    // it has to stay alive until the interpreter is done with it.
    host->GetInterpreter()->SetDiagnosticSink(
        [](const char* line, void* out) { *static_cast<std::string*>(out) += line; }, &platform.faults);
    // The libraries and services are in place before the load, because loading already runs the
    // program's entry instruction.
    host->RegisterLibrary("TEXTFUNCTIONS", nullptr, TextFunctions);
    RegisterGameLibraries(host);
    host->RegisterLibrary("TIMESLICEDFUNCTIONS", nullptr, TimeSlicedFunctions);
    InstallGameServices();

    const int loaded = host->LoadProgramFromMemory(program.c_str(), bytes.data(), bytes.size());
    if (loaded != 0) {
      std::fprintf(stderr, "error: the program %s did not load (error %d)\n", program.c_str(), loaded);
      status = 1;
    } else {
      host->BindProgramResources();
      lessons->Load();
      // Without --entry the start-up is the whole run. An unknown name sets the exit status to 1,
      // but the state is still printed, as the start-up has run by then.
      if (!entry.empty() && !host->GetInterpreter()->RunByName(entry.c_str())) {
        std::fprintf(stderr, "error: the program %s has no entry point %s\n", program.c_str(), entry.c_str());
        status = 1;
      }
      // Takes the waiting messages off the queue; the last argument, 1, removes each one, without
      // which the loop would meet the same message for ever. PeekMessage hands WM_QUIT over like
      // any other message, so the flag remembers whether one was among them.
      bool quitMessage = false;
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, 1)) quitMessage = quitMessage || msg.message == WM_QUIT;
      PrintState(host->GetInterpreter(), player.get(), interior.get(), lessons.get(), &app, quitMessage);
      std::fputs(platform.faults.c_str(), stdout);
      if (!platform.faults.empty() && platform.faults.back() != '\n') std::fputc('\n', stdout);
    }
    // Reached whether or not the program loaded, since Init and InstallGameServices have run in
    // both cases; a recipe failure skips both, and so skips this.
    host->Shutdown();
    RemoveGameServices();
  }
  // The globals are cleared while their objects still exist; the objects go when main returns, so
  // these pointers are not left dangling.
  g_gameServices = GameServices{};
  g_lessonManager = nullptr;
  g_zadodorInterior = nullptr;
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  g_recipieDatabase = nullptr;
  g_app = nullptr;
  return status;
}
