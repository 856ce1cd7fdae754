// The render command: the engine opened on the Direct3D 8 driver over a
// headless window of the frame's size, the file walked as `info` walks
// it, its clumps and instances put into its world (or a world made around
// them), one frame drawn with the driver's default states and the back
// buffer written as a PNG.
#include "tools/scenetool/scene_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "base/named_file.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/world.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "tools/scenetool/scene_info.h"
#include "tools/tool_kit/headless_engine.h"

namespace scene {

namespace {

// Draws one frame of a scene file and prints how many sectors and atomics were rendered.
// ParseRenderArguments fills the options; Render resets the file-level counters and hands the
// options to a Renderer, whose Run goes through its steps in a fixed order and turns the first
// failure into an error line and exit code 1. World, camera and lights are built on the objects
// SceneInfo keeps, so the engine starts before the walk. The counting callbacks share their totals
// and the saved atomic callbacks through globals, since a callback receives only its sector or
// atomic. Teardown runs from the destructor, whichever way Run returns.
constexpr float kPi = 3.14159265358979323846f;

// Reads exactly n finite numbers separated by single commas and cuts each one off the front of the
// copy. With n = 3, "1,2,3" passes, while "1,2", "1,2,3," and "1,inf,3" fail. On failure, out may
// already hold the numbers read so far.
bool Floats(const char* text, float* out, int n) {
  std::string s(text);
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(out[i])) return false;
    s = end;
    if (i + 1 < n) {
      if (s.empty() || s[0] != ',') return false;
      s.erase(0, 1);
    }
  }
  // Text left after the last number makes the whole argument invalid.
  return s.empty();
}

// The whole text must be one decimal number within low and high. An overflowing number is clamped
// by strtol to the end of long's range, which lies outside the ranges used here, so it is refused
// too. out is written only on success.
bool Integer(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

int g_sectors = 0;
int g_atomics = 0;
// The callback each atomic had before MakeWorld put CountAtomic in its place.
std::map<Atomic*, AtomicRenderCallback> g_callbacks;

// Counts the sector, then passes it on to WorldSectorRender, so that counting does not replace the
// drawing.
WorldSector* CountSector(WorldSector* sector) {
  ++g_sectors;
  return WorldSectorRender(sector);
}

// Counts the atomic and then calls the callback it had before, or AtomicDefaultRender if none was
// saved or the saved one was null.
Atomic* CountAtomic(Atomic* atomic) {
  ++g_atomics;
  const auto found = g_callbacks.find(atomic);
  AtomicRenderCallback next = found != g_callbacks.end() && found->second != nullptr ? found->second
                                                                                     : AtomicDefaultRender;
  return next(atomic);
}

// A zero vector has no direction and gives (0, 0, 1), which avoids a division by zero.
Vector3 Normalised(Vector3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{0.0f, 0.0f, 1.0f};
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Places a frame at `pos` looking along `at`, with up as near (0, 1, 0) as
// the direction allows.
void Aim(Frame* frame, const Vector3& pos, Vector3 at) {
  at = Normalised(at);
  // The order of the factors fixes the handedness: for at = (0, 0, 1) this gives right = (1, 0,
  // 0), and at x right then gives up = (0, 1, 0).
  Vector3 right = Cross(Vector3{0.0f, 1.0f, 0.0f}, at);
  // Looking straight up or down makes the cross product vanish, so right is fixed to the x axis.
  // Looking along (0, -1, 0) then gives up = (0, 0, 1).
  if (right.x * right.x + right.y * right.y + right.z * right.z < 1e-12f) right = Vector3{1.0f, 0.0f, 0.0f};
  right = Normalised(right);
  const Vector3 up = Cross(at, right);
  Matrix& m = frame->modelling;
  m.right = right;
  m.up = up;
  m.at = at;
  m.pos = pos;
  m.flags = 0;
  // The matrix was written directly, so the frame has to be marked for whatever is derived from it
  // to be brought up to date.
  FrameMarkDirty(frame);
}

// Owns the engine session for one render. It keeps a reference to the options, which must outlive
// it, and is meant for a single Run.
class Renderer {
 public:
  explicit Renderer(const RenderOptions& options) : options_(options) {}
  ~Renderer() { Stop(); }

  int Run() {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadNamedFile(options_.file, platform::DataFileLimit(options_.file), &bytes, &reason))
      return Error(options_.file + " " + reason);
    if (!Start()) return Error("no OpenGL device: the engine did not start on the Direct3D 8 driver");
    std::string report, error;
    // The objects are kept rather than destroyed, because the world, the camera and the atomics
    // drawn below come from them. Stop gives them back.
    if (!SceneInfo(bytes, &report, &error, &objects_)) return Error(error);
    if (!MakeWorld()) return Error("the world cannot be made");
    if (!MakeCamera()) return Error(options_.camera >= 0 ? "no camera clump " + std::to_string(options_.camera)
                                                          : "the camera cannot be made");
    if (options_.townLights && !AddTownLights()) return Error("the lights cannot be made");
    if (!Draw()) return Error("the frame was not drawn");
    // The back buffer is read while the device is still up; the engine is stopped only when the
    // Renderer is destroyed.
    if (!platform::d3d8::WriteScreenshotPng(D3D8Device, options_.out)) return Error("cannot write " + options_.out);
    std::printf("rendered width=%d height=%d sectors=%d atomics=%d\n", options_.width, options_.height, g_sectors,
                g_atomics);
    return 0;
  }

 private:
  int Error(const std::string& text) {
    std::fprintf(stderr, "error: %s\n", text.c_str());
    return 1;
  }

  bool Start() {
    // The last argument 0 leaves a value already set in the environment in force.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    toolkit::EngineOptions start;
    start.installDriver = D3D8DriverInstall;
    start.window = "scenetool";
    start.width = options_.width;
    start.height = options_.height;
    start.arena = 16 << 20;
    start.attach = EngineAttachPlugins;
    return toolkit::StartEngine(start);
  }

  // Takes the file's first world, or creates one large enough for the clumps, then adds the clumps
  // and hooks the counters in. MakeCamera and AddTownLights need world_, so this runs before them.
  bool MakeWorld() {
    if (!objects_.worlds.empty()) {
      world_ = objects_.worlds.front();
    } else {
      // A world over the clumps' world spheres.
      BoundingBox box;
      bool any = false;
      for (size_t i = 0; i < objects_.records.size(); ++i) {
        Clump* clump = objects_.records[i];
        // The frames are updated first, since the world spheres read below depend on where the
        // frames stand.
        if (clump->frame != nullptr) FrameUpdateRoot(clump->frame);
        for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
          Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
          if (atomic->object.frame == nullptr) continue;
          const Sphere* s = AtomicGetWorldBoundingSphere(atomic);
          // The sphere is widened to its axis-aligned box: centre (1, 2, 3) with radius 2 gives
          // (-1, 0, 1) to (3, 4, 5).
          const Vector3 lo{s->center.x - s->radius, s->center.y - s->radius, s->center.z - s->radius};
          const Vector3 hi{s->center.x + s->radius, s->center.y + s->radius, s->center.z + s->radius};
          // The first sphere sets the box outright, as there is no earlier extent to merge with.
          if (!any) {
            box.inf = lo;
            box.sup = hi;
            any = true;
          } else {
            box.inf = Vector3{std::fmin(box.inf.x, lo.x), std::fmin(box.inf.y, lo.y), std::fmin(box.inf.z, lo.z)};
            box.sup = Vector3{std::fmax(box.sup.x, hi.x), std::fmax(box.sup.y, hi.y), std::fmax(box.sup.z, hi.z)};
          }
        }
      }
      // Without a single placed atomic the world still needs a box, so it gets a cube of side 2
      // around the origin.
      if (!any) {
        box.inf = Vector3{-1.0f, -1.0f, -1.0f};
        box.sup = Vector3{1.0f, 1.0f, 1.0f};
      }
      world_ = WorldCreate(&box);
      if (world_ == nullptr) return false;
      // Marks the world as ours to destroy. A world from the file stays with objects_ and goes
      // with them.
      created_ = true;
    }
    WorldSetSectorRenderCallback(world_, CountSector);
    for (Clump* clump : objects_.records) {
      // Clumps that hold a camera stay out of the world, so their atomics are neither hooked nor
      // added to it.
      if (ClumpCountCameras(clump) != 0) continue;
      WorldAddClump(world_, clump);
      added_.push_back(clump);
      for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
        Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
        // The old callback must be saved before it is replaced; otherwise CountAtomic would find
        // itself in the map and call itself without end.
        g_callbacks[atomic] = atomic->renderCallback;
        atomic->renderCallback = CountAtomic;
      }
    }
    return true;
  }

  // Picks the file's camera or builds one from the eye options, then points it at rasters of the
  // output size. A false return with a camera number given also covers a number past the last
  // camera clump.
  bool MakeCamera() {
    raster_ = RasterCreate(options_.width, options_.height, 0, kRasterCamera);
    zRaster_ = RasterCreate(options_.width, options_.height, 0, kRasterZBuffer);
    if (raster_ == nullptr || zRaster_ == nullptr) return false;
    if (options_.camera >= 0) {
      int n = 0;
      for (Clump* clump : objects_.records) {
        if (ClumpCountCameras(clump) == 0) continue;
        // The number counts camera clumps only, not records. With the records model, camera,
        // model, camera, number 1 picks the fourth.
        if (n++ != options_.camera) continue;
        ClumpForAllCameras(
            clump, [](Camera* c, void* data) -> Camera* {
              Camera** out = static_cast<Camera**>(data);
              // Keeps the first camera handed over when the clump holds several.
              if (*out == nullptr) *out = c;
              return c;
            },
            &camera_);
        break;
      }
      if (camera_ == nullptr) return false;
    } else {
      camera_ = CameraCreate();
      frame_ = FrameCreate();
      if (camera_ == nullptr || frame_ == nullptr) return false;
      ownCamera_ = true;
      ObjectSetFrame(&camera_->object, frame_);
      const Vector3 eye{options_.eye[0], options_.eye[1], options_.eye[2]};
      Aim(frame_, eye, Vector3{options_.look[0] - eye.x, options_.look[1] - eye.y, options_.look[2] - eye.z});
      // fov is the full horizontal angle in degrees, so dividing by 360 gives half of it in
      // radians. For 60 degrees t is about 0.577, and at 320 by 240 the vertical half-window is
      // about 0.433.
      const float t = std::tan(options_.fov * kPi / 360.0f);
      const Vector2 window{t, t * static_cast<float>(options_.height) / static_cast<float>(options_.width)};
      CameraSetViewWindow(camera_, &window);
      CameraSetNearClip(camera_, 0.1f);
      CameraSetFarClip(camera_, 1000.0f);
    }
    // A plane given on the command line overrides the default or the file camera's own; otherwise
    // that value stands.
    if (options_.nearSet) CameraSetNearClip(camera_, options_.nearPlane);
    if (options_.farSet) CameraSetFarClip(camera_, options_.farPlane);
    // Remembered so that Stop can put them back before the camera is destroyed; raster_ and
    // zRaster_ are released separately.
    savedFrameBuffer_ = camera_->frameBuffer;
    savedZBuffer_ = camera_->zBuffer;
    camera_->frameBuffer = raster_;
    camera_->zBuffer = zRaster_;
    WorldAddCamera(world_, camera_);
    return true;
  }

  // Adds a directional and an ambient light of equal strength, each on its own frame aimed down
  // and towards negative z, about (0, -0.707, -0.707) once normalised. A light enters lights_ only
  // when it is complete and in the world.
  bool AddTownLights() {
    for (uint8_t type : {kLightDirectional, kLightAmbient}) {
      Light* light = LightCreate(type);
      Frame* frame = FrameCreate();
      if (light == nullptr || frame == nullptr) return false;
      LightSetColor(light, 0.6f, 0.6f, 0.6f, 1.0f);
      Aim(frame, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, -1.0f, -1.0f});
      LightSetFrame(light, frame);
      WorldAddLight(world_, light);
      lights_.push_back(light);
    }
    return true;
  }

  bool Draw() {
    const uint8_t colour[4] = {options_.clear[0], options_.clear[1], options_.clear[2], 255};
    if (CameraClear(camera_, colour, 3) == nullptr) return false;
    if (CameraBeginUpdate(camera_) == nullptr) return false;
    // Takes no argument: it works on the camera begun just above, which MakeCamera has already
    // added to the world. It must stay between the begin and end calls.
    WorldRenderVisibleSectors();
    CameraEndUpdate(camera_);
    return CameraShowRaster(camera_, toolkit::EngineWindow(), 0) != nullptr;
  }

  // Undoes the setup from the outside in: members leave the world before they or the world are
  // destroyed, and the engine goes last because the destroy calls need it.
  void Stop() {
    if (world_ != nullptr) {
      if (camera_ != nullptr) WorldRemoveCamera(world_, camera_);
      for (Light* light : lights_) {
        WorldRemoveLight(world_, light);
        // The frame is fetched before the light is destroyed, since the light's memory cannot be
        // read afterwards.
        Frame* frame = light->object.frame;
        LightDestroy(light);
        if (frame != nullptr) FrameDestroy(frame);
      }
      // Only the clumps MakeWorld added are removed; camera clumps were never in the world.
      for (Clump* clump : added_) WorldRemoveClump(world_, clump);
      if (created_) WorldDestroy(world_);
    }
    if (camera_ != nullptr) {
      camera_->frameBuffer = savedFrameBuffer_;
      camera_->zBuffer = savedZBuffer_;
      if (ownCamera_) CameraDestroy(camera_);
    }
    // Set only for the eye camera, and released after the camera attached to it.
    if (frame_ != nullptr) FrameDestroy(frame_);
    SceneObjectsDestroy(&objects_);
    if (raster_ != nullptr) RasterDestroy(raster_);
    if (zRaster_ != nullptr) RasterDestroy(zRaster_);
    toolkit::StopEngine();
    world_ = nullptr;
    camera_ = nullptr;
    frame_ = nullptr;
    raster_ = zRaster_ = nullptr;
    lights_.clear();
    added_.clear();
  }

  const RenderOptions& options_;
  SceneObjects objects_;
  ::World* world_ = nullptr;
  bool created_ = false;
  std::vector<Clump*> added_;
  std::vector<Light*> lights_;
  Camera* camera_ = nullptr;
  // True only for the eye camera; a camera from the file belongs to its clump in objects_.
  bool ownCamera_ = false;
  Frame* frame_ = nullptr;
  Raster* raster_ = nullptr;
  Raster* zRaster_ = nullptr;
  Raster* savedFrameBuffer_ = nullptr;
  Raster* savedZBuffer_ = nullptr;
};

}  // namespace

// Reads the options in order, each value option consuming the next argument as it stands, even one
// starting with a dash. A repeated option overwrites the earlier value. Rules that span several
// options are checked after the loop, so their order on the command line does not matter.
bool ParseRenderArguments(int argc, char** argv, RenderOptions* o, std::string* message) {
  bool eye = false, look = false, fov = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    auto bad = [&](const std::string& what) {
      *message = what;
      return false;
    };
    if (a == "-o") {
      if (!hasValue) return bad("-o needs a file");
      o->out = argv[++i];
    } else if (a == "--size") {
      if (!hasValue) return bad("--size needs WxH");
      const std::string v = argv[++i];
      const size_t x = v.find('x');
      // Split at the first x, and both halves must be whole numbers: "640x480" passes, while
      // "640x480x2" fails on its second half.
      if (x == std::string::npos || !Integer(v.substr(0, x).c_str(), 1, 4096, &o->width) ||
          !Integer(v.substr(x + 1).c_str(), 1, 4096, &o->height))
        return bad("--size needs WxH, each 1 to 4096");
    } else if (a == "--camera") {
      if (!hasValue || !Integer(argv[++i], 0, 1 << 30, &o->camera)) return bad("--camera needs a number from 0");
    } else if (a == "--eye") {
      if (!hasValue || !Floats(argv[++i], o->eye, 3)) return bad("--eye needs X,Y,Z");
      eye = true;
    } else if (a == "--look") {
      if (!hasValue || !Floats(argv[++i], o->look, 3)) return bad("--look needs X,Y,Z");
      look = true;
    } else if (a == "--fov") {
      // Both ends are excluded: 0 would give an empty view window, and at 180 the tangent of the
      // half angle has no finite value.
      if (!hasValue || !Floats(argv[++i], &o->fov, 1) || !(o->fov > 0.0f && o->fov < 180.0f))
        return bad("--fov needs degrees between 0 and 180");
      fov = true;
    } else if (a == "--near") {
      if (!hasValue || !Floats(argv[++i], &o->nearPlane, 1) || !(o->nearPlane > 0.0f)) return bad("--near needs N > 0");
      o->nearSet = true;
    } else if (a == "--far") {
      if (!hasValue || !Floats(argv[++i], &o->farPlane, 1) || !(o->farPlane > 0.0f)) return bad("--far needs F > 0");
      o->farSet = true;
    } else if (a == "--clear") {
      float c[3];
      if (!hasValue || !Floats(argv[++i], c, 3)) return bad("--clear needs R,G,B");
      for (int k = 0; k < 3; ++k) {
        // The colours are parsed as floats, so fractions are refused here: "255,128,0" passes and
        // "1.5,0,0" does not. The check also keeps the cast within a byte.
        if (c[k] < 0.0f || c[k] > 255.0f || c[k] != std::floor(c[k])) return bad("--clear needs R,G,B from 0 to 255");
        o->clear[k] = static_cast<unsigned char>(c[k]);
      }
    } else if (a == "--town-lights") {
      o->townLights = true;
    } else if (!a.empty() && a[0] == '-') {
      return bad("unknown option " + a);
    } else if (o->file.empty()) {
      o->file = a;
    } else {
      return bad("one file only");
    }
  }
  if (o->file.empty() || o->out.empty()) return (*message = "render needs FILE and -o OUT.png", false);
  // camera stays -1 unless --camera is given, and the parser accepts only numbers from 0, so its
  // sign tells which kind of camera was asked for. A field of view belongs to the eye camera and
  // clashes too.
  if (o->camera >= 0 && (eye || look || fov)) return (*message = "--camera or --eye and --look, not both", false);
  if (o->camera < 0 && !(eye && look)) return (*message = "render needs --camera N, or --eye and --look", false);
  // Equal planes are refused as well, so --near 5 --far 5 fails.
  if (o->nearSet && o->farSet && !(o->nearPlane < o->farPlane)) return (*message = "--near must lie below --far", false);
  return true;
}

int Render(const RenderOptions& options) {
  g_sectors = g_atomics = 0;
  // Entries from an earlier render point at atomics that no longer exist, and a new atomic could
  // get the same address.
  g_callbacks.clear();
  Renderer renderer(options);
  return renderer.Run();
}

}  // namespace scene
