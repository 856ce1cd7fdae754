// The shell object Ps.
#include "shell/ps.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/memory_functions.h"
#include "platform/win32/win32.h"
#include "app_state/this_app_data.h"

// Puts a few system services behind one global object: a millisecond clock, a camera's raster
// shown in a window, a break into a debugger and a table of allocation functions. File-local
// helpers do the work or are handed out by address. The allocation table holds null pointers until
// GetMemoryFunctions has run once.
Ps g_ps;
MemoryFunctionTable g_engineMemoryFunctions = {};

namespace {

void NoOp() {}

// The C library's functions behind the engine's signatures (the hint is
// not theirs to read).
void* PlainAllocate(size_t size, uint32_t) { return malloc(size); }
void PlainFree(void* block) { free(block); }
void* PlainReallocate(void* block, size_t size, uint32_t) { return realloc(block, size); }
void* PlainAllocateZeroed(size_t count, size_t size, uint32_t) { return calloc(count, size); }

// Linux reports the tracing process's id after "TracerPid:", 0 for none; an unreadable file or a
// missing line counts as no debugger.
bool DebuggerAttached() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  bool attached = false;
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      attached = atoi(line + 10) != 0;
      break;
    }
  }
  fclose(status);
  return attached;
}

}  // namespace

Platform::~Platform() = default;

void (*Ps::GetNoOpFunction())() { return NoOp; }

uint32_t Ps::GetTimeMs() { return timeGetTime(); }

void Ps::ShowRaster(Camera* camera) {
  if (camera != nullptr) CameraShowRaster(camera, window_, g_appRecord.vsync != 0 ? 1u : 0u);
}

int32_t Ps::DebugBreak() {
  // Without a tracer, SIGTRAP's default action would end the process.
  if (DebuggerAttached()) raise(SIGTRAP);
  return 1;
}

MemoryFunctionTable* Ps::GetMemoryFunctions() {
  g_engineMemoryFunctions.allocate = PlainAllocate;
  g_engineMemoryFunctions.free = PlainFree;
  g_engineMemoryFunctions.reallocate = PlainReallocate;
  g_engineMemoryFunctions.allocateZeroed = PlainAllocateZeroed;
  return &g_engineMemoryFunctions;
}
