/*
 * Gathers the quads for people, their ground shadows and their bubbles into one fixed-size vertex
 * buffer per texture sheet, then draws a sheet as a single triangle strip. The Add methods check
 * arguments and room, and the Put methods behind them claim vertices through Reserve and fill them
 * at once. Positions are worked out when a quad is added, from the shared facing and scale, so
 * both must be set before the frame's people are added. Flush picks each sheet's raster, skips
 * sheets it has none for, and empties the buffers when asked.
 */
#include "town/person_sprite_batcher.h"

#include <cmath>
#include <cstdio>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/engine_instance.h"
#include "engine/core/image.h"
#include "engine/core/render_state.h"
#include "engine/core/texture.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"

PersonSpriteBatcher* g_personSpriteBatcher = nullptr;

// Indexed by sheet number. The first nine serve person types 0 to 8 directly, so the order must
// agree with MapTypeToSheet and with the sheet constants.
const char* const PersonSpriteBatcher::kSheetNames[kSheetCount] = {"cb", "f1", "f2", "f3", "m1", "m2",
                                                                   "m3", "g1", "b1", "shadow", "page2"};

namespace {

constexpr uint32_t kFlushFlags = 25;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kShadowColour = 0x60FFFFFFu;
constexpr float kSheetSize = 512.0f;
constexpr float kCellWidth = 72.0f;
constexpr float kCellHeight = 128.0f;
constexpr int32_t kCellsPerRow = 7;
constexpr float kIconWidth = 65.0f;

// The sheet whose texture is found through the platform when drawn.
bool IsLookedUpWhenDrawn(int sheet) { return sheet == PersonSpriteBatcher::kIconSheet; }

// Starts from a default vertex so that nothing from an earlier frame survives in fields not set
// here.
void Put(Immediate3DVertex* v, float x, float y, float z, uint32_t colour, float u, float tv) {
  *v = Immediate3DVertex{};
  v->x = x;
  v->y = y;
  v->z = z;
  v->colour = colour;
  v->u = u;
  v->v = tv;
}

}  // namespace

// The quads stand on the ground across (1, 0, 1) and lean back 35 degrees.
PersonSpriteBatcher::Facing PersonSpriteBatcher::FirstFacing() {
  // 0.19444444 of pi is 35 degrees. Sine 0.574 and cosine 0.819 give a length of about 1.153, so
  // up is about (0.50, 0.71, -0.50). Across is about (0.71, 0, 0.71); the two are unit length and
  // at right angles, which keeps the quads rectangular.
  const double a = 0.19444444 * 3.14159265358979323846;
  const double s = std::sin(a), c = std::cos(a);
  const double up = std::sqrt(s * s + c * c + s * s);
  const double across = std::sqrt(2.0);
  return Facing{float(1.0 / across), 0.0f, float(1.0 / across), float(s / up), float(c / up), float(-s / up)};
}

// A negative capacity counts as 0. The buffers get their full size here and the adding code never
// grows them, so adding people allocates nothing.
PersonSpriteBatcher::PersonSpriteBatcher(int32_t capacity) : capacity_(capacity > 0 ? capacity : 0) {
  for (std::vector<Immediate3DVertex>& buffer : buffers_) buffer.resize(size_t(capacity_) * kVerticesPerQuad);
}

PersonSpriteBatcher::~PersonSpriteBatcher() {
  // After the engine has closed its textures are gone with it.
  if (EngineGetState() >= kEngineStateOpen) ReleaseTextures();
}

// Drops the textures held before, so it can be called again. A sheet that fails to load stays null
// and is passed over by Flush; the result counts only those that loaded.
int32_t PersonSpriteBatcher::LoadTextures() {
  ReleaseTextures();
  ImageSetPath("textures\\");
  int32_t loaded = 0;
  for (int sheet = 0; sheet < kSheetCount; ++sheet) {
    if (IsLookedUpWhenDrawn(sheet)) continue;
    Texture* texture = TextureRead(kSheetNames[sheet], nullptr);
    if (texture == nullptr) {
      continue;
    }
    // A texture a dictionary holds is also ours until we let go of it.
    if (texture->dictionary != nullptr) ++texture->refCount;
    textures_[sheet] = texture;
    ++loaded;
  }
  return loaded;
}

// Each pointer is nulled after its release, so a second call does nothing.
void PersonSpriteBatcher::ReleaseTextures() {
  for (Texture*& texture : textures_) {
    if (texture != nullptr) TextureDestroy(texture);
    texture = nullptr;
  }
}

// Sizes are divided by the scale, so a larger scale gives smaller sprites. Zero, negative,
// infinite or NaN values leave the old scale in place, but the facing is still reset and the
// queued quads dropped. A FaceCamera call must therefore come after this one.
void PersonSpriteBatcher::SetScale(float scale) {
  if (scale > 0.0f && std::isfinite(scale)) scale_ = scale;
  facing_ = FirstFacing();
  Clear();
}

// Takes only the camera's directions, not its position, so all quads added afterwards are
// parallel. Quads already queued keep the facing they were built with. On false the previous
// facing stays.
bool PersonSpriteBatcher::FaceCamera(Camera* camera) {
  Frame* frame = camera != nullptr ? camera->object.frame : nullptr;
  const Matrix* world = frame != nullptr ? FrameGetWorldMatrix(frame) : nullptr;
  if (world == nullptr) return false;
  // The camera's right runs to the left of its picture, its up up it.
  const Vector3 across = VectorScale(world->right, -1.0f);
  const Vector3 up = world->up;
  const float acrossLength = std::sqrt(VectorDot(across, across));
  const float upLength = std::sqrt(VectorDot(up, up));
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(acrossLength > 0.0f) || !(upLength > 0.0f) || !std::isfinite(acrossLength) || !std::isfinite(upLength))
    return false;
  facing_ = Facing{across.x / acrossLength, across.y / acrossLength, across.z / acrossLength,
                   up.x / upLength,         up.y / upLength,         up.z / upLength};
  return true;
}

// Only the counts go back to zero; the vertices stay and are overwritten. The full-sheet message
// may then be printed again, while the dropped total carries on.
void PersonSpriteBatcher::Clear() {
  for (uint32_t& count : counts_) count = 0;
  reportedFull_ = false;
}

// Types above 8 share sheet 4.
int PersonSpriteBatcher::MapTypeToSheet(uint32_t type) { return type <= 8 ? int(type) : 4; }

Texture* PersonSpriteBatcher::GetTexture(int sheet) const {
  return sheet >= 0 && sheet < kSheetCount ? textures_[sheet] : nullptr;
}

int32_t PersonSpriteBatcher::GetVertexCount(int sheet) const {
  return sheet >= 0 && sheet < kSheetCount ? int32_t(counts_[sheet]) : 0;
}

const Immediate3DVertex* PersonSpriteBatcher::GetVertices(int sheet) const {
  return sheet >= 0 && sheet < kSheetCount ? buffers_[sheet].data() : nullptr;
}

// Does no check of its own: the caller must have seen HasRoom succeed. The count moves on before
// the vertices are written, so the caller must fill the whole quad.
Immediate3DVertex* PersonSpriteBatcher::Reserve(int sheet) {
  Immediate3DVertex* v = buffers_[sheet].data() + counts_[sheet];
  counts_[sheet] += kVerticesPerQuad;
  return v;
}

// Counts every refused call but prints once until the next Clear, so a crowded frame does not
// flood the error output.
void PersonSpriteBatcher::Refuse() {
  ++dropped_;
  if (!reportedFull_) {
    std::fprintf(stderr, "sprites: more than %d quads on a sheet; the rest of this frame's people are not drawn\n",
                int(capacity_));
    reportedFull_ = true;
  }
}

// Here kNoIcon is a valid value meaning no bubble.
bool PersonSpriteBatcher::AddSprite(float x, float z, uint32_t type, int32_t frame, int32_t icon) {
  if (frame < 0 || frame >= kFrameCount || icon < 0 || icon > kNoIcon) return false;
  const int sheet = MapTypeToSheet(type);
  // Room is checked on every sheet needed before anything is written, so a person is never left
  // without a shadow or bubble. All people share the shadow sheet, so it limits the total across
  // all types.
  if (!HasRoom(sheet) || !HasRoom(kShadowSheet) || (icon != kNoIcon && !HasRoom(kIconSheet))) {
    Refuse();
    return false;
  }
  PutPersonQuad(x, z, sheet, frame);
  PutShadowQuad(x, z, type);
  if (icon != kNoIcon) PutIconQuad(x, z, type, icon);
  return true;
}

bool PersonSpriteBatcher::AddPersonQuad(float x, float z, uint32_t type, int32_t frame) {
  if (frame < 0 || frame >= kFrameCount) return false;
  const int sheet = MapTypeToSheet(type);
  if (!HasRoom(sheet)) {
    Refuse();
    return false;
  }
  PutPersonQuad(x, z, sheet, frame);
  return true;
}

bool PersonSpriteBatcher::AddShadowQuad(float x, float z, uint32_t type) {
  if (!HasRoom(kShadowSheet)) {
    Refuse();
    return false;
  }
  PutShadowQuad(x, z, type);
  return true;
}

// Unlike AddSprite, this refuses kNoIcon, since there would be nothing to add.
bool PersonSpriteBatcher::AddIconQuad(float x, float z, uint32_t type, int32_t icon) {
  if (icon < 0 || icon >= kNoIcon) return false;
  if (!HasRoom(kIconSheet)) {
    Refuse();
    return false;
  }
  PutIconQuad(x, z, type, icon);
  return true;
}

// The base is centred on (x, 0, z), then moved by `lift` along the facing's up, not straight up.
// `halfWidth` runs to both sides along across.
void PersonSpriteBatcher::AddStandingQuad(Immediate3DVertex* v, float x, float z, float lift, float halfWidth,
                                          float height, float left, float right, float top, float bottom) {
  const Facing& a = facing_;
  const float blX = x - a.acrossX * halfWidth + a.upX * lift;
  const float blY = -a.acrossY * halfWidth + a.upY * lift;
  const float blZ = z - a.acrossZ * halfWidth + a.upZ * lift;
  const float brX = x + a.acrossX * halfWidth + a.upX * lift;
  const float brY = a.acrossY * halfWidth + a.upY * lift;
  const float brZ = z + a.acrossZ * halfWidth + a.upZ * lift;
  const float dx = a.upX * height, dy = a.upY * height, dz = a.upZ * height;
  // The strip runs bottom left, bottom right, top left, top right, with the first and last corners
  // doubled. The repeats make triangles of no area between one quad and the next, so separate
  // quads can share one strip without a visible join.
  Put(&v[0], blX, blY, blZ, kWhite, left, bottom);
  Put(&v[1], blX, blY, blZ, kWhite, left, bottom);
  Put(&v[2], brX, brY, brZ, kWhite, right, bottom);
  Put(&v[3], blX + dx, blY + dy, blZ + dz, kWhite, left, top);
  Put(&v[4], brX + dx, brY + dy, brZ + dz, kWhite, right, top);
  Put(&v[5], brX + dx, brY + dy, brZ + dz, kWhite, right, top);
}

void PersonSpriteBatcher::PutPersonQuad(float x, float z, int sheet, int32_t frame) {
  // Frame 9 falls in column 2, row 1: u runs from 144/512 to 216/512 and v from 128/512 to
  // 256/512.
  const float column = float(frame % kCellsPerRow);
  const float row = float(frame / kCellsPerRow);
  AddStandingQuad(Reserve(sheet), x, z, 0.0f, 32.0f / scale_, 128.0f / scale_, column * kCellWidth / kSheetSize,
                  (column + 1.0f) * kCellWidth / kSheetSize, row * kCellHeight / kSheetSize,
                  (row + 1.0f) * kCellHeight / kSheetSize);
}

void PersonSpriteBatcher::PutShadowQuad(float x, float z, uint32_t type) {
  // Half the side of the square. At scale 50 it is 1, or 0.5 for types 7 and 8.
  const float r = (50.0f / scale_) * (type == 7 || type == 8 ? 0.5f : 1.0f);
  // The shift goes the way the first facing leans, towards +x and -z. It is fixed and does not
  // follow FaceCamera.
  const float cx = x + 0.3f, cz = z - 0.3f;
  // Just above the ground, so the shadow does not fight with it for depth.
  constexpr float y = 0.05f;
  Immediate3DVertex* v = Reserve(kShadowSheet);
  Put(&v[0], cx - r, y, cz - r, kShadowColour, 0.0f, 0.0f);
  Put(&v[1], cx - r, y, cz - r, kShadowColour, 0.0f, 0.0f);
  Put(&v[2], cx - r, y, cz + r, kShadowColour, 0.0f, 1.0f);
  Put(&v[3], cx + r, y, cz - r, kShadowColour, 1.0f, 0.0f);
  Put(&v[4], cx + r, y, cz + r, kShadowColour, 1.0f, 1.0f);
  Put(&v[5], cx + r, y, cz + r, kShadowColour, 1.0f, 1.0f);
}

void PersonSpriteBatcher::PutIconQuad(float x, float z, uint32_t type, int32_t icon) {
  // The lift is in world units and is not divided by the scale, unlike the bubble's size.
  const float lift = type == 7 || type == 8 ? 1.2f : 1.9f;
  // Icons 0 to 6 lie in the upper row of the sheet, 7 and up in the lower. Icon 9 takes cell 2
  // there: u from 130/512 to 195/512, v from 216/512 to 271/512.
  const float cell = float(icon % 7);
  const float top = icon < 7 ? 162.0f : 216.0f;
  const float bottom = icon < 7 ? 216.0f : 271.0f;
  AddStandingQuad(Reserve(kIconSheet), x, z, lift, (32.5f / 1.5f) / scale_, (55.0f / 1.5f) / scale_,
                  cell * kIconWidth / kSheetSize, (cell + 1.0f) * kIconWidth / kSheetSize, top / kSheetSize,
                  bottom / kSheetSize);
}

// With `emptyAfter` false the quads stay queued and a later call draws them again. When it is
// true, sheets skipped for lack of a raster are emptied too.
void PersonSpriteBatcher::Flush(int32_t, bool emptyAfter) {
  EngineRenderStateSet(kEngineStateZTestEnable, 1);
  EngineRenderStateSet(kEngineStateZWriteEnable, 1);
  EngineRenderStateSet(kEngineStateSrcBlend, kRenderBlendSourceAlpha);
  EngineRenderStateSet(kEngineStateDestBlend, kRenderBlendInverseSourceAlpha);
  EngineRenderStateSet(kEngineStateTextureAddress, kRenderAddressClamp);
  EngineRenderStateSet(kEngineStateCullMode, kRenderCullNone);
  // The shadows, the people, then the bubbles: a bubble is the customer's
  // words, drawn over whatever stands behind it (a wall or a shelf is
  // never in front of a bubble, so it neither tests nor writes depth).
  static constexpr int kOrder[kSheetCount] = {kShadowSheet, 8, 7, 6, 5, 4, 3, 2, 1, 0, kIconSheet};
  for (const int sheet : kOrder) {
    if (counts_[sheet] == 0) continue;
    Raster* raster = nullptr;
    if (IsLookedUpWhenDrawn(sheet)) {
      // Looked up anew on each flush, so no pointer is kept here and ReleaseTextures has nothing
      // to let go of for this sheet.
      CPlatformTexture* found = g_platform != nullptr ? g_platform->FindTexture(kSheetNames[sheet], -1) : nullptr;
      if (found != nullptr && g_enginePlatformSeam.engineRaster != nullptr)
        raster = g_enginePlatformSeam.engineRaster(found);
    } else if (textures_[sheet] != nullptr) {
      raster = textures_[sheet]->raster;
    }
    // Without its texture a sheet would draw with whatever was bound last.
    if (raster == nullptr) continue;
    EngineRenderStateSetRaster(raster);
    // When the transform fails there is nothing to render or end, so the sheet is skipped before
    // any depth state is changed for it.
    if (Immediate3DTransform(buffers_[sheet].data(), int32_t(counts_[sheet]), nullptr, kFlushFlags) == nullptr)
      continue;
    if (sheet == kIconSheet) EngineRenderStateSet(kEngineStateZTestEnable, 0);
    // Shadows leave no depth behind, so they cannot hide the people drawn after them; people do
    // write depth, so nearer ones cover those behind whatever the sheet order.
    EngineRenderStateSet(kEngineStateZWriteEnable, sheet == kShadowSheet || sheet == kIconSheet ? 0 : 1);
    Immediate3DRenderPrimitive(kPrimitiveTriangleStrip);
    Immediate3DEnd();
    // Depth testing is turned back on at once so that later drawing is not affected by the
    // bubbles.
    if (sheet == kIconSheet) EngineRenderStateSet(kEngineStateZTestEnable, 1);
  }
  if (emptyAfter) Clear();
}
