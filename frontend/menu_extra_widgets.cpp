// The unregistered widget classes and the clip library.
#include "frontend/menu_extra_widgets.h"

#include <cstdio>
#include <cstring>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_run.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "base/memory.h"
#include "base/platform.h"
#include "media/pointer.h"
#include "frontend/widget_methods.h"

namespace {

// The index of a program function, kept per program.
struct CachedFunction {
  const char* name;
  // The serial of the program the index belongs to; a different one in Get makes the index stale.
  uint64_t serial = 0;
  int32_t index = -1;
  // Looks the name up again only when the program changes. A result of -1 is kept as well, so a
  // program without the function is not searched at every draw. vm must not be null.
  int32_t Get(CMenuInterpreter* vm) {
    if (vm->GetProgramSerial() != serial) {
      serial = vm->GetProgramSerial();
      index = vm->FindFunction(name);
    }
    return index;
  }
};

CachedFunction g_checkBox{"CHECKBOX"};

uint8_t ClampedAlpha(float value) {
  const int32_t a = TruncateToInt32(value);
  return static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
}

// Texture coordinates come in as texels and are scaled here: on a 256-wide texture with a U scale
// of 1, u 128 becomes 0.5. Without a texture, or with one that has no size, they are ignored and
// the request keeps its defaults, which also avoids a division by zero.
void Quad(CPlatformTexture* texture, float x, float y, float w, float h, float u1, float v1, float u2, float v2,
          uint8_t grey, uint8_t alpha) {
  MenuQuadRequest quad;
  quad.texture = texture;
  quad.x = x;
  quad.y = y;
  quad.width = w;
  quad.height = h;
  if (texture != nullptr && texture->GetWidth() > 0 && texture->GetHeight() > 0) {
    const float us = texture->GetUScale() / static_cast<float>(texture->GetWidth());
    const float vs = texture->GetVScale() / static_cast<float>(texture->GetHeight());
    quad.u1 = u1 * us;
    quad.v1 = v1 * vs;
    quad.u2 = u2 * us;
    quad.v2 = v2 * vs;
  }
  quad.red = quad.green = quad.blue = grey;
  quad.alpha = alpha;
  GetMenuDrawSeam()->DrawQuad(quad);
}

CPlatformTexture* Page3() { return g_platform != nullptr ? g_platform->FindTexture("page3", -1) : nullptr; }

}  // namespace

// ---- check box ---------------------------------------------------------------

bool CMenuAutoCheckBox::FireEvent(uint32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (n == kEventDraw) {
    if (!IsVisible() || vm == nullptr) return false;
    // A program without "CHECKBOX" draws nothing here.
    const int32_t function = g_checkBox.Get(vm);
    // Register 0 tells the program's function which box it is to draw.
    vm->SetObjectRegister(0, this);
    if (function != -1) MenuRunScript(function);
    return true;
  }
  // The exclusive or makes every second click undo the one before; the base still gets the event
  // and gives the answer.
  if (n == 7) flags_ ^= kFlagHilighted;
  return CMenuObject::FireEvent(n);
}

// ---- page index --------------------------------------------------------------

CMenuPageIndexControl::CMenuPageIndexControl() { SetLabel("Page"); }

CMenuPageIndexControl::~CMenuPageIndexControl() { SafeFree(label_); }

// Copies the new text before freeing the old, so label may point into the current label, and a
// failed allocation leaves the old one in place. A null label is stored as an empty string.
void CMenuPageIndexControl::SetLabel(const char* label) {
  const char* text = label != nullptr ? label : "";
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(SafeMalloc(n));
  if (copy == nullptr) return;
  std::memcpy(copy, text, n);
  SafeFree(label_);
  label_ = copy;
}

void CMenuPageIndexControl::SetPageCount(int32_t count) {
  pageCount_ = count;
  // Pages count from 0: on page 4, a new count of 3 moves to page 2, and a count of 0 gives page
  // 0.
  if (currentPage_ >= count) currentPage_ = count > 0 ? count - 1 : 0;
}

// The first custom value is also what CMenuScrollControl writes at each draw, so a page index
// chosen as its target takes the scroll position as its page.
void CMenuPageIndexControl::SetProperty(uint32_t id, float value) {
  if (id == PROPERTY_CUSTOM0) currentPage_ = TruncateToInt32(value);
  else if (id == PROPERTY_CUSTOM1) pageCount_ = TruncateToInt32(value);
  else CMenuObject::SetProperty(id, value);
}

float CMenuPageIndexControl::GetProperty(uint32_t id) {
  if (id == PROPERTY_CUSTOM0) return static_cast<float>(currentPage_);
  if (id == PROPERTY_CUSTOM1) return static_cast<float>(pageCount_);
  return CMenuObject::GetProperty(id);
}

void CMenuPageIndexControl::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case PAGEINDEXCONTROL_SET_PAGE: currentPage_ = TruncateToInt32(vm->GetRegister(1)); break;
    case PAGEINDEXCONTROL_GET_PAGE: vm->SetRegister(1, static_cast<float>(currentPage_)); break;
    case PAGEINDEXCONTROL_SET_PAGE_COUNT: pageCount_ = TruncateToInt32(vm->GetRegister(1)); break;
    case PAGEINDEXCONTROL_SET_LABEL: {
      int32_t id = -1;
      // An id still at -1 means that the register names no string; the label then stays as it is.
      vm->GetRegisterStringIndex(0, &id);
      if (id != -1) SetLabel(vm->GetString(static_cast<uint32_t>(id)));
      break;
    }
    default: break;
  }
}

// Claims the pointer only where a click would turn a page, with the same tests as event 7 in
// FireEvent. The zones follow the arrow positions stored by the last draw: a left arrow at 104
// covers x from 103 to 115.
bool CMenuPageIndexControl::IsMouseTarget() {
  int32_t x = 0, y = 0;
  g_pointer.GetPosition(&x, &y);
  return (InLeftZone(x) && currentPage_ > 0) || (InRightZone(x) && currentPage_ < pageCount_ - 1);
}

bool CMenuPageIndexControl::FireEvent(uint32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (n == kEventDraw && IsVisible() && vm != nullptr) {
    vm->SetObjectRegister(0, this);
    char text[300];
    // The stored page is zero-based and the shown one is not: page 0 of 5 reads "Page 1 of 5". The
    // text is set before the button function runs, so that function can find it on the object in
    // register 0.
    std::snprintf(text, sizeof text, "%s %d of %d", label_ != nullptr ? label_ : "", currentPage_ + 1, pageCount_);
    CMenuObject::SetText(text);
    // A program without "ROUNDBUTTON" draws no button.
    const int32_t button = vm->FindFunction("ROUNDBUTTON");
    if (button != -1) MenuRunScript(button);
    // Kept in members because the click zones need them between draws. At x 100 and width 200 the
    // arrows stand at 104 and 288.
    leftArrowX_ = TruncateToInt32(renderX_) + 4;
    rightArrowX_ = TruncateToInt32(renderX_ + width_) - 12;
    arrowY_ = TruncateToInt32(renderY_) + 2;
    CPlatformTexture* page3 = Page3();
    const uint8_t alpha = ClampedAlpha(renderAlpha_ * 255.0f);
    if (page3 != nullptr) {
      if (currentPage_ > 0)
        Quad(page3, float(leftArrowX_), float(arrowY_), 8, 16, 260, 16, 275, 47, 0, alpha);
      // The u range runs backwards, from 275 to 260, which mirrors the left arrow's texels into a
      // right arrow.
      if (currentPage_ < pageCount_ - 1)
        Quad(page3, float(rightArrowX_), float(arrowY_), 8, 16, 275, 16, 260, 47, 0, alpha);
    }
  } else if (n == 7) {
    int32_t x = 0, y = 0;
    g_pointer.GetPosition(&x, &y);
    // The limits tested here keep a page that is in range from leaving 0 to pageCount_ - 1.
    if (InLeftZone(x) && currentPage_ > 0) --currentPage_;
    else if (InRightZone(x) && currentPage_ < pageCount_ - 1) ++currentPage_;
  }
  return CMenuObject::FireEvent(n);
}

// ---- roll box ----------------------------------------------------------------

void CMenuRollBox::FormatValue(char* out, size_t size) const {
  if ((options_ & kMoney) == 0) {
    std::snprintf(out, size, "%d", value_);
  } else {
    // Money values are held in pence. 1205 splits into 12 and 5 and needs the padding zero to read
    // 12.05, while 1250 reads 12.50 without it. The byte A3 is the pound sign in Latin-1.
    const int32_t pence = value_ % 100;
    std::snprintf(out, size, pence < 10 ? "\xA3%d.0%d" : "\xA3%d.%d", value_ / 100, pence);
  }
}

void CMenuRollBox::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  const int32_t v = TruncateToInt32(vm->GetRegister(1));
  switch (n) {
    case ROLLBOX_SET_MINIMUM:
      minimum_ = v;
      // Raising the minimum to 60 pulls a value of 50 up to 60; the maximum does the same
      // downwards.
      if (value_ < minimum_) value_ = minimum_;
      break;
    case ROLLBOX_SET_MAXIMUM:
      maximum_ = v;
      if (value_ > maximum_) value_ = maximum_;
      break;
    case ROLLBOX_SET_VALUE: value_ = v; break;
    case ROLLBOX_GET_VALUE: vm->SetRegister(1, static_cast<float>(value_)); break;
    // Exactly 1 turns money on, and other values turn it off.
    case ROLLBOX_SET_MONEY: SetOption(kMoney, vm->GetRegister(1) == 1.0f); break;
    case ROLLBOX_SET_STEP: step_ = v; break;
    default: break;
  }
}

void CMenuRollBox::Draw() {
  // alpha_ runs to 255 and renderAlpha_ scales it: 200 at 0.5 draws with 100.
  const uint8_t a = ClampedAlpha(static_cast<float>(alpha_) * renderAlpha_);
  const float x = renderX_, y = renderY_, w = width_, h = height_;
  Quad(nullptr, x, y, w, 1, 0, 0, 0, 0, 0, a);
  Quad(nullptr, x, y + h, w, 1, 0, 0, 0, 0, 0, a);
  Quad(nullptr, x, y, 1, h, 0, 0, 0, 0, 0, a);
  Quad(nullptr, x + w, y, 1, h, 0, 0, 0, 0, 0, a);
  // Divides the number from the button column, and the next quad splits that column in half. In a
  // box 100 wide at x 0 the divider is at 81 and the arrows cover 82 to 99.
  Quad(nullptr, x + w - 19, y, 1, h, 0, 0, 0, 0, 0, a);
  Quad(nullptr, x + w - 19, y + h / 2.0f, 19, 1, 0, 0, 0, 0, 0, a);
  if (CPlatformTexture* page3 = Page3()) {
    // The v range is reversed against the lower button's, so one image serves as both the up and
    // the down arrow.
    Quad(page3, x + w - 18, y + 2, 17, 8, 221, 40, 255, 24, 255, a);
    Quad(page3, x + w - 18, y + h - 10, 17, 8, 221, 24, 255, 40, 255, a);
  }
  CMenuInterpreter* vm = g_currentInterpreter;
  CMenuFont* font = vm != nullptr && fontId_ >= 0 ? AsMenuFont(vm->GetLocalisedFont(static_cast<uint32_t>(fontId_))) : nullptr;
  // Without a font the frame and buttons remain and just the number is left out.
  if (font == nullptr) return;
  char text[48];
  FormatValue(text, sizeof text);
  MenuTextRequest request;
  request.font = font;
  request.text = text;
  request.line = true;
  // The button column's 17 units are taken off before centring: a text of 40 in a box of 117
  // starts 30 from the left edge.
  request.x = (options_ & kCentred) != 0 ? x + (w - 17.0f - font->GetTextWidth(text)) / 2.0f : x + 3.0f;
  request.y = y + (h - font->GetLineHeight()) / 2.0f;
  request.red = red_;
  request.green = green_;
  request.blue = blue_;
  request.alpha = a;
  GetMenuDrawSeam()->DrawText(request);
}

bool CMenuRollBox::FireEvent(uint32_t n) {
  if (n == kEventDraw) {
    if (!IsVisible()) return false;
    Draw();
    return true;
  }
  if (n == 7) {
    int32_t px = 0, py = 0;
    g_pointer.GetPosition(&px, &py);
    const float x = static_cast<float>(px), y = static_cast<float>(py);
    // Event 7 changes the value only within the 18 units at the right edge, borders included; the
    // upper half adds and the lower half subtracts.
    if (renderX_ + width_ - 18.0f <= x && x <= renderX_ + width_ && renderY_ <= y && y <= renderY_ + height_) {
      if (y < renderY_ + height_ / 2.0f) {
        // A step that would pass the limit is dropped, not shortened: 98 with step 5 and maximum
        // 100 stays 98.
        if (value_ + step_ <= maximum_) value_ += step_;
      } else if (value_ - step_ >= minimum_) {
        value_ -= step_;
      }
    }
  }
  return CMenuObject::FireEvent(n);
}

// ---- scroll control ----------------------------------------------------------

void CMenuScrollControl::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  if (n == SCROLLCONTROL_RESET) {
    position_ = 0;
  } else if (n == SCROLLCONTROL_SET_TARGET) {
    int32_t id = -1;
    vm->GetRegisterStringIndex(0, &id);
    // No string in the register clears the target. The pointer is not owned, so the target has to
    // live as long as it is set here.
    target_ = id != -1 ? AsMenuObject(vm->FindObject(vm->GetString(static_cast<uint32_t>(id)))) : nullptr;
  }
}

bool CMenuScrollControl::FireEvent(uint32_t n) {
  // The position goes to the target's first custom value.
  if (n == kEventDraw && target_ != nullptr) target_->SetProperty(PROPERTY_CUSTOM0, static_cast<float>(position_));
  return CMenuObject::FireEvent(n);
}

// ---- selector ----------------------------------------------------------------

void CMenuSelector::SetPointCount(int32_t count) {
  count_ = count > 0 ? count : 0;
  // Drops all earlier points. Point i has its x at 2i and its y at 2i + 1, so point 3 uses entries
  // 6 and 7.
  points_.assign(static_cast<size_t>(count_) * 2, 0.0f);
}

void CMenuSelector::SetPoint(int32_t i, float x, float y) {
  if (i < 0 || i >= count_) return;
  points_[size_t(i) * 2] = x;
  points_[size_t(i) * 2 + 1] = y;
}

// Jumps without a glide. -1 deselects but leaves the position alone; other indices out of range
// are ignored.
void CMenuSelector::SetCurrentPoint(int32_t i) {
  if (i == -1) {
    current_ = -1;
  } else if (i >= 0 && i < count_) {
    current_ = i;
    currentX_ = points_[size_t(i) * 2];
    currentY_ = points_[size_t(i) * 2 + 1];
  }
}

void CMenuSelector::MoveToPoint(int32_t i) {
  if (i < 0 || i >= count_) return;
  target_ = i;
  targetX_ = points_[size_t(i) * 2];
  targetY_ = points_[size_t(i) * 2 + 1];
  // The divisor is roughly the number of updates the glide takes. From 0 to 100 with divisor 10
  // the step is 10.1, and the tenth update lands on 100. The added 0.1 also gives an axis with no
  // distance a step, which Update then snaps to the target.
  stepX_ = (targetX_ - currentX_) / divisor_ + 0.1f;
  stepY_ = (targetY_ - currentY_) / divisor_ + 0.1f;
  // The index changes at once while the position follows, so a StepBy during a glide counts from
  // the destination.
  current_ = i;
}

void CMenuSelector::StepBy(int32_t d) {
  if (count_ == 0) return;
  int32_t i = current_ + d;
  // Wraps once in either direction: of 5 points, 4 + 1 gives 0 and 0 - 1 gives 4. An index still
  // out of range after that is ignored by MoveToPoint.
  if (i < 0) i += count_;
  if (i >= count_) i -= count_;
  MoveToPoint(i);
}

bool CMenuSelector::Update(float seconds) {
  const bool result = CMenuObject::Update(seconds);
  if (target_ == -1) return result;
  // The sign of the step is the direction. A value that passes its target is set onto it and its
  // step becomes 0, which marks that axis as finished. Movement is per call, whatever the seconds.
  auto glide = [](float* value, float* step, float target) {
    if (*step > 0.0f) {
      *value += *step;
      if (*value > target) {
        *value = target;
        *step = 0.0f;
      }
    } else if (*step < 0.0f) {
      *value += *step;
      if (*value < target) {
        *value = target;
        *step = 0.0f;
      }
    }
  };
  glide(&currentX_, &stepX_, targetX_);
  glide(&currentY_, &stepY_, targetY_);
  // The axes can finish in different updates; the glide ends when both have.
  if (stepX_ == 0.0f && stepY_ == 0.0f) target_ = -1;
  return result;
}

// ---- clip library ------------------------------------------------------------

int32_t ClipFunctions(CMenuInterpreter& vm, int32_t function) {
  // Keeps function - 1 inside the four edges below.
  if (function < 1 || function > 4) return 0;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  float edges[4];
  // The seam takes left, top, right, bottom, but the array follows the function numbers, hence the
  // crossed indices. Reading the current rectangle first preserves the three edges that are not
  // being set.
  seam->GetClipRect(&edges[0], &edges[2], &edges[1], &edges[3]);  // left, right, top, bottom
  edges[function - 1] = vm.GetRegister(1);
  seam->SetClipRect(edges[0], edges[2], edges[1], edges[3]);
  return 0;
}
