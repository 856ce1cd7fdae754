// "ZADODORFUNCTIONS": the native library through which the script program
// drives the game: the player's business (prices, finance, stock, money,
// counts), campaigns, the town's clock and view, the interviewed
// townsperson, the language, and a few screen helpers. Arguments and
// results travel in the interpreter's registers; the register each result
// goes to is fixed by what the compiled programs expect.
#pragma once

#include <cstdint>

class CMenuInterpreter;

namespace ZadodorFunctions {
// Runs function `function` (1 to 58; any other number does nothing) and
// answers 0.
int32_t Dispatch(CMenuInterpreter& interpreter, int32_t function);
// Forgets the object kept by function 46 (the host's program went away).
void ForgetKeptObject();
}  // namespace ZadodorFunctions
