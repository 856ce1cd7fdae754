// "TEXTFUNCTIONS": string handling on script variables, font measuring and
// language selection for the scripts (functions 1-19; others do nothing).
// Arguments come from variable registers 0 and 1, float registers 1 and 2
// and the register slots' texts; an unbound variable register does nothing.
#pragma once

#include <cstdint>

// "TEXTFUNCTIONS"'s functions by name (frontend/text_function_list.h).
enum TextLibraryFunction : int32_t {
#define TEXT_FUNCTION(name, number) TEXT_##name = number,
#include "frontend/text_function_list.h"
#undef TEXT_FUNCTION
};

class CMenuInterpreter;

int32_t TextFunctions(CMenuInterpreter& interpreter, int32_t function);
