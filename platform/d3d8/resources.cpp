// Surfaces, textures and buffers: reference counts, locks on CPU copies
// with packed pitches, uploads on unlock, and reading any surface back.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/objects.h"

namespace platform::d3d8 {
namespace {

// A null rectangle means the whole surface. A given one must pass Holds, and on refusal out is
// left unwritten.
bool ValidLockRect(const Surface& s, const RECT* rect, RECT* out) {
  if (rect == nullptr) {
    *out = RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
    return true;
  }
  if (!s.Holds(*rect)) return false;
  *out = *rect;
  return true;
}

// Byte offset of pixel (x, y) (block-aligned for DXT) in packed rows.
size_t Offset(const Surface& s, LONG x, LONG y) {
  // For DXT, info->bytes is the size of one block. With 8-byte blocks, pixel (8, 4) is block 2 of
  // block row 1, so its offset is Pitch() + 16.
  if (s.info->compressed) return static_cast<size_t>(y / 4) * s.Pitch() + static_cast<size_t>(x / 4) * s.info->bytes;
  return static_cast<size_t>(y) * s.Pitch() + static_cast<size_t>(x) * s.info->bytes;
}

// A rectangle as packed rows: the bytes of one row, how many rows, and the
// pixel rows each stands for (DXT: a row of 4 x 4 blocks).
struct PackedRows {
  size_t bytes, count;
  LONG step;
};

PackedRows RowsOf(const Surface& s, const RECT& r) {
  PackedRows rows;
  // A right edge inside a block would lose that block to the rounding in Offset, so it is added
  // back. On a DXT level 6 wide, 0..6 gives 6 / 4 = 1 block plus 1, so 2; 0..8 gives 2 with
  // nothing added.
  rows.bytes = Offset(s, r.right, 0) - Offset(s, r.left, 0) +
               (s.info->compressed && r.right % 4 != 0 ? s.info->bytes : 0);
  rows.step = s.info->compressed ? 4 : 1;
  // Rounded up, so a DXT level 2 rows high still has (2 + 3) / 4 = 1 row of blocks.
  rows.count = static_cast<size_t>((r.bottom - r.top + rows.step - 1) / rows.step);
  return rows;
}

}  // namespace

// ---------------------------------------------------------------- surfaces

Surface::Surface(Device* d, TextureCore* c, UINT lv, UINT fc, D3DFORMAT f, const FormatInfo* i, UINT w, UINT h,
                 DWORD u, D3DPOOL p)
    : device(d), container(c), level(lv), face(fc), format(f), info(i), width(w), height(h), usage(u), pool(p) {}

// A surface inside a texture, or one the device owns, skips the accounting below: DestroyCore
// reports a texture once for all its levels.
Surface::~Surface() {
  if (ownTexture != 0) glDeleteTextures(1, &ownTexture);
  if (renderbuffer != 0) glDeleteRenderbuffers(1, &renderbuffer);
  if (container == nullptr && !deviceOwned) {
    if (pool == D3DPOOL_SYSTEMMEM) device->KeepSpareImageBytes(std::move(bytes));
    ResourceDestroyed(pool);
    device->ChildDestroyed();
  }
}

// A level shares its texture's count, so holding one level keeps the whole texture alive.
ULONG Surface::AddRef() { return container != nullptr ? container->AddRef() : ++refs; }

ULONG Surface::Release() {
  if (container != nullptr) return container->Release();
  ULONG left = --refs;
  if (left == 0) {
    // The destructor deletes GL names, which needs this device's context current.
    device->MakeCurrent();
    delete this;
  }
  return left;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return Invalid();
  desc->Format = format;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage;
  desc->Pool = pool;
  // The size covers the whole level in packed rows; for DXT these are rows of blocks.
  desc->Size = Pitch() * Rows();
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->Width = width;
  desc->Height = height;
  return D3D_OK;
}

// Hands out a pointer into the CPU copy. One lock at a time is allowed, and a surface whose pixels
// live in GL alone cannot be locked.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  LogCall("LockRect", level, flags);
  RECT r;
  if (out == nullptr || locked || InGlOnly() || !ValidLockRect(*this, rect, &r)) return Invalid();
  // Tested after the arguments and before any state changes, so an injected failure leaves the
  // surface unlocked.
  if (InjectedFailureDue(FailPoint::kLock)) return D3DERR_INVALIDCALL;
  locked = true;
  lockRect = r;
  lockFlags = flags;
  out->Pitch = static_cast<INT>(Pitch());
  // The pointer starts at the rectangle's first pixel or block, while the pitch stays that of the
  // whole surface.
  out->pBits = bytes.data() + Offset(*this, r.left, r.top);
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked) return Invalid();
  locked = false;
  // Nothing goes to GL here. The locked rows are marked and UploadDirty sends them later; a
  // surface outside a texture has nothing to mark.
  if (container != nullptr && (lockFlags & D3DLOCK_READONLY) == 0) {
    MarkDirty(static_cast<UINT>(lockRect.top), static_cast<UINT>(lockRect.bottom));
  }
  return D3D_OK;
}

// Tells whether a rectangle can be addressed in this surface: not empty, not inverted and within
// its bounds, with edges on block boundaries for DXT.
bool Surface::Holds(const RECT& r) const {
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > static_cast<LONG>(width) ||
      r.bottom > static_cast<LONG>(height)) {
    return false;
  }
  if (!info->compressed) return true;
  // Whole blocks only: edges on multiples of 4, or at the level's edge.
  auto aligned = [](LONG v, UINT limit) { return v % 4 == 0 || v == static_cast<LONG>(limit); };
  // On a level 6 wide, a right edge of 4 or 6 passes and 5 does not; left and top get no such
  // exception.
  return r.left % 4 == 0 && r.top % 4 == 0 && aligned(r.right, width) && aligned(r.bottom, height);
}

// Zero when there is no texture behind the surface; callers test for it.
GLuint Surface::GlTexture() const { return container != nullptr ? container->gl : ownTexture; }

// Sends rows top up to but not including bottom from the CPU copy. The caller makes the context
// current first, as nothing here does.
void Surface::Upload(UINT top, UINT bottom) {
  GLuint texture = GlTexture();
  if (texture == 0 || bytes.empty()) return;
  const GLint z = static_cast<GLint>(face);
  const bool cube = container != nullptr && container->cube;
  // A compressed level goes up whole, whatever rows were asked for, so no block alignment of the
  // range is needed.
  if (info->compressed) {
    // The direct state access calls address a cube face as a layer, so the face number is the z
    // offset.
    if (cube) {
      glCompressedTextureSubImage3D(texture, static_cast<GLint>(level), 0, 0, z, static_cast<GLsizei>(width),
                                    static_cast<GLsizei>(height), 1, info->internal,
                                    static_cast<GLsizei>(bytes.size()), bytes.data());
    } else {
      glCompressedTextureSubImage2D(texture, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(width),
                                    static_cast<GLsizei>(height), info->internal,
                                    static_cast<GLsizei>(bytes.size()), bytes.data());
    }
    return;
  }
  if (top >= bottom) return;
  device->CountTextureUpload();
  const uint8_t* source = bytes.data() + static_cast<size_t>(top) * Pitch();
  std::vector<uint8_t> expanded;
  // Each palette index becomes four bytes before upload. The generation stored on the texture
  // records which palette its texels were expanded with.
  if (info->palettised) {
    expanded.resize(static_cast<size_t>(width) * (bottom - top) * 4);
    device->ExpandPalette(source, static_cast<size_t>(width) * (bottom - top), expanded.data());
    source = expanded.data();
    if (container != nullptr) container->paletteGeneration = device->PaletteGeneration();
  }
  // Rows are packed with no padding. Under GL's default alignment of 4, a 6-byte row would be read
  // as if it took 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (cube) {
    glTextureSubImage3D(texture, static_cast<GLint>(level), 0, static_cast<GLint>(top), z,
                        static_cast<GLsizei>(width), static_cast<GLsizei>(bottom - top), 1, info->glFormat,
                        info->glType, source);
  } else {
    glTextureSubImage2D(texture, static_cast<GLint>(level), 0, static_cast<GLint>(top), static_cast<GLsizei>(width),
                        static_cast<GLsizei>(bottom - top), info->glFormat, info->glType, source);
  }
}

// Sizes the output to the packed rows of the rectangle and lets ReadRectTo fill it with no gap
// between rows.
bool Surface::ReadRect(const RECT& r, std::vector<uint8_t>* out) {
  if (info->depth) return false;
  const PackedRows rows = RowsOf(*this, r);
  out->resize(rows.bytes * rows.count);
  return ReadRectTo(r, out->data(), rows.bytes);
}

// Copies from the CPU bytes where they exist, otherwise reads the pixels back through a
// framebuffer. The pitch is the distance between rows in out, which must have room for all of
// them.
bool Surface::ReadRectTo(const RECT& r, uint8_t* out, size_t pitch) {
  if (info->depth) return false;
  const PackedRows rows = RowsOf(*this, r);
  if (!InGlOnly()) {
    // y counts packed rows, so it is scaled by step to get back to pixel rows: for DXT, row 1
    // starts at r.top + 4.
    for (size_t y = 0; y < rows.count; ++y) {
      std::memcpy(out + y * pitch, bytes.data() + Offset(*this, r.left, r.top + static_cast<LONG>(y) * rows.step),
                  rows.bytes);
    }
    return true;
  }
  // GL takes the row length in pixels, so the pitch must be a whole number of them: 256 bytes at 4
  // a pixel becomes 64.
  if (info->compressed || pitch % info->bytes != 0) return false;
  device->MakeCurrent();
  GLint previous = 0;
  // The caller's read framebuffer is put back afterwards, so a read does not disturb drawing
  // state.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  device->ReadFramebufferFor(*this);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / info->bytes));
  // Row 0 of the framebuffer is the surface's top row.
  glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, info->glFormat, info->glType, out);
  // Back to the default, or later reads that leave the row length alone would space their rows by
  // this pitch.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  CheckGl("ReadRect");
  return true;
}

// Takes packed rows, the layout ReadRect produces. The CPU copy is changed where there is one and
// uploaded later; otherwise the data goes straight to the texture. A GL-only surface with no
// texture, or a compressed one, is left as it was.
void Surface::WriteRect(const RECT& r, const uint8_t* data) {
  device->MakeCurrent();
  if (!InGlOnly()) {
    const PackedRows rows = RowsOf(*this, r);
    for (size_t y = 0; y < rows.count; ++y) {
      std::memcpy(bytes.data() + Offset(*this, r.left, r.top + static_cast<LONG>(y) * rows.step),
                  data + y * rows.bytes, rows.bytes);
    }
    // Marks whole rows from top to bottom, since uploads work on full-width row ranges.
    if (container != nullptr) MarkDirty(static_cast<UINT>(r.top), static_cast<UINT>(r.bottom));
  } else if (GlTexture() != 0 && !info->compressed) {
    std::vector<uint8_t> opaque;
    if (AlphaHeldOpaque()) {
      // The X bytes given go up as 255, the alpha this storage holds.
      opaque.assign(data, data + static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 4);
      for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
      data = opaque.data();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (container != nullptr && container->cube) {
      glTextureSubImage3D(GlTexture(), static_cast<GLint>(level), r.left, r.top, static_cast<GLint>(face),
                          r.right - r.left, r.bottom - r.top, 1, info->glFormat, info->glType, data);
    } else {
      glTextureSubImage2D(GlTexture(), static_cast<GLint>(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                          info->glFormat, info->glType, data);
    }
  }
  CheckGl("WriteRect");
}

// Gives the whole surface as width * height * 4 bytes in R, G, B, A order, whatever its format;
// depth surfaces are refused.
bool Surface::ReadRGBA(std::vector<uint8_t>* rgba) {
  const size_t pixels = static_cast<size_t>(width) * height;
  if (info->depth) return false;
  if (info->compressed) {
    // Decoded by GL's own S3TC decoder, exactly what drawing samples.
    if (GlTexture() == 0) return false;
    // Writes to the CPU copy may still be waiting, and GL would decode the old blocks without
    // this.
    UploadDirty();
    device->MakeCurrent();
    rgba->assign(pixels * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureSubImage(GlTexture(), static_cast<GLint>(level), 0, 0, static_cast<GLint>(face),
                         static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(rgba->size()), rgba->data());
    CheckGl("ReadRGBA");
    return true;
  }
  std::vector<uint8_t> raw;
  if (!ReadRect(RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}, &raw)) return false;
  rgba->assign(pixels * 4, 0);
  if (info->palettised) {
    // The expanded palette colours are in B, G, R, A order, so bytes 0 and 2 change places on the
    // way out.
    std::vector<uint8_t> bgra(pixels * 4);
    device->ExpandPalette(raw.data(), pixels, bgra.data());
    for (size_t i = 0; i < pixels; ++i) {
      (*rgba)[i * 4 + 0] = bgra[i * 4 + 2];
      (*rgba)[i * 4 + 1] = bgra[i * 4 + 1];
      (*rgba)[i * 4 + 2] = bgra[i * 4 + 0];
      (*rgba)[i * 4 + 3] = bgra[i * 4 + 3];
    }
    return true;
  }
  for (size_t i = 0; i < pixels; ++i) DecodePixel(*info, raw.data() + i * info->bytes, rgba->data() + i * 4);
  return true;
}

// ---------------------------------------------------------------- textures

ULONG TextureCore::Release() {
  // Kept in a local because deleting self destroys this core and its count with it.
  ULONG left = --refs;
  if (left == 0) {
    device->MakeCurrent();
    delete self;
  }
  return left;
}

// Sends every level and face in full, ignoring the dirty ranges, then clears the flags as nothing
// is left waiting. The context must already be current.
void TextureCore::UploadAll() {
  for (auto& surface : surfaces) {
    surface->Upload(0, surface->height);
    surface->dirty = false;
  }
  dirty = false;
}

// The texture's flag is set whenever one of its surfaces is marked, so an unchanged texture costs
// a single test.
void TextureCore::UploadDirty() {
  if (!dirty) return;
  for (auto& surface : surfaces) surface->UploadDirty();
  dirty = false;
}

// Keeps one row range per surface, widened to cover each new one: rows 0..4 and then 60..64 become
// 0..64, so the rows between are sent too.
void Surface::MarkDirty(UINT top, UINT bottom) {
  if (container == nullptr) return;
  if (!dirty) {
    dirty = true;
    dirtyTop = top;
    dirtyBottom = bottom;
  } else {
    dirtyTop = std::min(dirtyTop, top);
    dirtyBottom = std::max(dirtyBottom, bottom);
  }
  // Without this flag TextureCore::UploadDirty would return early and the surface's rows would
  // never be sent by it.
  container->dirty = true;
  device->TexturesChanged();
}

void Surface::UploadDirty() {
  if (!dirty) return;
  dirty = false;
  // Upload relies on the context being current, and this can be reached from a read as well as
  // through the texture.
  device->MakeCurrent();
  Upload(dirtyTop, dirtyBottom);
  CheckGl("UploadDirty");
}

// Finds the shared core behind either texture class; null, or an object of neither class, gives
// null.
TextureCore* CoreOf(IDirect3DBaseTexture8* texture) {
  if (texture == nullptr) return nullptr;
  if (auto* t = dynamic_cast<Texture2D*>(texture)) return &t->core;
  if (auto* c = dynamic_cast<CubeTexture*>(texture)) return &c->core;
  return nullptr;
}

namespace {

// The device hears of the loss first, while the core is still whole. ChildDestroyed comes last,
// after every other use of the device.
void DestroyCore(TextureCore& core) {
  Device* device = core.device;
  if (device == nullptr) return;  // creation refused before anything was made
  device->TextureDestroyed(&core);
  core.surfaces.clear();
  if (core.gl != 0) glDeleteTextures(1, &core.gl);
  CheckGl("Release");
  ResourceDestroyed(core.pool);
  device->ChildDestroyed();
}

// Face 0 answers for a cube's other faces too, as the caller names no face.
HRESULT LevelDesc(const TextureCore& core, UINT level, D3DSURFACE_DESC* desc) {
  if (desc == nullptr || level >= core.levels) return Invalid();
  return core.At(0, level)->GetDesc(desc);
}

// Clears out before the range checks, so a refused call leaves null there. The reference added
// lands on the texture, and the caller must release it.
HRESULT GiveSurface(const TextureCore& core, UINT face, UINT level, IDirect3DSurface8** out) {
  if (out == nullptr) return Invalid();
  *out = nullptr;
  // Both numbers are checked before At is asked for the surface; a plain texture has face 0 alone.
  if (level >= core.levels || face >= (core.cube ? 6u : 1u)) return Invalid();
  Surface* s = core.At(face, level);
  s->AddRef();
  *out = s;
  return D3D_OK;
}

// The device is handed out with a reference of its own, which the caller must release.
HRESULT GiveDevice(Device* device, IDirect3DDevice8** out) {
  if (out == nullptr) return Invalid();
  device->AddRef();
  *out = device;
  return D3D_OK;
}

}  // namespace

Texture2D::~Texture2D() { DestroyCore(core); }
HRESULT Texture2D::GetDevice(IDirect3DDevice8** device) { return GiveDevice(core.device, device); }
HRESULT Texture2D::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) { return LevelDesc(core, level, desc); }
HRESULT Texture2D::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
  return GiveSurface(core, 0, level, surface);
}
// Checks the level alone; the rectangle, the output pointer and the lock state are left to the
// surface. Each level is therefore locked independently.
HRESULT Texture2D::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= core.levels) return Invalid();
  return core.At(0, level)->LockRect(locked, rect, flags);
}
HRESULT Texture2D::UnlockRect(UINT level) {
  if (level >= core.levels) return Invalid();
  return core.At(0, level)->UnlockRect();
}

CubeTexture::~CubeTexture() { DestroyCore(core); }
HRESULT CubeTexture::GetDevice(IDirect3DDevice8** device) { return GiveDevice(core.device, device); }
HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) { return LevelDesc(core, level, desc); }
HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) {
  return GiveSurface(core, face, level, surface);
}
HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags) {
  if (level >= core.levels || face > D3DCUBEMAP_FACE_NEGATIVE_Z) return Invalid();
  return core.At(face, level)->LockRect(locked, rect, flags);
}
HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  if (level >= core.levels || face > D3DCUBEMAP_FACE_NEGATIVE_Z) return Invalid();
  return core.At(face, level)->UnlockRect();
}

// ---------------------------------------------------------------- buffers

HRESULT BufferCore::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  LogCall("Lock", offset, size);
  if (data == nullptr) return Invalid();
  *data = nullptr;
  // Size 0 means from the offset to the end: offset 40 in a buffer of 100 gives 60. At offset 100
  // it stays 0 and is refused below.
  if (size == 0 && offset <= length) size = length - offset;
  const bool dynamicOnly = (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0;
  // The offset is tested first so that length - offset cannot wrap, and comparing with the
  // difference avoids an overflow in offset + size.
  if (locked || offset > length || size > length - offset || size == 0 ||
      (dynamicOnly && (usage & D3DUSAGE_DYNAMIC) == 0)) {
    return Invalid();
  }
  if (InjectedFailureDue(FailPoint::kLock)) return D3DERR_INVALIDCALL;
  locked = true;
  lockOffset = offset;
  lockSize = size;
  lockFlags = flags;
  *data = bytes.data() + offset;
  return D3D_OK;
}

// Sends the locked bytes to GL at once, unlike a texture surface, which waits for UploadDirty.
HRESULT BufferCore::Unlock() {
  if (!locked) return Invalid();
  locked = false;
  // A read-only lock changed nothing.
  if ((lockFlags & D3DLOCK_READONLY) != 0) return D3D_OK;
  if (target == GL_ELEMENT_ARRAY_BUFFER) {
    // An upper bound of the indices stored, so that most draws need no scan.
    uint16_t largest = maxIndex;
    // Byte offsets become 16-bit positions: offset 6 and size 4 start at byte 6 and give n = 10 /
    // 2 - 6 / 2 = 2.
    const uint8_t* p = bytes.data() + lockOffset / 2 * 2;
    const UINT n = (lockOffset + lockSize) / 2 - lockOffset / 2;
    for (UINT i = 0; i < n; ++i) {
      uint16_t v;
      // Copied out because the bytes are raw storage, not an array of uint16_t.
      std::memcpy(&v, p + i * 2, 2);
      largest = std::max(largest, v);
    }
    maxIndex = largest;
  }
  // The first write creates the GL storage and sends the whole buffer; a partial update needs that
  // storage to exist.
  if (!stored) {
    StoreNow();
    return D3D_OK;
  }
  device->MakeCurrent();
  glNamedBufferSubData(gl, lockOffset, lockSize, bytes.data() + lockOffset);
  CheckGl("Unlock");
  return D3D_OK;
}

// Creates the storage at full length from the CPU copy and sets stored, after which Unlock sends
// just the locked range.
void BufferCore::StoreNow() {
  device->MakeCurrent();
  glNamedBufferData(gl, length, bytes.data(), (usage & D3DUSAGE_DYNAMIC) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  stored = true;
  CheckGl("Store");
}

namespace {

void DestroyBuffer(BufferCore& core) {
  Device* device = core.device;
  // Made current here because the buffers' Release does not do it before deleting.
  device->MakeCurrent();
  if (core.gl != 0) glDeleteBuffers(1, &core.gl);
  ResourceDestroyed(core.pool);
  device->ChildDestroyed();
}

}  // namespace

VertexBuffer::~VertexBuffer() { DestroyBuffer(core); }
ULONG VertexBuffer::Release() {
  ULONG left = --core.refs;
  // The count lives inside the object, so left is returned rather than core.refs.
  if (left == 0) delete this;
  return left;
}
HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** device) { return GiveDevice(core.device, device); }

IndexBuffer::~IndexBuffer() { DestroyBuffer(core); }
ULONG IndexBuffer::Release() {
  ULONG left = --core.refs;
  if (left == 0) delete this;
  return left;
}
HRESULT IndexBuffer::GetDevice(IDirect3DDevice8** device) { return GiveDevice(core.device, device); }

}  // namespace platform::d3d8
