// Our Direct3D 8: the object, the device and its resources, with the types,
// constants and structures the engine's driver and its plug-ins use, and
// nothing more. It draws through OpenGL (a compatibility-profile context
// from the window, or headless from EGL) while keeping Direct3D's rules:
// row-vector matrices, clip z from 0 to w, pixel centres at integers, row 0
// at the top, winding judged on screen.
//
// Values that can reach a file (FVF bits, primitive types) or that the
// engine states outright (formats, errors, the numbered render states) are
// the ones the engine expects; every other number is our own.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

// Gives a caller the vocabulary and the abstract classes for drawing in the Direct3D 8 manner.
// Control starts at Direct3DCreate8, whose IDirect3D8 answers questions about the adapter and
// makes an IDirect3DDevice8. The device in turn makes textures, buffers, surfaces and shader
// handles. Drawing is stateful: the Set* calls bind resources and values, and a draw call names
// little more than a primitive type and a range, so it depends on what was set before it. Data
// enters through Lock and Unlock pairs on the resources, and frames leave through Present.
typedef DWORD D3DCOLOR;

// The error values do not fit a signed 32-bit number, so each is cast explicitly. With HRESULT a
// signed 32-bit type their top bit makes them negative, which is what FAILED tests.
enum : HRESULT {
  D3D_OK = 0,
  D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u),
  D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u),
  D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au),
  D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu),
  D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876087Cu),
  D3DERR_NOTSUPPORTED = static_cast<HRESULT>(0x8876087Du),
};

#define D3D_SDK_VERSION 220
#define D3DADAPTER_DEFAULT 0
#define D3DENUM_NO_WHQL_LEVEL 2
// The first character lands in the lowest byte, so 'D','X','T','1' gives 0x31545844, which reads
// "DXT1" in little-endian memory. Each character is widened to DWORD first so that the shift by 24
// cannot run into the sign bit of an int.
#define D3DMAKEFOURCC(a, b, c, d) \
  (static_cast<DWORD>(a) | (static_cast<DWORD>(b) << 8) | (static_cast<DWORD>(c) << 16) | (static_cast<DWORD>(d) << 24))

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1 };

// The uncompressed colour names list channels from the highest bits down: an A8R8G8B8 pixel is
// 0xAARRGGBB, which in little-endian memory is the bytes B, G, R, A.
enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  D3DFMT_INDEX16 = 101,
  D3DFMT_DXT1 = D3DMAKEFOURCC('D', 'X', 'T', '1'),
  D3DFMT_DXT2 = D3DMAKEFOURCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = D3DMAKEFOURCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = D3DMAKEFOURCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = D3DMAKEFOURCC('D', 'X', 'T', '5'),
};

// Creation behaviour.
enum : DWORD {
  D3DCREATE_MULTITHREADED = 0x4,
  D3DCREATE_PUREDEVICE = 0x10,
  D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
  D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};

// Capability bits.
enum : DWORD {
  // These bits belong to different fields of D3DCAPS8 and their values repeat between groups:
  // 0x100000 is the pure device bit in DevCaps, w-fog in RasterCaps and point size in FVFCaps.
  // Test each one against its own field.
  D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
  D3DDEVCAPS_PUREDEVICE = 0x100000,
  D3DCAPS2_CANRENDERWINDOWED = 0x80000,
  D3DPRASTERCAPS_DITHER = 0x1,
  D3DPRASTERCAPS_FOGVERTEX = 0x80,
  D3DPRASTERCAPS_FOGTABLE = 0x100,
  D3DPRASTERCAPS_WFOG = 0x100000,
  D3DPTFILTERCAPS_MINFPOINT = 0x100,
  D3DPTFILTERCAPS_MINFLINEAR = 0x200,
  D3DPTFILTERCAPS_MAGFPOINT = 0x1000000,
  D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000,
  D3DPTEXTURECAPS_POW2 = 0x2,
  D3DPTEXTURECAPS_SQUAREONLY = 0x20,
  D3DPTEXTURECAPS_ALPHAPALETTE = 0x80,
  D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
  D3DPTEXTURECAPS_CUBEMAP = 0x800,
  // Do not derive these from D3DTEXTUREOP by shifting. The first four happen to fit 1 << (op - 1),
  // but D3DTOP_ADD is 6, which would give 0x20, while its bit here is 0x40.
  D3DTEXOPCAPS_SELECTARG1 = 0x2,
  D3DTEXOPCAPS_SELECTARG2 = 0x4,
  D3DTEXOPCAPS_MODULATE = 0x8,
  D3DTEXOPCAPS_MODULATE2X = 0x10,
  D3DTEXOPCAPS_ADD = 0x40,
  D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x2000,
  D3DTEXOPCAPS_MULTIPLYADD = 0x1000000,
  D3DFVFCAPS_PSIZE = 0x100000,
};

enum D3DSWAPEFFECT : DWORD {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
  D3DSWAPEFFECT_COPY_VSYNC = 4,
};
enum : DWORD {
  D3DPRESENT_INTERVAL_DEFAULT = 0,
  D3DPRESENT_INTERVAL_ONE = 1,
  D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };

enum : DWORD {
  D3DUSAGE_RENDERTARGET = 0x1,
  D3DUSAGE_DEPTHSTENCIL = 0x2,
  D3DUSAGE_WRITEONLY = 0x8,
  D3DUSAGE_SOFTWAREPROCESSING = 0x10,
  D3DUSAGE_DONOTCLIP = 0x20,
  D3DUSAGE_DYNAMIC = 0x200,
};
enum D3DRESOURCETYPE : DWORD {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

enum : DWORD {
  D3DLOCK_READONLY = 0x10,
  D3DLOCK_NOSYSLOCK = 0x800,
  D3DLOCK_NOOVERWRITE = 0x1000,
  D3DLOCK_DISCARD = 0x2000,
  D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};

enum : DWORD { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

// Stage and world matrices are reached by adding an index: stage 3 is D3DTS_TEXTURE0 + 3 = 19, and
// the fourth world matrix is D3DTS_WORLD + 3 = 259. The values are sparse, so a table indexed
// directly by them needs 260 entries.
enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_TEXTURE7 = 23,
  D3DTS_WORLD = 256,
  D3DTS_WORLD3 = 259,
};

// Render states. The numbered ones are the engine's; the rest are ours,
// all below D3DRS_COUNT.
enum D3DRENDERSTATETYPE : DWORD {
  D3DRS_ZENABLE = 1,
  D3DRS_ZFUNC = 2,
  D3DRS_ZWRITEENABLE = 3,
  D3DRS_SHADEMODE = 4,
  D3DRS_CULLMODE = 5,
  D3DRS_ALPHABLENDENABLE = 6,
  D3DRS_SRCBLEND = 7,
  D3DRS_DESTBLEND = 8,
  D3DRS_ALPHATESTENABLE = 9,
  D3DRS_ALPHAFUNC = 10,
  D3DRS_ALPHAREF = 11,
  D3DRS_DITHERENABLE = 12,
  D3DRS_FOGENABLE = 13,
  D3DRS_FOGTABLEMODE = 14,
  D3DRS_FOGVERTEXMODE = 15,
  // By Direct3D's convention, states that are fractions, such as the fog distances, fog density
  // and point sizes, travel as the bits of a float inside the DWORD. 1.0f is passed as 0x3F800000;
  // an ordinary numeric conversion would pass 1 instead.
  D3DRS_FOGSTART = 16,
  D3DRS_FOGEND = 17,
  D3DRS_FOGDENSITY = 18,
  D3DRS_SPECULARENABLE = 19,
  D3DRS_LIGHTING = 20,
  D3DRS_TEXTUREFACTOR = 21,
  D3DRS_STENCILENABLE = 22,
  D3DRS_STENCILFAIL = 23,
  D3DRS_STENCILZFAIL = 24,
  D3DRS_STENCILPASS = 25,
  D3DRS_STENCILFUNC = 26,
  D3DRS_STENCILREF = 27,
  D3DRS_FILLMODE = 28,
  D3DRS_SPECULARMATERIALSOURCE = 29,
  D3DRS_AMBIENTMATERIALSOURCE = 30,
  D3DRS_POINTSIZE = 31,
  D3DRS_POINTSIZE_MIN = 32,
  D3DRS_POINTSPRITEENABLE = 33,
  D3DRS_FOGCOLOR = 34,
  D3DRS_POINTSCALEENABLE = 60,
  D3DRS_POINTSCALE_A = 61,
  D3DRS_POINTSCALE_B = 62,
  D3DRS_POINTSCALE_C = 63,
  D3DRS_POINTSIZE_MAX = 64,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_CLIPPING = 136,
  D3DRS_AMBIENT = 139,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  // The size for a table indexed by state, not a state itself. The highest named state is 148 and
  // there are gaps below it, so a value under this bound fits such a table but need not be a named
  // state.
  D3DRS_COUNT = 180,
};

enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 7,
  D3DTSS_ADDRESSU = 8,
  D3DTSS_ADDRESSV = 9,
  D3DTSS_BORDERCOLOR = 10,
  D3DTSS_MAGFILTER = 11,
  D3DTSS_MINFILTER = 12,
  D3DTSS_MIPFILTER = 13,
  D3DTSS_MAXANISOTROPY = 14,
  D3DTSS_TEXTURETRANSFORMFLAGS = 15,
  D3DTSS_COLORARG0 = 16,
  D3DTSS_ALPHAARG0 = 17,
  // A table bound like D3DRS_COUNT: the highest named stage state is 17, and a new one must stay
  // below 32.
  D3DTSS_COUNT = 32,
};
enum : DWORD {
  // The D3DTSS_TCI values sit in the upper half of D3DTSS_TEXCOORDINDEX so that the low 16 bits
  // can still hold a coordinate set: camera-space normal with set 1 is 0x10001. Compare the whole
  // upper half, because the reflection value 0x30000 also contains the normal's bit 0x10000.
  D3DTSS_TCI_PASSTHRU = 0,
  D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
  D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
  D3DTTFF_DISABLE = 0,
  D3DTTFF_COUNT2 = 2,
  D3DTTFF_COUNT3 = 3,
};

enum D3DTEXTUREOP : DWORD {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_ADD = 6,
  D3DTOP_MULTIPLYADD = 7,
  D3DTOP_BLENDTEXTUREALPHA = 8,
};
// The low four bits choose the source and the bits above modify it, so mask with D3DTA_SELECTMASK
// before comparing. The inverted texture colour is 0x12: masked it gives 2, D3DTA_TEXTURE, and the
// remaining 0x10 asks for the complement.
enum : DWORD {
  D3DTA_DIFFUSE = 0,
  D3DTA_CURRENT = 1,
  D3DTA_TEXTURE = 2,
  D3DTA_TFACTOR = 3,
  D3DTA_SELECTMASK = 0xF,
  D3DTA_COMPLEMENT = 0x10,
  D3DTA_ALPHAREPLICATE = 0x20,
};
enum D3DTEXTUREFILTERTYPE : DWORD {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
};
enum D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};
// Numbering starts at 1, so a zero-filled state table does not hold a valid blend factor and needs
// its defaults set explicitly. The same holds for the comparison functions and stencil operations
// below.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
};
// The value less one is a set of three bits: 1 passes on less, 2 on equal, 4 on greater. LESSEQUAL
// is 4, and 4 - 1 = 3 is less plus equal. The order also matches OpenGL's comparison constants
// from GL_NEVER to GL_ALWAYS.
enum D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// The SAT forms stop at the ends of the range and the plain forms wrap: in an 8-bit stencil,
// INCRSAT leaves 255 at 255 while INCR takes it to 0.
enum D3DSTENCILOP : DWORD {
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8,
};
// Names the winding that is thrown away, not the one kept. Mirroring the image rows reverses the
// winding, so a change to row order has to be matched where culling is set up.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DFOGMODE : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DMATERIALCOLORSOURCE : DWORD { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };

// Draw calls count primitives, not vertices. Ten triangles read 30 vertices as a list but 12 as a
// strip or fan; ten lines read 20 as a list and 11 as a strip.
enum D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits. These reach files inside native geometry.
enum : DWORD {
  // The position kind is a number in bits 1 to 3, not a set of flags: XYZB1 (0x6) contains the
  // bits of both XYZ and XYZRHW. Mask first, then compare for equality. From XYZB1 up, the count
  // of blend values is (kind - 4) / 2, so 0x6 gives 1 and 0xE gives 5.
  D3DFVF_POSITION_MASK = 0xE,
  D3DFVF_XYZ = 0x2,
  D3DFVF_XYZRHW = 0x4,
  D3DFVF_XYZB1 = 0x6,
  D3DFVF_XYZB2 = 0x8,
  D3DFVF_XYZB3 = 0xA,
  D3DFVF_XYZB4 = 0xC,
  D3DFVF_XYZB5 = 0xE,
  D3DFVF_NORMAL = 0x10,
  D3DFVF_PSIZE = 0x20,
  D3DFVF_DIFFUSE = 0x40,
  D3DFVF_SPECULAR = 0x80,
  // Also a number, not flags: the set count is (fvf & 0xF00) >> 8, so 0x300 means three sets and
  // shares its bits with TEX1 and TEX2. Position, normal and TEX1 together make 0x112, a 32-byte
  // vertex of 12 + 12 + 8 bytes when the set has two floats.
  D3DFVF_TEXCOUNT_MASK = 0xF00,
  D3DFVF_TEXCOUNT_SHIFT = 8,
  D3DFVF_TEX0 = 0x000,
  D3DFVF_TEX1 = 0x100,
  D3DFVF_TEX2 = 0x200,
  D3DFVF_TEX3 = 0x300,
  D3DFVF_TEX4 = 0x400,
  D3DFVF_TEX8 = 0x800,
};
// Size code of texture set n, at bit 16 + 2n: 0 two floats, 1 three, 2 four, 3 one.
#define D3DFVF_TEXCOORDSIZE1(n) (3u << (16 + (n)*2))
// Two floats is the zero code, so combining it changes nothing and a set without a size code has
// two floats. It cannot be found with a bit test; extract the two-bit field and compare it with 0.
#define D3DFVF_TEXCOORDSIZE2(n) (0u)
#define D3DFVF_TEXCOORDSIZE3(n) (1u << (16 + (n)*2))
// The unsigned literal matters for the last set: n = 7 shifts by 30 and gives 0x80000000, which
// does not fit a signed int. A larger n would shift past the 32-bit code.
#define D3DFVF_TEXCOORDSIZE4(n) (2u << (16 + (n)*2))

// Vertex declarations: a stream token, then one token per register the
// stream feeds, then the end token. The stand-in makes fixed-function
// shaders only, from declarations that name the fixed-function inputs.
enum : DWORD {
  D3DVSD_END_TOKEN = 0xFFFFFFFF,
  // For the float types the code is the component count less one. D3DCOLOR is the exception, four
  // channels packed into one DWORD, so the size of an element is not simply (code + 1) * 4.
  D3DVSDT_FLOAT1 = 0,
  D3DVSDT_FLOAT2 = 1,
  D3DVSDT_FLOAT3 = 2,
  D3DVSDT_FLOAT4 = 3,
  D3DVSDT_D3DCOLOR = 4,
  D3DVSDE_POSITION = 0,
  D3DVSDE_NORMAL = 3,
  D3DVSDE_PSIZE = 4,
  D3DVSDE_DIFFUSE = 5,
  D3DVSDE_SPECULAR = 6,
  D3DVSDE_TEXCOORD0 = 7,
};
// The top bits tell the token kinds apart: 0x2 leads a stream token and 0x4 a register token.
constexpr DWORD D3DVSD_STREAM(DWORD stream) { return 0x20000000u | stream; }
// Nothing is masked, so reg must stay below 0x10000 or it would spill into the type. A FLOAT3
// normal is D3DVSD_REG(3, 2) = 0x40020003. In Direct3D the order of these tokens gives the byte
// layout within the stream.
constexpr DWORD D3DVSD_REG(DWORD reg, DWORD type) { return 0x40000000u | (type << 16) | reg; }
constexpr DWORD D3DVSD_END() { return D3DVSD_END_TOKEN; }

// Pixel shaders: a version token, instruction tokens each followed by
// its destination and source parameter tokens, and the end token. The
// device takes version 1.0 with the instructions and modifiers below.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }
enum : DWORD {
  // Compare the whole token with this before taking the opcode apart. The version token for 1.0 is
  // 0xFFFF0100, told apart by its upper half.
  D3DPS_END_TOKEN = 0x0000FFFF,
  D3DSIO_NOP = 0,
  D3DSIO_MOV = 1,
  D3DSIO_ADD = 2,
  D3DSIO_SUB = 3,
  D3DSIO_MAD = 4,
  D3DSIO_MUL = 5,
  D3DSIO_DP3 = 8,
  D3DSIO_LRP = 18,
  D3DSIO_TEX = 66,
  D3DSIO_CND = 80,
  // In the Direct3D token format this is followed by a destination and four raw floats. Those need
  // not have bit 31 set (1.0f is 0x3F800000), so a reader has to count them, not look for
  // parameter tokens.
  D3DSIO_DEF = 81,
  D3DSIO_COMMENT = 0xFFFE,
  D3DSI_OPCODE_MASK = 0xFFFF,
  D3DSI_COISSUE = 0x40000000,  // runs beside the instruction before it
  D3DSI_COMMENTSIZE_SHIFT = 16,
  // Bits 16 to 30 hold the number of DWORDs to skip: 0x0004FFFE is a comment of 4. The mask covers
  // the D3DSI_COISSUE bit, so look at the opcode before giving that bit a meaning.
  D3DSI_COMMENTSIZE_MASK = 0x7FFF0000,
  // Parameter tokens: bit 31 set, the register number in bits 0..10, its
  // kind in bits 28..30.
  D3DSP_REGNUM_MASK = 0x7FF,
  D3DSP_REGTYPE_SHIFT = 28,
  // Shift the masked value down by 28 to compare it with the D3DSPR kinds, which are stored
  // unshifted. Register c2 read as it stands is 0xA0E40002: bit 31, kind 2, the plain swizzle and
  // number 2.
  D3DSP_REGTYPE_MASK = 0x70000000,
  D3DSPR_TEMP = 0,     // r0, r1
  D3DSPR_INPUT = 1,    // v0 diffuse, v1 specular
  D3DSPR_CONST = 2,    // c0..c7
  D3DSPR_TEXTURE = 3,  // t0..t3
  // Destinations: the write mask, saturation and the result shift.
  D3DSP_WRITEMASK_0 = 0x10000,  // red
  D3DSP_WRITEMASK_1 = 0x20000,  // green
  D3DSP_WRITEMASK_2 = 0x40000,  // blue
  D3DSP_WRITEMASK_3 = 0x80000,  // alpha
  D3DSP_WRITEMASK_ALL = 0xF0000,
  D3DSPDM_SATURATE = 0x100000,
  D3DSP_DSTSHIFT_SHIFT = 24,
  // The field is a signed four-bit power of two, which is why 15, standing for -1, halves. Source
  // tokens keep their modifier in the same bits 24 to 27, so a token can be decoded only by
  // knowing which role it has.
  D3DSP_DSTSHIFT_MASK = 0xF000000,  // 1 times two, 2 times four, 15 halved
  // Sources: the swizzle (all four components as they stand, or alpha in
  // all four) and the modifier.
  D3DSP_SWIZZLE_MASK = 0xFF0000,
  // Two bits for each component, lowest first, name the component it reads: 0xE4 is 3, 2, 1, 0
  // from the top, so each reads itself, while 0xFF makes all four read component 3, alpha.
  D3DSP_NOSWIZZLE = 0xE40000,
  D3DSP_REPLICATEALPHA = 0xFF0000,
  D3DSP_SRCMOD_SHIFT = 24,
  D3DSP_SRCMOD_MASK = 0xF000000,
  // Unlike the register kinds, these are already in position, so compare them with token &
  // D3DSP_SRCMOD_MASK without shifting. Bit 24 negates in the first three pairs: for x = 0.75,
  // BIAS gives 0.25 and BIASNEG -0.25. COMP has no negated partner.
  D3DSPSM_NONE = 0,
  D3DSPSM_NEG = 0x1000000,      // -x
  D3DSPSM_BIAS = 0x2000000,     // x - 0.5
  D3DSPSM_BIASNEG = 0x3000000,  // -(x - 0.5)
  D3DSPSM_SIGN = 0x4000000,     // 2x - 1
  D3DSPSM_SIGNNEG = 0x5000000,  // -(2x - 1)
  D3DSPSM_COMP = 0x6000000,     // 1 - x
};

enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
// The order is that of OpenGL's cube map face targets, so a face number can be added to
// GL_TEXTURE_CUBE_MAP_POSITIVE_X.
enum D3DCUBEMAP_FACES : DWORD {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };

struct D3DVECTOR {
  float x = 0, y = 0, z = 0;
};
struct D3DCOLORVALUE {
  float r = 0, g = 0, b = 0, a = 0;
};
// Row-major, used with row vectors: v' = v x M.
struct D3DMATRIX {
  // Starts as all zeros, not identity. A translation sits in m[3][0..2]. Row-major storage for row
  // vectors has the same memory order as OpenGL's column-major storage for column vectors, so the
  // 16 floats need no transposing between the two.
  float m[4][4] = {};
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth = 0;
  UINT BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  UINT BackBufferCount = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
  HWND hDeviceWindow = nullptr;
  // Zero means full screen, so a caller that wants a window has to set this.
  BOOL Windowed = 0;
  BOOL EnableAutoDepthStencil = 0;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  DWORD Flags = 0;
  UINT FullScreen_RefreshRateInHz = 0;
  UINT FullScreen_PresentationInterval = 0;
};

struct D3DDISPLAYMODE {
  UINT Width = 0;
  UINT Height = 0;
  UINT RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DVIEWPORT8 {
  DWORD X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
};

struct D3DMATERIAL8 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power = 0;
};

struct D3DLIGHT8 {
  D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  // In Direct3D's lighting a point or spot light is divided by a0 + a1*d + a2*d*d. With a1 = 0.5
  // alone, a light at distance 4 is halved. The zero defaults would make that divisor 0, so set at
  // least one factor for those types; directional lights do not use them.
  float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};

struct D3DLOCKED_RECT {
  // Bytes from one row to the next, which may be more than the pixels take, so step by this and
  // not by the width. For DXT formats a row is a row of 4x4 blocks: 64 pixels of DXT1 are 16
  // blocks of 8 bytes, 128 in all.
  INT Pitch = 0;
  void* pBits = nullptr;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  DWORD Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  UINT Size = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  UINT Width = 0, Height = 0;
};

struct D3DADAPTER_IDENTIFIER8 {
  char Driver[512] = {};
  char Description[512] = {};
};

struct D3DCAPS8 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  UINT AdapterOrdinal = 0;
  DWORD Caps2 = 0;
  DWORD DevCaps = 0;
  DWORD RasterCaps = 0;
  DWORD TextureCaps = 0;
  DWORD TextureFilterCaps = 0;
  DWORD TextureOpCaps = 0;
  DWORD FVFCaps = 0;
  DWORD MaxTextureWidth = 0, MaxTextureHeight = 0;
  DWORD MaxActiveLights = 0;
  DWORD MaxTextureBlendStages = 0;
  DWORD MaxSimultaneousTextures = 0;
  // In Direct3D this has the form D3DPS_VERSION builds, 0xFFFF0100 for 1.0. Compare it with a
  // value made the same way; a bare 0x0100 would be below it whatever the version.
  DWORD PixelShaderVersion = 0;
  DWORD VertexShaderVersion = 0;
  float MaxPointSize = 0;
};

struct PALETTEENTRY {
  BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// Declared early because IDirect3DResource8::GetDevice names the device before its class is
// defined.
class IDirect3DDevice8;

// Every object is reference counted: AddRef and Release, and the last
// Release frees it. The Get* calls add a reference; binding holds one.
class IDirect3DUnknown8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so code holding an interface pointer cannot delete it and has to go through
  // Release, which keeps the count honest.
  virtual ~IDirect3DUnknown8() = default;
};

class IDirect3DResource8 : public IDirect3DUnknown8 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  // Tells a holder of an IDirect3DBaseTexture8, such as one returned by GetTexture, whether to
  // cast it to the flat or the cube texture class.
  virtual D3DRESOURCETYPE GetType() = 0;
};

// Derives from the counted base and not from IDirect3DResource8, so a surface has no GetDevice or
// GetType and cannot be passed where a resource is expected.
class IDirect3DSurface8 : public IDirect3DUnknown8 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture8 : public IDirect3DResource8 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture8 : public IDirect3DBaseTexture8 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture8 : public IDirect3DBaseTexture8 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVertexBuffer8 : public IDirect3DResource8 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

class IDirect3DIndexBuffer8 : public IDirect3DResource8 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

// A second window's chain: its own back buffer, presented on its own.
class IDirect3DSwapChain8 : public IDirect3DUnknown8 {
 public:
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) = 0;
};

// Bindings and states persist from one draw to the next, so code that changes one for a single
// draw has to put it back or expect later draws to see it.
class IDirect3DDevice8 : public IDirect3DUnknown8 {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT ResourceManagerDiscardBytes(DWORD bytes) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain8** chain) = 0;

  // In Direct3D, levels = 0 asks for the full mip chain down to 1x1: a 256x256 texture gets 9
  // levels.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture8** texture) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture8** texture) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer8** buffer) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer8** buffer) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                            IDirect3DSurface8** surface) = 0;
  virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) = 0;
  virtual HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                            const POINT* points) = 0;

  virtual HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) = 0;
  virtual HRESULT GetRenderTarget(IDirect3DSurface8** target) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // The colour is packed with alpha in the top byte, so 0xFFFF0000 is opaque red. In Direct3D a
  // count of 0 with null rects clears the whole viewport, not the whole target.
  virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT ValidateDevice(DWORD* passes) = 0;
  // No length is passed; Direct3D's palettes have 256 entries, so the array has to be that long.
  virtual HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) = 0;
  virtual HRESULT SetCurrentTexturePalette(UINT palette) = 0;

  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) = 0;
  // In Direct3D 8 the base vertex given to SetIndices is added to each index read: with base 100,
  // index 5 fetches vertex 105. minIndex and vertices describe the range the indices touch, before
  // that base is added.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                       UINT primitives) = 0;
  // Reads vertices straight from the caller's memory. Direct3D 8 leaves stream 0 unset afterwards,
  // so callers should bind their buffer again before the next DrawPrimitive.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT primitives,
                                         const void* indices, D3DFORMAT indexFormat, const void* data,
                                         UINT stride) = 0;

  virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                     DWORD usage) = 0;
  // In Direct3D 8 the one DWORD is either an FVF code or a handle from CreateVertexShader, so both
  // kinds of vertex layout are chosen here.
  virtual HRESULT SetVertexShader(DWORD handle) = 0;
  virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
  virtual HRESULT SetPixelShader(DWORD handle) = 0;
  virtual HRESULT DeletePixelShader(DWORD handle) = 0;
  // The count is in registers of four floats, not in floats or bytes: a count of 2 reads 32 bytes
  // from data.
  virtual HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) = 0;
};

class IDirect3D8 : public IDirect3DUnknown8 {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resource, D3DFORMAT format) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE samples) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) = 0;
};

// The object, for SDK number 220 only. Null, with one line on standard
// error, when no OpenGL context can be had.
IDirect3D8* Direct3DCreate8(UINT sdkVersion);

// The cast makes the sign test work on an unsigned argument too: as a DWORD, 0x8876086C is never
// below zero, but as a signed 32-bit HRESULT it is negative.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Zero and positive values both count as success, so test with this and not by comparing with
// D3D_OK when a call may return another success code.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
