// menutest: runs a compiled front-end program on the real script host,
// headless, on a file platform without textures (the test kit's), with the
// generic libraries registered; moves and clicks the mouse frame by frame
// as the command line says, then prints the registers, the flags, every
// variable, the current page, what the last frame asked to draw, and the
// machine's fault lines. With --screenshot it draws every frame through
// the engine-backed platform, the engine and the Direct3D 8 driver and
// writes the last one as a PNG file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "base/test_support/test_platform.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_mouse_input.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "frontend/renderer_2d_seam.h"
#include "frontend/text_functions.h"
#include "frontend/time_sliced_functions.h"
#include "media/input.h"
#include "media/pointer.h"
#include "media/sound_handler_library.h"
#include "platform/dinput/dinput.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "script_vm/load_problems.h"
#include "script_vm/meex_image.h"
#include "script_vm/meex_text.h"
#include "shell/test_support/engine_screen.h"

namespace {

const char kUsage[] =
    "usage: menutest PROGRAM.mee [--strings FILE] [--root DIR] [--step SECONDS]\n"
    "                [--screenshot FILE.png] [ACTION...]\n"
    "Runs a front-end program headless: loads it (with the strings file in place\n"
    "before its entry instruction runs), then runs the actions in order:\n"
    "  --frames N      N frames\n"
    "  --move X,Y      one frame with the pointer at X,Y\n"
    "  --down, --up    one frame with the left button down or up\n"
    "  --click X,Y     one frame at X,Y with the button down, one with it up\n"
    "  --hit X,Y       print the object the host's hit test finds there (no frame)\n"
    "  --show OBJ.N    print property N of object OBJ (no frame)\n"
    "Then prints the non-zero float registers, the flags, every variable, the\n"
    "current page, the quads and texts of the last frame, and the fault lines.\n"
    "--root sets the front end's root directory (default frontend); --step the\n"
    "frame step in seconds (default 0.02).\n"
    "--screenshot draws every frame on the engine (1024 x 768, white, textures\n"
    "and fonts read from the root directory, the texture dictionary \"common\"\n"
    "loaded first) and writes the last one (one frame when no action ran one).\n"
    "Exit status: 0 ran, 1 the program did not load, the root named is no folder\n"
    "to look in, the engine did not open, the root held none of the program's\n"
    "pictures and fonts (with --screenshot) or the screenshot was not written,\n"
    "2 a bad command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Counts the requests of the frame being drawn; draws them through the 2D
// renderer when asked to.
class CountingSeam : public Renderer2DSeam {
 public:
  void BeginPass() override {
    quads = texts = 0;
    if (draw) Renderer2DSeam::BeginPass();
  }
  void EndPass() override {
    if (draw) Renderer2DSeam::EndPass();
  }
  void DrawQuad(const MenuQuadRequest& quad) override {
    ++quads;
    if (draw) Renderer2DSeam::DrawQuad(quad);
  }
  void DrawText(const MenuTextRequest& text) override {
    ++texts;
    if (draw) Renderer2DSeam::DrawText(text);
  }
  void GetTargetSize(int32_t* width, int32_t* height) override { MenuDrawSeam::GetTargetSize(width, height); }
  int quads = 0, texts = 0;
  bool draw = false;
};

// Diagnostic text goes to the fault lines printed at the end.
class ToolPlatform : public CTestPlatform {
 public:
  void DebugOutput(const char* text) override {
    if (text != nullptr) faults += text;
  }
  std::string faults;
};

// Reads a named input whole; otherwise says why ("menutest: FILE is
// missing") and returns false.
bool ReadWhole(const std::string& path, std::string* out) {
  std::string reason;
  if (ReadNamedFile(path, platform::DataKindLimit(".mee"), out, &reason)) return true;
  std::fprintf(stderr, "menutest: %s %s\n", path.c_str(), reason.c_str());
  return false;
}

bool ParsePoint(const char* text, int* x, int* y) {
  char* end = nullptr;
  const long a = std::strtol(text, &end, 10);
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const long b = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return false;
  *x = static_cast<int>(a);
  *y = static_cast<int>(b);
  return true;
}

struct Action {
  enum Kind { kFrames, kMove, kDown, kUp, kClick, kHit, kShow } kind;
  int a = 0, b = 0;
  std::string object;
  uint32_t property = 0;
};

struct Pointer {
  int x = 0, y = 0;
  bool down = false;
};

EngineScreen* g_screen = nullptr;
int g_framesDrawn = 0;

// The frame's picture as the application draws it: a white camera, the
// 2D pass with the host's render, the pointer and the flush.
void DrawFrame(const Pointer& pointer) {
  CMenuScriptHandler* host = g_menuScriptHandler;
  if (!g_screen->BeginFrame(255, 255, 255)) return;
  host->Render();
  CMenuItem* owner = nullptr;
  CMenuObject* under = host->HitTest(static_cast<float>(pointer.x), static_cast<float>(pointer.y), &owner);
  g_pointer.Draw(under != nullptr && under->IsMouseTarget());
  g_screen->EndFrame();
  ++g_framesDrawn;
}

void RunFrame(const Pointer& pointer, float step) {
  platform::InputFeedCursor(pointer.x, pointer.y);
  platform::InputFeedMouseButton(1, pointer.down);
  Input::Update();
  g_pointer.Update(step, true);
  CMenuScriptHandler* host = g_menuScriptHandler;
  if (host->GetCurrentPage() == nullptr) return;
  host->Update(step);
  TimeSlicedRunAll();
  MenuMouseInput();
  if (g_screen != nullptr)
    DrawFrame(pointer);
  else
    host->Render();
}

// What the command line asks for.
struct Options {
  std::string program, strings, root = "frontend", screenshot;
  bool rootNamed = false;  // by --root, rather than the default
  float step = 0.02f;
  std::vector<Action> actions;
};

// Reads the command line into *o: false (after the usage) when it is not
// one menutest takes.
bool ParseArguments(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    Action action{};
    if (arg == "--strings" && hasValue) {
      o->strings = argv[++i];
    } else if (arg == "--screenshot" && hasValue) {
      o->screenshot = argv[++i];
    } else if (arg == "--root" && hasValue) {
      o->root = argv[++i];
      o->rootNamed = true;
    } else if (arg == "--step" && hasValue) {
      char* end = nullptr;
      o->step = std::strtof(argv[++i], &end);
      if (*end != '\0') return false;
    } else if (arg == "--frames" && hasValue) {
      char* end = nullptr;
      action.kind = Action::kFrames;
      action.a = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || action.a < 0) return false;
      o->actions.push_back(action);
    } else if ((arg == "--move" || arg == "--click" || arg == "--hit") && hasValue) {
      action.kind = arg == "--move" ? Action::kMove : arg == "--click" ? Action::kClick : Action::kHit;
      if (!ParsePoint(argv[++i], &action.a, &action.b)) return false;
      o->actions.push_back(action);
    } else if (arg == "--down" || arg == "--up") {
      action.kind = arg == "--down" ? Action::kDown : Action::kUp;
      o->actions.push_back(action);
    } else if (arg == "--show" && hasValue) {
      const std::string what = argv[++i];
      const size_t dot = what.rfind('.');
      char* end = nullptr;
      if (dot == std::string::npos || dot == 0 || dot + 1 == what.size()) return false;
      action.kind = Action::kShow;
      action.object = what.substr(0, dot);
      action.property = static_cast<uint32_t>(std::strtoul(what.c_str() + dot + 1, &end, 10));
      if (*end != '\0') return false;
      o->actions.push_back(action);
    } else if (arg.rfind("--", 0) != 0 && o->program.empty()) {
      o->program = arg;
    } else {
      return false;
    }
  }
  return !o->program.empty();
}

// Loads the program and the strings file into the host: false (having
// said why, the host shut down) when either does not load. The program
// is checked first, so that its failure is named by menutest's own line;
// it is loaded without its entry instruction, which runs once the strings
// file is in place.
bool LoadProgram(const Options& o, const std::string& bytes, const std::string& stringsBytes) {
  CMenuScriptHandler* host = g_menuScriptHandler;
  CMenuInterpreter* vm = host->GetInterpreter();
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  MeexImage image;
  int result = image.Parse(data.data(), data.size());
  int32_t entry = -1;
  if (result == kLoadOk) {
    entry = image.EntryInstruction();
    const int32_t none = -1;
    std::memcpy(data.data() + 52, &none, 4);
    result = host->LoadProgramFromMemory(o.program.c_str(), data.data(), data.size());
  }
  if (result != kLoadOk) {
    std::fprintf(stderr, "menutest: %s %s\n", o.program.c_str(), ProgramLoadReason(result, bytes.size()).c_str());
    return false;
  }
  if (!o.strings.empty()) {
    const std::string base = o.strings.substr(o.strings.find_last_of('/') + 1);
    if (!vm->SetLanguageFromMemory(base.c_str(), reinterpret_cast<const uint8_t*>(stringsBytes.data()),
                                   stringsBytes.size())) {
      std::fprintf(stderr, "menutest: %s %s\n", o.strings.c_str(),
                   StringsReason(reinterpret_cast<const uint8_t*>(stringsBytes.data()), stringsBytes.size()).c_str());
      return false;
    }
  }
  if (entry >= 0) vm->Run(static_cast<uint32_t>(entry));
  host->BindProgramResources();
  return true;
}

// The program's pictures and fonts: how many it names and how many were
// found, and the first name.
struct Pictures {
  size_t named = 0, found = 0;
  std::string first;
};

Pictures CountPictures(CMenuInterpreter* vm) {
  Pictures pictures;
  vm->ForEachTexture(
      [](MenuTextureRecord* texture, void* out) {
        auto* p = static_cast<Pictures*>(out);
        if (texture->name == nullptr) return;
        if (p->named++ == 0) p->first = texture->name;
        if (texture->handle != nullptr) ++p->found;
      },
      &pictures);
  return pictures;
}

// Carries out the actions in order: 0, or 2 when one names no object.
int RunActions(const Options& o, Pointer& pointer) {
  CMenuScriptHandler* host = g_menuScriptHandler;
  CMenuInterpreter* vm = host->GetInterpreter();
  for (const Action& action : o.actions) {
    switch (action.kind) {
      case Action::kFrames:
        for (int n = 0; n < action.a; ++n) RunFrame(pointer, o.step);
        break;
      case Action::kMove:
        pointer.x = action.a;
        pointer.y = action.b;
        RunFrame(pointer, o.step);
        break;
      case Action::kDown:
      case Action::kUp:
        pointer.down = action.kind == Action::kDown;
        RunFrame(pointer, o.step);
        break;
      case Action::kClick:
        pointer.x = action.a;
        pointer.y = action.b;
        pointer.down = true;
        RunFrame(pointer, o.step);
        pointer.down = false;
        RunFrame(pointer, o.step);
        break;
      case Action::kHit: {
        CMenuItem* owner = nullptr;
        CMenuObject* hit = host->HitTest(static_cast<float>(action.a), static_cast<float>(action.b), &owner);
        const char* name = hit != nullptr && hit->GetName() != nullptr ? hit->GetName() : "-";
        std::printf("hit %d,%d = %s\n", action.a, action.b, name);
        break;
      }
      case Action::kShow: {
        CMenuObject* object = AsMenuObject(vm->FindObject(action.object.c_str()));
        if (object == nullptr) {
          std::fprintf(stderr, "menutest: no object %s\n", action.object.c_str());
          return 2;
        }
        if (action.property == 31 || action.property == 44) {
          const char* property = object->GetStringProperty(action.property);
          std::printf("%s.%u = %s\n", action.object.c_str(), action.property,
                      QuoteText(property != nullptr ? property : "").c_str());
        } else {
          float value = 0.0f;
          object->GetProperty(action.property, &value);
          std::printf("%s.%u = %g\n", action.object.c_str(), action.property, static_cast<double>(value));
        }
        break;
      }
    }
  }
  return 0;
}

// The machine's state at the end: registers, flags, variables, the page,
// the frame's requests and the fault lines.
void PrintState(const CountingSeam& seam, const std::string& faultLines) {
  CMenuScriptHandler* host = g_menuScriptHandler;
  CMenuInterpreter* vm = host->GetInterpreter();
  for (int i = 0; i < CMenuInterpreter::kRegisterCount; ++i) {
    const float value = vm->GetRegister(static_cast<uint32_t>(i));
    if (value != 0.0f) std::printf("f%d = %g\n", i, static_cast<double>(value));
  }
  std::printf("Z = %d\nN = %d\n", vm->GetZeroFlag() ? 1 : 0, vm->GetNegativeFlag() ? 1 : 0);
  for (uint32_t i = 0; i < vm->GetVariableCount(); ++i) {
    CMenuVariable* v = vm->GetVariableSlot(CMenuInterpreter::kSlotCount + i);
    if (v == nullptr) continue;
    const char* name = v->GetName() != nullptr ? v->GetName() : "";
    for (uint32_t e = 0; e < v->GetCount(); ++e) {
      const char* text = v->IsText() ? v->GetText(e) : nullptr;
      if (v->IsText()) std::printf("%s[%u] = %s\n", name, e, QuoteText(text != nullptr ? text : "").c_str());
      else std::printf("%s[%u] = %g\n", name, e, static_cast<double>(v->GetValue(e)));
    }
  }
  CMenuPage* page = host->GetCurrentPage();
  std::printf("page = %s\n", page != nullptr && page->GetName() != nullptr ? page->GetName() : "-");
  std::printf("quads = %d\ntexts = %d\n", seam.quads, seam.texts);
  std::fputs(faultLines.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  if (!ParseArguments(argc, argv, &o)) return Usage();

  std::string bytes, stringsBytes;
  if (!ReadWhole(o.program, &bytes)) return 1;
  if (!o.strings.empty() && !ReadWhole(o.strings, &stringsBytes)) return 1;
  // A root named that is no folder to look in is refused at once: every
  // picture and font under it would be missing for that one reason.
  std::string reason;
  if (o.rootNamed && !CheckNamedFolder(o.root, &reason)) {
    std::fprintf(stderr, "menutest: the root %s %s\n", o.root.c_str(), reason.c_str());
    return 1;
  }

  std::unique_ptr<ToolPlatform> toolPlatform;
  std::unique_ptr<EngineScreen> screen;
  std::string faults;
  if (o.screenshot.empty()) {
    toolPlatform = std::make_unique<ToolPlatform>();
  } else {
    screen = std::make_unique<EngineScreen>();
    if (!screen->Open(1024, 768)) {
      std::fprintf(stderr, "menutest: the engine did not open (%s)\n", screen->Error().c_str());
      return 1;
    }
    g_screen = screen.get();
    g_renderer2D.SetTargetSize(1024, 768);
    CPlatformEngine* engine = screen->Platform();
    engine->SetTexturePath(o.root.c_str());
    engine->LoadTextureDictionary("common", -1);
  }
  std::string* faultLines = toolPlatform != nullptr ? &toolPlatform->faults : &faults;
  CountingSeam seam;
  seam.draw = screen != nullptr;
  SetMenuDrawSeam(&seam);
  Input::SetActive(true);
  Input::Start(false, nullptr);
  CMenuScriptHandler* host = g_menuScriptHandler;
  host->Init();
  host->RegisterLibrary("TEXTFUNCTIONS", nullptr, TextFunctions);
  host->RegisterLibrary("TIMESLICEDFUNCTIONS", nullptr, TimeSlicedFunctions);
  host->RegisterLibrary("SOUNDHANDLER", nullptr, SoundHandlerLibrary);
  host->SetRootDirectory(o.root.c_str());
  CMenuInterpreter* vm = host->GetInterpreter();
  vm->SetDiagnosticSink([](const char* line, void* out) { *static_cast<std::string*>(out) += line; }, faultLines);

  if (!LoadProgram(o, bytes, stringsBytes)) {
    host->Shutdown();
    SetMenuDrawSeam(nullptr);
    return 1;
  }
  // A root that holds none of the program's pictures and fonts (a folder
  // of no game data) gives an empty picture: no screenshot is written.
  const Pictures pictures = screen != nullptr ? CountPictures(vm) : Pictures();

  Pointer pointer;
  int status = RunActions(o, pointer);
  if (screen != nullptr && status == 0 && g_framesDrawn == 0 && host->GetCurrentPage() != nullptr) DrawFrame(pointer);
  if (status == 0) PrintState(seam, *faultLines);
  if (status == 0 && pictures.named != 0 && pictures.found == 0) {
    std::fprintf(stderr, "menutest: the root %s holds none of the program's %zu pictures and fonts that read (%s is the first)\n",
                 o.root.c_str(), pictures.named, pictures.first.c_str());
    status = 1;
  }
  if (screen != nullptr && status == 0) {
    if (!screen->WritePng(o.screenshot)) {
      std::fprintf(stderr, "menutest: unable to write %s\n", o.screenshot.c_str());
      status = 1;
    }
  }
  host->Shutdown();
  Input::Shutdown();
  SetMenuDrawSeam(nullptr);
  g_screen = nullptr;
  screen.reset();
  return status;
}
