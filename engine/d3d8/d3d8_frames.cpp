// Camera updates, clears and presentation, and the recovery of a lost
// device around IDirect3DDevice8::Reset.
#include "engine/d3d8/d3d8_frames.h"

#include <algorithm>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/maths_kernels.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_immediate.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "platform/win32/user32.h"

namespace {

// Brackets a camera's drawing and keeps the device alive around it. Begin update sends the view
// and projection, picks the target, sets the viewport and opens the scene; end update copies or
// restores targets but leaves the scene open until D3D8RasterShowRaster ends it and presents.
// Recovery runs as teardown, reset, rebuild, in that order. D3D8Globals carries the present
// parameters, current camera, scene flag and copy flag between the steps. The flag below stays
// true while a rebuild has not finished, and D3D8BeginScene then tries it again.
bool g_rebuildPending = false;
// The open update moved the device off its own target and depth.
bool g_targetsChanged = false;

bool Windowed() { return D3D8Globals.present.Windowed != 0; }

// Goes up one level only. The type and the extension are read from the raster found here, while
// offsets and size come from the camera's own raster.
Raster* TopOf(Raster* raster) { return raster->parent != nullptr ? raster->parent : raster; }

// The device's own target and depth again.
void RestoreTargets() {
  if (D3D8Device != nullptr && D3D8Globals.renderTarget != nullptr) {
    D3D8Device->SetRenderTarget(D3D8Globals.renderTarget, D3D8Globals.depthStencil);
  }
}

// A lost device whose Reset is allowed: tear down, reset and rebuild.
HRESULT Recover() {
  // The result tells only whether the reset succeeded; a rebuild that stops early shows in
  // g_rebuildPending instead.
  D3D8DeviceTeardown();
  const HRESULT result = D3D8DeviceReset();
  if (SUCCEEDED(result)) D3D8DeviceRebuild();
  return result;
}

// The window check of begin update and clear: a zero-sized or minimised
// client area draws nothing; a client area of another size than the mode
// resets the device to it.
bool WindowCheck() {
  // Without a window there is no client area to follow, so drawing goes ahead.
  if (D3D8Globals.window == nullptr) return true;
  RECT client{};
  GetClientRect(D3D8Globals.window, &client);
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  if (width <= 0 || height <= 0 || IsIconic(D3D8Globals.window)) return false;
  if (static_cast<uint32_t>(width) == D3D8Globals.mode.width &&
      static_cast<uint32_t>(height) == D3D8Globals.mode.height) {
    return true;
  }
  // Direct3D 8 refuses a reset while default-pool resources are alive, so they are let go before
  // the size changes.
  D3D8DeviceTeardown();
  if (D3D8Device->TestCooperativeLevel() == D3D_OK && Windowed()) {
    D3D8Globals.present.BackBufferWidth = static_cast<UINT>(width);
    D3D8Globals.present.BackBufferHeight = static_cast<UINT>(height);
  }
  if (SUCCEEDED(D3D8Device->Reset(&D3D8Globals.present))) {
    D3D8DeviceRebuild();
    D3D8Globals.mode.width = static_cast<uint32_t>(width);
    D3D8Globals.mode.height = static_cast<uint32_t>(height);
    return true;
  }
  // The reset to the new size failed. The mode still holds the old size, so a windowed device is
  // reset once more with that.
  if (!Windowed()) return false;
  D3D8Globals.present.BackBufferWidth = D3D8Globals.mode.width;
  D3D8Globals.present.BackBufferHeight = D3D8Globals.mode.height;
  if (FAILED(D3D8Device->Reset(&D3D8Globals.present))) return false;
  // The window goes back to the size the device has.
  RECT wanted{client.left, client.top, client.left + static_cast<LONG>(D3D8Globals.mode.width),
              client.top + static_cast<LONG>(D3D8Globals.mode.height)};
  // The maximised bit is dropped before the window is resized, so that the style agrees with the
  // smaller frame.
  const LONG style = GetWindowLongA(D3D8Globals.window, GWL_STYLE) & ~static_cast<LONG>(WS_MAXIMIZE);
  SetWindowLongA(D3D8Globals.window, GWL_STYLE, style);
  // Widens the client rectangle by borders, caption and menu, since SetWindowPos takes the outer
  // size. With the client area matching the mode again, the next check does not reset the device
  // once more.
  AdjustWindowRectEx(&wanted, static_cast<DWORD>(style), GetMenu(D3D8Globals.window) != nullptr,
                     static_cast<DWORD>(GetWindowLongA(D3D8Globals.window, GWL_EXSTYLE)));
  SetWindowPos(D3D8Globals.window, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
               wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
  D3D8DeviceRebuild();
  return true;
}

// Sets the render target a camera draws into; true when its camera
// texture is rendered into directly (the targets must be put back).
bool SelectTarget(Camera* camera, bool* changed) {
  *changed = false;
  // The changed flag and the return value differ: the flag is set whenever the device's target or
  // depth was moved, the return is true only for a camera texture drawn into directly. The callers
  // here go by the flag.
  Raster* raster = camera->frameBuffer;
  if (raster == nullptr) return false;
  Raster* top = TopOf(raster);
  const D3D8RasterExtension* zext = camera->zBuffer != nullptr ? D3D8RasterExt(TopOf(camera->zBuffer)) : nullptr;
  IDirect3DSurface8* depth = zext != nullptr ? zext->surface : nullptr;
  const D3D8RasterExtension* ext = D3D8RasterExt(top);
  if (top->type == kRasterCamera && ext != nullptr && ext->ownSwapChain != nullptr) {
    D3D8OwnSwapChainFollowWindow(top, camera->zBuffer != nullptr ? TopOf(camera->zBuffer) : nullptr);
    // Depth and chain are read again after the call above, so that values from before it are not
    // used.
    depth = zext != nullptr ? zext->surface : nullptr;
    if (ext->ownSwapChain == nullptr) return false;
    IDirect3DSurface8* back = nullptr;
    if (ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
      if (D3D8Device->SetRenderTarget(back, depth) == D3D_OK) *changed = true;
      // GetBackBuffer added a reference. The device holds its own while the surface is its target,
      // so this one is given back.
      back->Release();
    }
    return false;
  }
  if (top->type == kRasterCameraTexture) {
    IDirect3DSurface8* surface = D3D8RasterLevelSurface(top, 0);
    bool direct = false;
    if (surface != nullptr) {
      D3DSURFACE_DESC desc;
      surface->GetDesc(&desc);
      if ((desc.Usage & D3DUSAGE_RENDERTARGET) != 0 && D3D8Device->SetRenderTarget(surface, depth) == D3D_OK) {
        direct = true;
        *changed = true;
      }
      surface->Release();
    }
    // The texture cannot be a target, so drawing goes to the target already set, and the flag asks
    // D3D8CameraEndUpdate to copy the picture into the texture.
    if (!direct) D3D8Globals.copyFlag = true;
    return direct;
  }
  // An ordinary camera keeps the device's target, but its depth may be another surface, or null
  // when it has no depth raster.
  if (D3D8Globals.renderTarget != nullptr && depth != D3D8Globals.depthStencil) {
    D3D8Device->SetRenderTarget(D3D8Globals.renderTarget, depth);
    *changed = true;
  }
  return false;
}

void SetViewport(const Raster* raster) {
  D3DVIEWPORT8 viewport;
  // The clamp comes before the cast to an unsigned type, where an offset of -1 would turn into
  // 4294967295.
  viewport.X = static_cast<DWORD>(std::max<int16_t>(0, raster->offsetX));
  viewport.Y = static_cast<DWORD>(std::max<int16_t>(0, raster->offsetY));
  viewport.Width = static_cast<DWORD>(raster->width);
  viewport.Height = static_cast<DWORD>(raster->height);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  D3D8Device->SetViewport(&viewport);
}

}  // namespace

void D3D8CameraView(const Camera* camera, D3DMATRIX* out) {
  // A camera without a frame keeps this identity and so looks from the origin.
  Matrix inverse = MatrixIdentityValue();
  Frame* frame = camera->object.frame;
  if (frame != nullptr) {
    const Matrix* world = FrameGetWorldMatrix(frame);
    MatrixInvert(&inverse, world);
  }
  const Vector3* rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
  for (int r = 0; r < 4; ++r) {
    // The x column is negated, mirroring the view sideways: the identity comes out with the
    // diagonal -1, 1, 1, 1.
    out->m[r][0] = -rows[r]->x;
    out->m[r][1] = rows[r]->y;
    out->m[r][2] = rows[r]->z;
    out->m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

void D3D8CameraProjection(const Camera* camera, D3DMATRIX* out) {
  const float rw = camera->recipViewWindow.x;
  const float rh = camera->recipViewWindow.y;
  const float ox = camera->viewOffset.x;
  const float oy = camera->viewOffset.y;
  const float n = camera->nearPlane;
  const float f = camera->farPlane;
  float s, p, q;
  // Both modes map the near plane to depth 0 and the far plane to 1, and need the two to differ.
  // With near 1 and far 101, perspective has s = 1.01, so z = 101 gives 102.01 - 1.01 = 101,
  // divided by w = 101. Parallel has s = 0.01 and w stays 1.
  if (camera->projection == kCameraParallel) {
    s = 1.0f / (f - n);
    p = 0.0f;
    q = 1.0f;
  } else {
    s = f / (f - n);
    p = 1.0f;
    q = 0.0f;
  }
  *out = D3DMATRIX();
  out->m[0][0] = rw;
  out->m[1][1] = rh;
  // Together with the negated terms in the last row this shears x by (z - 1) * ox * rw, so the
  // view offset has no effect at depth 1.
  out->m[2][0] = ox * rw;
  out->m[2][1] = oy * rh;
  out->m[2][2] = s;
  out->m[2][3] = p;
  out->m[3][0] = -ox * rw;
  out->m[3][1] = -oy * rh;
  out->m[3][2] = -s * n;
  out->m[3][3] = q;
}

void D3D8DeviceTeardown() {
  // Cleared so that the next D3D8BeginScene opens a new scene instead of taking the old one as
  // still open.
  D3D8Globals.inScene = false;
  D3D8DeviceCachesTeardown();
  if (D3D8Device != nullptr) {
    // A camera texture or an own chain's back buffer still set as the
    // target would outlive its release and keep the reset from happening;
    // the camera's target is chosen again after the rebuild.
    RestoreTargets();
    // The device holds references to bound textures, stream and indices, so they are unbound
    // before their owners release them below.
    for (uint32_t stage = 0; stage < static_cast<uint32_t>(kD3D8StageCount); ++stage) D3D8StageUnbind(stage);
    D3D8Device->SetStreamSource(0, nullptr, 0);
    D3D8Device->SetIndices(nullptr, 0);
  }
  D3D8Immediate2DClose();
  D3D8Immediate3DIndexBufferRelease();
  D3D8VertexShadersRelease();
  D3D8PixelShadersRelease();
  D3D8DynamicVertexRingRelease();
  D3D8VertexBuffersReleaseDefault();
  D3D8VideoRastersRelease();
}

HRESULT D3D8DeviceReset() {
  if (D3D8Device == nullptr) return D3DERR_INVALIDCALL;
  HRESULT result = D3D8Device->Reset(&D3D8Globals.present);
  // Only a windowed device gets the second try, since its back buffer has to match the desktop's
  // format. Full screen returns the first failure.
  if (result == D3DERR_INVALIDCALL && Windowed() && D3D8Object != nullptr) {
    // The desktop may have changed format under a windowed device.
    D3DDISPLAYMODE desktop;
    D3D8Object->GetAdapterDisplayMode(D3D8Globals.adapter, &desktop);
    D3D8Globals.mode.format = desktop.Format;
    D3D8Globals.mode.depth = D3D8DisplayFormatDepth(desktop.Format);
    D3D8Globals.present.BackBufferFormat = desktop.Format;
    result = D3D8Device->Reset(&D3D8Globals.present);
  }
  return result;
}

int32_t D3D8DeviceRebuild() {
  // Set first and cleared only after the last step, so an early return leaves it set and the next
  // attempt runs the whole sequence again.
  g_rebuildPending = true;
  D3D8RefreshDeviceSurfaces();
  if (D3D8Globals.renderTarget == nullptr) return 0;
  if (D3D8VideoRastersRestore() == 0) return 0;
  if (D3D8VertexBuffersRecreate() == 0) return 0;
  if (D3D8VertexShadersRecreate() == 0 || D3D8PixelShadersRecreate() == 0) return 0;
  // A reset puts the device back to its default states, so the render states are set up anew and
  // the lights kept through the teardown are sent again.
  D3D8RenderStatesReset();
  if (D3D8LightsResend() == 0) return 0;
  if (D3D8Immediate2DOpen() == 0 || D3D8Immediate3DIndexBufferCreate() == 0 || D3D8DynamicVertexRingCreate() == 0) {
    return 0;
  }
  g_rebuildPending = false;
  return 1;
}

bool D3D8RebuildPending() { return g_rebuildPending; }

namespace {

// A reset inside a camera's update leaves the device with identity
// transforms, its own target and a viewport of the whole back buffer,
// while the camera's were set before it: they are set again.
void ResendCamera() {
  auto* camera = static_cast<Camera*>(D3D8Globals.currentCamera);
  if (camera == nullptr || camera->frameBuffer == nullptr) return;
  bool changed = false;
  SelectTarget(camera, &changed);
  // Assigned, not merged as in begin update: the teardown has already put the device's own targets
  // back, so an earlier change no longer counts.
  g_targetsChanged = changed;
  D3DMATRIX matrix;
  D3D8CameraView(camera, &matrix);
  D3D8SetTransformCached(D3DTS_VIEW, &matrix);
  D3D8CameraProjection(camera, &matrix);
  D3D8SetTransformCached(D3DTS_PROJECTION, &matrix);
  SetViewport(camera->frameBuffer);
}

}  // namespace

int32_t D3D8BeginScene() {
  if (D3D8Device == nullptr) return 0;
  // Cameras updated one after another share a single scene, opened by the first of them.
  if (D3D8Globals.inScene) return 1;
  HRESULT level = D3D8Device->TestCooperativeLevel();
  if (level == D3DERR_DEVICENOTRESET) {
    D3D8DeviceTeardown();
    HRESULT result = D3D8Device->Reset(&D3D8Globals.present);
    // The same second try in the desktop's format as in D3D8DeviceReset; a full-screen device
    // gives up for this call.
    if (result == D3DERR_INVALIDCALL) {
      if (!Windowed()) return 0;
      D3DDISPLAYMODE desktop;
      D3D8Object->GetAdapterDisplayMode(D3D8Globals.adapter, &desktop);
      D3D8Globals.mode.format = desktop.Format;
      D3D8Globals.mode.depth = D3D8DisplayFormatDepth(desktop.Format);
      D3D8Globals.present.BackBufferFormat = desktop.Format;
      result = D3D8Device->Reset(&D3D8Globals.present);
    }
    if (FAILED(result)) return 0;
    D3D8DeviceRebuild();
    ResendCamera();
    level = D3D_OK;
  } else if (FAILED(level)) {
    // The device is lost and cannot be reset yet. Nothing is torn down, and a later call tests it
    // again.
    return 0;
  } else if (g_rebuildPending) {
    D3D8DeviceRebuild();
  }
  if (D3D8Device->BeginScene() != D3D_OK) return 0;
  D3D8Globals.inScene = true;
  return 1;
}

int32_t D3D8CameraBeginUpdate(void*, void* source, int32_t) {
  Camera* camera = static_cast<Camera*>(source);
  if (camera == nullptr || D3D8Device == nullptr) return 0;
  FpuSetSinglePrecision();
  // Has to be set before D3D8BeginScene, which may reset the device and then reads this camera to
  // send its state again.
  D3D8Globals.currentCamera = camera;
  D3DMATRIX matrix;
  D3D8CameraView(camera, &matrix);
  D3D8SetTransformCached(D3DTS_VIEW, &matrix);
  D3D8CameraProjection(camera, &matrix);
  D3D8SetTransformCached(D3DTS_PROJECTION, &matrix);
  Raster* raster = camera->frameBuffer;
  if (raster == nullptr) return 0;
  const D3D8RasterExtension* ext = D3D8RasterExt(TopOf(raster));
  // A camera with its own swap chain follows its own window in SelectTarget, so the main window's
  // size does not matter to it.
  if ((ext == nullptr || ext->ownSwapChain == nullptr) && !WindowCheck()) return 0;
  bool changed = false;
  SelectTarget(camera, &changed);
  // Merged, so that a change noted earlier is still undone at the end of the update.
  g_targetsChanged = g_targetsChanged || changed;
  // Must come after SelectTarget, because setting a render target makes the viewport cover the
  // whole surface.
  SetViewport(raster);
  return D3D8BeginScene();
}

int32_t D3D8CameraEndUpdate(void*, void* source, int32_t) {
  Camera* camera = static_cast<Camera*>(source);
  if (camera != nullptr && camera->frameBuffer != nullptr && D3D8Device != nullptr) {
    Raster* raster = camera->frameBuffer;
    Raster* top = TopOf(raster);
    if (top->type == kRasterCameraTexture && D3D8Globals.copyFlag) {
      IDirect3DSurface8* surface = D3D8RasterLevelSurface(top, 0);
      if (surface != nullptr && D3D8Globals.renderTarget != nullptr) {
        // Source and destination are the same place: a raster of 64 x 64 at 16, 0 copies the
        // rectangle 16, 0, 80, 64 to the point 16, 0.
        const RECT rect{raster->offsetX, raster->offsetY, raster->offsetX + raster->width,
                        raster->offsetY + raster->height};
        const POINT at{raster->offsetX, raster->offsetY};
        D3D8Device->CopyRects(D3D8Globals.renderTarget, &rect, 1, surface, &at);
      }
      if (surface != nullptr) surface->Release();
      D3D8Globals.copyFlag = false;
    }
    if (g_targetsChanged) RestoreTargets();
    g_targetsChanged = false;
  }
  D3D8Globals.currentCamera = nullptr;
  return 1;
}

int32_t D3D8CameraClear(void* target, void* source, int32_t flags) {
  Camera* camera = static_cast<Camera*>(target);
  if (camera == nullptr || camera->frameBuffer == nullptr || D3D8Device == nullptr) return 0;
  D3DCOLOR colour = 0;
  if ((flags & 1) != 0 && source != nullptr) {
    const uint8_t* c = static_cast<const uint8_t*>(source);
    // Reorders red, green, blue, alpha bytes into Direct3D's alpha-first word: 10 20 30 FF (hex)
    // becomes 0xFF102030.
    colour = static_cast<D3DCOLOR>(c[3]) << 24 | static_cast<D3DCOLOR>(c[0]) << 16 |
             static_cast<D3DCOLOR>(c[1]) << 8 | c[2];
  }
  const D3D8RasterExtension* ext = D3D8RasterExt(TopOf(camera->frameBuffer));
  if ((ext == nullptr || ext->ownSwapChain == nullptr) && !WindowCheck()) return 0;
  // A lost device that may be reset again is reset before the clear: the
  // reset gives a new back buffer, which would otherwise lose the clear of
  // the frame that recovers.
  if (!D3D8Globals.inScene && D3D8Device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
    if (FAILED(Recover())) return 0;
    if (D3D8Globals.currentCamera != nullptr) ResendCamera();
  }
  // Remembered to tell a copy request raised by this clear from one that an open update is already
  // waiting for.
  const bool copyBefore = D3D8Globals.copyFlag;
  bool changed = false;
  SelectTarget(camera, &changed);
  SetViewport(camera->frameBuffer);
  DWORD clear = 0;
  if (ext != nullptr && ext->ownSwapChain != nullptr) {
    clear = static_cast<DWORD>(flags & 7);  // the engine's bits are Direct3D's
  } else {
    if ((flags & 1) != 0) clear |= D3DCLEAR_TARGET;
    // Clearing depth takes the stencil along when the format has one; bit 4 alone clears just the
    // stencil. The stencil flag is left out without stencil bits, as Direct3D would fail the whole
    // clear.
    if ((flags & 2) != 0) {
      clear |= D3DCLEAR_ZBUFFER;
      if (D3D8Globals.depthHasStencil) clear |= D3DCLEAR_STENCIL;
    } else if ((flags & 4) != 0 && D3D8Globals.depthHasStencil) {
      clear |= D3DCLEAR_STENCIL;
    }
  }
  HRESULT result = D3D_OK;
  if (clear != 0) result = D3D8Device->Clear(0, nullptr, clear, colour, 1.0f, 0);
  // A camera texture that is no render target is cleared through the back
  // buffer, copied into it at the end of the update.
  if (!copyBefore && D3D8Globals.copyFlag && D3D8Globals.currentCamera != camera) {
    // D3D8CameraEndUpdate sets the current camera to null, so a camera whose update is open is
    // saved and put back.
    void* current = D3D8Globals.currentCamera;
    D3D8CameraEndUpdate(nullptr, camera, 0);
    D3D8Globals.currentCamera = current;
  } else if (changed && D3D8Globals.currentCamera != camera) {
    RestoreTargets();
  } else if (changed) {
    // The clear belongs to the camera now being updated, so its target stays set and end update
    // restores the device's own.
    g_targetsChanged = true;
  }
  return SUCCEEDED(result) ? 1 : 0;
}

int32_t D3D8RasterShowRaster(void* target, void*, int32_t flags) {
  if (D3D8Device == nullptr) return 0;
  // Direct3D wants the scene ended before the present. The next D3D8BeginScene opens a new one.
  if (D3D8Globals.inScene) {
    D3D8Device->EndScene();
    D3D8Globals.inScene = false;
  }
  HRESULT result = D3D_OK;
  D3DPRESENT_PARAMETERS& present = D3D8Globals.present;
  bool changed = false;
  const bool vsync = (flags & 1) != 0;
  if (Windowed()) {
    const D3DSWAPEFFECT wanted = vsync ? D3DSWAPEFFECT_COPY_VSYNC : D3DSWAPEFFECT_COPY;
    const D3DSWAPEFFECT other = vsync ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_COPY_VSYNC;
    // Only the opposite copy effect is switched; any other swap effect is left as it is. Asking
    // for vsync while the effect is plain copy changes it once, and later frames find it already
    // set.
    if (present.SwapEffect == other) {
      present.SwapEffect = wanted;
      changed = true;
    }
  } else {
    const UINT wanted = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    const UINT other = vsync ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    if (present.FullScreen_PresentationInterval == other) {
      present.FullScreen_PresentationInterval = wanted;
      changed = true;
    }
  }
  // Present parameters take effect only through a reset, so a switch of vsync costs a full
  // teardown and rebuild.
  if (changed) {
    D3D8DeviceTeardown();
    result = D3D8DeviceReset();
    if (SUCCEEDED(result)) D3D8DeviceRebuild();
  }
  const Raster* raster = static_cast<const Raster*>(target);
  const D3D8RasterExtension* ext = raster != nullptr ? D3D8RasterExt(TopOf(const_cast<Raster*>(raster))) : nullptr;
  if (ext != nullptr && ext->ownSwapChain != nullptr) {
    result = ext->ownSwapChain->Present(nullptr, nullptr, nullptr, nullptr);
  } else {
    result = D3D8Device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // Recovers at once if the device can already be reset; the result then speaks of the recovery,
  // not of the frame that was lost. Otherwise 0 is returned and a later clear or begin scene does
  // the reset.
  if (result == D3DERR_DEVICELOST && D3D8Device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
    result = Recover();
  }
  return SUCCEEDED(result) ? 1 : 0;
}
