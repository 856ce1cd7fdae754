// "Renderer2DFunctions": the 2D renderer's own script library. Nothing
// registers it with the host, so no program reaches it; it is kept whole
// so the renderer's interface is. Arguments come from the registers
// (register 1 first), the text operand, object register 0 and variable
// register 1; answers go to register 1. "Whole" is truncation toward zero.
#include "frontend/renderer_2d_functions.h"

#include "frontend/menu_object.h"
#include "frontend/renderer_2d.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"
#include "base/float_convert.h"
#include "base/platform.h"

namespace {

// The colour of function 6; nothing reads it.
uint8_t g_storedColour[4] = {};

const char* TextOperand(CMenuInterpreter& vm) {
  // Stays -1 unless the register supplies a string, and a negative index answers null, which the
  // callers test.
  int32_t id = -1;
  vm.GetRegisterStringIndex(0, &id);
  return id >= 0 ? vm.GetString(static_cast<uint32_t>(id)) : nullptr;
}

// The numbers of variable register 1 from element `first`, or false when
// the register is empty or too short.
bool ReadNumbers(CMenuInterpreter& vm, uint32_t first, uint32_t count, float* out) {
  CMenuVariable* variable = nullptr;
  int32_t element = 0;
  vm.GetVariableRegister(1, &variable, &element);
  // Tests just the last element wanted, so count must be at least 1: eight numbers from element 0
  // need element 7. On failure the output is left untouched.
  if (variable == nullptr || !variable->HasElement(first + count - 1)) return false;
  for (uint32_t i = 0; i < count; ++i) out[i] = variable->GetNumber(first + i);
  return true;
}

CMenuObject* ObjectRegisterZero(CMenuInterpreter& vm) {
  CMenuItem* item = nullptr;
  vm.GetObjectRegister(0, &item);
  return AsMenuObject(item);
}

void ColourOf(CMenuObject* object) {
  auto byte = [object](uint32_t id) {
    // Keeps the low 8 bits of the whole part and does not clamp: 256 gives 0 and -1 gives 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(TruncateToInt32(object->GetProperty(id))));
  };
  g_renderer2D.SetColour(byte(11), byte(12), byte(13), byte(14));
}

// The platform texture named by the object's TEXTURE property.
CPlatformTexture* TextureOf(CMenuInterpreter& vm, CMenuObject* object) {
  // Null when the property is negative, the name is unknown or there is no platform. The texture
  // is looked up by name, not loaded.
  const int32_t id = TruncateToInt32(object->GetProperty(PROPERTY_TEXTURE));
  const char* name = id >= 0 ? vm.GetTextureName(static_cast<uint32_t>(id)) : nullptr;
  return name != nullptr && g_platform != nullptr ? g_platform->FindTexture(name, -1) : nullptr;
}

// A free-form quad from the variable's corners (and coordinates).
void FreeQuad(CMenuInterpreter& vm, int32_t function) {
  CMenuObject* object = ObjectRegisterZero(vm);
  if (object == nullptr) return;
  Renderer2D& r = g_renderer2D;
  // Sized for function 10, the longest read; the other functions fill only the front.
  float v[16];
  switch (function) {
    case 7:
      // Reads before touching the renderer, so a variable that is too short leaves the batch and
      // the quad as they were.
      if (!ReadNumbers(vm, 0, 6, v)) return;
      r.EndBatch();
      // Three corners: the last one closes the shape.
      r.SetQuadCorners(v[0], v[1], v[2], v[3], v[4], v[5], v[4], v[5]);
      ColourOf(object);
      // Function 7 is the one shape here drawn with the orientation applied; the others pass
      // false.
      r.DrawFreeQuad(true);
      return;
    case 8:
    case 10: {
      // Function 10 takes eight corner numbers followed by four u, v pairs; function 8 takes the
      // corners alone and stretches the whole texture over them.
      if (!ReadNumbers(vm, 0, function == 10 ? 16 : 8, v)) return;
      CPlatformTexture* texture = TextureOf(vm, object);
      // A textured shape without its texture is not drawn at all, rather than drawn plain.
      if (texture == nullptr) return;
      r.SetTexture(texture);
      r.SetQuadCorners(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      if (function == 10)
        r.SetVertexUVs(v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
      else
        r.SetUV(0.0f, 0.0f, 1.0f, 1.0f);
      ColourOf(object);
      r.DrawFreeQuad(false);
      return;
    }
    case 9:
      if (!ReadNumbers(vm, 0, 8, v)) return;
      // The untextured shapes end the batch before setting up their quad, where the textured ones
      // call SetTexture instead.
      r.EndBatch();
      r.SetQuadCorners(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      ColourOf(object);
      r.DrawFreeQuad(false);
      return;
    default:
      return;
  }
}

}  // namespace

int32_t Renderer2DFunctions(CMenuInterpreter& vm, int32_t function) {
  Renderer2D& r = g_renderer2D;
  // All five registers are read up front, before an answer can overwrite register 1.
  const float r1 = vm.GetRegister(1), r2 = vm.GetRegister(2), r3 = vm.GetRegister(3), r4 = vm.GetRegister(4),
              r5 = vm.GetRegister(5);
  // Whole part of register 1, cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  const int32_t w1 = TruncateToInt32(r1);
  switch (function) {
    case 1: r.SetClipLeft(r1); break;
    case 2: r.SetClipRight(r1); break;
    case 3: r.SetClipTop(r1); break;
    case 4: r.SetClipBottom(r1); break;
    case 5: {
      const char* name = TextOperand(vm);
      CPlatformTexture* texture = name != nullptr && g_platform != nullptr ? g_platform->LoadTexture(w1, name, nullptr, false) : nullptr;
      if (texture != nullptr) texture->SetUVScale(TruncateToInt32(r2), TruncateToInt32(r3));
      break;
    }
    case 6: {
      const float values[4] = {r1, r2, r3, r4};
      // Wraps like the object colours: 300 is stored as 44.
      for (int i = 0; i < 4; ++i) g_storedColour[i] = static_cast<uint8_t>(static_cast<uint32_t>(TruncateToInt32(values[i])));
      break;
    }
    case 7:
    case 8:
    case 9:
    case 10:
      FreeQuad(vm, function);
      break;
    case 11: {
      const char* name = TextOperand(vm);
      CPlatformTexture* texture = name != nullptr && g_platform != nullptr ? g_platform->FindTexture(name, -1) : nullptr;
      if (texture == nullptr) break;
      const float w = static_cast<float>(texture->GetWidth()), h = static_cast<float>(texture->GetHeight());
      // Both sizes divide the coordinates below, so a texture without a positive size is ignored.
      if (!(w > 0.0f) || !(h > 0.0f)) break;
      // Registers 2 to 5 are left, top, right and bottom in texels. On a 64 x 64 texture, 16, 0,
      // 32, 16 gives u 0.25 to 0.5, v 0 to 0.25 and an image of 16 x 16. Function 12 can change
      // that size and the zero y offset later.
      r.SetInlineImage(w1, texture, r2 / w, r3 / h, r4 / w, r5 / h, TruncateToInt32(r4 - r2), TruncateToInt32(r5 - r3), 0);
      break;
    }
    case 12: r.SetInlineImageSize(w1, TruncateToInt32(r2), TruncateToInt32(r3), TruncateToInt32(r4)); break;
    case 20: r.SetScreenScaleX(r1); break;
    case 21: r.SetScreenScaleY(r1); break;
    case 22: r.SetScreenOffsetX(r1); break;
    case 23: r.SetScreenOffsetY(r1); break;
    case 24: vm.SetRegister(1, r.GetViewportWidth()); break;
    case 25: vm.SetRegister(1, r.GetViewportHeight()); break;
    case 26: vm.SetRegister(1, r.GetViewportLeft()); break;
    case 27: vm.SetRegister(1, r.GetViewportTop()); break;
    case 28:
      // The range is checked here because SetOrientation stores whatever it is given; other values
      // leave the orientation alone.
      if (w1 >= 0 && w1 <= 3) r.SetOrientation(static_cast<uint32_t>(w1));
      break;
    case 29: vm.SetRegister(1, static_cast<float>(r.GetOrientation())); break;
    // Only the low byte reaches the clip switch, so 256 turns it off just as 0 does.
    case 30: r.SetByteFlag(static_cast<uint8_t>(static_cast<uint32_t>(w1))); break;
    case 31: r.SetTextScale(r1); break;
    // Shared by the whole class, not kept per renderer; any whole part other than 0 turns it on,
    // so 0.5 turns it off.
    case 32: Renderer2D::s_wave = w1 != 0; break;
    case 33: vm.SetRegister(1, 1.0f); break;
    case 400: r.SetRotationAxis(static_cast<uint32_t>(w1)); break;
    // Unknown numbers do nothing and leave register 1 as it was; the caller gets 0 as for a known
    // one.
    default: break;
  }
  return 0;
}

// Copies all four bytes, so the array must have room for them; they are zero until function 6 has
// run.
void Renderer2DFunctionsStoredColour(uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = g_storedColour[i];
}
