// Platform and its one instance Ps (g_ps): a small shell object with eight
// operations in a fixed order, of which the running system calls only
// Open (from the application's open). It holds a window and two floats.
#pragma once

#include <cstdint>

struct Camera;
struct MemoryFunctionTable;

class Platform {
 public:
  virtual ~Platform();
  virtual void (*GetNoOpFunction())() = 0;
  virtual uint32_t GetTimeMs() = 0;
  virtual void ShowRaster(Camera* camera) = 0;
  virtual int32_t DebugBreak() = 0;
  virtual MemoryFunctionTable* GetMemoryFunctions() = 0;
  virtual int32_t Open() = 0;
  virtual int32_t Last() = 0;
};

class Ps : public Platform {
 public:
  // An empty function's address.
  void (*GetNoOpFunction())() override;
  // The multimedia millisecond clock.
  uint32_t GetTimeMs() override;
  // The camera's raster in the window held here, with the record's vsync.
  void ShowRaster(Camera* camera) override;
  // Breaks into an attached debugger (a signal only when one is there).
  int32_t DebugBreak() override;
  // The C library's own allocation functions, without the allocation lock.
  MemoryFunctionTable* GetMemoryFunctions() override;
  int32_t Open() override { return 1; }
  int32_t Last() override { return 1; }

 private:
  void* window_ = nullptr;
  float a_ = 0.0f;
  float b_ = 0.0f;
};

extern Ps g_ps;
// The table GetMemoryFunctions fills.
extern MemoryFunctionTable g_engineMemoryFunctions;
