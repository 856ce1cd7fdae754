// "TEXTFUNCTIONS". Texts are read with the variables' get-text and written
// with their set-text; counts are kept inside the text, and no work buffer
// has a fixed size.
#include "frontend/text_functions.h"

#include <cctype>
#include <string>

#include "frontend/menu_font.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "base/platform.h"

namespace {

// A variable register resolved to a variable and an element of it. The variable stays null when
// the register is unbound, and Text() then gives an empty string, as it does for a variable
// without text.
struct Operand {
  CMenuVariable* variable = nullptr;
  uint32_t element = 0;
  bool IsText() const { return variable != nullptr && variable->IsText(); }
  std::string Text() const {
    const char* t = variable != nullptr ? variable->GetText(element) : nullptr;
    return t != nullptr ? t : "";
  }
  // Uses the variable without a null check, so a case must test variable or IsText() before it
  // calls this. The text goes over as a C string and ends at its first zero byte.
  void Set(const std::string& text) const { variable->SetText(text.c_str(), element); }
};

Operand VariableOf(CMenuInterpreter& vm, uint32_t slot) {
  Operand op;
  int32_t element = 0;
  vm.GetVariableRegister(slot, &op.variable, &element);
  op.element = static_cast<uint32_t>(element);
  return op;
}

// The index starts at -1, so a slot that yields no string index gives null and not the pool's
// string 0.
const char* PoolTextOf(CMenuInterpreter& vm, uint32_t slot) {
  int32_t id = -1;
  vm.GetRegisterStringIndex(slot, &id);
  return id >= 0 ? vm.GetString(static_cast<uint32_t>(id)) : nullptr;
}

// Turns a script's number into a character count from 0 to limit. With a limit of 5, 2 stays 2, -1
// becomes 0 and 9 becomes 5; the sign is tested before the cast, which would make a negative
// number huge.
size_t Count(float value, size_t limit) {
  const int32_t n = TruncateToInt32(value);
  if (n <= 0) return 0;
  return static_cast<size_t>(n) < limit ? static_cast<size_t>(n) : limit;
}

// A negative number is turned away before the cast to unsigned could make a large font index of
// it.
CMenuFont* FontByNumber(CMenuInterpreter& vm, float value) {
  const int32_t n = TruncateToInt32(value);
  return n >= 0 ? AsMenuFont(vm.GetLocalisedFont(static_cast<uint32_t>(n))) : nullptr;
}

const char* const kLanguageFiles[] = {"estrings.mee", "gstrings.mee", "istrings.mee",
                                      "sstrings.mee", "fstrings.mee", "dstrings.mee"};

}  // namespace

int32_t TextFunctions(CMenuInterpreter& vm, int32_t function) {
  const Operand v0 = VariableOf(vm, 0);
  const Operand v1 = VariableOf(vm, 1);
  const float r1 = vm.GetRegister(1), r2 = vm.GetRegister(2);
  switch (function) {
    case TEXT_LEFT:
    case TEXT_RIGHT: {
      if (v0.variable == nullptr || v1.variable == nullptr) break;
      const std::string text = v0.Text();
      const size_t n = Count(r1, text.size());
      // Count never exceeds the text's size, so size() - n cannot wrap below zero. "menu" with 3
      // gives "men" for LEFT and "enu" for RIGHT.
      v1.Set(function == TEXT_LEFT ? text.substr(0, n) : text.substr(text.size() - n));
      break;
    }
    case TEXT_MIDDLE: {
      if (!v0.IsText() || !v1.IsText()) break;
      const std::string text = v0.Text();
      const int32_t start = TruncateToInt32(r1);
      // A start equal to the length is allowed and gives an empty text; one beyond it would make
      // substr throw. "counter" from 5 with a count of 9 is held to the 2 characters left and
      // gives "er".
      if (start < 0 || static_cast<size_t>(start) > text.size()) break;
      v1.Set(text.substr(static_cast<size_t>(start), Count(r2, text.size() - static_cast<size_t>(start))));
      break;
    }
    case TEXT_FIT_WIDTH: {
      CMenuFont* font = AsMenuFont(vm.FindFont(PoolTextOf(vm, 1)));
      if (font == nullptr || v0.variable == nullptr) break;
      std::string text = v0.Text();
      // The negated comparison also stops on a NaN. A text narrower than r1 stays whole, while one
      // exactly r1 wide is cut.
      if (!(font->GetTextWidth(text.c_str()) >= r1)) break;
      // With r1 at 100 and dots 12 wide, characters come off the end until the rest is at most 88
      // wide. The last character stays even when it is wider than that, and the text is left alone
      // when the dots by themselves do not fit.
      const float room = r1 - font->GetTextWidth("...");
      if (!(room >= 0.0f)) break;
      while (text.size() > 1 && font->GetTextWidth(text.c_str()) > room) text.pop_back();
      v0.Set(text + "...");
      break;
    }
    case TEXT_LENGTH:
      if (v0.variable != nullptr) {
        // A bound variable goes before the pool text of slot 0, and one without text counts as 0.
        // With neither, register 0 keeps its value.
        const char* t = v0.variable->GetText(v0.element);
        vm.SetRegister(0, t != nullptr ? static_cast<float>(std::char_traits<char>::length(t)) : 0.0f);
      } else if (const char* pool = PoolTextOf(vm, 0)) {
        vm.SetRegister(0, static_cast<float>(std::char_traits<char>::length(pool)));
      }
      break;
    case TEXT_APPEND: {
      if (!v0.IsText()) break;
      // A bound register 1 decides alone: if it holds no text nothing is appended, and the slot's
      // pool text is not tried.
      if (v1.variable != nullptr) {
        if (v1.IsText()) v0.Set(v0.Text() + v1.Text());
      } else if (const char* pool = PoolTextOf(vm, 1)) {
        v0.Set(v0.Text() + pool);
      }
      break;
    }
    case TEXT_CLEAR:
      if (v0.IsText()) v0.Set("");
      break;
    case TEXT_FROM_CODE:
      // The code is cut to one byte, so 321 gives the same character as 65. Code 0 gives an empty
      // text, because the C string ends at once.
      if (v0.IsText()) v0.Set(std::string(1, static_cast<char>(TruncateToInt32(r1))).c_str());
      break;
    case TEXT_WRAP: {
      if (v0.variable == nullptr || v1.variable == nullptr) break;
      std::string text = v0.Text();
      // WrapText gets a bare pointer into the local copy, so it must keep within the copy's
      // length. Without a font the text reaches v1 unwrapped.
      if (CMenuFont* font = FontByNumber(vm, r2)) font->WrapText(&text[0], r1);
      v1.Set(text);
      break;
    }
    case TEXT_SET_FLOAT_PRECISION: g_floatPrecision = TruncateToInt32(r1); break;
    case TEXT_FIRST_CODE:
      if (v0.variable != nullptr) {
        const std::string text = v0.Text();
        // Read as a signed char, so bytes from 128 up come back negative: 0xE9 gives -23.
        // FROM_CODE turns -23 into the same byte again.
        vm.SetRegister(1, text.empty() ? 0.0f : static_cast<float>(static_cast<signed char>(text[0])));
      }
      break;
    case TEXT_SET_LANGUAGE: {
      const int32_t language = TruncateToInt32(r1);
      // The range is that of kLanguageFiles; any other number leaves the language as it is.
      if (language >= 0 && language <= 5) vm.SetLanguage(kLanguageFiles[language]);
      break;
    }
    case TEXT_UPPER:
    case TEXT_LOWER: {
      if (!v0.IsText()) break;
      std::string text = v0.Text();
      for (char& c : text) {
        // toupper and tolower need a value in the range of unsigned char. Bytes from 128 up are
        // skipped, so the C locale has no say in them.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 128) continue;
        c = static_cast<char>(function == TEXT_UPPER ? std::toupper(u) : std::tolower(u));
      }
      v0.Set(text);
      break;
    }
    case TEXT_SET_STRINGS_FILE:
      if (const char* name = vm.GetOperandText(0)) vm.SetLanguage(name);
      break;
    case TEXT_GET_RESERVED_VALUE: vm.SetRegister(1, g_platform != nullptr ? static_cast<float>(g_platform->GetReservedValue()) : 0.0f); break;
    case TEXT_SET_FIXED_PITCH:
      if (auto* font = AsMenuFont(vm.FindFont(PoolTextOf(vm, 0)))) font->SetFixedPitch(r1 != 0.0f, r2);
      break;
    case TEXT_TEXT_WIDTH:
      if (CMenuFont* font = FontByNumber(vm, r2)) vm.SetRegister(1, font->GetTextWidth(vm.GetOperandText(1)));
      break;
    case TEXT_LOOK_UP_KEY: {
      if (v0.variable == nullptr || v1.variable == nullptr) break;
      const char* key = v0.variable->GetText(0);
      v1.variable->SetText(key != nullptr ? vm.FindStringTableEntry(key) : nullptr, 0);
      break;
    }
    default: break;
  }
  // The return value is the same for each function; results go back through registers and
  // variables.
  return 0;
}
