// The lesson file: any document loads or is refused, and every lesson it
// gave reads back whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game_ui/lesson_manager.h"
#include "script_vm/menu_variable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LessonManager lessons;
  lessons.LoadText(text.c_str());
  CMenuVariable states(CMenuVariable::kFloat, 8);
  size_t total = 0;
  for (uint32_t i = 0; i <= lessons.GetCount(); ++i) {
    for (const char* t : {lessons.GetName(i), lessons.GetInstructions(i), lessons.GetSuccessText(i),
                          lessons.GetFailureText(i)})
      if (t != nullptr) total += std::string(t).size();
    lessons.GetFunctionStates(i, &states);
  }
  return total == SIZE_MAX ? 1 : 0;
}
