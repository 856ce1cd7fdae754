// The front end beside the bare script machine on the same work: a frame
// of a page of N objects (each with a counting frame handler and a draw
// handler that draws itself) against the same handlers run directly; one
// event; a million property adds against a million element adds; and the
// hit test of a 500-object page against the same rule over a plain array.
// Drawing goes to a seam that drops every request.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frontend/menu_mouse_input.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "frontend/time_sliced_functions.h"

namespace {

std::string PageProgram(int n) {
  std::string text = ".var \"FRAMES\" int 1\n";
  std::string children;
  for (int i = 0; i < n; ++i) {
    const std::string name = "P@O" + std::to_string(i);
    text += ".object \"" + name + "\" x=" + std::to_string(i % 40 * 25) + " y=" + std::to_string(i / 40 * 25) +
            " width=20 height=20 events=3/d" + std::to_string(i) + ":5/frame\n";
    children += " child=" + name;
  }
  text += ".page \"P\"" + children + "\nSTOP\nframe:\n  INC_V FRAMES\n  RET\n";
  for (int i = 0; i < n; ++i) text += "d" + std::to_string(i) + ":\n  INT_OBJ 2, 1, P@O" + std::to_string(i) + "\n  RET\n";
  return text;
}

// The seam's base draws nothing: requests are dropped.
MenuDrawSeam g_dropping;

struct Page {
  FrontEndHarness h;
  CMenuPage* page = nullptr;
  explicit Page(int n) {
    if (h.Load(PageProgram(n)) != 0) return;
    SetMenuDrawSeam(&g_dropping);
    page = h.Page("P");
    h.host().GotoPage(page);
  }
  ~Page() { SetMenuDrawSeam(nullptr); }
};

void BM_HostFrame_Frontend(benchmark::State& state) {
  Page p(static_cast<int>(state.range(0)));
  if (p.page == nullptr) return state.SkipWithError("program did not load");
  for (auto _ : state) {
    p.h.host().Update(0.02f);
    TimeSlicedRunAll();
    MenuMouseInput();
    p.h.host().Render();
  }
}
BENCHMARK(BM_HostFrame_Frontend)->Arg(50)->Arg(500);

void BM_HostFrame_BareVm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Page p(n);
  if (p.page == nullptr) return state.SkipWithError("program did not load");
  CMenuInterpreter& vm = p.h.vm();
  std::vector<uint32_t> frame, draw;
  for (uint32_t i = 0; i < p.page->GetChildCount(); ++i) {
    frame.push_back(static_cast<uint32_t>(p.page->GetChild(i)->GetHandler(5)));
    draw.push_back(static_cast<uint32_t>(p.page->GetChild(i)->GetHandler(3)));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < frame.size(); ++i) {
      vm.Run(frame[i]);
      vm.Run(frame[i]);
      vm.Run(draw[i]);
    }
  }
}
BENCHMARK(BM_HostFrame_BareVm)->Arg(50)->Arg(500);

void BM_FireEvent_Frontend(benchmark::State& state) {
  Page p(1);
  if (p.page == nullptr) return state.SkipWithError("program did not load");
  CMenuObject* object = p.page->GetChild(0);
  for (auto _ : state) benchmark::DoNotOptimize(object->FireEvent(kEventDraw));
}
BENCHMARK(BM_FireEvent_Frontend);

void BM_FireEvent_BareVm(benchmark::State& state) {
  Page p(1);
  if (p.page == nullptr) return state.SkipWithError("program did not load");
  const uint32_t draw = static_cast<uint32_t>(p.page->GetChild(0)->GetHandler(3));
  for (auto _ : state) p.h.vm().Run(draw);
}
BENCHMARK(BM_FireEvent_BareVm);

const char kPropertyLoop[] = R"(
.var "V" float 1
.object "O"
STOP
loop:
  ADD_P_I O.45, 1
  INC_R r1
  CMP_R_R r1, r3
  JLT loop
  STOP
)";

const char kElementLoop[] = R"(
.var "V" float 1
.object "O"
STOP
loop:
  ADD_V_I V, 1
  INC_R r1
  CMP_R_R r1, r3
  JLT loop
  STOP
)";

void Loop(benchmark::State& state, const char* program) {
  FrontEndHarness h;
  if (h.Load(program) != 0) return state.SkipWithError("program did not load");
  for (auto _ : state) {
    h.vm().SetRegister(1, 0);
    h.vm().SetRegister(3, 1000000);
    h.vm().Run(1);
  }
}

void BM_PropertyLoop_Frontend(benchmark::State& state) { Loop(state, kPropertyLoop); }
BENCHMARK(BM_PropertyLoop_Frontend)->Unit(benchmark::kMillisecond);

void BM_ElementLoop_Frontend(benchmark::State& state) { Loop(state, kElementLoop); }
BENCHMARK(BM_ElementLoop_Frontend)->Unit(benchmark::kMillisecond);

// The point lies over the first child only, so the search runs through
// every child from the last.
void BM_HitTest_Frontend(benchmark::State& state) {
  Page p(static_cast<int>(state.range(0)));
  if (p.page == nullptr) return state.SkipWithError("program did not load");
  for (uint32_t i = 0; i < p.page->GetChildCount(); ++i) {
    p.page->GetChild(i)->SetMouseEnabled(true);
    p.page->GetChild(i)->UpdateRenderPosition();
  }
  CMenuItem* owner = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(p.h.host().HitTest(10, 10, &owner));
}
BENCHMARK(BM_HitTest_Frontend)->Arg(500);

struct FlatObject {
  float x, y, width, height;
  bool visible, mouse;
};

void BM_HitTest_Flat(benchmark::State& state) {
  std::vector<FlatObject> objects;
  for (int i = 0; i < state.range(0); ++i)
    objects.push_back({static_cast<float>(i % 40 * 25), static_cast<float>(i / 40 * 25), 20, 20, true, true});
  for (auto _ : state) {
    const FlatObject* hit = nullptr;
    const float x = 10, y = 10;
    benchmark::DoNotOptimize(objects.data());
    for (size_t i = objects.size(); i-- > 0;) {
      const FlatObject& o = objects[i];
      if (!o.visible || !o.mouse) continue;
      if (o.x < x && x < o.x + o.width && o.y < y && y < o.y + o.height) {
        hit = &o;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_HitTest_Flat)->Arg(500);

}  // namespace
