// Any bytes as the body of the native-data extension, read onto a
// geometry and onto a world sector of the Direct3D 8 driver started once
// on a headless window. Whatever the reader answers, once the objects'
// instance data is freed no device resource may be left behind, and the
// device must see no invalid call.
#include <cstdlib>

#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_native_geometry.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace {

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Targets {
  Geometry* geometry = nullptr;
  World* world = nullptr;
  WorldSector* sector = nullptr;
};

// Two materials on each owner, both flagged native.
Targets& Started() {
  static Targets targets = [] {
    Targets t;
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.lpszClassName = "NativeDataFuzz";
    RegisterClassExA(&cls);
    static HWND window = CreateWindowExA(0, "NativeDataFuzz", "fuzz", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                         nullptr, nullptr);
    D3D8DriverInstall();
    const bool started = window != nullptr && EngineInit(nullptr, kEngineFlagNoFreeLists, 1 << 20) != 0 &&
                         WorldAttachModules() == 1 && EngineOpen(&window) == 1 && EngineStart() == 1;
    fuzzkit::Check(started);
    t.geometry = GeometryCreate(3, 1, kGeometryPrelit);
    BoundingBox box;
    box.inf = Vector3{-1, -1, -1};
    box.sup = Vector3{1, 1, 1};
    t.world = WorldCreate(&box);
    fuzzkit::Check(t.geometry != nullptr && t.world != nullptr);
    for (int i = 0; i < 2; ++i) {
      Material* material = MaterialCreate();
      MaterialListAppend(&t.geometry->materials, material);
      MaterialListAppend(&t.world->materials, material);
      MaterialDestroy(material);
    }
    t.geometry->flags |= kGeometryNative;
    t.world->flags |= kGeometryNative;
    WorldForAllWorldSectors(
        t.world, [](WorldSector* s, void* data) { return static_cast<Targets*>(data)->sector = s; }, &t);
    fuzzkit::Check(t.sector != nullptr);
    // Freed dynamic buffers stay on the driver's list until the device
    // stops, so the engine is stopped at exit.
    std::atexit([] {
      GeometryDestroy(Started().geometry);
      WorldDestroy(Started().world);
      EngineStop();
      EngineClose();
      EngineTerm();
    });
    return t;
  }();
  return targets;
}

void ReadOnto(const uint8_t* data, size_t size, void* object, ResourceArenaEntry** slot) {
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  D3D8NativeDataRead(stream, static_cast<int32_t>(size), object, 0, 0);
  StreamClose(stream, nullptr);
  if (*slot != nullptr) ResourceArenaFree(*slot);
  *slot = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Targets& t = Started();
  const int live = platform::d3d8::LiveResources();
  const unsigned invalid = platform::d3d8::InvalidCalls();
  const uint32_t records = D3D8VertexBufferRecordCount();
  const uint32_t inUse = D3D8VertexBufferInUseCount();
  ReadOnto(data, size, t.geometry, &t.geometry->instanceData);
  ReadOnto(data, size, t.sector, &t.sector->instanceData);
  // Pool buffers outlive their ranges until the pools close, and freed
  // dynamic buffers stay on the created list for reuse.
  D3D8VertexBufferPoolsClose();
  D3D8VertexBufferPoolsOpen();
  fuzzkit::Check(D3D8VertexBufferInUseCount() == inUse);
  fuzzkit::Check(platform::d3d8::LiveResources() <= live + static_cast<int>(D3D8VertexBufferRecordCount() - records));
  fuzzkit::Check(platform::d3d8::InvalidCalls() == invalid);
  fuzzkit::ClearError();
  return 0;
}
