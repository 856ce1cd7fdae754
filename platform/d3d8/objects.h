// The device's objects behind the interfaces of d3d8.h: surfaces, textures
// (2D and cube), vertex and index buffers, the device and the object.
// Locks work on CPU copies with packed pitches; unlocking uploads what was
// locked. Render targets, the back buffer and depth surfaces live only in
// OpenGL and cannot be locked.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/d3d8/context.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/formats.h"
#include "platform/d3d8/gl.h"

namespace platform::d3d8 {

class Device;
struct TextureCore;

// Answers D3DERR_INVALIDCALL and counts it.
HRESULT Invalid();
// Counts a call in the log; one test of a flag while the log is off, so
// that state setters stay cheap.
extern bool g_callLogOn;
void LogCallRecord(const char* method, uint64_t a, uint64_t b);
inline void LogCall(const char* method, uint64_t a = 0, uint64_t b = 0) {
  if (g_callLogOn) LogCallRecord(method, a, b);
}
// True when an injected failure is due for this kind of call.
bool InjectedFailureDue(FailPoint point);
// Live-resource bookkeeping.
void ResourceCreated(D3DPOOL pool);
void ResourceDestroyed(D3DPOOL pool);
// Debug builds check for a pending OpenGL error after every entry.
void CheckGl(const char* where);

struct Profile_ {
  DWORD devCaps, caps2, rasterCaps, textureCaps, filterCaps, textureOpCaps, fvfCaps;
  DWORD maxTexture, maxLights, maxStages, maxTextures;
  float maxPointSize;
  bool dxt, l8, p8;
  D3DFORMAT depthFormats[2];
  DWORD pixelShaderVersion;
};
const Profile_& ActiveProfile();
D3DDISPLAYMODE DesktopMode();
// The modes a test set in place of the profile's (empty: none set).
const std::vector<D3DDISPLAYMODE>& AdapterModesOverride();
// The description a test set (empty: none).
const std::string& AdapterDescriptionOverride();

class Surface final : public IDirect3DSurface8 {
 public:
  Surface(Device* device, TextureCore* container, UINT level, UINT face, D3DFORMAT format, const FormatInfo* info,
          UINT width, UINT height, DWORD usage, D3DPOOL pool);
  ~Surface() override;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  UINT Pitch() const { return FormatPitch(*info, width); }
  UINT Rows() const { return FormatRows(*info, height); }
  bool InGlOnly() const { return bytes.empty(); }
  bool IsRenderTarget() const { return (usage & D3DUSAGE_RENDERTARGET) != 0; }
  // An X8 surface stored with an alpha channel (a back buffer stored as
  // BGRA): its alpha is kept at 255 by every write (clears, draws, copies
  // into it), so that it reads as opaque as X8 must. Draws keep it without
  // a colour mask, which would make llvmpipe read every pixel it writes.
  bool AlphaHeldOpaque() const { return storedAsBgra && !info->hasAlpha; }
  // True for a non-empty rectangle inside the surface (DXT: of whole blocks).
  bool Holds(const RECT& r) const;
  // The OpenGL texture and image target holding this surface (0 for depth).
  GLuint GlTexture() const;
  // Uploads the rows [top, bottom) of the CPU copy (DXT: whole level).
  void Upload(UINT top, UINT bottom);
  // A texture level's CPU copy changed in rows [top, bottom): it goes up
  // when the texture is next drawn with or read through OpenGL, so that a
  // level written again, or a texture destroyed unused, costs no upload.
  void MarkDirty(UINT top, UINT bottom);
  void UploadDirty();
  // Reads a rectangle as packed bytes in the surface's format; writes one.
  bool ReadRect(const RECT& r, std::vector<uint8_t>* out);
  // The same rows straight into memory whose rows are pitch bytes apart.
  bool ReadRectTo(const RECT& r, uint8_t* out, size_t pitch);
  void WriteRect(const RECT& r, const uint8_t* data);
  bool ReadRGBA(std::vector<uint8_t>* rgba);

  Device* device;
  TextureCore* container;  // null for a surface of its own
  UINT level, face;
  D3DFORMAT format;
  const FormatInfo* info;
  UINT width, height;
  DWORD usage;
  D3DPOOL pool;
  std::vector<uint8_t> bytes;  // CPU copy, empty when the surface lives only in GL
  bool locked = false;
  RECT lockRect{};
  DWORD lockFlags = 0;
  GLuint ownTexture = 0;    // the back buffer and other lone colour surfaces
  bool storedAsBgra = false;  // ownTexture's bytes are B, G, R, A (see MakeBackBufferTexture)
  GLuint renderbuffer = 0;  // depth surfaces
  ULONG refs = 1;
  bool deviceOwned = false;  // back buffer and automatic depth surface
  bool dirty = false;        // rows [dirtyTop, dirtyBottom) wait for an upload
  UINT dirtyTop = 0, dirtyBottom = 0;
};

// What 2D and cube textures share.
struct TextureCore {
  Device* device = nullptr;
  bool cube = false;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  const FormatInfo* info = nullptr;
  UINT width = 0, height = 0, levels = 0;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  GLuint gl = 0;
  ULONG refs = 1;
  unsigned paletteGeneration = 0;  // P8: palette the GL copy was expanded with
  std::vector<std::unique_ptr<Surface>> surfaces;  // face * levels + level
  IDirect3DBaseTexture8* self = nullptr;

  Surface* At(UINT face, UINT level) const { return surfaces[face * levels + level].get(); }
  ULONG AddRef() { return ++refs; }
  ULONG Release();
  void UploadAll();
  // Sends every level written since it last went up.
  void UploadDirty();
  bool dirty = false;
};

class Texture2D final : public IDirect3DTexture8 {
 public:
  Texture2D() { core.self = this; }
  ~Texture2D() override;
  ULONG AddRef() override { return core.AddRef(); }
  ULONG Release() override { return core.Release(); }
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return core.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  TextureCore core;
};

class CubeTexture final : public IDirect3DCubeTexture8 {
 public:
  CubeTexture() { core.self = this; }
  ~CubeTexture() override;
  ULONG AddRef() override { return core.AddRef(); }
  ULONG Release() override { return core.Release(); }
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return core.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  TextureCore core;
};

TextureCore* CoreOf(IDirect3DBaseTexture8* texture);

// What vertex and index buffers share.
struct BufferCore {
  Device* device = nullptr;
  UINT length = 0;
  DWORD usage = 0;
  DWORD fvf = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  GLenum target = GL_ARRAY_BUFFER;
  GLuint gl = 0;
  std::vector<uint8_t> bytes;
  bool locked = false;
  // The GL buffer gets its store with the first unlock or draw, from the
  // CPU copy, so that a buffer filled once goes up once.
  bool stored = false;
  UINT lockOffset = 0, lockSize = 0;
  DWORD lockFlags = 0;
  ULONG refs = 1;
  uint16_t maxIndex = 0;  // index buffers: the largest index stored

  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags);
  HRESULT Unlock();
  void Store() {
    if (!stored) StoreNow();
  }
  void StoreNow();
};

class VertexBuffer final : public IDirect3DVertexBuffer8 {
 public:
  ~VertexBuffer() override;
  ULONG AddRef() override { return ++core.refs; }
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return core.Lock(offset, size, data, flags); }
  HRESULT Unlock() override { return core.Unlock(); }
  BufferCore core;
};

class IndexBuffer final : public IDirect3DIndexBuffer8 {
 public:
  ~IndexBuffer() override;
  ULONG AddRef() override { return ++core.refs; }
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return core.Lock(offset, size, data, flags); }
  HRESULT Unlock() override { return core.Unlock(); }
  BufferCore core;
};

// A generated program for one combination of fixed-function states.
struct ProgramKey {
  DWORD fvf = 0;
  uint8_t lighting = 0, normalize = 0, flat = 0, fog = 0, alphaFunc = 0;
  // Alpha written as 1: an unblended draw into a target whose alpha is
  // held at 255 (blended ones keep the stored alpha through the blend).
  uint8_t opaqueAlpha = 0;
  uint8_t pointSprite = 0, pointScale = 0;
  uint8_t diffuseSource = 0, ambientSource = 0, emissiveSource = 0;
  uint8_t lightTypes[8] = {};
  struct Stage {
    uint8_t colourOp = 0, colourArg[3] = {}, alphaOp = 0, alphaArg[3] = {}, texture = 0, coordIndex = 0;
    // Generated coordinates (0 the vertex's, 1 camera-space normal, 3
    // camera-space reflection vector) and the transform's output count.
    uint8_t generate = 0, transformCount = 0;
  } stages[4];
  // The pixel shader's translation (its index + 1; 0: the stages above).
  uint16_t pixelShader = 0;
  bool operator==(const ProgramKey& o) const;
};

struct Program {
  ProgramKey key;
  GLuint gl = 0;
  GLint uWvp = -1, uWv = -1, uNormal = -1, uViewport = -1, uMaterial = -1, uAmbient = -1, uTFactor = -1;
  GLint uFog = -1, uFogColour = -1, uAlphaRef = -1, uLights = -1, uPoint = -1, uPointScale = -1, uTexMatrix = -1;
  GLint uPsConst = -1;
  unsigned generations[4] = {~0u, ~0u, ~0u, ~0u};  // transforms, lights and material, factors, viewport
};

// Number of floats of texture set n in the FVF.
inline unsigned TexCoordSize(DWORD fvf, unsigned set) {
  switch ((fvf >> (16 + set * 2)) & 3) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 1;
  }
}

// A pixel shader's translation: the tokens it was read from (up to and
// with the end token), the GLSL statements that leave its result in r0
// (from `diffuse`, `specular`, `texN` and the uniform `u_psConst`), and
// what they read.
struct PixelShaderCode {
  std::vector<DWORD> tokens;
  std::string body;
  uint8_t textures = 0;  // the stages it loads (bit n: tex tn)
  bool specular = false;  // it reads v1
};
// Reads a version 1.0 token stream. False, leaving `out` empty, for any
// stream the device cannot draw exactly.
bool TranslatePixelShader(const DWORD* tokens, PixelShaderCode* out);

// Builds the GLSL source of a program key; `pixel` is the key's pixel
// shader (null for none).
void GenerateShaders(const ProgramKey& key, const PixelShaderCode* pixel, std::string* vertex, std::string* fragment);

class Device final : public IDirect3DDevice8 {
 public:
  Device(IDirect3D8* object, HWND window);
  ~Device() override;
  // Creates the context, the back buffer and the depth surface. False (and
  // the device is to be released) when GL lacks a feature we rely on.
  HRESULT Init(const D3DPRESENT_PARAMETERS& params);

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT ResourceManagerDiscardBytes(DWORD bytes) override;
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain8** chain) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** texture) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture8** texture) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** buffer) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                    IDirect3DSurface8** surface) override;
  HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;
  HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                    const POINT* points) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** target) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL8* material) override;
  HRESULT GetMaterial(D3DMATERIAL8* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT ValidateDevice(DWORD* passes) override;
  HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
  HRESULT SetCurrentTexturePalette(UINT palette) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                               UINT primitives) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT primitives,
                                 const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) override;
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT DeleteVertexShader(DWORD handle) override;
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
  HRESULT SetPixelShader(DWORD handle) override;
  HRESULT DeletePixelShader(DWORD handle) override;
  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;

  // Resources count themselves here rather than holding references, so
  // that a bound resource and its device never keep each other alive. The
  // device goes when its last reference and its last resource are gone.
  void ChildCreated() { ++children_; }
  void ChildDestroyed();

  // Hooks and helpers for the resources.
  void Lose() { lost_ = true; resettable_ = false; }
  void AllowResetNow() { if (lost_) resettable_ = true; }
  unsigned Frames() const { return frames_; }
  bool Lost() const { return lost_; }
  bool InScene() const { return inScene_; }
  Surface* BackBuffer() const { return backBuffer_; }
  void MakeCurrent() const { ContextMakeCurrent(context_); }
  GLuint ReadFramebufferFor(const Surface& surface);
  void TextureDestroyed(TextureCore* core);
  // The memory of an image surface that goes, kept for the next one (a
  // locked camera raster makes and drops one per lock).
  void KeepSpareImageBytes(std::vector<uint8_t>&& bytes) {
    if (bytes.capacity() <= kSpareImageBytes && bytes.capacity() > spareImageBytes_.capacity()) {
      spareImageBytes_ = std::move(bytes);
    }
  }
  // Expands a P8 level through the current palette into BGRA8.
  void ExpandPalette(const uint8_t* indices, size_t count, uint8_t* bgra) const;
  // The stamp of the current palette's contents: two palettes, or one
  // palette before and after new entries, never share a stamp, so a P8
  // texture's GL copy is good while the stamp it was expanded with is
  // current.
  unsigned PaletteGeneration() const { return paletteGeneration_; }
  // P8 and other texture rows sent to GL since creation.
  unsigned TextureUploads() const { return textureUploads_; }
  void CountTextureUpload() { ++textureUploads_; }
  // A texture's CPU copy changed: the next draw binds (and uploads) again.
  void TexturesChanged() { texturesDirty_ = true; }
  // Distinct pixel-shader token streams translated since creation.
  unsigned PixelShaderTranslations() const;

 private:
  struct Light {
    D3DLIGHT8 light;
    bool set = false;
    bool enabled = false;
  };

  // The parameters with what they leave open filled in: the format and
  // size of a windowed chain.
  D3DPRESENT_PARAMETERS CompletedParameters(const D3DPRESENT_PARAMETERS& given) const;
  HRESULT CreateSwapSurfaces(const D3DPRESENT_PARAMETERS& params);
  void ReleaseSwapSurfaces();
  // Headless present: fences this frame and waits for the one before it.
  void PaceHeadlessFrame();
  // Shows the last presented frame in the window again (its default paint,
  // when the window was uncovered), without drawing anything.
  static void RepaintWindow(void* device);
  // The back buffer into the window (ContextPresent).
  void ShowBackBuffer(bool paced);
  void DropFrameFence();
  void SetDefaults();
  void UnbindAll();
  void BindFramebuffer();
  HRESULT CreateTextureCore(TextureCore* core, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool, bool cube);
  HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT primitives, UINT* vertexCount);
  // Brings GL up to date with the Direct3D state and binds the program.
  void PrepareDraw();
  void ApplyFixedState();
  void ApplySamplers();
  void BindTextures();
  Program* ProgramFor(const ProgramKey& key);
  void BuildKey(ProgramKey* key) const;
  void UploadUniforms(Program& program);
  void SetVertexLayout(GLuint buffer, size_t offset, UINT stride);
  size_t StreamUpload(const void* data, size_t bytes);

  IDirect3D8* object_;
  HWND window_;
  ULONG refs_ = 1;
  unsigned children_ = 0;
  bool released_ = false;
  GlContext context_;
  D3DPRESENT_PARAMETERS params_{};
  bool lost_ = false;
  bool resettable_ = false;
  bool inScene_ = false;
  unsigned frames_ = 0;
  // Headless, the fence of the frame presented last: the next present
  // waits on it, so that the driver holds at most two frames' work.
  GLsync lastFrameFence_ = nullptr;

  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  Surface* renderTarget_ = nullptr;  // held
  Surface* depth_ = nullptr;         // held
  GLuint drawFramebuffer_ = 0;
  GLuint readFramebuffer_ = 0;
  static constexpr size_t kSpareImageBytes = size_t{4} << 20;
  std::vector<uint8_t> spareImageBytes_;
  bool framebufferDirty_ = true;

  DWORD renderStates_[D3DRS_COUNT] = {};
  DWORD stageStates_[8][D3DTSS_COUNT] = {};
  IDirect3DBaseTexture8* textures_[8] = {};  // held
  D3DMATRIX world_, view_, projection_, textureMatrices_[8];
  D3DVIEWPORT8 viewport_{};
  D3DMATERIAL8 material_{};
  std::vector<Light> lights_;
  DWORD fvf_ = 0;
  // Created vertex shaders (odd handles) and the vertex format each stands for.
  std::unordered_map<DWORD, DWORD> vertexShaders_;
  DWORD nextVertexShader_ = 1;
  // Pixel shaders: one translation a distinct token stream, kept for the
  // device's life; handles name translations.
  std::vector<std::unique_ptr<PixelShaderCode>> pixelCodes_;
  std::map<std::vector<DWORD>, size_t> pixelCodeIndex_;
  std::unordered_map<DWORD, size_t> pixelShaders_;
  DWORD nextPixelShader_ = 1;
  DWORD pixelShader_ = 0;  // the selected handle
  size_t pixelCode_ = 0;   // its translation's index + 1 (0: none)
  float pixelConstants_[8][4] = {};
  VertexBuffer* stream_ = nullptr;  // held
  UINT streamStride_ = 0;
  IndexBuffer* indices_ = nullptr;  // held
  UINT baseVertex_ = 0;

  std::unordered_map<UINT, std::array<PALETTEENTRY, 256>> palettes_;
  std::unordered_map<UINT, unsigned> paletteStamps_;  // per palette: its contents' stamp
  UINT currentPalette_ = 0;
  unsigned paletteGeneration_ = 1;  // the current palette's stamp
  unsigned lastPaletteStamp_ = 1;
  unsigned textureUploads_ = 0;

  // GL mirror and caches.
  bool fixedDirty_ = true, keyDirty_ = true, samplersDirty_ = true, texturesDirty_ = true;
  unsigned generations_[4] = {1, 1, 1, 1};
  GLuint samplers_[4] = {};
  GLuint boundTextures_[4] = {~0u, ~0u, ~0u, ~0u};  // what each unit holds in GL
  std::vector<std::unique_ptr<Program>> programs_;
  std::unordered_map<uint64_t, Program*> programIndex_;
  Program* program_ = nullptr;
  GLuint streamBuffer_ = 0;
  size_t streamSize_ = 0, streamOffset_ = 0;
  GLuint streamIndexBuffer_ = 0;
  size_t streamIndexSize_ = 0;
  GLuint layoutBuffer_ = ~0u;
  size_t layoutOffset_ = ~size_t{0};
  UINT layoutStride_ = 0;
  DWORD layoutFvf_ = ~0u;
};

// An additional swap chain: a lone render-target back buffer of its own.
// Present shows nothing headless; it only counts the frame.
class SwapChain final : public IDirect3DSwapChain8 {
 public:
  SwapChain(Device* device, Surface* back) : device_(device), back_(back) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;

 private:
  Device* device_;
  Surface* back_;  // held
  ULONG refs_ = 1;
};

class Direct3D final : public IDirect3D8 {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override;
  UINT GetAdapterModeCount(UINT adapter) override;
  HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resource, D3DFORMAT format) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                 D3DFORMAT depthFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE samples) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice8** device) override;

 private:
  ULONG refs_ = 1;
};

// Fills caps from the active profile.
void FillCaps(D3DCAPS8* caps);
// True when the profile lets `format` be used with `usage` as `resource`.
bool FormatSupported(DWORD usage, D3DRESOURCETYPE resource, D3DFORMAT format);

}  // namespace platform::d3d8
