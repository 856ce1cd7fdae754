// Controls and probes for tests and the headless runner; not part of
// Direct3D. Everything here is process-wide and single-threaded, like the
// device itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace platform::d3d8 {

// Capability profiles. A: the target card (transform and lighting, DXT,
// palettes, 32- and 16-bit modes, four texture stages, points of size 1
// only). B: an old card (no transform and lighting, no DXT, square textures
// only, no L8, no palette alpha, two stages with the plain operations only,
// 16-bit desktop). C: A with exactly three stages and neither MULTIPLYADD
// nor MODULATE2X and no pixel shaders. A and Sprites take pixel shaders
// of version 1.0, B none. Sprites: A with points up to 64 pixels and a size per
// vertex. Objects created afterwards take the profile.
enum class Profile { kA, kB, kC, kSprites };
void SetProfile(Profile profile);
Profile CurrentProfile();

// The desktop mode the object reports (tests switch 32 to 16 bits).
void SetDesktopMode(const D3DDISPLAYMODE& mode);
// The full-screen modes adapter 0 lists, in order; an empty list restores
// the profile's own.
void SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes);
// The description adapter 0 gives (at most 511 characters are kept); an
// empty text restores our own.
void SetAdapterDescription(const std::string& description);

// While set, presents into a window never wait for the display's refresh,
// whatever the device's parameters ask: a run on a virtual clock goes as
// fast as it can. Headless presents never wait.
void SetPresentsUnpaced(bool unpaced);
bool PresentsUnpaced();

// Calls answered D3DERR_INVALIDCALL since the last reset of the counter.
unsigned InvalidCalls();
void ResetInvalidCalls();

// OpenGL errors seen after device entries (debug builds check every entry).
unsigned GlErrors();
// True when OpenGL has no pending error now.
bool GlClean();

// Live resources (textures, surfaces of their own, buffers), by pool or all.
int LiveResources(D3DPOOL pool);
int LiveResources();

// Failure injection: the nth such call from now fails (1 = the next one).
// kCreate answers D3DERR_OUTOFVIDEOMEMORY; kTextureRefused makes the nth
// CreateTexture answer D3DERR_NOTAVAILABLE (a format or usage the card
// turns down after all); kValidate makes the nth ValidateDevice turn its
// set-up down (D3DERR_NOTSUPPORTED).
enum class FailPoint { kCreate, kLock, kReset, kPresent, kTextureRefused, kValidate, kCount };
void InjectFailure(FailPoint point, int nth);
void ClearInjectedFailures();

// Lost-device control: lose the device now; allow it to be reset.
void LoseDevice(IDirect3DDevice8* device);
void AllowReset(IDirect3DDevice8* device);
// Frames presented by the device since it was created.
unsigned PresentedFrames(IDirect3DDevice8* device);
// Distinct pixel-shader token streams the device has translated (a stream
// made again, even after its shaders were deleted, is not translated
// again).
unsigned PixelShaderTranslations(IDirect3DDevice8* device);
// Texture levels (or rows of them) the device has sent to GL.
unsigned TextureUploads(IDirect3DDevice8* device);

// The call log: while enabled, per-method counts and the calls in order
// with their first two integer arguments.
struct CallRecord {
  const char* method;
  uint64_t a;
  uint64_t b;
};
void EnableCallLog(bool enable);
const std::vector<CallRecord>& CallLog();
unsigned CallCount(const char* method);
void ClearCallLog();

// Reads a whole surface, top row first: as RGBA8 (4 bytes a pixel), or in
// its own format with packed rows. False for depth surfaces.
bool ReadSurfaceRGBA(IDirect3DSurface8* surface, std::vector<uint8_t>* rgba);
bool ReadSurfaceBytes(IDirect3DSurface8* surface, std::vector<uint8_t>* bytes);

// Writes RGBA8 pixels, top row first, as a PNG file. False on any failure.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba);
// The device's back buffer as a PNG screenshot.
bool WriteScreenshotPng(IDirect3DDevice8* device, const std::string& path);

// Makes the process's headless OpenGL context current (benchmark twins
// that draw with raw OpenGL beside the device). False without one.
bool MakeHeadlessContextCurrent();

}  // namespace platform::d3d8
