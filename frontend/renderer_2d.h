// Renderer2D: the one screen-space drawing layer. Every 2D thing the player
// sees (pages, text, the pointer and its tooltip, the game's panels) is
// built as one current quad here, rejected or clipped against the clip
// rectangle, mapped from the logical target (1024 x 768) to the screen and
// handed to the platform's quad batch. Text is drawn as one quad per glyph
// on the same quad (renderer_2d_text.cpp); the further operations that
// only the unregistered script library reaches live in
// renderer_2d_extra.cpp.
//
// Positions follow the half-unit convention: SetRect moves the corner by
// -0.5 and the clip rectangle is stored the same way, so a rectangle at
// (10, 20) of 100 x 50 covers exactly the pixels 10-109 by 20-69.
//
// One instance, g_renderer2D; main thread only. Nothing here allocates
// while drawing (the text block's work buffer only grows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/vertex2d.h"

class CPlatformTexture;
class CMenuFont;
struct Camera;
struct Vector3;

class Renderer2D {
 public:
  static constexpr int kClipStackSize = 12;
  static constexpr int kInlineColours = 10;
  static constexpr int kInlineImages = 16;

  struct InlineColour {
    uint8_t blue = 0, green = 0, red = 0, alpha = 0;
    float onTime = 0.0f, offTime = 0.0f, phase = 0.0f;
  };
  struct InlineImage {
    CPlatformTexture* texture = nullptr;
    float leftU = 0.0f, topV = 0.0f, rightU = 0.0f, bottomV = 0.0f;
    int32_t width = 0, height = 0, yOffset = 0;
  };

  // ---- target and pass ----
  // Exactly -1 (and any size that is not positive) takes the platform's
  // screen size on that axis.
  void SetTargetSize(float width, float height);
  float GetTargetWidth() const { return targetWidth_; }
  float GetTargetHeight() const { return targetHeight_; }
  void GetTargetSize(float* width, float* height) const;
  float GetViewportWidth() const { return scaleX_; }
  float GetViewportHeight() const { return scaleY_; }
  void UpdateScreenScale();
  void Reset(uint8_t scaleToScreen, uint32_t unused = 0);
  void Flush();
  void FlushBatch();
  void EndBatch();

  // ---- the current quad ----
  void SetRect(float x, float y, float width, float height, uint8_t unused = 0);
  void SetUV(float leftU, float topV, float rightU, float bottomV);
  void SetVertexUVs(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3);
  void SetUVPixels(float x0, float y0, float x1, float y1);
  void SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  void SetVertexColour(uint32_t vertex, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  void SetDepth(float z);
  void RotateQuad(float angle, float pivotX, float pivotY);
  void RotateQuadAboutHorizontal(float angle, float pivotX, float pivotY);
  void RotateQuadAboutVertical(float angle, float pivotX, float pivotY);
  uint32_t GetRotationAxis() const { return rotationAxis_; }

  // ---- texture and drawing ----
  void SetTexture(CPlatformTexture* texture);
  void ForgetTexture(CPlatformTexture* texture);
  void DrawQuadClipped();
  void ClipQuadToRect();
  void SubmitQuad();
  void ClipTexturedQuad();

  // ---- clip rectangle ----
  void SetClipRect(float x0, float y0, float x1, float y1);
  void GetClipRect(float* left, float* top, float* right, float* bottom) const;
  void ResetClipRect();

  bool GetDrawSwitch() const { return drawSwitch_ != 0; }
  void SetDrawSwitch(uint8_t) {}

  // ---- text ----
  void DrawText(CMenuFont* font, float x, float y, const char* text, uint8_t red, uint8_t green,
                uint8_t blue, uint8_t alpha, uint8_t centre, uint8_t unused = 0);
  void DrawTextById(int32_t fontIndex, float x, float y, const char* text, uint8_t red, uint8_t green,
                    uint8_t blue, uint8_t alpha, uint8_t centre, uint8_t unused = 0);
  void DrawTextBlock(const char* text, int32_t length);
  float GetScaledTextWidth(CMenuFont* font, const char* text) const;
  float GetTextScale() const { return textScale_; }
  void SetFont(CMenuFont* font) { font_ = font; }
  void SetFontStyle(uint32_t style) { fontStyle_ = style; }
  void SetTextRotation(float angle, float pivotX, float pivotY);
  void SetWrapEdge(float x) { wrapEdge_ = x; }
  // Told each text as it is drawn (a text block once as a whole, before
  // it is laid out in lines; length bytes, no NUL needed); null for none.
  using TextObserver = void (*)(void* context, const char* text, size_t length);
  void SetTextObserver(TextObserver observer, void* context) {
    textObserver_ = observer;
    textObserverContext_ = context;
  }

  // ---- further operations ----
  void SetOrientation(uint32_t orientation);
  uint32_t GetOrientation() const { return orientation_; }
  void SetScreenScaleX(float v) { scaleX_ = v; }
  void SetScreenScaleY(float v) { scaleY_ = v; }
  void SetScreenOffsetX(float v) { offsetX_ = v; }
  void SetScreenOffsetY(float v) { offsetY_ = v; }
  float GetViewportLeft() const { return offsetX_; }
  float GetViewportTop() const { return offsetY_; }
  void SetByteFlag(uint8_t clip) { clipSwitch_ = clip; }
  void SetTextScale(float scale) { textScale_ = scale; }
  void AdvanceClock(float step) { blinkClock_ += step; }
  // Images outside 0-15 are ignored.
  void SetInlineImage(int32_t index, CPlatformTexture* texture, float leftU, float topV, float rightU,
                      float bottomV, int32_t width, int32_t height, int32_t yOffset);
  void SetInlineImageSize(int32_t index, int32_t width, int32_t height, int32_t yOffset);
  void SetRotationAxis(uint32_t axis) { rotationAxis_ = axis; }
  void PushClipRect();
  void PopClipRect();
  void SetClipLeft(float x);
  void SetClipRight(float x);
  void SetClipTop(float y);
  void SetClipBottom(float y);
  void GetTargetSizeWhole(int32_t* width, int32_t* height) const;
  void GetOrientedTargetSize(int32_t* width, int32_t* height) const;
  void GetScreenSize(float* width, float* height) const;
  // Right or bottom edge to a coordinate (whole part - 0.5), or to the
  // top-left vertex plus a whole width or height; left or top edge to a
  // 16-bit whole coordinate. The matching bound follows.
  enum class Edge { kRight, kBottom, kRightByWidth, kBottomByHeight, kLeft, kTop };
  void SetEdge(Edge edge, float value);
  // Left u, top v, right u or bottom v from a whole texel value over the
  // recorded texture size.
  enum class UVEdge { kLeftU, kTopV, kRightU, kBottomV };
  void SetUVEdge(UVEdge edge, int32_t texel);
  void SetUVTexels(float x, float y, float width, float height);
  enum class QuadSide { kTop, kLeft, kRight, kBottom };
  void SetEdgeColour(QuadSide side, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  enum class Channel { kRed, kGreen, kBlue, kAlpha };
  // Values are clamped to 0-255; a vertex outside 0-3 is ignored.
  void SetChannel(Channel channel, int16_t value);
  void SetChannel(uint32_t vertex, Channel channel, int16_t value);
  void SetQuadCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
  void DrawFreeQuad(bool withOrientation = false);
  void DrawFilledRect(float x, float y, float width, float height, uint8_t red, uint8_t green,
                      uint8_t blue, uint8_t alpha);
  void DrawFrame(float x, float y, float width, float height, uint8_t red, uint8_t green, uint8_t blue,
                 uint8_t alpha);
  // Textured with the current texture and its current coordinates when one
  // is current, else plain.
  void DrawVerticalGradient(float x, float y, float width, float height, uint32_t topArgb,
                            uint32_t bottomArgb);
  void DrawHorizontalGradient(float x, float y, float width, float height, uint32_t leftArgb,
                              uint32_t rightArgb);
  // Deletes letters from the inside of the longest word (never a word's
  // first or last letter, never a digit) until the text fits; measured in
  // the font, the font of an index, or counted in bytes.
  void ShortenTextToWidth(CMenuFont* font, const char* text, float width, std::vector<char>* out) const;
  void ShortenTextToWidth(int32_t fontIndex, const char* text, float width, std::vector<char>* out) const;
  void ShortenTextToWidth(const char* text, int32_t bytes, std::vector<char>* out) const;
  float GetTextWidthByIndex(int32_t fontIndex, const char* text) const;
  float GetTextWidthByIndexN(int32_t fontIndex, const char* text, int32_t n) const;
  float GetScaledTextWidthN(CMenuFont* font, const char* text, int32_t n) const;
  void SetTextRotationFromRecord(const float record[3]);
  void ClearTextRotation() { textAngle_ = 0.0f; }
  void ToScreen(float* x, float* y, bool addOffset) const;
  void GetVirtualScreen(float* left, float* top, float* right, float* bottom) const;
  // A strip two vertices wide (width target units across) along points in
  // world space, projected through the ribbon camera, in one colour
  // (A << 24 | R << 16 | G << 8 | B), with the current texture stretched
  // along it. False when nothing was drawn: fewer than two points, no
  // camera, a point behind a perspective camera, or a buffer that cannot
  // grow (the old one is kept).
  bool DrawRibbon(const Vector3* points, int32_t count, float width, uint32_t argb);
  // The camera DrawRibbon projects through: by default the engine's
  // current camera; the application points it at its camera manager. A
  // query answering none falls back to the engine's.
  typedef Camera* (*RibbonCameraQuery)();
  static void SetRibbonCameraQuery(RibbonCameraQuery query);
  int32_t GetRibbonCapacity() const { return ribbonCapacity_; }
  // Clips only under a clip stage the renderer never holds.
  void ClipTexturedQuadStaged();
  void SetScreenMode(uint8_t mode);
  int32_t QueryUnused(int32_t) const { return -1; }

  // ---- read back (tests, the pointer, the seam) ----
  const Vertex2D& Vertex(int i) const { return quad_[i]; }
  void GetQuadBounds(float* minX, float* maxX, float* minY, float* maxY) const;
  CPlatformTexture* GetCurrentTexture() const { return texture_; }
  CMenuFont* GetFont() const { return font_; }
  uint32_t GetFontStyle() const { return fontStyle_; }
  float GetWrapEdge() const { return wrapEdge_; }
  bool GetClipSwitch() const { return clipSwitch_ != 0; }
  int32_t GetClipStackCount() const { return clipStackCount_; }
  const InlineImage& GetInlineImage(int i) const { return images_[i]; }
  float GetBlinkClock() const { return blinkClock_; }
  void GetTextRotation(float* angle, float* pivotX, float* pivotY) const;
  // Everything back to its state after construction (tests).
  void ResetForTest();

  // The wave on text (off).
  static bool s_wave;

 private:
  void ApplyOrientation();
  void ReleaseRibbonBuffer();
  void ClipVertexU(int p, int q, float c);
  void ClipVertexV(int p, int q, float c);
  bool Rejected() const;
  void ApplyTextRotation();
  const char* InlineCode(CMenuFont* font, const char* p, float* x, float y, uint8_t argAlpha,
                         uint8_t colour[4]);

  uint8_t scaleSwitch_ = 0;
  uint32_t orientation_ = 0;
  Vertex2D quad_[4];
  float clip_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  float clipStack_[kClipStackSize][4] = {};
  int32_t clipStackCount_ = 0;
  float bounds_[4] = {};  // min x, max x, min y, max y
  float texWidth_ = 256.0f, texHeight_ = 256.0f;
  CMenuFont* font_ = nullptr;
  uint32_t fontStyle_ = 0;
  float textAngle_ = 0.0f, textPivotX_ = 0.0f, textPivotY_ = 0.0f;
  uint32_t rotationAxis_ = 0;
  float blinkClock_ = 0.0f;
  InlineColour colours_[kInlineColours];
  InlineImage images_[kInlineImages];
  float textScale_ = 1.0f;
  CPlatformTexture* texture_ = nullptr;
  uint8_t clipSwitch_ = 1;
  float wrapEdge_ = 0.0f;
  uint8_t drawSwitch_ = 0;
  float targetWidth_ = -1.0f, targetHeight_ = -1.0f;
  float scaleX_ = 1.0f, scaleY_ = 1.0f;
  float offsetX_ = 0.0f, offsetY_ = 0.0f;
  uint8_t screenMode_ = 0;
  uint32_t clipStage_ = 0;
  std::vector<char> blockBuffer_;
  TextObserver textObserver_ = nullptr;
  void* textObserverContext_ = nullptr;
  bool inTextBlock_ = false;
  Vertex2D* ribbon_ = nullptr;  // engine memory
  int32_t ribbonCapacity_ = 0;
};

extern Renderer2D g_renderer2D;
