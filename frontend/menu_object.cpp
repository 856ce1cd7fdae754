// CMenuObject: construction from the object record, events, the numbered
// properties, text and texture operations, the per-frame update (velocity,
// effects, fades, bounce, wobble), hit testing and the three drawing
// operations that go out through the drawing seam.
#include "frontend/menu_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_effect.h"
#include "frontend/menu_font.h"
#include "frontend/menu_run.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/object_properties.h"
#include "base/float_convert.h"
#include "base/platform.h"

// Builds menu objects from program records, lets scripts change them by property number, moves
// them each frame and sends their quads and text to the drawing seam. The base position and the
// render position are separate: bounce and wobble shift only the render position, which hit tests
// and drawing use. FireEvent is the way in for frames and draws, and a frame hands this time, in
// seconds, to Update. Strings, textures, fonts and variables are looked up through the current
// interpreter, which may be null. Text and texture name sit in buffers the object owns.
float g_menuFrameTime = 0.0f;

namespace {

// Keeps a float in the 16-bit range before it is stored in a 16-bit field.
int16_t ToInt16(float value) {
  const int32_t v = TruncateToInt32(value);
  if (v == INT32_MIN) return 0;  // not a number, or far out of range
  // Clamps instead of wrapping: 40000 becomes 32767, where a bare cast would turn it negative.
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Scales the object's alpha by the render alpha: 200 at 0.5 gives 100, and 200 at 1.5 gives 300,
// held at 255.
uint8_t DrawAlpha(uint8_t alpha, float renderAlpha) {
  const int32_t a = TruncateToInt32(static_cast<float>(alpha) * renderAlpha);
  return a == INT32_MIN ? 0 : ClampByte(a);
}

}  // namespace

CMenuObject* AsMenuObject(CMenuItem* item) {
  return item != nullptr && item->GetKind() == CMenuItem::Kind::kObject ? static_cast<CMenuObject*>(item) : nullptr;
}

CMenuObject::CMenuObject() {
  SetKind(Kind::kObject);
  for (int32_t& h : handlers_) h = -1;
}

CMenuObject::~CMenuObject() {
  // Fades are handled outside the object by its address, so they are stopped while the object
  // still exists.
  MenuFades::Stop(this);
  delete[] text_;
  delete[] textureName_;
  delete enterEffect_;
  delete exitEffect_;
}

// ---- construction ----

void CMenuObject::InitFromRecord(const MeexImage::Object& record) {
  // Fields are copied out byte by byte with memcpy, so the record needs no alignment. Nothing here
  // checks its length: the last word read starts at 188, so 192 bytes must be readable.
  const uint8_t* r = record.record;
  auto f32 = [r](size_t at) {
    float v;
    std::memcpy(&v, r + at, 4);
    return v;
  };
  auto u32 = [r](size_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
  };
  SetIndex(u32(172));
  for (int i = 0; i < kHandlerCount; ++i) handlers_[i] = static_cast<int32_t>(u32(80 + 4 * i));
  x_ = f32(0);
  y_ = f32(4);
  z_ = f32(8);
  width_ = f32(12);
  height_ = f32(16);
  u1_ = f32(28);
  v1_ = f32(32);
  u2_ = f32(36);
  v2_ = f32(40);
  fontId_ = r[48];
  fontStyle_ = r[49];
  overlapTest_ = u32(60) != 0;
  velocityX_ = f32(20);
  velocityY_ = f32(24);
  rotation_ = 0.0f;
  const uint32_t flags = u32(184);
  const uint32_t textWord = u32(180);
  const uint32_t textureWord = u32(188);
  CMenuInterpreter* vm = g_currentInterpreter;
  // Bit 2 of the flags decides how the word is read: as a string of the program that names the
  // texture, or as a texture id.
  if ((flags & 4) != 0) SetTextureName(vm != nullptr ? vm->GetString(textureWord) : nullptr);
  else SetTexture(static_cast<int32_t>(textureWord));
  red_ = r[44];
  green_ = r[45];
  blue_ = r[46];
  alpha_ = r[47];
  // The low two bits choose the text's source: 3 binds it to a variable slot read at each draw, 2
  // copies a program string, 1 takes a string table entry whose id is kept so that RefreshText can
  // fetch it again.
  switch (flags & 3) {
    case 3:
      SetText("");
      flags_ |= kFlagTextBound;
      textId_ = static_cast<int32_t>(textWord);
      break;
    case 2: SetText(vm != nullptr ? vm->GetString(textWord) : nullptr); break;
    case 1:
      SetText("");
      textId_ = static_cast<int32_t>(textWord);
      RefreshText();
      break;
    default: break;
  }
  const int32_t exitId = static_cast<int32_t>(u32(56));
  // An id of -1 means no effect, and then no effect object is made; the other methods test these
  // pointers for null.
  if (exitId != -1) {
    CreateEffect(&exitEffect_, false);
    exitEffect_->SetDelay(r[67]);
    exitEffect_->SetType(exitId, false);
    exitEffect_->SetStep(r[66]);
  }
  const int32_t enterId = static_cast<int32_t>(u32(52));
  if (enterId != -1) {
    CreateEffect(&enterEffect_, true);
    enterEffect_->SetDelay(r[65]);
    enterEffect_->SetType(enterId, true);
    enterEffect_->SetStep(r[64]);
  }
}

void CMenuObject::CreateEffect(CMenuEffect** effect, bool /*entering*/) {
  // An effect that exists is kept, so setting its type again neither leaks it nor loses its other
  // settings.
  if (*effect == nullptr) *effect = new CMenuEffect(this);
}

// ---- events ----


bool CMenuObject::FireEvent(uint32_t n) {
  switch (n) {
    case kEventFocusGained:
      // The flag changes before the handler runs, so a script that reads the focus property there
      // sees the new state.
      flags_ |= kFlagFocus;
      RunHandler(0);
      return false;
    case kEventFocusLost:
      flags_ &= ~kFlagFocus;
      RunHandler(1);
      return false;
    case kEventDraw:
      if (!IsVisible()) return false;
      RunHandler(kEventBeforeDraw);
      RunHandler(kEventDraw);
      RunHandler(kEventAfterDraw);
      return true;
    case kEventFrame: {
      // Runs for hidden objects too, so motion, effects and fades go on while nothing is drawn.
      const bool running = Update(g_menuFrameTime);
      if (IsVisible()) RunHandler(kEventFrame);
      return running;
    }
    default:
      // Numbers beyond the table name no event.
      if (n >= kEventNone) return false;
      return RunHandler(n);
  }
}

// ---- properties ----

void CMenuObject::SetProperty(uint32_t id, float v) {
  switch (id) {
    case PROPERTY_X1:
      // Moves the render position by the same distance, which keeps any offset it has: with x 100
      // and render x 110, setting 150 gives render x 160.
      renderX_ += v - x_;
      x_ = v;
      break;
    case PROPERTY_Y1:
      renderY_ += v - y_;
      y_ = v;
      break;
    // The right edge is stored as a width measured from the present x_, so X1 has to be set before
    // X2. Changing X1 later moves the object and keeps its width.
    case PROPERTY_X2: width_ = v - x_; break;
    case PROPERTY_Y2: height_ = v - y_; break;
    case PROPERTY_Z: z_ = v; break;
    case PROPERTY_WIDTH: width_ = v; break;
    case PROPERTY_HEIGHT: height_ = v; break;
    case PROPERTY_VELOCITYX: velocityX_ = v; break;
    case PROPERTY_VELOCITYY: velocityY_ = v; break;
    case PROPERTY_OVERLAPTEST: overlapTest_ = v == 1.0f; break;
    // Colour bytes keep the low 8 bits of the truncated value.
    case PROPERTY_RED: red_ = static_cast<uint8_t>(TruncateToInt32(v)); break;
    case PROPERTY_GREEN: green_ = static_cast<uint8_t>(TruncateToInt32(v)); break;
    case PROPERTY_BLUE: blue_ = static_cast<uint8_t>(TruncateToInt32(v)); break;
    case PROPERTY_ALPHA: alpha_ = static_cast<uint8_t>(TruncateToInt32(v)); break;
    case PROPERTY_RENDERALPHA: renderAlpha_ = v; break;
    case PROPERTY_RENDERX1: renderX_ = v; break;
    case PROPERTY_RENDERY1: renderY_ = v; break;
    // The render edges have no size of their own: this changes the same width_ that X2 and WIDTH
    // use.
    case PROPERTY_RENDERX2: width_ = v - renderX_; break;
    case PROPERTY_RENDERY2: height_ = v - renderY_; break;
    case PROPERTY_U1: u1_ = v; break;
    case PROPERTY_U2: u2_ = v; break;
    case PROPERTY_V1: v1_ = v; break;
    case PROPERTY_V2: v2_ = v; break;
    // Passes through a signed byte, so 255 becomes -1, which DrawText treats as no font.
    case PROPERTY_FONTID: fontId_ = static_cast<int8_t>(static_cast<uint8_t>(TruncateToInt32(v))); break;
    case PROPERTY_FONTSTYLE: fontStyle_ = static_cast<uint8_t>(TruncateToInt32(v)); break;
    case PROPERTY_ROTATIONANGLE: rotation_ = v; break;
    case PROPERTY_PIVOTX: pivotX_ = v; break;
    case PROPERTY_PIVOTY: pivotY_ = v; break;
    case PROPERTY_TEXT: {
      char text[512];
      const double d = static_cast<double>(v);
      // Whole numbers print without decimals, so 3.0 becomes "3" and 2.5 uses the float format.
      // The range test keeps the cast to int defined; infinities and values that are not numbers
      // fall to the other branch.
      if (std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(d));
      } else {
        char format[32];
        CMenuVariable::BuildFloatFormat(format, sizeof format);
        std::snprintf(text, sizeof text, format, d);
      }
      SetText(text);
      break;
    }
    case PROPERTY_ENTEREFFECT:
      CreateEffect(&enterEffect_, true);
      enterEffect_->SetType(TruncateToInt32(v), true);
      break;
    case PROPERTY_ENTERDELAY:
      // Delay and step are ignored while there is no effect object, so a script must set the
      // effect first.
      if (enterEffect_ != nullptr) enterEffect_->SetDelay(ToInt16(v));
      break;
    case PROPERTY_ENTERSTEP:
      if (enterEffect_ != nullptr) enterEffect_->SetStep(ToInt16(v));
      break;
    case PROPERTY_EXITEFFECT:
      CreateEffect(&exitEffect_, false);
      exitEffect_->SetType(TruncateToInt32(v), false);
      break;
    case PROPERTY_EXITDELAY:
      if (exitEffect_ != nullptr) exitEffect_->SetDelay(ToInt16(v));
      break;
    case PROPERTY_EXITSTEP:
      if (exitEffect_ != nullptr) exitEffect_->SetStep(ToInt16(v));
      break;
    case PROPERTY_HILIGHTED: SetFlags(kFlagHilighted, v != 0.0f); break;
    case PROPERTY_SELECTED: SetFlags(kFlagSelected, v != 0.0f); break;
    case PROPERTY_VISIBLE: SetFlags(kFlagVisible, v != 0.0f); break;
    case PROPERTY_ENABLED: SetFlags(kFlagEnabled, v != 0.0f); break;
    // Stored the other way round: zero sets the disabled bit that HitTest looks at.
    case PROPERTY_MOUSEENABLED: SetFlags(kFlagMouseDisabled, v == 0.0f); break;
    case PROPERTY_TEXTURE:
      textureId_ = TruncateToInt32(v);
      // Empties the old name, so that GetStringProperty answers with the name belonging to the new
      // id.
      if (textureName_ != nullptr) textureName_[0] = '\0';
      break;
    default:
      if (id >= PROPERTY_CUSTOM0 && id <= PROPERTY_CUSTOM15) custom_[id - PROPERTY_CUSTOM0] = v;
      break;
  }
}

float CMenuObject::GetProperty(uint32_t id) {
  auto bit = [this](uint16_t b) { return (flags_ & b) != 0 ? 1.0f : 0.0f; };
  switch (id) {
    case PROPERTY_NUMBER: return static_cast<float>(GetIndex());
    case PROPERTY_X1: return x_;
    case PROPERTY_Y1: return y_;
    case PROPERTY_X2: return x_ + width_;
    case PROPERTY_Y2: return y_ + height_;
    case PROPERTY_Z: return z_;
    case PROPERTY_WIDTH: return width_;
    case PROPERTY_HEIGHT: return height_;
    case PROPERTY_VELOCITYX: return velocityX_;
    case PROPERTY_VELOCITYY: return velocityY_;
    case PROPERTY_RED: return red_;
    case PROPERTY_GREEN: return green_;
    case PROPERTY_BLUE: return blue_;
    case PROPERTY_ALPHA: return alpha_;
    case PROPERTY_RENDERALPHA: return renderAlpha_;
    case PROPERTY_RENDERX1: return renderX_;
    case PROPERTY_RENDERY1: return renderY_;
    case PROPERTY_RENDERX2: return renderX_ + width_;
    case PROPERTY_RENDERY2: return renderY_ + height_;
    case PROPERTY_RENDERCENTREX: return renderX_ + width_ / 2.0f;
    case PROPERTY_RENDERCENTREY: return renderY_ + height_ / 2.0f;
    case PROPERTY_U1: return u1_;
    case PROPERTY_U2: return u2_;
    case PROPERTY_V1: return v1_;
    case PROPERTY_V2: return v2_;
    case PROPERTY_FONTID: return fontId_;
    case PROPERTY_FONTSTYLE: return fontStyle_;
    case PROPERTY_ROTATIONANGLE: return rotation_;
    case PROPERTY_PIVOTX: return pivotX_;
    case PROPERTY_PIVOTY: return pivotY_;
    case PROPERTY_FOCUS: return bit(kFlagFocus);
    case PROPERTY_HILIGHTED: return bit(kFlagHilighted);
    case PROPERTY_SELECTED: return bit(kFlagSelected);
    case PROPERTY_VISIBLE: return bit(kFlagVisible);
    case PROPERTY_ENABLED: return bit(kFlagEnabled);
    case PROPERTY_MOUSEENABLED: return bit(kFlagMouseDisabled);
    case PROPERTY_TEXTURE: return static_cast<float>(textureId_);
    default:
      // The text, the overlap test, the effects and unknown numbers are not
      // readable: 0.
      return id >= PROPERTY_CUSTOM0 && id <= PROPERTY_CUSTOM15 ? custom_[id - PROPERTY_CUSTOM0] : 0.0f;
  }
}

void CMenuObject::SetStringProperty(uint32_t id, const char* text) {
  CMenuInterpreter* vm = g_currentInterpreter;
  switch (id) {
    case PROPERTY_FONTID:
      if (vm != nullptr && text != nullptr)
        if (CMenuItem* font = vm->FindFont(text)) fontId_ = static_cast<int16_t>(font->GetIndex());
      break;
    case PROPERTY_TEXT:
      // A text given directly cuts the link to the string table and to a bound variable; otherwise
      // RefreshText would overwrite it or TextToDraw would pass it over.
      textId_ = -1;
      flags_ &= ~kFlagTextBound;
      SetText(text);
      break;
    case PROPERTY_TEXTURE: {
      if (text == nullptr) break;
      while (*text == '"') ++text;
      // Only the part up to the next quote counts, so a quoted name followed by more text still
      // gives the bare name.
      const char* end = std::strchr(text, '"');
      const std::string name = end != nullptr ? std::string(text, end) : std::string(text);
      MenuTextureRecord* record = vm != nullptr ? vm->FindTexture(name.c_str()) : nullptr;
      if (record != nullptr) {
        if (textureName_ != nullptr) textureName_[0] = '\0';
        textureId_ = static_cast<int32_t>(record->id);
      } else {
        SetTextureName(name.c_str());
      }
      break;
    }
    default: break;
  }
}

const char* CMenuObject::GetStringProperty(uint32_t id) {
  if (id == PROPERTY_TEXT) return TextToDraw();
  if (id == PROPERTY_TEXTURE) {
    // The object's own name wins, then the table's name for the id. If neither exists the answer
    // may be an empty text or null.
    if (textureName_ != nullptr && textureName_[0] != '\0') return textureName_;
    if (textureId_ != -1 && g_currentInterpreter != nullptr)
      if (const char* name = g_currentInterpreter->GetTextureName(static_cast<uint32_t>(textureId_))) return name;
    return textureName_;
  }
  return nullptr;
}

const char* CMenuObject::TextToDraw() {
  if ((flags_ & kFlagTextBound) == 0) return text_;
  // A bound text whose variable is missing reads as no text.
  CMenuVariable* variable = nullptr;
  if (g_currentInterpreter != nullptr && textId_ >= 0)
    variable = g_currentInterpreter->GetVariableSlot(static_cast<uint32_t>(textId_));
  if (variable == nullptr) return nullptr;
  // This pointer belongs to the variable, not to the object.
  if (variable->IsText()) return variable->GetText(0);
  char number[512];
  std::snprintf(number, sizeof number, "%f", static_cast<double>(variable->GetValue(0)));
  // The number is copied into the object's own buffer because the local array ends with this call.
  // A value of 7 reads as "7.000000", and it replaces whatever text_ held.
  CopyText(&text_, &textCapacity_, number);
  return text_;
}

// ---- text and texture ----

void CMenuObject::CopyText(char** buffer, uint32_t* capacity, const char* text) {
  // Null empties an existing buffer but keeps its memory; a buffer never allocated stays null.
  if (text == nullptr) {
    if (*buffer != nullptr) (*buffer)[0] = '\0';
    return;
  }
  const size_t length = std::strlen(text);
  // Strictly greater, to leave room for the terminator: a capacity of 6 holds 5 characters.
  if (*buffer != nullptr && *capacity > length) {
    // The source may lie inside this same buffer, which memcpy would not allow.
    std::memmove(*buffer, text, length + 1);
    return;
  }
  char* grown = new char[length + 1];
  std::memcpy(grown, text, length + 1);
  // Freed only after the copy, as the source may point into the old buffer.
  delete[] *buffer;
  *buffer = grown;
  *capacity = static_cast<uint32_t>(length + 1);
}

void CMenuObject::SetText(const char* text) { CopyText(&text_, &textCapacity_, text); }

void CMenuObject::AppendText(const char* text) {
  if (text == nullptr) return;
  if (text_ == nullptr) {
    SetText(text);
    return;
  }
  // The added text may be this object's own text: copy it first.
  const std::string added(text);
  const size_t old = std::strlen(text_);
  if (textCapacity_ <= old + added.size()) {
    char* grown = new char[old + added.size() + 1];
    // Copies the old text without its terminator; the final copy below brings the new one.
    std::memcpy(grown, text_, old);
    delete[] text_;
    text_ = grown;
    textCapacity_ = static_cast<uint32_t>(old + added.size() + 1);
  }
  std::memcpy(text_ + old, added.c_str(), added.size() + 1);
}

void CMenuObject::SetTexture(int32_t id) {
  if (id == -1) {
    SetTextureName("");
    return;
  }
  textureId_ = id;
  // An id the program's table does not hold keeps an empty name.
  const char* name = g_currentInterpreter != nullptr ? g_currentInterpreter->GetTextureName(static_cast<uint32_t>(id)) : nullptr;
  CopyText(&textureName_, &textureNameCapacity_, name != nullptr ? name : "");
}

void CMenuObject::SetTextureName(const char* name) {
  CopyText(&textureName_, &textureNameCapacity_, name);
  if (name == nullptr || g_currentInterpreter == nullptr) return;
  // A name the program's table knows also sets the id, so drawing can use the table's record and
  // its kept handle.
  if (MenuTextureRecord* record = g_currentInterpreter->FindTexture(name)) textureId_ = static_cast<int32_t>(record->id);
}

void CMenuObject::RefreshText() {
  // Leaves alone texts that were set directly (id -1) and texts bound to a variable.
  if (textId_ == -1 || (flags_ & kFlagTextBound) != 0 || g_currentInterpreter == nullptr) return;
  SetText(g_currentInterpreter->GetStringTableText(static_cast<uint32_t>(textId_)));
}

// ---- effects and motion ----

bool CMenuObject::PlayEnterEffect() {
  if (exitEffect_ != nullptr) exitEffect_->Stop();
  if (enterEffect_ != nullptr) enterEffect_->Start();
  bool running = false;
  // Step stands before the "or" so that it runs every time; the other way round, a running first
  // effect would keep the second from stepping.
  if (exitEffect_ != nullptr) running = exitEffect_->Step() || running;
  if (enterEffect_ != nullptr) running = enterEffect_->Step() || running;
  return running;
}

bool CMenuObject::PlayExitEffect() {
  if (enterEffect_ != nullptr) enterEffect_->Stop();
  if (exitEffect_ != nullptr) exitEffect_->Start();
  bool running = false;
  if (exitEffect_ != nullptr) running = exitEffect_->Step() || running;
  if (enterEffect_ != nullptr) running = enterEffect_->Step() || running;
  return running;
}

bool CMenuObject::IsEffectRunning() {
  return (enterEffect_ != nullptr && enterEffect_->IsRunning()) || (exitEffect_ != nullptr && exitEffect_->IsRunning());
}

void CMenuObject::StartBounce(uint16_t direction) {
  bounceDirection_ = direction;
  // Speed and offset are kept in thousandths, so this is a starting speed of 1.5. Directions 1 to
  // 4 push up, down, left and right in Update, and 0 means no bounce.
  bounceSpeed_ = 1500;
  bounceOffset_ = 0;
}

void CMenuObject::StartWobble(uint32_t kind, float amplitude, float frequency, float duration, bool loop) {
  wobbleOffset_ = 0.0f;
  wobbleTime_ = 0.0f;
  // Update divides by the duration, so zero, negative, infinite and not-a-number values switch the
  // wobble off instead.
  if (kind > 4 || !(duration > 0.0f) || !std::isfinite(duration)) {
    wobbleKind_ = 0;
    return;
  }
  wobbleKind_ = kind;
  wobbleAmplitude_ = amplitude;
  wobbleFrequency_ = frequency;
  wobbleDuration_ = duration;
  wobbleLoop_ = loop ? 1 : 0;
}

bool CMenuObject::Update(float seconds) {
  x_ += seconds * velocityX_;
  y_ += seconds * velocityY_;
  // Has to come before the bounce and wobble steps, which add their offsets to the render
  // position.
  UpdateRenderPosition();
  bool running = false;
  if (exitEffect_ != nullptr) running = exitEffect_->Step() || running;
  if (enterEffect_ != nullptr) running = enterEffect_->Step() || running;
  RunHandler(kEventFrame);
  MenuFades::Step(this);
  auto applyOffset = [this](uint32_t direction, float offset) {
    switch (direction) {
      case 1: renderY_ -= offset; break;
      case 2: renderY_ += offset; break;
      case 3: renderX_ -= offset; break;
      case 4: renderX_ += offset; break;
      default: break;
    }
  };
  if (bounceDirection_ != 0) {
    // With frames of 0.05 s each step takes off 0.98: the speed goes from 1.5 to about 0.52, then
    // -0.46, then -1.44, while the offset goes 0.52, 0.06, and then below zero. The speed is added
    // per frame, not multiplied by the time.
    float speed = bounceSpeed_ / 1000.0f - 2.0f * seconds * 9.8f;
    float offset = bounceOffset_ / 1000.0f + speed;
    // Copied because the last rebound clears the member before the offset is applied.
    const uint16_t direction = bounceDirection_;
    if (offset <= 0.0f) {
      offset = 0.0f;
      // On landing the object rebounds with three quarters of its speed: -1.44 becomes 1.08. Once
      // the rebound is slower than 0.1 the bounce ends.
      speed = -0.75f * speed;
      if (speed < 0.1f) bounceDirection_ = 0;
    }
    applyOffset(direction, offset);
    bounceSpeed_ = ToInt16(speed * 1000.0f);
    bounceOffset_ = ToInt16(offset * 1000.0f);
  }
  if (wobbleKind_ != 0) {
    // A sine whose height shrinks in a straight line to zero: with amplitude 10, the peak is 5
    // halfway through the duration.
    wobbleOffset_ = std::sin(wobbleTime_ * wobbleFrequency_) * wobbleAmplitude_ * (1.0f - wobbleTime_ / wobbleDuration_);
    wobbleTime_ += seconds;
    const uint32_t kind = wobbleKind_;
    // At the end a looping wobble starts over at full amplitude, and any other stops after this
    // frame's offset, for which the kind was saved above.
    if (!(wobbleTime_ < wobbleDuration_)) {
      wobbleTime_ = 0.0f;
      if (wobbleLoop_ == 0) wobbleKind_ = 0;
    }
    applyOffset(kind, wobbleOffset_);
  }
  return running;
}

// ---- hits ----

CMenuObject* CMenuObject::HitTest(float x, float y, CMenuItem** /*owner*/) {
  if ((flags_ & kFlagMouseDisabled) != 0) return nullptr;
  // All four edges are outside: a point exactly on the border misses.
  if (renderX_ < x && x < renderX_ + width_ && renderY_ < y && y < renderY_ + height_) return this;
  return nullptr;
}

CMenuItem* CMenuObject::ResolveByName() {
  const char* name = GetName();
  CMenuInterpreter* vm = g_currentInterpreter;
  if (name == nullptr || vm == nullptr) return nullptr;
  // The part before '@' names the owner, so "MAIN@START" looks for "MAIN"; a name without '@' is
  // used whole. Pages are tried before dialogs, and 128 characters or more give null.
  const char* at = std::strchr(name, '@');
  const size_t length = at != nullptr ? static_cast<size_t>(at - name) : std::strlen(name);
  if (length >= 128) return nullptr;
  const std::string owner(name, length);
  if (CMenuItem* page = vm->FindPage(owner.c_str())) return page;
  return vm->FindDialog(owner.c_str());
}

// ---- drawing ----

namespace {

// The object whose rotation, pivot and depth a drawing uses: the one in
// object register 7, else the drawing object.
CMenuObject* DrawingContext(CMenuObject* self) {
  CMenuItem* item = nullptr;
  if (g_currentInterpreter != nullptr) g_currentInterpreter->GetObjectRegister(7, &item);
  // A register holding an item that is not an object counts as empty, so the object then uses its
  // own values.
  CMenuObject* context = item != nullptr ? AsMenuObject(item) : nullptr;
  return context != nullptr ? context : self;
}

}  // namespace

// Quads and text alike take their rectangle and colour from this object and
// their rotation and pivot from the drawing context; only depth differs.
template <typename Request>
void CMenuObject::PlaceRequest(Request& request, const CMenuObject& context) const {
  request.x = renderX_;
  request.y = renderY_;
  request.width = width_;
  request.height = height_;
  request.red = red_;
  request.green = green_;
  request.blue = blue_;
  request.alpha = DrawAlpha(alpha_, renderAlpha_);
  request.angle = context.rotation_;
  // The pivot is stored relative to the context's render position; the request carries it in the
  // same coordinates as the rectangle.
  request.pivotX = context.renderX_ + context.pivotX_;
  request.pivotY = context.renderY_ + context.pivotY_;
}

void CMenuObject::DrawTextured() {
  CPlatformTexture* texture = nullptr;
  CMenuInterpreter* vm = g_currentInterpreter;
  // An id takes precedence over the name, which is only looked up when the id is -1.
  if (textureId_ != -1) {
    MenuTextureRecord* record = vm != nullptr ? vm->GetTextureRecord(static_cast<uint32_t>(textureId_)) : nullptr;
    if (record != nullptr) {
      // The handle is kept in the shared record, so the platform is asked by name only until it
      // returns a texture.
      if (record->handle == nullptr && g_platform != nullptr && record->name != nullptr)
        record->handle = g_platform->FindTexture(record->name, -1);
      texture = static_cast<CPlatformTexture*>(record->handle);
    }
  } else if (textureName_ != nullptr && textureName_[0] != '\0' && g_platform != nullptr) {
    texture = g_platform->FindTexture(textureName_, -1);
  }
  if (texture == nullptr) {
    // An object whose texture cannot be found still shows, as a quad in its plain colour.
    DrawPlain();
    return;
  }
  CMenuObject* context = DrawingContext(this);
  MenuQuadRequest quad;
  PlaceRequest(quad, *context);
  quad.texture = texture;
  quad.u1 = u1_;
  quad.v1 = v1_;
  quad.u2 = u2_;
  quad.v2 = v2_;
  quad.depth = context->z_;
  GetMenuDrawSeam()->DrawQuad(quad);
}

void CMenuObject::DrawPlain() {
  CMenuObject* context = DrawingContext(this);
  MenuQuadRequest quad;
  PlaceRequest(quad, *context);
  quad.depth = context->z_;
  GetMenuDrawSeam()->DrawQuad(quad);
}

void CMenuObject::DrawText() {
  const char* text = TextToDraw();
  if (text == nullptr || text[0] == '\0') return;
  CMenuObject* context = DrawingContext(this);
  MenuTextRequest request;
  if (g_currentInterpreter != nullptr && fontId_ >= 0)
    request.font = AsMenuFont(g_currentInterpreter->GetLocalisedFont(static_cast<uint32_t>(fontId_)));
  request.style = fontStyle_;
  request.text = text;
  PlaceRequest(request, *context);
  // Text takes its depth from this object even when rotation and pivot come from another one,
  // unlike the quads above.
  request.depth = z_;
  GetMenuDrawSeam()->DrawText(request);
}
