// The object: adapters, modes, capabilities from the active profile,
// format checks and device creation.
#include <cstdio>
#include <cstring>

#include "platform/d3d8/objects.h"
#include "platform/win32/user32.h"

namespace platform::d3d8 {
namespace {

// What each profile promises. Nothing beyond what Mesa's llvmpipe gives.
const Profile_ kProfileA = {
    D3DDEVCAPS_HWTRANSFORMANDLIGHT,
    D3DCAPS2_CANRENDERWINDOWED,
    D3DPRASTERCAPS_FOGVERTEX,
    D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_ALPHAPALETTE |
        D3DPTEXTURECAPS_CUBEMAP,
    D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR,
    D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X |
        D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_MULTIPLYADD,
    0,
    2048, 8, 4, 2, 1.0f, true, true, true,
    {D3DFMT_D24S8, D3DFMT_D16},
    D3DPS_VERSION(1, 0)};

// Starts from a full copy of kProfileA, so a change to that table reaches this profile too, except
// in the fields reset here.
Profile_ ProfileC() {
  Profile_ p = kProfileA;
  p.maxStages = 3;
  // The inversion is done on a DWORD, so the mask clears these two bits and keeps the rest: both
  // SELECTARG operations, MODULATE, ADD and BLENDTEXTUREALPHA remain.
  p.textureOpCaps &= ~DWORD{D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_MODULATE2X};
  p.pixelShaderVersion = 0;
  return p;
}
// Must stay below kProfileA: objects at namespace scope in one source file are initialised from
// top to bottom, and ProfileC() reads that table.
const Profile_ kProfileC = ProfileC();

Profile_ ProfileSprites() {
  Profile_ p = kProfileA;
  p.maxPointSize = 64.0f;
  // Adds the flag to whatever kProfileA already has in fvfCaps, so bits added there later survive.
  p.fvfCaps |= D3DFVFCAPS_PSIZE;
  return p;
}
const Profile_ kProfileSprites = ProfileSprites();

// The zero in devCaps has an effect beyond reporting: CreateDevice tests it and refuses hardware
// vertex processing while this profile is active.
const Profile_ kProfileB = {
    0,
    D3DCAPS2_CANRENDERWINDOWED,
    D3DPRASTERCAPS_FOGVERTEX,
    D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY,
    D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR,
    D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE,
    0,
    256, 8, 2, 2, 1.0f, false, false, true,
    {D3DFMT_D15S1, D3DFMT_D16},
    0};

// Full-screen modes: three sizes in 32 and 16 bits at 60 Hz, and one 75 Hz
// duplicate so that callers merging refresh rates have something to merge.
const D3DDISPLAYMODE kModes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
    {1024, 768, 75, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5},   {800, 600, 60, D3DFMT_R5G6B5},
    {1024, 768, 60, D3DFMT_R5G6B5},
};

// Gates the adapter format in the Check calls. A8R8G8B8 fails here although FormatSupported
// accepts it as a render target, because no entry in kModes uses it.
bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

}  // namespace

// The profile is looked up again on each call, and the result refers to a constant table, so
// callers may keep the reference but it won't follow a later profile change.
const Profile_& ActiveProfile() {
  switch (CurrentProfile()) {
    case Profile::kB: return kProfileB;
    case Profile::kC: return kProfileC;
    case Profile::kSprites: return kProfileSprites;
    default: return kProfileA;
  }
}

// The caller must pass a valid pointer; GetDeviceCaps checks it first. The whole structure is
// cleared before filling, so a capability not set below reads as zero.
void FillCaps(D3DCAPS8* caps) {
  const Profile_& p = ActiveProfile();
  *caps = D3DCAPS8{};
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->DevCaps = p.devCaps;
  caps->Caps2 = p.caps2;
  caps->RasterCaps = p.rasterCaps;
  caps->TextureCaps = p.textureCaps;
  caps->TextureFilterCaps = p.filterCaps;
  caps->TextureOpCaps = p.textureOpCaps;
  caps->FVFCaps = p.fvfCaps;
  caps->MaxTextureWidth = caps->MaxTextureHeight = p.maxTexture;
  caps->MaxActiveLights = p.maxLights;
  caps->MaxTextureBlendStages = p.maxStages;
  caps->MaxSimultaneousTextures = p.maxTextures;
  caps->MaxPointSize = p.maxPointSize;
  caps->PixelShaderVersion = p.pixelShaderVersion;
}

// The order of the tests decides the answer. Usage comes first, so D16 passes as a depth surface
// under kProfileA but fails with usage 0, where the depth test turns it away.
bool FormatSupported(DWORD usage, D3DRESOURCETYPE resource, D3DFORMAT format) {
  const Profile_& p = ActiveProfile();
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return false;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) {
    // Depth formats are offered as surfaces only, and only the active profile's pair counts: D24S8
    // passes under kProfileA and fails under kProfileB.
    return resource == D3DRTYPE_SURFACE && (format == p.depthFormats[0] || format == p.depthFormats[1]);
  }
  if (info->depth) return false;
  if ((usage & D3DUSAGE_RENDERTARGET) != 0) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
  }
  if (info->compressed) return p.dxt;
  if (format == D3DFMT_L8) return p.l8;
  if (format == D3DFMT_P8) return p.p8;
  return true;
}

ULONG Direct3D::Release() {
  // The count is kept in a local because refs_ no longer exists once the object has deleted
  // itself.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD /*flags*/, D3DADAPTER_IDENTIFIER8* id) {
  if (adapter != 0 || id == nullptr) return Invalid();
  *id = D3DADAPTER_IDENTIFIER8{};
  std::snprintf(id->Driver, sizeof id->Driver, "%s", "pillwick-gl");
  const std::string& description = AdapterDescriptionOverride();
  // The description is passed as an argument to "%s", so percent signs in it stay literal, and a
  // text too long for the field is cut and still terminated.
  std::snprintf(id->Description, sizeof id->Description, "%s",
                description.empty() ? "Pillwick Direct3D 8 over OpenGL" : description.c_str());
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter) {
  // A count of zero also makes EnumAdapterModes reject every index for other adapters, which is
  // why it has no adapter test of its own.
  if (adapter != 0) return 0;
  if (!AdapterModesOverride().empty()) return static_cast<UINT>(AdapterModesOverride().size());
  // The 3 is tied to the offset of 4 in EnumAdapterModes: index 2 reads kModes[6], the last of
  // seven entries. Adding or moving modes means revisiting both numbers.
  return CurrentProfile() != Profile::kB ? sizeof kModes / sizeof kModes[0] : 3;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) {
  if (out == nullptr || mode >= GetAdapterModeCount(adapter)) return Invalid();
  // Overrides must take precedence here just as in GetAdapterModeCount, or the index checked above
  // would belong to a different list.
  if (!AdapterModesOverride().empty()) {
    *out = AdapterModesOverride()[mode];
    return D3D_OK;
  }
  // Profile B lists only its 16-bit modes.
  *out = CurrentProfile() != Profile::kB ? kModes[mode] : kModes[4 + mode];
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (adapter != 0 || out == nullptr) return Invalid();
  *out = DesktopMode();
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resource, D3DFORMAT format) {
  // Bad arguments and unsupported formats give different results: a wrong adapter, device type or
  // display format is an invalid call, while a format the profile lacks is D3DERR_NOTAVAILABLE.
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return Invalid();
  return FormatSupported(usage, resource, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return Invalid();
  if (!FormatSupported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, targetFormat) &&
      !FormatSupported(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, targetFormat)) {
    return D3DERR_NOTAVAILABLE;
  }
  // The depth format is judged separately from the target format; no table of permitted pairs is
  // consulted.
  return FormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT /*format*/, BOOL /*windowed*/,
                                             D3DMULTISAMPLE_TYPE samples) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return Invalid();
  return samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL || caps == nullptr) return Invalid();
  FillCaps(caps);
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) {
  LogCall("CreateDevice", adapter, behaviour);
  // Tested ahead of the other arguments because the output is cleared next, so every later failure
  // leaves the caller with a null device.
  if (device == nullptr) return Invalid();
  *device = nullptr;
  if (adapter != 0 || type != D3DDEVTYPE_HAL || params == nullptr) return Invalid();
  // The range test relies on the swap effects being numbered consecutively from
  // D3DSWAPEFFECT_DISCARD, which is 1, so a zeroed structure is refused. A back buffer count of 0
  // or 1 is accepted.
  if (params->MultiSampleType != D3DMULTISAMPLE_NONE || params->SwapEffect < D3DSWAPEFFECT_DISCARD ||
      params->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC || params->BackBufferCount > 1) {
    return Invalid();
  }
  if ((behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0 &&
      (ActiveProfile().devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0) {
    return Invalid();
  }
  // Comes after the argument checks, so a malformed call still reports an invalid call rather than
  // the injected failure.
  if (InjectedFailureDue(FailPoint::kCreate)) return D3DERR_OUTOFVIDEOMEMORY;
  Device* created = new Device(this, window);
  HRESULT result = created->Init(*params);
  if (FAILED(result)) {
    // Drops the half-built device through its reference count; the caller's pointer is still null
    // at this point.
    created->Release();
    return result;
  }
  *device = created;
  return D3D_OK;
}

}  // namespace platform::d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  using namespace platform::d3d8;
  // Shares FailPoint::kCreate with CreateDevice, so an injected creation failure can surface in
  // either place. A version mismatch returns before the injection is consulted.
  if (sdkVersion != D3D_SDK_VERSION || InjectedFailureDue(FailPoint::kCreate)) return nullptr;
  // How the process draws is settled here, before any context exists:
  // into the main window when it was made for OpenGL, else off-screen.
  if (!ChooseDrawing(platform::WindowSdlHandle(platform::MainWindow()))) return nullptr;
  // The object lives on the heap because Release ends its life with delete; callers must let go of
  // it that way.
  return new Direct3D();
}
