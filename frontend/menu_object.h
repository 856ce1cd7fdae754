// CMenuObject: every visible thing of the scripted front end: a rectangle
// with position, size, depth, colour, texture, text, flags, 16 custom
// values and 23 script event handlers, built from one object record of the
// loaded program. Widgets derive from it and override its virtual
// operations; the script host derives from it too. Scripts reach its
// numbered properties (1-60) through the property operations, which the
// script machine calls through CMenuItem.
#pragma once

#include <cstdint>

#include "frontend/menu_run.h"
#include "script_vm/meex_image.h"
#include "script_vm/menu_item.h"
#include "script_vm/object_properties.h"

class CMenuEffect;
class CMenuPage;
class CMenuInterpreter;

// Object events.
enum MenuObjectEvent : uint32_t {
  kEventFocusGained = 0,
  kEventFocusLost = 1,
  kEventBeforeDraw = 2,
  kEventDraw = 3,
  kEventAfterDraw = 4,
  kEventFrame = 5,
  kEventNone = 23,
};

// Flag word bits.
enum MenuObjectFlag : uint16_t {
  kFlagVisible = 1u << 0,
  kFlagHilighted = 1u << 1,
  kFlagSelected = 1u << 2,
  kFlagEnabled = 1u << 3,
  kFlagMouseDisabled = 1u << 5,
  kFlagFocus = 1u << 6,
  kFlagTextBound = 1u << 7,
};

// Seconds of the current frame, stored by the host's update; the frame
// event of every object steps by it.
extern float g_menuFrameTime;

class CMenuObject : public CMenuItem {
 public:
  static constexpr int kHandlerCount = 23;
  static constexpr int kCustomCount = 16;

  CMenuObject();
  ~CMenuObject() override;

  virtual void InitFromRecord(const MeexImage::Object& record);
  virtual bool FireEvent(uint32_t n);
  virtual void SetText(const char* text);
  virtual void AppendText(const char* text);
  virtual void SetStringProperty(uint32_t id, const char* text);
  void SetProperty(uint32_t id, float value) override;
  virtual const char* GetStringProperty(uint32_t id);
  // The numeric properties, one virtual call from the script machine;
  // widgets override this for their own (custom) values. The TEXT property is
  // text and reads 0 here.
  float GetProperty(uint32_t id) override;
  // The same into an output that the TEXT property leaves as it is.
  void GetProperty(uint32_t id, float* out) {
    if (id != PROPERTY_TEXT) *out = GetProperty(id);
  }
  virtual bool Update(float seconds);
  virtual void CallMethod(int32_t /*n*/) {}
  virtual void OnProgramLoaded() {}
  virtual void OnProgramUnloaded() {}
  virtual bool PlayEnterEffect();
  virtual bool PlayExitEffect();
  virtual float GetWidth() { return width_; }
  virtual float GetHeight() { return height_; }
  virtual float GetX() { return x_; }
  virtual float GetY() { return y_; }
  virtual float GetRenderX() { return renderX_; }
  virtual float GetRenderY() { return renderY_; }
  virtual float GetZ() { return z_; }
  virtual void SetWidth(float v) { width_ = v; }
  virtual void SetHeight(float v) { height_ = v; }
  virtual void SetX(float v) { x_ = v; }
  virtual void SetY(float v) { y_ = v; }
  virtual void SetZ(float v) { z_ = v; }
  virtual void SetTexture(int32_t id);
  virtual void SetTextureName(const char* name);
  virtual bool ContainsObject(CMenuObject* /*object*/) { return false; }
  virtual void StartBounce(uint16_t direction);
  // A wobble in a bounce direction (1-4), decaying over duration seconds,
  // restarting when loop is set. Other kinds stop the wobble, and so does
  // a duration that is not positive (the decay divides by it).
  void StartWobble(uint32_t kind, float amplitude, float frequency, float duration, bool loop);
  uint32_t GetWobbleKind() const { return wobbleKind_; }
  virtual bool IsEffectRunning();
  virtual CMenuObject* HitTest(float x, float y, CMenuItem** owner);
  virtual bool IsMouseTarget() { return IsVisible() && IsMouseEnabled(); }
  virtual CMenuPage* GetPage() { return nullptr; }
  virtual CMenuItem* ResolveByName();
  virtual void RefreshText();

  // The rest of the script machine's property interface.
  const char* GetPropertyText(uint32_t id) override { return GetStringProperty(id); }
  void SetPropertyText(uint32_t id, const char* text) override { SetStringProperty(id, text != nullptr ? text : ""); }
  bool IsNumericProperty(uint32_t id) const override { return id != PROPERTY_TEXT; }
  const char* GetText() const { return text_; }

  // Flags and positions that widgets and the game use directly.
  void SetMouseEnabled(bool on) { SetFlags(kFlagMouseDisabled, !on); }
  bool IsVisible() const { return (flags_ & kFlagVisible) != 0; }
  bool IsMouseEnabled() const { return (flags_ & kFlagMouseDisabled) == 0; }
  bool HasFocus() const { return (flags_ & kFlagFocus) != 0; }
  void SetFlags(uint16_t bits, bool on) { flags_ = on ? (flags_ | bits) : (flags_ & ~bits); }
  uint16_t GetFlags() const { return flags_; }
  void UpdateRenderPosition() {
    renderX_ = x_ + originX_;
    renderY_ = y_ + originY_;
  }
  void SetOrigin(float x, float y) {
    originX_ = x;
    originY_ = y;
  }
  float GetOriginX() const { return originX_; }
  float GetOriginY() const { return originY_; }
  void SetRenderPosition(float x, float y) {
    renderX_ = x;
    renderY_ = y;
  }
  float GetRenderAlpha() const { return renderAlpha_; }
  void SetRenderAlpha(float a) { renderAlpha_ = a; }
  int32_t GetTextureId() const { return textureId_; }
  const char* GetTextureNameBuffer() const { return textureName_; }
  int32_t GetTextId() const { return textId_; }
  uint16_t GetFontId() const { return static_cast<uint16_t>(fontId_); }
  uint8_t GetFontStyle() const { return fontStyle_; }
  uint16_t GetBounceDirection() const { return bounceDirection_; }
  int16_t GetBounceSpeed() const { return bounceSpeed_; }
  int16_t GetBounceOffset() const { return bounceOffset_; }
  bool TakesOverlapTest() const { return overlapTest_ != 0; }
  int32_t GetHandler(uint32_t n) const { return n < kHandlerCount ? handlers_[n] : -1; }
  // Binds event n to a code index (-1 unbinds); numbers past the table are
  // no event and are ignored.
  void SetHandler(uint32_t n, int32_t code) {
    if (n < kHandlerCount) handlers_[n] = code;
  }
  CMenuEffect* GetEnterEffect() const { return enterEffect_; }
  CMenuEffect* GetExitEffect() const { return exitEffect_; }
  float GetCustomValue(uint32_t i) const { return i < kCustomCount ? custom_[i] : 0.0f; }
  void GetColour(uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) const {
    *r = red_;
    *g = green_;
    *b = blue_;
    *a = alpha_;
  }
  void GetUV(float* u1, float* v1, float* u2, float* v2) const {
    *u1 = u1_;
    *v1 = v1_;
    *u2 = u2_;
    *v2 = v2_;
  }
  float GetRotationAngle() const { return rotation_; }
  float GetPivotX() const { return pivotX_; }
  float GetPivotY() const { return pivotY_; }

  // Drawing, through the drawing seam.
  void DrawTextured();
  void DrawPlain();
  void DrawText();

  // The bound variable's text, its "%f" form, or the text buffer.
  const char* TextToDraw();

 protected:
  friend class MenuFadeAccess;
  friend class CMenuEffect;
  // Runs handler n when it is bound; false when it is not.
  bool RunHandler(uint32_t n) {
    if (n >= kHandlerCount || handlers_[n] == -1) return false;
    MenuRunScript(handlers_[n]);
    return true;
  }
  void CopyText(char** buffer, uint32_t* capacity, const char* text);
  void CreateEffect(CMenuEffect** effect, bool entering);
  // Fills the placement shared by every drawing request (all but depth).
  template <typename Request>
  void PlaceRequest(Request& request, const CMenuObject& context) const;

  float originX_ = 0.0f, originY_ = 0.0f;
  float x_ = 0.0f, y_ = 0.0f;
  float z_ = 0.0f;
  float width_ = 0.0f, height_ = 0.0f;
  float renderAlpha_ = 1.0f;
  float u1_ = 0.0f, v1_ = 0.0f, u2_ = 0.0f, v2_ = 0.0f;
  // Signed, so that a font id set to -1 reads back -1.
  int16_t fontId_ = 0;
  uint8_t fontStyle_ = 0;
  uint16_t bounceDirection_ = 0;
  uint16_t flags_ = kFlagVisible | kFlagEnabled | kFlagMouseDisabled;
  uint32_t wobbleKind_ = 0;
  uint8_t wobbleLoop_ = 0;
  uint8_t overlapTest_ = 0;
  float rotation_ = 0.0f;
  float pivotX_ = 0.0f, pivotY_ = 0.0f;
  float renderX_ = 0.0f, renderY_ = 0.0f;
  uint8_t red_ = 255, green_ = 255, blue_ = 255, alpha_ = 255;
  int16_t bounceSpeed_ = 0;
  int16_t bounceOffset_ = 0;
  float wobbleOffset_ = 0.0f, wobbleTime_ = 0.0f, wobbleFrequency_ = 0.0f, wobbleDuration_ = 0.0f,
        wobbleAmplitude_ = 0.0f;
  int32_t textureId_ = 0;
  int32_t textId_ = -1;
  char* textureName_ = nullptr;
  uint32_t textureNameCapacity_ = 0;
  CMenuEffect* enterEffect_ = nullptr;
  CMenuEffect* exitEffect_ = nullptr;
  char* text_ = nullptr;
  uint32_t textCapacity_ = 0;
  float velocityX_ = 0.0f, velocityY_ = 0.0f;
  // Every object owns its 16 custom values (properties 45-60).
  float custom_[kCustomCount] = {};
  int32_t handlers_[kHandlerCount];
};

// The item as a menu object, or null for an item of another kind.
CMenuObject* AsMenuObject(CMenuItem* item);

// An object's origin x and origin y (the game reads them by these names).
inline float FoldedGetFourthWordFloat(const CMenuObject* object) { return object->GetOriginX(); }
inline float FoldedGetFifthWordFloat(const CMenuObject* object) { return object->GetOriginY(); }

// Property fades: a table of 38 records shared by all objects.
namespace MenuFades {
// Starts a fade of the object (first free record; none free: nothing).
void Start(CMenuObject* object, uint32_t kind, const int32_t targets[4], int32_t step);
void Stop(CMenuObject* object);
// Steps every record of the object.
void Step(CMenuObject* object);
// Brings every record of the object to its targets at once and frees them.
void Finish(CMenuObject* object);
// Records in use (for tests and the unload check).
int CountFor(const CMenuObject* object);
// Forgets every record (program unload).
void Reset();
}  // namespace MenuFades
