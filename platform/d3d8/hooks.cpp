// The process-wide counters and controls behind d3d8_hooks.h.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/d3d8/objects.h"

namespace platform::d3d8 {
namespace {

// Here live is indexed by D3DPOOL, and failIn by FailPoint, holding the calls left until the
// failure (0: none armed).
struct HookState {
  Profile profile = Profile::kA;
  bool desktopSet = false;
  D3DDISPLAYMODE desktop{};
  std::vector<D3DDISPLAYMODE> modes;
  std::string description;
  bool presentsUnpaced = false;
  unsigned invalidCalls = 0;
  unsigned glErrors = 0;
  std::array<int, 3> live{};
  std::array<int, static_cast<size_t>(FailPoint::kCount)> failIn{};
  std::vector<CallRecord> log;
  std::map<std::string, unsigned> counts;
};

// A function-local static is built on first use, so the hooks work even when called while other
// globals are still being constructed.
HookState& State() {
  static HookState state;
  return state;
}

}  // namespace

void SetProfile(Profile profile) { State().profile = profile; }
Profile CurrentProfile() { return State().profile; }

void SetDesktopMode(const D3DDISPLAYMODE& mode) {
  State().desktop = mode;
  State().desktopSet = true;
}

void SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes) { State().modes = modes; }

const std::vector<D3DDISPLAYMODE>& AdapterModesOverride() { return State().modes; }

void SetAdapterDescription(const std::string& description) { State().description = description; }

const std::string& AdapterDescriptionOverride() { return State().description; }

void SetPresentsUnpaced(bool unpaced) { State().presentsUnpaced = unpaced; }
bool PresentsUnpaced() { return State().presentsUnpaced; }

// A mode set by SetDesktopMode wins over the profile, even if the profile changes later. Otherwise
// the format follows the profile: 16-bit for kB, 32-bit for the others.
D3DDISPLAYMODE DesktopMode() {
  if (State().desktopSet) return State().desktop;
  D3DDISPLAYMODE mode;
  mode.Width = 1024;
  mode.Height = 768;
  mode.RefreshRate = 60;
  mode.Format = State().profile != Profile::kB ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  return mode;
}

unsigned InvalidCalls() { return State().invalidCalls; }
void ResetInvalidCalls() { State().invalidCalls = 0; }

HRESULT Invalid() {
  ++State().invalidCalls;
  return D3DERR_INVALIDCALL;
}

// Only CheckGl raises this count, and nothing resets it, so compare values from before and after
// the work of interest. It stays 0 in builds with NDEBUG.
unsigned GlErrors() { return State().glErrors; }

// Without a context there is nothing to ask, which counts as clean. glGetError also clears the
// error it returns, so a second call may answer differently.
bool GlClean() {
  if (!MakeHeadlessContextCurrent()) return true;
  return glGetError() == GL_NO_ERROR;
}

void CheckGl(const char* where) {
#ifndef NDEBUG
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    ++State().glErrors;
    std::fprintf(stderr, "Direct3D 8: OpenGL error 0x%x after %s\n", error, where);
    // Drains the remaining error flags, so that they are not blamed on the next entry checked; the
    // whole batch counts as one error.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
#else
  (void)where;
#endif
}

int LiveResources(D3DPOOL pool) { return pool <= D3DPOOL_SYSTEMMEM ? State().live[pool] : 0; }
int LiveResources() { return State().live[0] + State().live[1] + State().live[2]; }
// The pool indexes live directly, so it must be one of the first three, and each creation needs
// one matching ResourceDestroyed with the same pool.
void ResourceCreated(D3DPOOL pool) { ++State().live[pool]; }
void ResourceDestroyed(D3DPOOL pool) { --State().live[pool]; }

void InjectFailure(FailPoint point, int nth) { State().failIn[static_cast<size_t>(point)] = nth; }
void ClearInjectedFailures() { State().failIn.fill(0); }

// Counts down once per call and fires once: with nth = 3, two calls return false, the third
// returns true, and the counter then rests at 0, disarmed.
bool InjectedFailureDue(FailPoint point) {
  int& n = State().failIn[static_cast<size_t>(point)];
  if (n <= 0) return false;
  return --n == 0;
}

bool g_callLogOn = false;

void EnableCallLog(bool enable) { g_callLogOn = enable; }
const std::vector<CallRecord>& CallLog() { return State().log; }

// Uses find rather than operator[], so that asking about a method never called adds no entry.
unsigned CallCount(const char* method) {
  auto it = State().counts.find(method);
  return it == State().counts.end() ? 0 : it->second;
}

void ClearCallLog() {
  State().log.clear();
  State().counts.clear();
}

// Does not test g_callLogOn itself; LogCall does that. Records and counts stay after logging is
// turned off, until ClearCallLog.
void LogCallRecord(const char* method, uint64_t a, uint64_t b) {
  HookState& s = State();
  s.log.push_back(CallRecord{method, a, b});
  ++s.counts[method];
}

// The casts in these hooks require a device made by this implementation. AllowReset has an effect
// only after LoseDevice, which also withdraws an earlier permission.
void LoseDevice(IDirect3DDevice8* device) { static_cast<Device*>(device)->Lose(); }
void AllowReset(IDirect3DDevice8* device) { static_cast<Device*>(device)->AllowResetNow(); }
unsigned PresentedFrames(IDirect3DDevice8* device) { return static_cast<Device*>(device)->Frames(); }
unsigned TextureUploads(IDirect3DDevice8* device) { return static_cast<Device*>(device)->TextureUploads(); }
unsigned PixelShaderTranslations(IDirect3DDevice8* device) {
  return static_cast<Device*>(device)->PixelShaderTranslations();
}

bool ReadSurfaceRGBA(IDirect3DSurface8* surface, std::vector<uint8_t>* rgba) {
  if (surface == nullptr || rgba == nullptr) return false;
  return static_cast<Surface*>(surface)->ReadRGBA(rgba);
}

// Unlike ReadSurfaceRGBA, this gives the surface's own format, unconverted, for the whole surface.
bool ReadSurfaceBytes(IDirect3DSurface8* surface, std::vector<uint8_t>* bytes) {
  if (surface == nullptr || bytes == nullptr) return false;
  Surface* s = static_cast<Surface*>(surface);
  RECT whole{0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
  return s->ReadRect(whole, bytes);
}

bool WriteScreenshotPng(IDirect3DDevice8* device, const std::string& path) {
  if (device == nullptr) return false;
  Surface* back = static_cast<Device*>(device)->BackBuffer();
  std::vector<uint8_t> rgba;
  if (back == nullptr || !back->ReadRGBA(&rgba)) return false;
  return WritePng(path, static_cast<int>(back->width), static_cast<int>(back->height), rgba.data());
}

}  // namespace platform::d3d8
