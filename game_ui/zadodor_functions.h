// "ZADODORFUNCTIONS": the native library through which the script program
// drives the game: the player's business (prices, finance, stock, money,
// counts), campaigns, the town's clock and view, the interviewed
// townsperson, the language, and a few screen helpers. Arguments and
// results travel in the interpreter's registers; the register each result
// goes to is fixed by what the compiled programs expect.
#pragma once

#include <cstdint>

class CMenuInterpreter;

// The library's functions by name (game_ui/zadodor_function_list.h).
enum ZadodorFunction : int32_t {
#define ZADODOR_FUNCTION(name, number) ZADODOR_##name = number,
#include "game_ui/zadodor_function_list.h"
#undef ZADODOR_FUNCTION
};

namespace ZadodorFunctions {
// Runs function `function` (one of ZadodorFunction; any other number does
// nothing) and answers 0.
int32_t Dispatch(CMenuInterpreter& interpreter, int32_t function);
// Functions 1 and 2: the pointer's image function 0 or 2 becomes the
// script function named by the text in register 0 (unchanged when no
// function has that name). Function 3: register 1 non-zero shows the
// pointer. Function 50: register 1 becomes 1.0 when input map 0 of the
// application has its status flag set, else 0.0.
void SetPointerSlot0(CMenuInterpreter& interpreter);
void SetPointerSlot2(CMenuInterpreter& interpreter);
void SetPointerVisible(CMenuInterpreter& interpreter);
void GetInputStatus(CMenuInterpreter& interpreter);
// Forgets the object kept by ZADODOR_KEEP_CURRENT_OBJECT (the host's program went away).
void ForgetKeptObject();
}  // namespace ZadodorFunctions
