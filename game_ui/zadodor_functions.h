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
// Forgets the object kept by ZADODOR_KEEP_CURRENT_OBJECT (the host's program went away).
void ForgetKeptObject();
}  // namespace ZadodorFunctions
