// The pointer's drawing: the loaded program draws the pointer image in one
// of its functions, reading a temporary object in object register 7 (the
// pointer's colour and position); the tooltip is a framed box with black
// text in "arial11b" next to the pointer, kept on the screen.
#include "frontend/menu_font.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "script_vm/menu_interpreter.h"
#include "base/platform.h"
#include "media/pointer.h"

namespace {

void ScreenSize(float* width, float* height) {
  if (g_platform != nullptr && g_platform->GetScreenWidth() > 0 && g_platform->GetScreenHeight() > 0) {
    *width = static_cast<float>(g_platform->GetScreenWidth());
    *height = static_cast<float>(g_platform->GetScreenHeight());
    return;
  }
  *width = g_renderer2D.GetTargetWidth();
  *height = g_renderer2D.GetTargetHeight();
}

void DrawTooltip(const Pointer2D& pointer) {
  CMenuFont* font = g_menuScriptHandler != nullptr ? g_menuScriptHandler->FindFont("arial11b") : nullptr;
  if (font == nullptr) return;
  const float w = font->GetTextWidth(pointer.tooltipText);
  const float h = font->GetLineHeight();
  float screenW = 0.0f, screenH = 0.0f;
  ScreenSize(&screenW, &screenH);
  float left = pointer.x, top = pointer.y + 25.0f;
  if (pointer.x + w + 8.0f > screenW) left = screenW - w - 8.0f;
  if (pointer.y + 25.0f + h + 4.0f > screenH) top = pointer.y - h - 4.0f;
  g_renderer2D.DrawFilledRect(left, top, w + 6.0f, h + 4.0f, 0, 0, 0, 255);
  g_renderer2D.DrawFilledRect(left + 1.0f, top + 1.0f, w + 4.0f, h + 2.0f, 255, 255, 225, 255);
  g_renderer2D.DrawText(font, left + 2.0f, top + 2.0f, pointer.tooltipText, 0, 0, 0, 255, 0);
}

}  // namespace

void Pointer2D::Draw(bool overTarget) {
  if (visible == 0) return;
  const uint32_t function = ChooseImageFunction(overTarget);
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  if (function != kNoFunction && vm != nullptr) {
    CMenuObject object;
    object.SetProperty(PROPERTY_RED, static_cast<float>(colour[0]));
    object.SetProperty(PROPERTY_GREEN, static_cast<float>(colour[1]));
    object.SetProperty(PROPERTY_BLUE, static_cast<float>(colour[2]));
    object.SetProperty(PROPERTY_ALPHA, static_cast<float>(colour[3]));
    object.SetProperty(PROPERTY_X1, x);
    object.SetProperty(PROPERTY_Y1, y);
    object.UpdateRenderPosition();
    // The register's previous binding comes back before the object dies,
    // so nothing is left pointing at it.
    CMenuItem* previous = nullptr;
    vm->GetObjectRegister(7, &previous);
    vm->SetObjectRegister(7, &object);
    vm->Run(function);
    vm->SetObjectRegister(7, previous);
  }
  if (TooltipDue()) DrawTooltip(*this);
}
