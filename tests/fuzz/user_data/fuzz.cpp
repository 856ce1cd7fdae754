// Any bytes as a user-data extension: byte 0 picks the object kind
// (geometry, frame, camera, light, material, texture), the rest is the
// body. Arrays that read are walked with every accessor at every index,
// written back and read again to the same bytes, and on frames copied.
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

// Runs an input through a table of six object kinds, so the same steps serve a geometry, frame,
// camera, light, material or texture. A row supplies the owner tag, the create and destroy calls
// and the registry, and object pointers stay untyped in between. The chosen object is read into
// and walked; after a good read its bytes go into a second object that must write the same, and a
// frame is also cloned.
struct Kind {
  UserDataOwner owner;
  void* (*make)();
  void (*destroy)(void*);
  PluginRegistry* (*registry)();
};

const Kind kKinds[] = {
    {kUserDataGeometry, [] { return static_cast<void*>(GeometryCreate(3, 1, 0)); },
     [](void* o) { GeometryDestroy(static_cast<Geometry*>(o)); }, GeometryGetRegistry},
    {kUserDataFrame, [] { return static_cast<void*>(FrameCreate()); },
     [](void* o) { FrameDestroy(static_cast<Frame*>(o)); }, FrameGetRegistry},
    {kUserDataCamera, [] { return static_cast<void*>(CameraCreate()); },
     [](void* o) { CameraDestroy(static_cast<Camera*>(o)); }, CameraGetRegistry},
    {kUserDataLight, [] { return static_cast<void*>(LightCreate(1)); },
     [](void* o) { LightDestroy(static_cast<Light*>(o)); }, LightGetRegistry},
    {kUserDataMaterial, [] { return static_cast<void*>(MaterialCreate()); },
     [](void* o) { MaterialDestroy(static_cast<Material*>(o)); }, MaterialGetRegistry},
    {kUserDataTexture, [] { return static_cast<void*>(TextureCreate(nullptr)); },
     [](void* o) { TextureDestroy(static_cast<Texture*>(o)); }, TextureGetRegistry},
};

bool ReadInto(const Kind& kind, void* object, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(kind.registry(), object, kPluginIdUserData, body, size);
}

std::vector<uint8_t> Written(const Kind& kind, const void* object) {
  return pluginfuzz::WrittenExtension(kind.registry(), object);
}

void Walk(const Kind& kind, const void* object) {
  const int32_t count = UserDataObjectGetArrayCount(kind.owner, object);
  // The range runs one past both ends, so with 2 arrays the indexes are -1 to 2. The two outer
  // ones give a null array, which still goes through the accessors below.
  for (int32_t i = -1; i <= count; ++i) {
    const UserDataArray* a = UserDataObjectGetArray(kind.owner, object, i);
    fuzzkit::Check((a != nullptr) == (i >= 0 && i < count));
    const int32_t n = UserDataArrayGetNumElements(a);
    for (int32_t k = -1; k <= n; ++k) {
      UserDataArrayGetElement(a, k);
      UserDataArrayGetInt(a, k);
      UserDataArrayGetFloat(a, k);
      // strlen runs on to the terminator, so this also reads the whole string; its length must
      // stay under 16777216.
      if (const char* s = UserDataArrayGetString(a, k)) fuzzkit::Check(std::strlen(s) < 1u << 24);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  if (size < 1) return 0;
  // The modulo maps any byte to a row: with six rows, 7 picks row 1, the frame.
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  void* object = kind.make();
  fuzzkit::Check(object != nullptr);
  const bool read = ReadInto(kind, object, data + 1, size - 1);
  Walk(kind, object);  // a failed read leaves what it read
  if (read) {
    const std::vector<uint8_t> first = Written(kind, object);
    void* again = kind.make();
    // A result of 12 bytes has no body to read back, and 12 - 24 would wrap to a huge size, so the
    // size test must come first. Otherwise the body starts at byte 24.
    fuzzkit::Check(first.size() == 12 || ReadInto(kind, again, first.data() + 24, first.size() - 24));
    fuzzkit::Check(Written(kind, again) == first);
    kind.destroy(again);
    if (kind.owner == kUserDataFrame) {
      Frame* copy = FrameCloneHierarchy(static_cast<Frame*>(object));
      FrameUpdateRoot(static_cast<Frame*>(object));
      // The copy was taken before the root update and must still write what the source wrote.
      fuzzkit::Check(copy != nullptr && Written(kind, copy) == first);
      Walk(kind, copy);
      FrameDestroy(copy);
    }
  }
  kind.destroy(object);
  fuzzkit::ClearError();
  return 0;
}
