// PersonSpriteBatcher: townspeople and the shop's customers drawn as
// textured quads cut from sprite sheets, each with a flat shadow and, for
// the shop's people, an icon above. A frame's quads are collected per sheet
// (11 sheets, `capacity` quads each) and each sheet goes to the device in
// one immediate-mode call, as one triangle strip: every quad is six
// vertices whose doubled first and last join it to its neighbours.
//
// Ten sheets are read once from "textures\"; "page2" (the icons) lives in a
// front-end dictionary and is looked up through the platform when drawn.
// Quads beyond a sheet's capacity, and sprites with a frame or icon off the
// sheet, are refused rather than written past the buffers or drawn as
// streaks; a sheet without a texture is not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/immediate3d.h"
#include "town/sim/town_seams.h"

struct Camera;
struct Texture;

class PersonSpriteBatcher : public ISpriteSink {
 public:
  static constexpr int kSheetCount = 11;
  static constexpr int kShadowSheet = 9;
  static constexpr int kIconSheet = 10;
  static constexpr int kVerticesPerQuad = 6;
  static constexpr int32_t kNoIcon = 11;
  static constexpr int32_t kFrameCount = 28;  // 7 cells a row, 4 rows
  static const char* const kSheetNames[kSheetCount];

  explicit PersonSpriteBatcher(int32_t capacity);
  ~PersonSpriteBatcher() override;
  PersonSpriteBatcher(const PersonSpriteBatcher&) = delete;
  PersonSpriteBatcher& operator=(const PersonSpriteBatcher&) = delete;

  // Reads the ten sheets under "textures\"; the number of sheets read. A
  // sheet that cannot be read is reported once and stays undrawn.
  int32_t LoadTextures();
  // Lets go of the sheets; the application does this before the engine
  // closes. The destructor does it too while the engine is still open.
  void ReleaseTextures();

  // Sets the scale (sheet pixels per world unit), turns the standing quads
  // back to their first facing and empties every sheet. A scale that is not
  // a positive number is kept out: the sheets are emptied and the old scale
  // stays.
  void SetScale(float scale);
  // Person and icon quads added from now face the camera: across its
  // screen's right and up its screen's up, whichever way it has turned.
  // False (the facing kept) without a camera on a frame. Until then, and
  // after SetScale, they stand across (1, 0, 1) leaning back towards
  // (1, 0, -1), as a camera of the town's first view sees them.
  bool FaceCamera(Camera* camera);
  void Clear();
  // The person's quad, its shadow and, unless icon is 11, its icon. False
  // (and nothing added) for a frame outside 0..27, an icon outside 0..11,
  // or when one of the sheets it needs is full.
  bool AddSprite(float x, float z, uint32_t type, int32_t frame, int32_t icon) override;
  // The three quads AddSprite is made of, each alone; false (nothing
  // added) when its sheet is full or its frame or icon is off the sheet.
  bool AddPersonQuad(float x, float z, uint32_t type, int32_t frame);
  bool AddShadowQuad(float x, float z, uint32_t type);
  bool AddIconQuad(float x, float z, uint32_t type, int32_t icon);
  // Draws every sheet with vertices: shadows, people, then the icons over
  // everything drawn before them (no depth test); with emptyAfter the
  // sheets are emptied afterwards.
  void Flush(int32_t unused, bool emptyAfter);

  static int MapTypeToSheet(uint32_t type);
  Texture* GetTexture(int sheet) const;
  float GetScale() const { return scale_; }
  int32_t GetCapacity() const { return capacity_; }
  // Vertices collected on a sheet since the last emptying.
  int32_t GetVertexCount(int sheet) const;
  const Immediate3DVertex* GetVertices(int sheet) const;
  // Sprites refused for want of room since construction.
  int64_t GetDropped() const { return dropped_; }

 private:
  bool HasRoom(int sheet) const { return counts_[sheet] < uint32_t(capacity_) * kVerticesPerQuad; }
  Immediate3DVertex* Reserve(int sheet);
  void Refuse();
  void PutPersonQuad(float x, float z, int sheet, int32_t frame);
  void PutShadowQuad(float x, float z, uint32_t type);
  void PutIconQuad(float x, float z, uint32_t type, int32_t icon);
  void AddStandingQuad(Immediate3DVertex* v, float x, float z, float lift, float halfWidth, float height,
                       float left, float right, float top, float bottom);

  // The standing quads' across and up vectors, of unit length.
  struct Facing {
    float acrossX, acrossY, acrossZ;
    float upX, upY, upZ;
  };
  static Facing FirstFacing();

  int32_t capacity_;
  std::vector<Immediate3DVertex> buffers_[kSheetCount];
  uint32_t counts_[kSheetCount] = {};
  float scale_ = 1.0f;
  Facing facing_ = FirstFacing();
  Texture* textures_[kSheetCount] = {};
  int64_t dropped_ = 0;
  bool reportedFull_ = false;
};

// Made by the application at start-up (150 quads a sheet); null before.
extern PersonSpriteBatcher* g_personSpriteBatcher;
