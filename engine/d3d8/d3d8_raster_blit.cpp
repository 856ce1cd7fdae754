// Raster rendering (standard functions 17, 18, 19): a raster drawn into
// the current context raster, as a surface copy or as a textured quad.
#include "engine/d3d8/d3d8_raster_blit.h"

#include "engine/core/errors.h"
#include "engine/core/immediate3d.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/d3d8/d3d8_immediate.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"

namespace {

// Draws a source raster into the current context raster. The three entry points turn their untyped
// arguments into a Rect and hand it to D3D8RasterBlit, which picks a route from the types of the
// two top rasters: SurfaceCopy for plain pixel copies, TexturedQuad for drawing into a camera. A
// sub-raster has its pixels in its parent, so types, surfaces and texture sizes come from the
// parent while offsets and sizes come from the sub-raster itself. The quad route works through the
// shared render-state cache and puts back the states it saved.
Raster* TopOf(Raster* raster) { return raster->parent != nullptr ? raster->parent : raster; }

// Returns 0 after raising the error, so a caller can refuse a combination in a single return
// statement.
int32_t Unsupported() {
  ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorDeviceRaster, "SRC, DST Raster render combination not supported"));
  return 0;
}

// The surface a raster's pixels live in (a reference to release).
IDirect3DSurface8* SurfaceOf(Raster* raster) {
  // GetBackBuffer adds a reference, as the caller's Release expects. If it fails, back stays null
  // and SurfaceCopy has to cope with that.
  Raster* top = TopOf(raster);
  if (top->type == kRasterCamera) {
    const D3D8RasterExtension* ext = D3D8RasterExt(top);
    IDirect3DSurface8* back = nullptr;
    if (ext->ownSwapChain != nullptr) {
      ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    } else {
      D3D8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    }
    return back;
  }
  return D3D8RasterLevelSurface(top, 0);
}

int32_t SurfaceCopy(Raster* source, Raster* context, const Rect& at, bool scaled) {
  // CopyRects neither stretches nor converts between formats, so both cases are refused before a
  // surface is fetched.
  if (scaled || source->format != context->format) return Unsupported();
  IDirect3DSurface8* from = SurfaceOf(source);
  IDirect3DSurface8* to = SurfaceOf(context);
  // Starts as a failure, so a missing surface ends in Unsupported just like a failed copy.
  HRESULT result = D3DERR_INVALIDCALL;
  if (from != nullptr && to != nullptr) {
    // Both ends are in parent coordinates. A 128x64 source at offset (64, 32) gives {64, 32, 192,
    // 96}; drawn at (5, 5) in a context at offset (10, 20) it lands at (15, 25).
    const RECT rect{source->offsetX, source->offsetY, source->offsetX + source->width,
                    source->offsetY + source->height};
    const POINT point{context->offsetX + at.x, context->offsetY + at.y};
    result = D3D8Device->CopyRects(from, &rect, 1, to, &point);
  }
  if (from != nullptr) from->Release();
  if (to != nullptr) to->Release();
  return result == D3D_OK ? 1 : Unsupported();
}

uint32_t GetState(int32_t state) {
  // Preset to 0, because the getter leaves it untouched for a state it does not know.
  uint32_t value = 0;
  D3D8RenderStateGetByEngineState(state, &value);
  return value;
}

void SetState(int32_t state, uint32_t value) {
  // The setter takes integers packed into the pointer itself, so this helper does not suit states
  // whose value is read through a pointer, such as fog density.
  D3D8RenderStateSetByEngineState(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

int32_t TexturedQuad(Raster* source, Raster* context, const Rect& rect, bool scaled, bool alphaAllowed) {
  Raster* sourceTop = TopOf(source);
  Raster* contextTop = TopOf(context);
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  const float w = static_cast<float>(rect.w);
  const float h = static_cast<float>(rect.h);
  // Texture coordinates are fractions of the parent's size: offset 64 and width 128 in a 256 wide
  // parent give u0 = 0.25 and u1 = 0.75.
  const float u0 = static_cast<float>(source->offsetX) / static_cast<float>(sourceTop->width);
  const float v0 = static_cast<float>(source->offsetY) / static_cast<float>(sourceTop->height);
  const float u1 = static_cast<float>(source->offsetX + source->width) / static_cast<float>(sourceTop->width);
  const float v1 = static_cast<float>(source->offsetY + source->height) / static_cast<float>(sourceTop->height);
  Immediate2DVertex quad[4];
  // Top left, bottom left, top right, bottom right: the order in which a four-vertex strip covers
  // the rectangle with two triangles.
  const float corners[4][4] = {{x, y, u0, v0}, {x, y + h, u0, v1}, {x + w, y, u1, v0}, {x + w, y + h, u1, v1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0];
    quad[i].y = corners[i][1];
    quad[i].z = 0.0f;
    quad[i].recipW = 1.0f;
    // White leaves the texels unchanged when the stage multiplies texture by diffuse.
    quad[i].colour = 0xFFFFFFFFu;
    quad[i].u = corners[i][2];
    quad[i].v = corners[i][3];
  }
  // A camera texture context is drawn into directly when it is a render
  // target, else through the back buffer and copied in afterwards.
  IDirect3DSurface8* oldTarget = nullptr;
  IDirect3DSurface8* oldDepth = nullptr;
  IDirect3DSurface8* contextSurface = nullptr;
  bool copyAfter = false;
  if (contextTop->type == kRasterCameraTexture) {
    contextSurface = D3D8RasterLevelSurface(contextTop, 0);
    if (contextSurface == nullptr) return 0;
    D3DSURFACE_DESC desc;
    contextSurface->GetDesc(&desc);
    D3D8Device->GetRenderTarget(&oldTarget);
    D3D8Device->GetDepthStencilSurface(&oldDepth);
    // SetRenderTarget is tried only on a surface created as a render target; if the device refuses
    // it, the copy route is taken as well. No depth surface is needed because the quad is drawn
    // with Z off.
    if ((desc.Usage & D3DUSAGE_RENDERTARGET) == 0 || D3D8Device->SetRenderTarget(contextSurface, nullptr) != D3D_OK) {
      copyAfter = true;
    }
  }
  D3DVIEWPORT8 viewport;
  viewport.X = static_cast<DWORD>(context->offsetX < 0 ? 0 : context->offsetX);
  viewport.Y = static_cast<DWORD>(context->offsetY < 0 ? 0 : context->offsetY);
  viewport.Width = static_cast<DWORD>(context->width);
  viewport.Height = static_cast<DWORD>(context->height);
  // Has to follow SetRenderTarget, which resets the viewport to the whole new target.
  D3D8Device->SetViewport(&viewport);
  int32_t result = 0;
  // If the scene cannot begin, result stays 0 but the target is still put back and the references
  // released below.
  if (D3D8BeginScene() != 0) {
    const int32_t saved[] = {3, 4, 9, 10, 11, 12, 14};
    uint32_t values[7];
    for (int i = 0; i < 7; ++i) values[i] = GetState(saved[i]);
    // Saved apart from the others because it is a pointer, which GetState's 32-bit variable cannot
    // hold on a 64-bit build.
    Raster* savedRaster = D3D8GetStageRaster(0);
    // Bound before vertex alpha is set, since SetVertexAlpha chooses its stage operations from the
    // texture alpha that this binding records.
    D3D8RenderStateSetByEngineState(kEngineStateTextureRaster, source);
    if (alphaAllowed && D3D8RasterHasAlpha(sourceTop)) {
      SetState(kEngineStateVertexAlphaEnable, 1);
      SetState(kEngineStateSrcBlend, D3DBLEND_SRCALPHA);
      SetState(kEngineStateDestBlend, D3DBLEND_INVSRCALPHA);
    } else {
      SetState(kEngineStateVertexAlphaEnable, 0);
    }
    SetState(kEngineStateFogEnable, 0);
    // Mode 2 is linear and 1 is point, both without mipmaps; an unscaled quad needs no blending
    // between texels.
    SetState(kEngineStateTextureFilter, scaled ? 2 : 1);
    SetState(kEngineStateTextureAddress, D3DTADDRESS_CLAMP);
    uint32_t zenable = 0, cull = 0;
    // Z and culling are changed in the cache directly, so the engine's mirrored values stay as
    // they were and the wanted values read here suffice to restore them.
    D3D8RenderStateGet(D3DRS_ZENABLE, &zenable);
    D3D8RenderStateGet(D3DRS_CULLMODE, &cull);
    D3D8RenderStateSet(D3DRS_ZENABLE, 0);
    D3D8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    result = D3D8Immediate2DRenderPrimitive(kPrimitiveTriangleStrip, quad, 4);
    D3D8RenderStateSet(D3DRS_ZENABLE, zenable);
    D3D8RenderStateSet(D3DRS_CULLMODE, cull);
    for (int i = 0; i < 7; ++i) SetState(saved[i], values[i]);
    // Put back last, so that blending and the stage operations are worked out from the restored
    // vertex alpha.
    D3D8RenderStateSetByEngineState(kEngineStateTextureRaster, savedRaster);
  }
  if (contextSurface != nullptr) {
    if (copyAfter && oldTarget != nullptr) {
      const RECT area{context->offsetX, context->offsetY, context->offsetX + context->width,
                      context->offsetY + context->height};
      const POINT point{context->offsetX, context->offsetY};
      D3D8Device->CopyRects(oldTarget, &area, 1, contextSurface, &point);
    }
    // The target was switched only when copyAfter is false; otherwise the old one is still bound.
    if (!copyAfter) D3D8Device->SetRenderTarget(oldTarget, oldDepth);
    contextSurface->Release();
  }
  if (oldTarget != nullptr) oldTarget->Release();
  if (oldDepth != nullptr) oldDepth->Release();
  return result;
}

int32_t D3D8RasterBlit(Raster* source, const Rect& area, bool scaled, bool alphaAllowed) {
  Raster* context = D3D8RasterGetContext();
  if (source == nullptr || context == nullptr || D3D8Device == nullptr) return 0;
  const uint8_t contextType = TopOf(context)->type;
  const uint8_t sourceType = TopOf(source)->type;
  if (sourceType == kRasterZBuffer) return Unsupported();
  Rect rect = area;
  if (!scaled) {
    // Unscaled callers fill in only x and y, so the size is supplied here.
    rect.w = source->width;
    rect.h = source->height;
  }
  switch (contextType) {
    case kRasterNormal:
    case kRasterTexture:
      return SurfaceCopy(source, context, rect, scaled);
    case kRasterCamera:
    case kRasterCameraTexture:
      // A camera's pixels are in a back buffer, which cannot be sampled as a texture, so they are
      // copied. Scaling from a camera is therefore refused by SurfaceCopy.
      if (sourceType == kRasterCamera) return SurfaceCopy(source, context, rect, scaled);
      return TexturedQuad(source, context, rect, scaled, alphaAllowed);
    default:
      return Unsupported();
  }
}

}  // namespace

int32_t D3D8RasterRender(void* raster, void* position, int32_t) {
  if (position == nullptr) return 0;
  Rect at;
  at.x = static_cast<const int32_t*>(position)[0];
  at.y = static_cast<const int32_t*>(position)[1];
  return D3D8RasterBlit(static_cast<Raster*>(raster), at, false, true);
}

int32_t D3D8RasterRenderScaled(void* raster, void* rectangle, int32_t) {
  if (rectangle == nullptr) return 0;
  return D3D8RasterBlit(static_cast<Raster*>(raster), *static_cast<const Rect*>(rectangle), true, true);
}

int32_t D3D8RasterRenderFast(void* raster, void* position, int32_t) {
  if (position == nullptr) return 0;
  Rect at;
  at.x = static_cast<const int32_t*>(position)[0];
  at.y = static_cast<const int32_t*>(position)[1];
  return D3D8RasterBlit(static_cast<Raster*>(raster), at, false, false);
}
