// "PlatformFunctions": the platform's script library over g_platform.
#include "frontend/platform_functions.h"

#include "base/float_convert.h"
#include "base/platform.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"

namespace {

// Carries out numbered script calls on the global platform object, turning interpreter registers
// into arguments and platform results into register values. The dispatcher reads the text operand
// once, before the switch, and each case that needs it tests it for null. The id starts at -1, so
// a register that supplies no string index yields null instead of a string lookup.
const char* TextOperand(CMenuInterpreter& vm) {
  int32_t id = -1;
  vm.GetRegisterStringIndex(0, &id);
  return id >= 0 ? vm.GetString(static_cast<uint32_t>(id)) : nullptr;
}

// The element is set even when no variable is found, and a negative index becomes element 0. The
// caller has to test the returned variable for null.
CMenuVariable* VariableRegister(CMenuInterpreter& vm, uint32_t slot, uint32_t* element) {
  CMenuVariable* variable = nullptr;
  int32_t at = 0;
  vm.GetVariableRegister(slot, &variable, &at);
  *element = at < 0 ? 0u : static_cast<uint32_t>(at);
  return variable;
}

// Register 1 is the input here and also the output of several cases; they call this while building
// the answer, so the index is read before SetRegister overwrites it.
int32_t Dictionary(CMenuInterpreter& vm) { return TruncateToInt32(vm.GetRegister(1)); }

}  // namespace

int32_t PlatformFunctions(CMenuInterpreter& vm, int32_t function) {
  CPlatform* platform = g_platform;
  if (platform == nullptr) return 0;
  const char* text = TextOperand(vm);
  switch (function) {
    case 0:
      vm.SetRegister(1, float(platform->GetPlatformId()));
      break;
    case 1: {
      uint32_t element = 0;
      if (CMenuVariable* v = VariableRegister(vm, 0, &element)) {
        const char* name = platform->GetPlatformName();
        v->SetText(name != nullptr ? name : "", element);
      }
      break;
    }
    case 2:
      if (text != nullptr) vm.SetRegister(1, platform->FindTexture(text, Dictionary(vm)) != nullptr ? 1.0f : 0.0f);
      break;
    case 3:
      if (text != nullptr) {
        if (CPlatformTexture* texture = platform->FindTexture(text, Dictionary(vm))) platform->ReleaseTexture(texture);
      }
      break;
    case 4: {
      uint32_t element = 0;
      CMenuVariable* v = VariableRegister(vm, 1, &element);
      const char* replacement = v != nullptr ? v->GetText(element) : nullptr;
      if (text != nullptr && replacement != nullptr) platform->ReplaceTexture(text, replacement, Dictionary(vm));
      break;
    }
    case 5:
      if (text != nullptr) vm.SetRegister(1, float(platform->CreateTextureDictionary(text, Dictionary(vm))));
      break;
    // Cases 6, 7 and 9 work from the index alone, so they run even when the text is null.
    case 6:
      platform->DestroyTextureDictionary(Dictionary(vm));
      break;
    case 7:
      platform->SetCurrentTextureDictionary(Dictionary(vm));
      break;
    case 8:
      if (text != nullptr) vm.SetRegister(1, float(platform->LoadTextureDictionary(text, Dictionary(vm))));
      break;
    case 9:
      platform->RebuildTextureDictionary(Dictionary(vm));
      break;
    case 10:
      if (text != nullptr) vm.SetRegister(1, float(platform->FindTextureDictionary(text)));
      break;
    default:
      break;
  }
  return 0;
}
