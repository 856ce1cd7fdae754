// Any bytes as a credits document's XML text: parsed into the document
// tree (what a failed parse built stays), measured at two widths and drawn
// into a seam that keeps nothing, with a program's fonts in place, then
// split into pages and drawn page by page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/library_doc.h"
#include "frontend/test_support/frontend_test_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FrontEndHarness* harness = [] {
    auto* h = new FrontEndHarness();
    h->platform.AddTexture("page1", 256, 256);
    h->platform.AddTexture("pic", 64, 64);
    h->Load(SyntheticFontSource("F", "FONTTEX") + SyntheticFontSource("H", "FONTTEX") + ".page \"P\"\nSTOP\n");
    Credits::SetFonts(0, 1);
    return h;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  MenuLibraryDoc doc("Fuzz");
  doc.LoadFromText(text.c_str());
  const float narrow = doc.GetHeight(40.0f);
  const float wide = doc.GetHeight(600.0f);
  if (!(narrow >= 0.0f) || !(wide >= 0.0f)) __builtin_trap();
  harness->seam.quads.clear();
  harness->seam.texts.clear();
  doc.DrawPage(0, 10.0f, 10.0f, 300.0f, 200.0f, 255);
  // Split into pages and draw the second and the last.
  const uint32_t pages = doc.Paginate(300.0f, 60.0f);
  if (pages != doc.GetPageCount()) __builtin_trap();
  doc.DrawPage(1, 10.0f, 10.0f, 300.0f, 60.0f, 255);
  if (pages > 0) doc.DrawPage(pages - 1, 10.0f, 10.0f, 300.0f, 60.0f, 255);
  return 0;
}
