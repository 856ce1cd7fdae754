// shopview: the shop interior drawn headless over a data tree, as the
// interior view draws it, saved as a PNG; optionally with the click areas
// of the shop (after the shop's load has placed its shelves and places)
// drawn over it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/polygon_list.h"
#include "game/zadodor_interior.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "tools/shopview/shop_stage.h"

namespace {

const char kUsage[] =
    "usage: shopview shot --root DIR --out FILE.png [--customers N] [--empty] [--carry P] [--areas]\n"
    "       shopview --help\n"
    "\n"
    "shot     over the data tree DIR (world\\zadodor_3dbits.scn, data\\, common.tdb,\n"
    "         textures\\) at 1024 x 768: the shop's scene, its shelves full (or\n"
    "         --empty), N customers (0-8) waiting at the counter's first places and\n"
    "         the pharmacist at the till (carrying product P with --carry), drawn\n"
    "         once as the interior view draws it; --areas outlines the enabled\n"
    "         click areas in yellow. Prints scene=0|1 shop=0|1.\n"
    "Exits 0 when the picture was written, 1 with an \"error:\" line when the\n"
    "engine does not open, DIR holds neither the shop's scene nor its data, or\n"
    "the file cannot be written, 2 on a usage error.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A bad switch or value: the line that names it, then the usage.
int Bad(const char* what, const char* value) {
  if (*value != '\0') {
    std::fprintf(stderr, "error: %s, not '%s'\n", what, value);
  } else {
    std::fprintf(stderr, "error: %s\n", what);
  }
  return Usage();
}

// A one-pixel line into the RGBA picture, clipped to it.
void Line(std::vector<uint8_t>* rgba, float x0, float y0, float x1, float y1) {
  const int steps = int(std::fmax(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const int x = int(std::lround(x0 + (x1 - x0) * float(i) / float(steps)));
    const int y = int(std::lround(y0 + (y1 - y0) * float(i) / float(steps)));
    if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
    uint8_t* p = rgba->data() + (size_t(y) * 1024 + size_t(x)) * 4;
    p[0] = 255;
    p[1] = 230;
    p[2] = 0;
    p[3] = 255;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2 || std::strcmp(argv[1], "shot") != 0) return Usage();
  ShopStageOptions options;
  std::string out;
  bool areas = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--root" && more) {
      options.root = argv[++i];
    } else if (a == "--out" && more) {
      out = argv[++i];
    } else if (a == "--customers" && more) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 0 || n > 8) return Bad("--customers takes 0 to 8 customers", argv[i]);
      options.customers = int(n);
    } else if (a == "--carry" && more) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || p < 0 || p > 7) return Bad("--carry takes a product from 0 to 7", argv[i]);
      options.carried = int(p);
    } else if (a == "--empty") {
      options.full = false;
    } else if (a == "--areas") {
      areas = true;
    } else {
      return Bad("unknown or incomplete switch", a.c_str());
    }
  }
  if (options.root.empty()) return Bad("shot needs --root DIR", "");
  if (out.empty()) return Bad("shot needs --out FILE.png", "");
  // The picture is written where the caller stands, not inside the tree.
  if (out[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) out = std::string(here) + "/" + out;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ShopStage stage;
  std::string error;
  if (!stage.Start(options, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  // A tree with neither the shop's scene nor its data (an empty folder, a
  // folder of something else) has no shop to draw.
  if (!stage.HasScene() && !stage.GetInterior()->IsLoaded()) {
    stage.Stop();
    std::printf("error: %s holds no shop: neither its scene (world\\zadodor_3dbits.scn) nor its data "
                "(data\\ZadodorWayPoints.xml and the rest) loaded\n",
                options.root.c_str());
    return 1;
  }
  std::vector<uint8_t> rgba;
  if (!stage.Frame() || !stage.ReadPixels(&rgba)) {
    std::printf("error: the frame was not drawn\n");
    return 1;
  }
  if (areas) {
    const PolygonList& polygons = stage.GetInterior()->GetPolygons();
    for (size_t k = 0; k < polygons.GetCount(); ++k) {
      const PolygonList::ClosedPolygon* polygon = polygons.Get(k);
      if (!polygon->IsEnabled()) continue;
      const uint32_t n = polygon->GetVertexCount();
      for (uint32_t i = 0; i < n; ++i)
        Line(&rgba, polygon->GetX(i), polygon->GetY(i), polygon->GetX((i + 1) % n), polygon->GetY((i + 1) % n));
    }
  }
  const bool shop = stage.GetInterior()->IsLoaded();
  const bool scene = stage.HasScene();
  stage.Stop();
  if (!platform::d3d8::WritePng(out, 1024, 768, rgba.data())) {
    std::printf("error: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("scene=%d shop=%d\n", scene ? 1 : 0, shop ? 1 : 0);
  return 0;
}
