// Widgets against their drawing requests made directly: a frame (update and
// draw) of a six-tab bar beside the same frame quads and titles handed
// straight to the drawing seam, and a frame of a teletype halfway through
// a 200-character text beside its typed prefix and cursor box handed
// straight to the seam. The seam only counts what it gets, so the anchors
// measure no more than handing the requests over.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frontend/menu_tab_bar.h"
#include "frontend/menu_teletype.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "frontend/widget_methods.h"

namespace {

class CountingSeam : public MenuDrawSeam {
 public:
  void DrawQuad(const MenuQuadRequest& quad) override {
    ++quads;
    sum += quad.x;
  }
  void DrawText(const MenuTextRequest& text) override {
    ++texts;
    sum += text.x + static_cast<float>(text.text[0]);
  }
  int64_t quads = 0, texts = 0;
  float sum = 0.0f;
};

const char* const kTabBarProgram = R"(
.string 1 "TABBAR"
.string 2 "Shop"
.string 3 "P"
.string 4 "TELETYPE"
.object "BAR" class="TABBAR" x=10 y=20 width=720 height=400 font=0
.object "TELE" class="TELETYPE" x=10 y=20 width=600 height=300 font=0
.page "MAIN" child=BAR child=TELE
.page "P"
STOP
)";

struct Widgets {
  FrontEndHarness h;
  CMenuTabBar* bar = nullptr;
  CMenuTeletype* teletype = nullptr;
  std::vector<MenuQuadRequest> quads;  // what one frame of the widget asked for
  std::vector<RecordedText> texts;
  Widgets() {
    h.platform.AddTexture("page2", 512, 512);
    h.host().RegisterLibrary("TABBAR", CreateTabBar, nullptr);
    h.host().RegisterLibrary("TELETYPE", CreateTeletype, nullptr);
    if (h.Load(SyntheticFontSource("F", "FONTTEX") + kTabBarProgram) != 0) return;
    bar = static_cast<CMenuTabBar*>(h.Object("BAR"));
    teletype = static_cast<CMenuTeletype*>(h.Object("TELE"));
    for (int i = 0; i < 6; ++i) {
      h.vm().SetRegisterStringIndex(0, 2);
      h.vm().SetRegisterStringIndex(1, 3);
      bar->CallMethod(TABBAR_ADD_TAB);
    }
    h.vm().SetRegister(1, 3);
    bar->CallMethod(TABBAR_SELECT);
    std::string text;
    for (int i = 0; i < 200; ++i) text += i % 40 == 39 ? '\n' : static_cast<char>('a' + i % 26);
    teletype->SetProperty(47, 0);
    teletype->SetProperty(49, 0);
    teletype->SetText(text.c_str());
    for (int i = 0; i < 100; ++i) teletype->Update(0.02f);
    // Halfway, between two characters, for as long as the run lasts.
    teletype->SetProperty(49, 32000);
    teletype->Update(0.02f);
  }
  void Record(CMenuObject* widget) {
    h.seam.quads.clear();
    h.seam.texts.clear();
    widget->FireEvent(kEventDraw);
    quads = h.seam.quads;
    texts = h.seam.texts;
  }
};

void BM_TabBarFrame_Widget(benchmark::State& state) {
  Widgets w;
  if (w.bar == nullptr) return state.SkipWithError("program did not load");
  CountingSeam seam;
  SetMenuDrawSeam(&seam);
  for (auto _ : state) {
    w.bar->FireEvent(kEventFrame);
    w.bar->FireEvent(kEventDraw);
  }
  SetMenuDrawSeam(nullptr);
  benchmark::DoNotOptimize(seam.sum);
  state.counters["quads"] = benchmark::Counter(static_cast<double>(seam.quads) / state.iterations());
}
BENCHMARK(BM_TabBarFrame_Widget);

void BM_TabBarFrame_Quads(benchmark::State& state) {
  Widgets w;
  if (w.bar == nullptr) return state.SkipWithError("program did not load");
  w.Record(w.bar);
  CountingSeam seam;
  SetMenuDrawSeam(&seam);
  for (auto _ : state) {
    MenuDrawSeam* to = GetMenuDrawSeam();
    for (const MenuQuadRequest& q : w.quads) to->DrawQuad(q);
    for (const RecordedText& t : w.texts) {
      MenuTextRequest r = t.request;
      r.text = t.text.c_str();
      to->DrawText(r);
    }
  }
  SetMenuDrawSeam(nullptr);
  benchmark::DoNotOptimize(seam.sum);
  state.counters["quads"] = benchmark::Counter(static_cast<double>(seam.quads) / state.iterations());
}
BENCHMARK(BM_TabBarFrame_Quads);

void BM_TeletypeFrame_Widget(benchmark::State& state) {
  Widgets w;
  if (w.teletype == nullptr) return state.SkipWithError("program did not load");
  CountingSeam seam;
  SetMenuDrawSeam(&seam);
  for (auto _ : state) {
    w.teletype->Update(0.02f);
    w.teletype->FireEvent(kEventDraw);
  }
  SetMenuDrawSeam(nullptr);
  benchmark::DoNotOptimize(seam.sum);
}
BENCHMARK(BM_TeletypeFrame_Widget);

void BM_TeletypeFrame_Text(benchmark::State& state) {
  Widgets w;
  if (w.teletype == nullptr) return state.SkipWithError("program did not load");
  w.Record(w.teletype);
  CountingSeam seam;
  SetMenuDrawSeam(&seam);
  for (auto _ : state) {
    MenuDrawSeam* to = GetMenuDrawSeam();
    for (const RecordedText& t : w.texts) {
      MenuTextRequest r = t.request;
      r.text = t.text.c_str();
      to->DrawText(r);
    }
    for (const MenuQuadRequest& q : w.quads) to->DrawQuad(q);
  }
  SetMenuDrawSeam(nullptr);
  benchmark::DoNotOptimize(seam.sum);
}
BENCHMARK(BM_TeletypeFrame_Text);

}  // namespace
