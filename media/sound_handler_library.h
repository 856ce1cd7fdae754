// The "SOUNDHANDLER" native library of the scripts: function numbers 1 to
// 12 over g_soundHandler, arguments read from the interpreter's operand
// slot texts (paths) and float registers (flags, volume, pan). Every call
// answers 1; numbers outside 1..12, a missing handler or a slot with no
// text do nothing. The script host registers it under its name.
#pragma once

#include <cstdint>

class CMenuInterpreter;

int32_t SoundHandlerLibrary(CMenuInterpreter& interpreter, int32_t function);
