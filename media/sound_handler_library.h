// The "SOUNDHANDLER" native library of the scripts: function numbers 1 to
// 12 over g_soundHandler, arguments read from the interpreter's operand
// slot texts (paths) and float registers (flags, volume, pan). Every call
// answers 1; numbers outside 1..12, a missing handler or a slot with no
// text do nothing. The script host registers it under its name.
#pragma once

#include <cstdint>

// "SOUNDHANDLER"'s functions by name (media/sound_handler_function_list.h).
enum SoundLibraryFunction : int32_t {
#define SOUND_FUNCTION(name, number) SOUND_##name = number,
#include "media/sound_handler_function_list.h"
#undef SOUND_FUNCTION
};

class CMenuInterpreter;

int32_t SoundHandlerLibrary(CMenuInterpreter& interpreter, int32_t function);
