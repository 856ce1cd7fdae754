// The device: creation, defaults, Reset and the lost-device simulation,
// Present, scenes, clears, render targets, state storage and resource
// creation. Drawing lives in draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/objects.h"
#include "platform/win32/user32.h"

namespace platform::d3d8 {
namespace {

// Float-valued render states travel through the DWORD array as raw bits, so 1.0f is stored as
// 0x3F800000 and not as the integer 1. The memcpy gives those bits without breaking C++ aliasing
// rules, as a pointer cast would.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

bool IsRenderTargetFormat(D3DFORMAT f) { return FormatSupported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, f); }

// Decides whether a vertex format can be drawn. It needs a position and at most eight texture
// sets, and pre-transformed vertices (XYZRHW) may not carry a normal, because lighting never runs
// on them. Buffer creation and SetVertexShader both rely on this check.
bool ValidFvf(DWORD fvf) {
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == 0) return false;
  const DWORD count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (count > 8) return false;
  // The upper 16 bits hold two bits of coordinate size for each of the eight texture sets. Every
  // combination of them means something, so they are all accepted here.
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                      D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
  // Bit 0 has to stay clear: SetVertexShader tells a shader handle (odd) from a plain vertex
  // format (even) by that bit alone.
  if ((fvf & ~known) != 0 || (fvf & 1) != 0) return false;
  return !(position == D3DFVF_XYZRHW && (fvf & D3DFVF_NORMAL) != 0);
}

// A surface as a framebuffer's colour attachment: its level, and for a cube
// texture its face.
void AttachColour(GLuint framebuffer, const Surface& surface) {
  // Attaching a cube texture without naming a layer would make a layered attachment of all six
  // faces, so the face is passed as the layer. Other surfaces have a single image per level and
  // need only the level.
  if (surface.container != nullptr && surface.container->cube) {
    glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0, surface.GlTexture(),
                                   static_cast<GLint>(surface.level), static_cast<GLint>(surface.face));
  } else {
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, surface.GlTexture(),
                              static_cast<GLint>(surface.level));
  }
}

// A swap chain's back buffer: its texture, cleared to black. One of 32-bit
// pixels is stored as B, G, R, A bytes (unsized GL_RGBA given as GL_BGRA
// bytes, which Mesa stores in that order): the only 8-bit layout
// llvmpipe's linear path samples, so that a scaled present draws it into
// the window as it is, without copying it first. An X8R8G8B8 one keeps
// its alpha at 255 (Surface::AlphaHeldOpaque).
void MakeBackBufferTexture(Surface* back) {
  const GLsizei w = static_cast<GLsizei>(back->width), h = static_cast<GLsizei>(back->height);
  glCreateTextures(GL_TEXTURE_2D, 1, &back->ownTexture);
  if (back->format == D3DFMT_X8R8G8B8 || back->format == D3DFMT_A8R8G8B8) {
    // Unsized storage is made through a binding; the caller's comes back.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, back->ownTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Storage made with glTexImage2D has one level here, but GL's default maximum level is far
    // higher and its default minifying filter uses mipmaps. Without this limit the texture would
    // count as incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    back->storedAsBgra = true;
  } else {
    glTextureStorage2D(back->ownTexture, 1, back->info->internal, w, h);
  }
  // B, G, R, A in memory (the one 32-bit value 0xAARRGGBB of the reversed
  // packed type); the 16-bit formats read only the first two bytes.
  const uint8_t black[4] = {0, 0, 0, static_cast<uint8_t>(back->AlphaHeldOpaque() ? 255 : 0)};
  glClearTexImage(back->ownTexture, 0, back->info->glFormat, back->info->glType, black);
}

// Counts the levels down to 1x1, halving each side and holding it at 1 once it gets there. 256x64
// gives 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, so 9 levels with the first. A size of
// 0x0 gives 1, and CreateTextureCore turns that size down itself.
UINT FullChain(UINT w, UINT h) {
  UINT levels = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++levels;
  }
  return levels;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, while 96 & 95 is 64.
// Zero would pass that test too, hence the separate check.
bool PowerOfTwo(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// The clear colour as GL floats that convert back to the truncated packing.
void ClearColour(const FormatInfo& info, D3DCOLOR colour, float out[4]) {
  const unsigned a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // GL rounds when it converts floats to 5 or 6 bits, whereas the packing wanted here truncates. A
  // red of 7 truncates to 0 (7 >> 3), but 7/255 of 31 is 0.85 and GL would store 1. Dividing the
  // already truncated value by 31 or 63 lands exactly on a storable step.
  if (info.format == D3DFMT_R5G6B5) {
    out[0] = static_cast<float>(r >> 3) / 31.0f;
    out[1] = static_cast<float>(g >> 2) / 63.0f;
    out[2] = static_cast<float>(b >> 3) / 31.0f;
    out[3] = 1.0f;
    return;
  }
  out[0] = static_cast<float>(r) / 255.0f;
  out[1] = static_cast<float>(g) / 255.0f;
  out[2] = static_cast<float>(b) / 255.0f;
  // A format without alpha reads as opaque; one that holds its alpha at
  // 255 in storage is cleared so.
  out[3] = info.hasAlpha ? static_cast<float>(a) / 255.0f : 1.0f;
}

}  // namespace

// Makes no GL call: the context is created in Init, which has to succeed before the methods that
// draw or create resources are used. The reference taken on the parent object is given back at the
// end of the destructor.
Device::Device(IDirect3D8* object, HWND window) : object_(object), window_(window) {
  object_->AddRef();
  world_ = view_ = projection_ = Identity();
  for (auto& m : textureMatrices_) m = Identity();
}

// Brings the device up in a fixed order: context, capability check, GL state that stays put,
// shared GL objects, swap surfaces, then defaults. SetDefaults has to follow CreateSwapSurfaces,
// because it reads the depth surface and the render target's size.
HRESULT Device::Init(const D3DPRESENT_PARAMETERS& params) {
  if (!ContextCreate(WindowSdlHandle(window_), &context_)) return D3DERR_NOTAVAILABLE;
  // Only a context with a window behind it can be asked to repaint; a headless one registers
  // nothing. The destructor takes the registration back under the same condition.
  if (context_.sdlContext != nullptr) SetWindowRepainter(window_, &Device::RepaintWindow, this);
  // What we rely on beyond GL 2.1: clip control, direct state access,
  // sampler objects and the provoking-vertex choice, all in GL 4.5; S3TC
  // for the DXT formats the profile promises.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  bool s3tc = false;
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  // Extensions are listed one by one by index, since a core profile context no longer offers the
  // single extension string.
  for (GLint i = 0; i < extensions; ++i) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name != nullptr && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) s3tc = true;
  }
  // The version is compared as one number: 4.5 gives 45 and passes, 3.3 gives 33 and is refused.
  // Missing S3TC matters only when the active profile offers DXT formats.
  if (major * 10 + minor < 45 || (ActiveProfile().dxt && !s3tc)) {
    std::fprintf(stderr, "Direct3D 8: OpenGL %d.%d%s is not enough for the device\n", major, minor,
                 s3tc ? "" : " without S3TC");
    return D3DERR_NOTAVAILABLE;
  }
  // Direct3D's clip space runs from 0 to 1 in depth where GL's default runs from -1 to 1. Flat
  // shading likewise takes its colour from a triangle's first vertex in Direct3D, and from the
  // last by default in GL, which the next line changes.
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
  // The scissor test stays on for the device's life. Clear turns it off for a moment when it
  // clears a whole target and must turn it on again.
  glEnable(GL_SCISSOR_TEST);
  // GL's default row alignment is 4 bytes. Three 16-bit pixels take 6 bytes, and GL would step 8
  // to reach the next row, shearing the image; with an alignment of 1 it steps exactly 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glCreateFramebuffers(1, &drawFramebuffer_);
  glCreateFramebuffers(1, &readFramebuffer_);
  glCreateSamplers(4, samplers_);
  glCreateBuffers(1, &streamBuffer_);
  glCreateBuffers(1, &streamIndexBuffer_);
  HRESULT result = CreateSwapSurfaces(params);
  if (FAILED(result)) return result;
  SetDefaults();
  CheckGl("CreateDevice");
  return D3D_OK;
}

// The last reference does not always destroy the device. Resources created from it may still be
// alive and need its context, so the object then waits, marked as released, until ChildDestroyed
// sees the last of them go.
ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    MakeCurrent();
    inScene_ = false;
    // Dropping the bindings can destroy textures and buffers that only the device still held, and
    // each of those reports back through ChildDestroyed. That must happen before released_ is set:
    // otherwise the last of them would delete the device in the middle of this method, and the
    // lines below would touch freed memory.
    UnbindAll();
    released_ = true;
    if (children_ == 0) delete this;
  }
  return left;
}

// Counterpart of ChildCreated. It may delete the device, so a caller must not use the device after
// this returns.
void Device::ChildDestroyed() {
  --children_;
  if (released_ && children_ == 0) delete this;
}

// Teardown needs the context current while GL objects are deleted, and the context itself goes
// after them. The window's repaint callback is removed first, so that no repaint can arrive for a
// device that is half gone.
Device::~Device() {
  if (context_.sdlContext != nullptr) SetWindowRepainter(window_, nullptr, nullptr);
  MakeCurrent();
  DropFrameFence();
  ReleaseSwapSurfaces();
  for (auto& program : programs_) glDeleteProgram(program->gl);
  if (drawFramebuffer_ != 0) glDeleteFramebuffers(1, &drawFramebuffer_);
  if (readFramebuffer_ != 0) glDeleteFramebuffers(1, &readFramebuffer_);
  glDeleteSamplers(4, samplers_);
  if (streamBuffer_ != 0) glDeleteBuffers(1, &streamBuffer_);
  if (streamIndexBuffer_ != 0) glDeleteBuffers(1, &streamIndexBuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glUseProgram(0);
  CheckGl("Release");
  ContextDestroy(&context_);
  object_->Release();
}

// Fills in what the caller left open and changes nothing else. With a size of 0x480 and a client
// area of 640x400 the result is 640x480: only the zero side is replaced. The window named in the
// parameters wins over the device's own. A client area of 0, or no window at all, gives a side of
// 1, so that a texture can still be made.
D3DPRESENT_PARAMETERS Device::CompletedParameters(const D3DPRESENT_PARAMETERS& given) const {
  D3DPRESENT_PARAMETERS params = given;
  // A windowed chain takes the desktop's format where none is given, and
  // the window's client size where the size is 0.
  if (params.BackBufferFormat == D3DFMT_UNKNOWN && params.Windowed) params.BackBufferFormat = DesktopMode().Format;
  if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
    RECT client{0, 0, 0, 0};
    HWND window = params.hDeviceWindow != nullptr ? params.hDeviceWindow : window_;
    if (window != nullptr) GetClientRect(window, &client);
    if (params.BackBufferWidth == 0) params.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
    if (params.BackBufferHeight == 0) params.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
  }
  return params;
}

// Checks the completed parameters before it creates anything, so a refusal leaves the members as
// they were. It overwrites the surface pointers without releasing them: Reset must call
// ReleaseSwapSurfaces first.
HRESULT Device::CreateSwapSurfaces(const D3DPRESENT_PARAMETERS& given) {
  const D3DPRESENT_PARAMETERS params = CompletedParameters(given);
  const FormatInfo* info = FindFormat(params.BackBufferFormat);
  const FormatInfo* depthInfo = params.EnableAutoDepthStencil ? FindFormat(params.AutoDepthStencilFormat) : nullptr;
  if (!IsRenderTargetFormat(params.BackBufferFormat) || info == nullptr || params.BackBufferWidth > 4096 ||
      params.BackBufferHeight > 4096 ||
      (params.EnableAutoDepthStencil &&
       (depthInfo == nullptr || !FormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, params.AutoDepthStencilFormat)))) {
    return Invalid();
  }
  params_ = params;
  backBuffer_ = new Surface(this, nullptr, 0, 0, params.BackBufferFormat, info, params.BackBufferWidth,
                            params.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  // Marks the surface as belonging to the device. It is not registered with ChildCreated or
  // ResourceCreated, unlike surfaces handed to the caller; otherwise the device would wait for its
  // own back buffer on release, and Reset would always find a live default-pool resource.
  backBuffer_->deviceOwned = true;
  MakeBackBufferTexture(backBuffer_);
  if (depthInfo != nullptr) {
    autoDepth_ = new Surface(this, nullptr, 0, 0, params.AutoDepthStencilFormat, depthInfo, params.BackBufferWidth,
                             params.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    autoDepth_->deviceOwned = true;
    glCreateRenderbuffers(1, &autoDepth_->renderbuffer);
    glNamedRenderbufferStorage(autoDepth_->renderbuffer, depthInfo->internal,
                               static_cast<GLsizei>(params.BackBufferWidth),
                               static_cast<GLsizei>(params.BackBufferHeight));
  }
  // Being the current target is a second use of the same surface and takes a second reference. The
  // back buffer therefore starts with two, one for backBuffer_ and one for renderTarget_, and
  // Reset counts on exactly that.
  renderTarget_ = backBuffer_;
  renderTarget_->AddRef();
  depth_ = autoDepth_;
  if (depth_ != nullptr) depth_->AddRef();
  framebufferDirty_ = true;
  return D3D_OK;
}

// Gives back both kinds of reference, those of the current binding and those of ownership. The
// pointers are cleared afterwards, so a second call does nothing.
void Device::ReleaseSwapSurfaces() {
  if (renderTarget_ != nullptr) renderTarget_->Release();
  if (depth_ != nullptr) depth_->Release();
  renderTarget_ = depth_ = nullptr;
  if (backBuffer_ != nullptr) backBuffer_->Release();
  if (autoDepth_ != nullptr) autoDepth_->Release();
  backBuffer_ = autoDepth_ = nullptr;
  framebufferDirty_ = true;
}

// The state at creation and after every Reset. The driver's cache starts
// from these values, so they must hold exactly.
void Device::SetDefaults() {
  // States not named below start at 0, which for switches such as alpha blending, fog and stencil
  // means off.
  std::fill(std::begin(renderStates_), std::end(renderStates_), 0u);
  DWORD* rs = renderStates_;
  // Depth testing starts on only if the device was given an automatic depth surface, which is why
  // the swap surfaces must exist by now.
  rs[D3DRS_ZENABLE] = autoDepth_ != nullptr ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = rs[D3DRS_POINTSIZE_MAX] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  for (DWORD s = 0; s < 8; ++s) {
    DWORD* ts = stageStates_[s];
    std::fill(ts, ts + D3DTSS_COUNT, 0u);
    // Only stage 0 is active at first: it modulates its texture with the current colour and takes
    // alpha from the texture. The first stage with a disabled colour operation ends the chain, so
    // stages 1 to 7 do nothing until they are set.
    ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_TEXCOORDINDEX] = s;
    ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    ts[D3DTSS_MAGFILTER] = ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    ts[D3DTSS_MAXANISOTROPY] = 1;
  }
  world_ = view_ = projection_ = Identity();
  for (auto& m : textureMatrices_) m = Identity();
  material_ = D3DMATERIAL8{};
  lights_.clear();
  fvf_ = 0;
  pixelShader_ = 0;
  pixelCode_ = 0;
  std::memset(pixelConstants_, 0, sizeof pixelConstants_);
  palettes_.clear();
  paletteStamps_.clear();
  currentPalette_ = 0;
  // The stamp counter is not restarted with the palettes. A fresh number can never equal one
  // handed out before the reset, so nothing expanded through an old palette can pass for current.
  paletteGeneration_ = ++lastPaletteStamp_;
  viewport_ = D3DVIEWPORT8{};
  // The viewport covers the whole target. The null test keeps the method usable before any target
  // exists.
  if (renderTarget_ != nullptr) {
    viewport_.Width = renderTarget_->width;
    viewport_.Height = renderTarget_->height;
  }
  // The dirty flags make the next draw set up everything again. The generation counters do the
  // same for grouped values: 0 moves with the transforms, 1 with lights, material and view, 2 with
  // render states and 3 with the viewport.
  fixedDirty_ = keyDirty_ = samplersDirty_ = texturesDirty_ = true;
  for (unsigned& g : generations_) ++g;
}

// Releases what the setters hold a reference to: textures, vertex stream and indices. The render
// target and depth surface are not touched here; ReleaseSwapSurfaces deals with those.
void Device::UnbindAll() {
  for (auto& texture : textures_) {
    if (texture != nullptr) texture->Release();
    texture = nullptr;
  }
  if (stream_ != nullptr) stream_->Release();
  stream_ = nullptr;
  streamStride_ = 0;
  if (indices_ != nullptr) indices_->Release();
  indices_ = nullptr;
  baseVertex_ = 0;
  texturesDirty_ = keyDirty_ = true;
  // A value that stands for no buffer, so the vertex layout is set up afresh before the next draw.
  // The setters use the same mark when the stream or the vertex format changes.
  layoutBuffer_ = ~0u;
}

// Brings the draw framebuffer in line with the current target and depth surface, at the cost of
// one test when nothing changed. The early return trusts that drawFramebuffer_ is still bound, so
// code that binds another draw framebuffer must put it back or set framebufferDirty_.
void Device::BindFramebuffer() {
  if (!framebufferDirty_) return;
  framebufferDirty_ = false;
  AttachColour(drawFramebuffer_, *renderTarget_);
  const bool stencil = depth_ != nullptr && depth_->info->internal == GL_DEPTH24_STENCIL8;
  // Both attachments are cleared before the new one is made. Going from a depth-stencil surface to
  // a depth-only one would otherwise replace the depth part and leave the old stencil attached,
  // giving a mismatched framebuffer.
  glNamedFramebufferRenderbuffer(drawFramebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (depth_ != nullptr) {
    glNamedFramebufferRenderbuffer(drawFramebuffer_, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, depth_->renderbuffer);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
  fixedDirty_ = true;
}

// There is one read framebuffer for all readers, and each call attaches another surface to it. The
// returned name is therefore good only until the next call.
GLuint Device::ReadFramebufferFor(const Surface& surface) {
  AttachColour(readFramebuffer_, surface);
  glNamedFramebufferReadBuffer(readFramebuffer_, GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
  return readFramebuffer_;
}

// GL names are compared as plain numbers in the binding cache, so a stale entry would make a new
// texture with a reused name look as if it were already bound.
void Device::TextureDestroyed(TextureCore* core) {
  // A texture's GL name may come back for a new texture: forget what the
  // read framebuffer had attached.
  glNamedFramebufferTexture(readFramebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
  // GL unbinds a deleted texture, and its name may come back.
  for (GLuint& bound : boundTextures_) {
    if (bound == core->gl) bound = ~0u;
  }
}

// Turns palette indices into four bytes each, so bgra must have room for count * 4. An entry of
// red 255 with flags 128 comes out as 0, 0, 255, 128 when the profile has palette alpha, and as 0,
// 0, 255, 255 when it has not. A current palette that was never set reads as black, with alpha 0
// in the first case and 255 in the second.
void Device::ExpandPalette(const uint8_t* indices, size_t count, uint8_t* bgra) const {
  static const std::array<PALETTEENTRY, 256> kBlack{};
  auto it = palettes_.find(currentPalette_);
  const std::array<PALETTEENTRY, 256>& palette = it != palettes_.end() ? it->second : kBlack;
  const bool alpha = (ActiveProfile().textureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
  for (size_t i = 0; i < count; ++i) {
    const PALETTEENTRY& e = palette[indices[i]];
    bgra[i * 4 + 0] = e.peBlue;
    bgra[i * 4 + 1] = e.peGreen;
    bgra[i * 4 + 2] = e.peRed;
    bgra[i * 4 + 3] = alpha ? e.peFlags : 255;
  }
}

// ---------------------------------------------------------------- device life

HRESULT Device::TestCooperativeLevel() {
  if (!lost_) return D3D_OK;
  return resettable_ ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

// A fixed 64 MiB (67,108,864 bytes), whatever has been created so far, so callers see the same
// figure on every machine.
UINT Device::GetAvailableTextureMem() { return 64u << 20; }

HRESULT Device::ResourceManagerDiscardBytes(DWORD bytes) {
  LogCall("ResourceManagerDiscardBytes", bytes);
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
  if (caps == nullptr) return Invalid();
  FillCaps(caps);
  return D3D_OK;
}

// Rebuilds the swap surfaces and puts all state back to its defaults. The checks come first and
// change nothing, so a call they refuse leaves the device as it was, lost or not. Resources
// outside the default pool live on, but their bindings are dropped.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  LogCall("Reset");
  if (params == nullptr || (lost_ && !resettable_)) return Invalid();
  // Every default-pool resource of the caller must be gone, and nobody but
  // the device may still hold the back buffer or the depth surface.
  const ULONG backRefs = 1 + (renderTarget_ == backBuffer_ ? 1 : 0);
  const ULONG depthRefs = autoDepth_ == nullptr ? 0 : 1 + (depth_ == autoDepth_ ? 1 : 0);
  // Default-pool textures and buffers that are still bound count as live here, since UnbindAll
  // runs only further down. The caller has to unbind them as well as release them.
  if (LiveResources(D3DPOOL_DEFAULT) > 0 || backBuffer_->refs != backRefs ||
      (autoDepth_ != nullptr && autoDepth_->refs != depthRefs)) {
    return Invalid();
  }
  if (params->MultiSampleType != D3DMULTISAMPLE_NONE || params->SwapEffect < D3DSWAPEFFECT_DISCARD ||
      params->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) {
    return Invalid();
  }
  const D3DFORMAT format = CompletedParameters(*params).BackBufferFormat;
  if (!IsRenderTargetFormat(format) ||
      (params->EnableAutoDepthStencil &&
       !FormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, params->AutoDepthStencilFormat))) {
    return Invalid();
  }
  // A windowed back buffer must match the desktop's depth: a desktop that
  // changed from 32 to 16 bits refuses the old format.
  if (params->Windowed && params->BackBufferFormat != D3DFMT_UNKNOWN && format != DesktopMode().Format) {
    return Invalid();
  }
  // Injected after the checks and before the first change, so a test that makes Reset fail finds
  // the old surfaces and state still in place.
  if (InjectedFailureDue(FailPoint::kReset)) return D3DERR_INVALIDCALL;
  MakeCurrent();
  inScene_ = false;
  UnbindAll();
  ReleaseSwapSurfaces();
  HRESULT result = CreateSwapSurfaces(*params);
  if (FAILED(result)) return result;
  SetDefaults();
  // The lost state ends only here, once new surfaces and defaults are in place. After a failure
  // above, TestCooperativeLevel goes on reporting the device as lost.
  lost_ = resettable_ = false;
  CheckGl("Reset");
  return D3D_OK;
}

// Shows the whole back buffer in the device's own window: the source and destination rectangles,
// the other window and the dirty region are ignored. Presenting between BeginScene and EndScene is
// refused.
HRESULT Device::Present(const RECT* /*source*/, const RECT* /*dest*/, HWND /*window*/, const void* /*dirty*/) {
  LogCall("Present");
  if (lost_) return D3DERR_DEVICELOST;
  if (inScene_) return Invalid();
  // The injected failure answers as a lost device for this one call. This method does not set
  // lost_, so a following Reset is not held back by it.
  if (InjectedFailureDue(FailPoint::kPresent)) return D3DERR_DEVICELOST;
  MakeCurrent();
  if (context_.sdlContext != nullptr) {
    // A window is never drawn faster than its display shows frames,
    // whatever interval was asked for: frames nobody sees only cost a
    // classroom laptop its battery. Runs on the virtual clock go unpaced.
    ShowBackBuffer(!PresentsUnpaced());
  } else {
    PaceHeadlessFrame();
  }
  ++frames_;
  CheckGl("Present");
  return D3D_OK;
}

// Called by the window code when the window needs its picture again. It does nothing before the
// first Present, when there is no frame to show, and nothing within a scene, when the back buffer
// is half drawn. The repeat is not paced and does not count as a frame.
void Device::RepaintWindow(void* device) {
  Device* d = static_cast<Device*>(device);
  if (d->lost_ || d->inScene_ || d->frames_ == 0 || d->context_.sdlContext == nullptr) return;
  d->MakeCurrent();
  d->ShowBackBuffer(false);
}

void Device::ShowBackBuffer(bool paced) {
  ReadFramebufferFor(*backBuffer_);
  // A back buffer stored as BGRA is sampled as it is when scaled.
  ContextPresent(&context_, readFramebuffer_, backBuffer_->storedAsBgra ? backBuffer_->ownTexture : 0,
                 static_cast<int>(backBuffer_->width), static_cast<int>(backBuffer_->height), paced);
}

// Without a window nothing paces the frames: flushing alone lets the caller
// run ahead while the driver queues frame after frame (each holding its
// commands, vertex copies and binned scene), so memory grows with the lead.
// The present hands this frame over behind a fence and then waits until the
// frame before it has been drawn, which keeps one frame drawing while the
// next is built.
void Device::PaceHeadlessFrame() {
  // The new fence goes in before the flush so that the flush submits it too. Waiting on a fence
  // that was never submitted could last until the timeout. The fence waited on below was flushed
  // by the Present before this one.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (lastFrameFence_ != nullptr) {
    // A wait that fails or outlasts the timeout only costs the pacing.
    constexpr GLuint64 kTimeoutNs = 2000000000ull;
    glClientWaitSync(lastFrameFence_, 0, kTimeoutNs);
    glDeleteSync(lastFrameFence_);
  }
  lastFrameFence_ = fence;
}

// Discards the fence without waiting on it. The context must be current, so the destructor calls
// this after MakeCurrent.
void Device::DropFrameFence() {
  if (lastFrameFence_ != nullptr) glDeleteSync(lastFrameFence_);
  lastFrameFence_ = nullptr;
}

// The caller receives a reference of its own and must release it before Reset, which refuses while
// anyone but the device holds the back buffer. There is a single back buffer, so index 0 is the
// only one.
HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) {
  if (surface == nullptr) return Invalid();
  *surface = nullptr;
  if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return Invalid();
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

// A windowed chain for a second window: its back buffer takes the
// window's client size where the parameters give 0, and the desktop's
// format where they give none. It has no depth surface of its own.
HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* given, IDirect3DSwapChain8** chain) {
  LogCall("CreateAdditionalSwapChain");
  if (chain == nullptr) return Invalid();
  *chain = nullptr;
  if (given == nullptr || !given->Windowed || given->MultiSampleType != D3DMULTISAMPLE_NONE) return Invalid();
  if (lost_) return D3DERR_DEVICELOST;
  const D3DPRESENT_PARAMETERS params = CompletedParameters(*given);
  const FormatInfo* info = FindFormat(params.BackBufferFormat);
  if (info == nullptr || !IsRenderTargetFormat(params.BackBufferFormat) || params.BackBufferWidth > 4096 ||
      params.BackBufferHeight > 4096) {
    return Invalid();
  }
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  MakeCurrent();
  auto* back = new Surface(this, nullptr, 0, 0, params.BackBufferFormat, info, params.BackBufferWidth,
                           params.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  MakeBackBufferTexture(back);
  // This back buffer is not marked as owned by the device, so it is registered like any other
  // resource. As long as it lives, Reset is refused and a released device stays in memory.
  ChildCreated();
  ResourceCreated(D3DPOOL_DEFAULT);
  CheckGl("CreateAdditionalSwapChain");
  *chain = new SwapChain(this, back);
  return D3D_OK;
}

// The chain holds the first reference to its back buffer and gives it back here. A caller who took
// the surface through GetBackBuffer has a reference of their own, so the surface can outlive the
// chain.
ULONG SwapChain::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    back_->Release();
    delete this;
  }
  return left;
}

// A chain has no scene or lost state of its own and asks the device for both. An open scene on the
// device therefore blocks this present too.
HRESULT SwapChain::Present(const RECT* /*source*/, const RECT* /*dest*/, HWND /*window*/, const void* /*dirty*/) {
  LogCall("SwapChainPresent");
  if (device_->Lost()) return D3DERR_DEVICELOST;
  if (device_->InScene()) return Invalid();
  // Headless there is no second window to copy into: the frame is done
  // once the drawing into the back buffer has been handed to OpenGL.
  device_->MakeCurrent();
  glFlush();
  return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) {
  if (surface == nullptr) return Invalid();
  *surface = nullptr;
  if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return Invalid();
  back_->AddRef();
  *surface = back_;
  return D3D_OK;
}

// ---------------------------------------------------------------- resources

HRESULT Device::CreateTextureCore(TextureCore* core, UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, bool cube) {
  const Profile_& p = ActiveProfile();
  const FormatInfo* info = FindFormat(format);
  const UINT chain = FullChain(width, height);
  const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  // A level count may not exceed the full chain: a 256x64 texture takes at most 9 levels. Asking
  // for 0 passes and is turned into the full chain below. Render targets must be in the default
  // pool, because their pixels live in GL alone.
  if (width == 0 || height == 0 || width > p.maxTexture || height > p.maxTexture || levels > chain ||
      pool > D3DPOOL_SYSTEMMEM || (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) != 0 || info == nullptr ||
      !FormatSupported(usage, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, format) ||
      (renderTarget && pool != D3DPOOL_DEFAULT) ||
      ((p.textureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 && width != height)) {
    return Invalid();
  }
  // A card with the conditional flag takes sizes that are not powers of two for textures of one
  // level only. 640x480 passes with levels 1 but not with levels 0, because the raw argument is
  // compared and 0 asks for a full chain.
  if ((p.textureCaps & D3DPTEXTURECAPS_POW2) != 0 && (!PowerOfTwo(width) || !PowerOfTwo(height)) &&
      !((p.textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 && levels == 1)) {
    return Invalid();
  }
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  if (!cube && InjectedFailureDue(FailPoint::kTextureRefused)) return D3DERR_NOTAVAILABLE;
  MakeCurrent();
  core->device = this;
  core->cube = cube;
  core->format = format;
  core->info = info;
  core->width = width;
  core->height = height;
  core->levels = levels == 0 ? chain : levels;
  core->usage = usage;
  core->pool = pool;
  const UINT faces = cube ? 6 : 1;
  glCreateTextures(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &core->gl);
  glTextureStorage2D(core->gl, static_cast<GLsizei>(core->levels), info->internal, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height));
  glTextureParameteri(core->gl, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(core->levels - 1));
  // Luminance is stored in the red channel alone, and the swizzle spreads it so that a shader
  // reads (L, L, L, 1). Formats without alpha likewise read an alpha of 1, whatever their spare
  // bits hold.
  if (info->luminance) {
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTextureParameteriv(core->gl, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else if (!info->hasAlpha) {
    glTextureParameteri(core->gl, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  // The surfaces lie face by face with the levels inside, so the one for a face and level is at
  // face * levels + level. In a cube texture of 4 levels, face 2 level 1 is entry 9. Code that
  // looks surfaces up depends on this order.
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < core->levels; ++level) {
      // Each level halves the size but never falls below one pixel: level 3 of a 16x4 texture is
      // 2x1, where the shift alone would give a height of 0.
      const UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
      auto surface = std::make_unique<Surface>(this, core, level, face, format, info, w, h, usage, pool);
      // Textures that are not render targets keep a zeroed copy of their pixels in memory, from
      // which they are uploaded later. A render target has no such copy, as GL draws into it
      // directly.
      if (!renderTarget) surface->bytes.assign(static_cast<size_t>(surface->Pitch()) * surface->Rows(), 0);
      core->surfaces.push_back(std::move(surface));
    }
  }
  // New GL storage has undefined contents, and a render target has no memory copy to upload over
  // it, so it is cleared at once. One call per level is enough for a cube, since it covers all six
  // faces.
  if (renderTarget) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    for (UINT level = 0; level < core->levels; ++level) {
      glClearTexImage(core->gl, static_cast<GLint>(level), info->glFormat, info->glType, zero);
    }
  } else {
    // The zeroed copies go up when the texture is first drawn (most are
    // written before that, and go up once).
    for (auto& surface : core->surfaces) surface->MarkDirty(0, surface->height);
  }
  ChildCreated();
  ResourceCreated(pool);
  CheckGl("CreateTexture");
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture) {
  LogCall("CreateTexture", width, height);
  if (texture == nullptr) return Invalid();
  *texture = nullptr;
  auto* created = new Texture2D();
  HRESULT result = CreateTextureCore(&created->core, width, height, levels, usage, format, pool, false);
  if (FAILED(result)) {
    delete created;  // never registered: its destructor does nothing else
    return result;
  }
  *texture = created;
  return D3D_OK;
}

// A cube has one edge length, passed on as both width and height. The face loop, the cube storage
// and the skipped kTextureRefused injection all follow from the last argument.
HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** texture) {
  LogCall("CreateCubeTexture", edge, levels);
  if (texture == nullptr) return Invalid();
  *texture = nullptr;
  auto* created = new CubeTexture();
  HRESULT result = CreateTextureCore(&created->core, edge, edge, levels, usage, format, pool, true);
  if (FAILED(result)) {
    delete created;
    return result;
  }
  *texture = created;
  return D3D_OK;
}

namespace {

// The common part of vertex and index buffers, which differ here only in type, target and vertex
// format. Callers validate first. The object is registered once it is complete, and out is left
// alone on failure.
template <class Buffer>
HRESULT CreateBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GLenum target,
                     Buffer** out) {
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  device->MakeCurrent();
  auto* buffer = new Buffer();
  BufferCore& core = buffer->core;
  core.device = device;
  core.length = length;
  core.usage = usage;
  core.fvf = fvf;
  core.pool = pool;
  core.target = target;
  core.bytes.assign(length, 0);
  // Makes only the GL name. The contents start as the zeroed bytes in memory, and no GL storage is
  // allocated at this point.
  glCreateBuffers(1, &core.gl);
  device->ChildCreated();
  ResourceCreated(pool);
  CheckGl("CreateBuffer");
  *out = buffer;
  return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** buffer) {
  LogCall("CreateVertexBuffer", length, usage);
  if (buffer == nullptr) return Invalid();
  *buffer = nullptr;
  // A vertex format of 0 is allowed and stands for a buffer without a declared layout; any other
  // value must be one that could be drawn.
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (fvf != 0 && !ValidFvf(fvf)) ||
      (usage & ~(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP)) != 0) {
    return Invalid();
  }
  // Stays null if CreateBuffer fails, so the caller's pointer is then null as well.
  VertexBuffer* created = nullptr;
  HRESULT result = CreateBuffer(this, length, usage, fvf, pool, GL_ARRAY_BUFFER, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer) {
  LogCall("CreateIndexBuffer", length, usage);
  if (buffer == nullptr) return Invalid();
  *buffer = nullptr;
  // Indices are 16 bits wide and nothing else, so the smallest useful buffer is one index of 2
  // bytes.
  if (length < 2 || format != D3DFMT_INDEX16 || pool > D3DPOOL_SYSTEMMEM ||
      (usage & ~(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP)) != 0) {
    return Invalid();
  }
  IndexBuffer* created = nullptr;
  HRESULT result = CreateBuffer(this, length, usage, 0, pool, GL_ELEMENT_ARRAY_BUFFER, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                          IDirect3DSurface8** surface) {
  LogCall("CreateDepthStencilSurface", width, height);
  if (surface == nullptr) return Invalid();
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (width == 0 || height == 0 || width > 4096 || height > 4096 || samples != D3DMULTISAMPLE_NONE ||
      info == nullptr || !FormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) {
    return Invalid();
  }
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  MakeCurrent();
  auto* created = new Surface(this, nullptr, 0, 0, format, info, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
  // Depth lives in a renderbuffer, which can be attached for drawing but not sampled as a texture.
  // BindFramebuffer picks the attachment point from the internal format.
  glCreateRenderbuffers(1, &created->renderbuffer);
  glNamedRenderbufferStorage(created->renderbuffer, info->internal, static_cast<GLsizei>(width),
                             static_cast<GLsizei>(height));
  ChildCreated();
  ResourceCreated(D3DPOOL_DEFAULT);
  CheckGl("CreateDepthStencilSurface");
  *surface = created;
  return D3D_OK;
}

// A surface in system memory with no GL object behind it, so the context need not be current.
// Depth formats are refused.
HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) {
  LogCall("CreateImageSurface", width, height);
  if (surface == nullptr) return Invalid();
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (width == 0 || height == 0 || width > 4096 || height > 4096 || info == nullptr || info->depth) return Invalid();
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* created = new Surface(this, nullptr, 0, 0, format, info, width, height, 0, D3DPOOL_SYSTEMMEM);
  // Takes over a spare block of memory if the device has one, and assign then reuses it when it is
  // large enough. The assign also zeroes every byte, so no old pixels show through.
  created->bytes = std::move(spareImageBytes_);
  created->bytes.assign(static_cast<size_t>(created->Pitch()) * created->Rows(), 0);
  ChildCreated();
  ResourceCreated(D3DPOOL_SYSTEMMEM);
  *surface = created;
  return D3D_OK;
}

// Copies without scaling or format conversion. A null rects means the whole surface, and count is
// then ignored; a null points puts each rectangle at its own position in the destination.
HRESULT Device::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                          const POINT* points) {
  LogCall("CopyRects", count);
  if (source == nullptr || dest == nullptr) return Invalid();
  Surface* src = static_cast<Surface*>(source);
  Surface* dst = static_cast<Surface*>(dest);
  if (src->format != dst->format || src->info->depth || src->locked || dst->locked) return Invalid();
  const RECT whole{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
  const UINT n = rects == nullptr ? 1 : count;
  if (n == 0) return Invalid();
  std::vector<std::pair<RECT, RECT>> copies;
  // All rectangles are checked before the first pixel moves, so one bad rectangle fails the call
  // with the destination unchanged. A rectangle from (10,20) to (42,36) sent to point (0,4)
  // becomes (0,4) to (32,20).
  for (UINT i = 0; i < n; ++i) {
    const RECT r = rects == nullptr ? whole : rects[i];
    POINT at = points != nullptr ? points[i] : (rects == nullptr ? POINT{0, 0} : POINT{r.left, r.top});
    const RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
    if (!src->Holds(r) || !dst->Holds(to)) return Invalid();
    copies.emplace_back(r, to);
  }
  std::vector<uint8_t> pixels;
  for (const auto& copy : copies) {
    // The direct path needs a memory copy to write into, which a surface held only in GL has not,
    // and a plain bytes-per-pixel layout, which compressed blocks have not. Copies within one
    // surface are left out because source and destination may overlap.
    if (src != dst && !dst->InGlOnly() && !dst->info->compressed) {
      // Into the destination's CPU copy directly, with no staging.
      const RECT& to = copy.second;
      uint8_t* at = dst->bytes.data() + static_cast<size_t>(to.top) * dst->Pitch() +
                    static_cast<size_t>(to.left) * dst->info->bytes;
      if (!src->ReadRectTo(copy.first, at, dst->Pitch())) return Invalid();
      dst->MarkDirty(static_cast<UINT>(to.top), static_cast<UINT>(to.bottom));
      continue;
    }
    // The whole rectangle is read into the staging buffer before any of it is written, so
    // overlapping areas of the same surface come out right.
    if (!src->ReadRect(copy.first, &pixels)) return Invalid();
    dst->WriteRect(copy.second, pixels.data());
  }
  if (dst == renderTarget_) framebufferDirty_ = true;
  return D3D_OK;
}

// ---------------------------------------------------------------- targets and scenes

HRESULT Device::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) {
  LogCall("SetRenderTarget", reinterpret_cast<uintptr_t>(target), reinterpret_cast<uintptr_t>(depth));
  Surface* rt = target != nullptr ? static_cast<Surface*>(target) : renderTarget_;
  Surface* ds = static_cast<Surface*>(depth);
  if (!rt->IsRenderTarget() || rt->GlTexture() == 0 ||
      (ds != nullptr && (!ds->info->depth || ds->width < rt->width || ds->height < rt->height))) {
    return Invalid();
  }
  // The new references are taken before the old ones are released. If the same surface is set
  // again, releasing first could destroy it.
  rt->AddRef();
  if (ds != nullptr) ds->AddRef();
  if (renderTarget_ != nullptr) renderTarget_->Release();
  if (depth_ != nullptr) depth_->Release();
  renderTarget_ = rt;
  depth_ = ds;
  framebufferDirty_ = keyDirty_ = true;
  // Changing the target throws away the caller's viewport and opens it to the full new target, so
  // a viewport has to be set after this call, not before.
  viewport_ = D3DVIEWPORT8{};
  viewport_.Width = rt->width;
  viewport_.Height = rt->height;
  fixedDirty_ = true;
  ++generations_[3];
  return D3D_OK;
}

// The returned reference belongs to the caller. One left on the back buffer makes the next Reset
// fail.
HRESULT Device::GetRenderTarget(IDirect3DSurface8** target) {
  if (target == nullptr) return Invalid();
  renderTarget_->AddRef();
  *target = renderTarget_;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** depth) {
  if (depth == nullptr) return Invalid();
  *depth = depth_;
  if (depth_ == nullptr) return D3DERR_NOTAVAILABLE;
  depth_->AddRef();
  return D3D_OK;
}

// Scenes do not nest and must be closed in turn. The flag set here is what makes Present and
// RepaintWindow hold back.
HRESULT Device::BeginScene() {
  LogCall("BeginScene");
  if (inScene_) return Invalid();
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  LogCall("EndScene");
  if (!inScene_) return Invalid();
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  LogCall("Clear", count, flags);
  // The order of the tests matters: the depth format is looked at only after the test before it
  // has made sure that there is a depth surface. The range test on z is written in the negative so
  // that a NaN fails it, and it applies even when depth is not being cleared.
  if ((flags & ~7u) != 0 || flags == 0 || (count != 0 && rects == nullptr) ||
      ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth_ == nullptr) ||
      ((flags & D3DCLEAR_STENCIL) != 0 && depth_->info->internal != GL_DEPTH24_STENCIL8) || !(z >= 0.0f && z <= 1.0f)) {
    return Invalid();
  }
  // A lost device accepts the clear and does nothing, so a program need not handle the loss in the
  // middle of a frame. It learns of it from Present.
  if (lost_) return D3D_OK;
  MakeCurrent();
  BindFramebuffer();
  GLbitfield mask = 0;
  if ((flags & D3DCLEAR_TARGET) != 0) {
    float c[4];
    ClearColour(*renderTarget_->info, colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    // GL clears obey the write masks left by the last draw, so the masks are opened for each
    // buffer that is cleared. Setting fixedDirty_ at the end has the next draw put back the values
    // the render states ask for.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) != 0) {
    glClearDepth(z);
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) != 0) {
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Never outside the viewport; row 0 is the top row in GL too.
  const RECT view{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
                  static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  const UINT n = count == 0 ? 1 : count;
  for (UINT i = 0; i < n; ++i) {
    RECT r = view;
    // Each rectangle is cut down to the viewport. With a viewport of 640x480, a rectangle from
    // (600,400) to (700,500) shrinks to (600,400)-(640,480), which is 40x80 pixels.
    if (count != 0) {
      r.left = std::max(r.left, rects[i].left);
      r.top = std::max(r.top, rects[i].top);
      r.right = std::min(r.right, rects[i].right);
      r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    // Rectangles wholly outside the viewport end up empty or inverted. They are skipped, as
    // glScissor raises an error for a negative size.
    if (r.right <= r.left || r.bottom <= r.top) continue;
    const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<LONG>(renderTarget_->width) &&
                       r.bottom == static_cast<LONG>(renderTarget_->height);
    if (whole) {
      glDisable(GL_SCISSOR_TEST);  // llvmpipe clears a whole target fastest unscissored
      glClear(mask);
      glEnable(GL_SCISSOR_TEST);
      continue;
    }
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  }
  fixedDirty_ = true;
  CheckGl("Clear");
  return D3D_OK;
}

// ---------------------------------------------------------------- state

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  LogCall("SetTransform", type);
  if (matrix == nullptr) return Invalid();
  switch (type) {
    case D3DTS_VIEW:
      view_ = *matrix;
      ++generations_[1];  // lights live in world space and follow the view
      break;
    case D3DTS_PROJECTION:
      projection_ = *matrix;
      break;
    case D3DTS_WORLD:
      world_ = *matrix;
      break;
    // The extra world matrices above D3DTS_WORLD, up to D3DTS_WORLD3, are accepted and dropped:
    // nothing is stored and no generation moves. Other unknown types are refused.
    default:
      if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) {
        textureMatrices_[type - D3DTS_TEXTURE0] = *matrix;
        break;
      } else if (type <= D3DTS_WORLD || type > D3DTS_WORLD3) {
        return Invalid();
      }
      return D3D_OK;
  }
  ++generations_[0];
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (matrix == nullptr) return Invalid();
  switch (type) {
    case D3DTS_VIEW: *matrix = view_; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = projection_; return D3D_OK;
    case D3DTS_WORLD: *matrix = world_; return D3D_OK;
    default:
      if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) {
        *matrix = textureMatrices_[type - D3DTS_TEXTURE0];
        return D3D_OK;
      }
      // Answers for the extra world matrices that SetTransform ignores. They read as identity,
      // whatever was set.
      if (type > D3DTS_WORLD && type <= D3DTS_WORLD3) {
        *matrix = Identity();
        return D3D_OK;
      }
      return Invalid();
  }
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport) {
  LogCall("SetViewport");
  // A viewport that does not fit is refused, not clipped: on a target 640 wide, X 600 takes a
  // width of 40 but not 41. The depth range must run upwards within 0 to 1, and the negated test
  // turns NaN down as well.
  if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0 ||
      viewport->X + viewport->Width > renderTarget_->width || viewport->Y + viewport->Height > renderTarget_->height ||
      viewport->X >= renderTarget_->width || viewport->Y >= renderTarget_->height ||
      !(viewport->MinZ >= 0.0f && viewport->MinZ <= viewport->MaxZ && viewport->MaxZ <= 1.0f)) {
    return Invalid();
  }
  viewport_ = *viewport;
  fixedDirty_ = true;
  ++generations_[3];
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) {
  if (viewport == nullptr) return Invalid();
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material) {
  LogCall("SetMaterial");
  if (material == nullptr) return Invalid();
  material_ = *material;
  ++generations_[1];
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material) {
  if (material == nullptr) return Invalid();
  *material = material_;
  return D3D_OK;
}

// Stores a light without switching it on; a light that is already enabled stays so with its new
// values. Each type is checked for the fields it uses: a direction for directional and spot
// lights, a range above 0 for point and spot lights, and for spots 0 <= Theta <= Phi <= pi.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
  LogCall("SetLight", index);
  if (light == nullptr || index >= 4096) return Invalid();
  const D3DVECTOR& d = light->Direction;
  const bool noDirection = d.x == 0.0f && d.y == 0.0f && d.z == 0.0f;
  switch (light->Type) {
    case D3DLIGHT_DIRECTIONAL:
      if (noDirection) return Invalid();
      break;
    case D3DLIGHT_POINT:
      if (!(light->Range > 0.0f)) return Invalid();
      break;
    case D3DLIGHT_SPOT:
      if (!(light->Range > 0.0f) || noDirection || light->Theta < 0.0f || light->Theta > light->Phi ||
          light->Phi > 3.14159266f) {
        return Invalid();
      }
      break;
    default:
      return Invalid();
  }
  // The list grows to reach the index, so setting light 10 first makes 11 entries, of which 0 to 9
  // stay marked as not set. The cap of 4096 keeps a wild index from asking for a huge list.
  if (lights_.size() <= index) lights_.resize(index + 1);
  lights_[index].light = *light;
  lights_[index].set = true;
  ++generations_[1];
  keyDirty_ = true;
  return D3D_OK;
}

// A light never set has nothing to give back.
HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
  if (light == nullptr || index >= lights_.size() || !lights_[index].set) return Invalid();
  *light = lights_[index].light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  LogCall("LightEnable", index, static_cast<uint64_t>(enable));
  if (index >= 4096) return Invalid();
  if (lights_.size() <= index) lights_.resize(index + 1);
  // The reference is taken after the resize, which may move the list in memory. Nothing below may
  // grow the list while the reference is in use.
  Light& light = lights_[index];
  if (!light.set) {
    // A light enabled before it was set is Direct3D's default: white,
    // directional, pointing along +z.
    light.light = D3DLIGHT8{};
    light.light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    light.light.Direction = D3DVECTOR{0, 0, 1};
    light.set = true;
  }
  const bool on = enable != 0;
  if (on == light.enabled) return D3D_OK;
  if (on) {
    // The limit is on how many lights are on at once, not on their indices. With a maximum of 8,
    // light 100 can be enabled if fewer than 8 others are on. Disabling never reaches this test.
    unsigned enabled = 0;
    for (const Light& l : lights_) enabled += l.enabled ? 1 : 0;
    if (enabled >= ActiveProfile().maxLights) return Invalid();
  }
  light.enabled = on;
  keyDirty_ = true;
  ++generations_[1];
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  LogCall("SetRenderState", state, value);
  if (state == 0 || state >= D3DRS_COUNT) return Invalid();
  if (renderStates_[state] == value) return D3D_OK;  // an unchanged state never reaches GL
  renderStates_[state] = value;
  // No attempt is made to sort states by what they affect: a real change marks both the fixed GL
  // state and the program key for another look at the next draw.
  fixedDirty_ = keyDirty_ = true;
  ++generations_[2];
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (value == nullptr || state == 0 || state >= D3DRS_COUNT) return Invalid();
  *value = renderStates_[state];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  LogCall("SetTexture", stage, reinterpret_cast<uintptr_t>(texture));
  if (stage >= 8) return Invalid();
  if (textures_[stage] == texture) return D3D_OK;
  TextureCore* core = CoreOf(texture);
  // GL names mean something only within their own context, so a texture made by another device is
  // refused.
  if (texture != nullptr && (core == nullptr || core->device != this)) return Invalid();
  // The device holds a reference for as long as the texture is bound, so a caller may release a
  // texture straight after setting it.
  if (texture != nullptr) texture->AddRef();
  if (textures_[stage] != nullptr) {
    // Kind changes (none, 2D, cube) need another program.
    TextureCore* old = CoreOf(textures_[stage]);
    if (core == nullptr || old->cube != core->cube) keyDirty_ = true;
    textures_[stage]->Release();
  } else {
    keyDirty_ = true;
  }
  textures_[stage] = texture;
  texturesDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  if (texture == nullptr || stage >= 8) return Invalid();
  *texture = textures_[stage];
  if (*texture != nullptr) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Stage and type are packed into one logged number: stage 2 with type 5 is logged as 517.
  LogCall("SetTextureStageState", stage * 256 + type, value);
  if (stage >= 8 || type == 0 || type >= D3DTSS_COUNT) return Invalid();
  if (stageStates_[stage][type] == value) return D3D_OK;
  stageStates_[stage][type] = value;
  // Filtering, addressing and border colour belong to sampler objects and can change without
  // another program. Other stage states go into the program key, since they may alter what the
  // shader computes.
  switch (type) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_BORDERCOLOR:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
    case D3DTSS_MAXANISOTROPY:
      samplersDirty_ = true;
      break;
    default:
      keyDirty_ = true;
      break;
  }
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (value == nullptr || stage >= 8 || type == 0 || type >= D3DTSS_COUNT) return Invalid();
  *value = stageStates_[stage][type];
  return D3D_OK;
}

// Says whether the active profile could draw the current stage set-up in one pass. passes is 0
// unless the answer is yes. With a pixel shader selected the stage operations are not looked at.
HRESULT Device::ValidateDevice(DWORD* passes) {
  LogCall("ValidateDevice");
  if (passes == nullptr) return Invalid();
  *passes = 0;
  if (InjectedFailureDue(FailPoint::kValidate)) return D3DERR_NOTSUPPORTED;
  const Profile_& p = ActiveProfile();
  for (DWORD s = 0; s < 8 && pixelCode_ == 0; ++s) {
    const DWORD colourOp = stageStates_[s][D3DTSS_COLOROP];
    // Stages after the first disabled one have no effect, so whatever is left in them cannot make
    // the set-up fail.
    if (colourOp == D3DTOP_DISABLE) break;
    if (s >= p.maxStages) return D3DERR_NOTSUPPORTED;
    for (DWORD op : {colourOp, stageStates_[s][D3DTSS_ALPHAOP]}) {
      // Maps an operation to its capability bit. An operation not in this list maps to 0, which
      // matches no capability, and is therefore refused. A disabled alpha operation is let through
      // below.
      const DWORD bit = op == D3DTOP_SELECTARG1   ? D3DTEXOPCAPS_SELECTARG1
                        : op == D3DTOP_SELECTARG2 ? D3DTEXOPCAPS_SELECTARG2
                        : op == D3DTOP_MODULATE   ? D3DTEXOPCAPS_MODULATE
                        : op == D3DTOP_MODULATE2X ? D3DTEXOPCAPS_MODULATE2X
                        : op == D3DTOP_ADD        ? D3DTEXOPCAPS_ADD
                        : op == D3DTOP_BLENDTEXTUREALPHA ? D3DTEXOPCAPS_BLENDTEXTUREALPHA
                        : op == D3DTOP_MULTIPLYADD ? static_cast<DWORD>(D3DTEXOPCAPS_MULTIPLYADD)
                                                   : DWORD{0};
      if (op != D3DTOP_DISABLE && (p.textureOpCaps & bit) == 0) return D3DERR_NOTSUPPORTED;
    }
  }
  *passes = 1;
  return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) {
  LogCall("SetPaletteEntries", palette);
  if (entries == nullptr || palette > 0xFFFF) return Invalid();
  // Only new contents make the textures drawn through this palette go up
  // again: a driver that sets every palette before each use costs nothing.
  const auto known = palettes_.find(palette);
  if (known != palettes_.end() && std::equal(entries, entries + 256, known->second.begin(),
                                             [](const PALETTEENTRY& a, const PALETTEENTRY& b) {
                                               return std::memcmp(&a, &b, sizeof a) == 0;
                                             })) {
    return D3D_OK;
  }
  std::copy(entries, entries + 256, palettes_[palette].begin());
  // The stamp names this palette's contents. When the palette is current, the new stamp becomes
  // the generation at once; otherwise it waits until SetCurrentTexturePalette selects the palette.
  paletteStamps_[palette] = ++lastPaletteStamp_;
  if (palette == currentPalette_) {
    paletteGeneration_ = lastPaletteStamp_;
    texturesDirty_ = true;
  }
  return D3D_OK;
}

// Only a palette whose entries have been set can be selected. The generation becomes that
// palette's own stamp, not a new one: going from a palette stamped 5 to one stamped 7 and back
// gives 5 again, so an unchanged palette is recognised as such.
HRESULT Device::SetCurrentTexturePalette(UINT palette) {
  LogCall("SetCurrentTexturePalette", palette);
  if (palettes_.count(palette) == 0) return Invalid();
  if (palette != currentPalette_) {
    currentPalette_ = palette;
    paletteGeneration_ = paletteStamps_[palette];
    texturesDirty_ = true;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------- shaders and streams

namespace {

// A declaration the fixed-function path can draw: stream 0 only, the
// inputs in vertex-format order, each in the type that format stores.
// Returns the vertex format it stands for, or 0.
DWORD FvfFromDeclaration(const DWORD* declaration) {
  if (declaration == nullptr || declaration[0] != D3DVSD_STREAM(0)) return 0;
  DWORD fvf = 0;
  DWORD next = 0;  // the lowest register still allowed
  DWORD sets = 0;
  for (size_t i = 1; i < 64; ++i) {
    const DWORD token = declaration[i];
    // The end token completes the format, which counts only if a position was declared. The number
    // of texture sets is added here, once it is known.
    if (token == D3DVSD_END_TOKEN) return (fvf & D3DFVF_POSITION_MASK) != 0 ? fvf | (sets << D3DFVF_TEXCOUNT_SHIFT) : 0;
    // The mask blanks out the type and register fields, so what is left must be a plain vertex
    // data token. 0x40020000 passes as register 0 with type 2, a position of three floats. Skips,
    // constants and further stream tokens are refused.
    if ((token & 0xFFF0FFE0u) != 0x40000000u) return 0;
    const DWORD reg = token & 0x1F;
    const DWORD type = (token >> 16) & 0xF;
    // Registers must strictly rise, because a vertex format has a fixed field order and cannot
    // describe any other. This also rules out naming a register twice.
    if (reg < next) return 0;
    switch (reg) {
      case D3DVSDE_POSITION:
        if (type != D3DVSDT_FLOAT3) return 0;
        fvf |= D3DFVF_XYZ;
        break;
      case D3DVSDE_NORMAL:
        if (type != D3DVSDT_FLOAT3) return 0;
        fvf |= D3DFVF_NORMAL;
        break;
      case D3DVSDE_PSIZE:
        if (type != D3DVSDT_FLOAT1) return 0;
        fvf |= D3DFVF_PSIZE;
        break;
      case D3DVSDE_DIFFUSE:
      case D3DVSDE_SPECULAR:
        if (type != D3DVSDT_D3DCOLOR) return 0;
        fvf |= reg == D3DVSDE_DIFFUSE ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
        break;
      default: {
        // Texture sets come in order from set 0, one to four floats each.
        if (reg != D3DVSDE_TEXCOORD0 + sets || sets >= 8 || type > D3DVSDT_FLOAT4) return 0;
        // Vertex formats number the coordinate sizes oddly: two floats are 0, three are 1, four
        // are 2 and one is 3. Three floats in set 1 have type 2, so code 1 goes to bit 18 and adds
        // 0x40000. The type check above keeps the index within the table.
        static const DWORD kSizeCode[4] = {3, 0, 1, 2};
        fvf |= kSizeCode[type] << (16 + sets * 2);
        ++sets;
        break;
      }
    }
    next = reg + 1;
  }
  return 0;  // no end token within any declaration the fixed-function inputs allow
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) {
  LogCall("CreateVertexShader");
  if (handle == nullptr) return Invalid();
  *handle = 0;
  // No programmable vertex processing (the caps report version 0): only a
  // declaration over the fixed-function inputs makes a shader.
  const DWORD fvf = FvfFromDeclaration(declaration);
  if (function != nullptr || fvf == 0 || (usage & ~DWORD{D3DUSAGE_SOFTWAREPROCESSING}) != 0) return Invalid();
  // Handles are always odd, while vertex formats are even, so the two cannot be confused: a
  // counter of 1 gives handle 3, the next gives 5. The counter never steps back, so the handle of
  // a deleted shader is not soon given out again.
  const DWORD created = nextVertexShader_ * 2 + 1;
  ++nextVertexShader_;
  vertexShaders_[created] = fvf;
  *handle = created;
  return D3D_OK;
}

// Takes either a vertex format or a handle from CreateVertexShader, which is turned into the
// format it stands for. From then on only the format is kept, so a shader and a plain format with
// the same layout are the same selection.
HRESULT Device::SetVertexShader(DWORD handle) {
  LogCall("SetVertexShader", handle);
  if ((handle & 1) != 0) {
    const auto shader = vertexShaders_.find(handle);
    if (shader == vertexShaders_.end()) return Invalid();
    handle = shader->second;
  }
  if (handle == fvf_) return D3D_OK;
  if ((handle & 1) != 0 || !ValidFvf(handle)) return Invalid();
  const bool rhw = (handle & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  if (rhw != ((fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW)) fixedDirty_ = true;  // the depth range
  fvf_ = handle;
  keyDirty_ = true;
  // The attribute offsets depend on the vertex format, so the layout has to be set up again even
  // if the buffer stays the same.
  layoutBuffer_ = ~0u;
  return D3D_OK;
}

// Possible because fvf_ holds the resolved format and not the handle. An unknown handle, or one
// already deleted, is an invalid call.
HRESULT Device::DeleteVertexShader(DWORD handle) {
  LogCall("DeleteVertexShader", handle);
  // The vertex format stays selected, as after any draw set-up.
  return vertexShaders_.erase(handle) == 1 ? D3D_OK : Invalid();
}

// Only stream 0 exists. A null buffer unbinds it, and the stride is then stored as 0 whatever was
// passed.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  LogCall("SetStreamSource", stream, stride);
  if (stream != 0 || (buffer != nullptr && (stride == 0 || stride > 1024))) return Invalid();
  auto* vb = static_cast<VertexBuffer*>(buffer);
  if (vb != nullptr && vb->core.device != this) return Invalid();
  if (vb == stream_ && stride == streamStride_) return D3D_OK;
  // Adding the new reference first matters when the same buffer comes back with another stride:
  // releasing first could destroy it.
  if (vb != nullptr) vb->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = vb;
  streamStride_ = vb != nullptr ? stride : 0;
  layoutBuffer_ = ~0u;
  return D3D_OK;
}

// Unlike SetStreamSource this has no shortcut for an unchanged buffer, and the order of AddRef and
// Release makes setting the same one again harmless. The base vertex is stored with the indices,
// so changing it alone means calling this again.
HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) {
  LogCall("SetIndices", reinterpret_cast<uintptr_t>(buffer), baseVertex);
  auto* ib = static_cast<IndexBuffer*>(buffer);
  if (ib != nullptr && ib->core.device != this) return Invalid();
  if (ib != nullptr) ib->AddRef();
  if (indices_ != nullptr) indices_->Release();
  indices_ = ib;
  baseVertex_ = baseVertex;
  return D3D_OK;
}

}  // namespace platform::d3d8
