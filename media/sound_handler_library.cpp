// The "SOUNDHANDLER" dispatcher.
#include "media/sound_handler_library.h"

#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "media/sound_handler.h"

// Turns one script call into one call on g_soundHandler: calls it cannot serve are turned away
// first, then the path and a flag are read and the function number picks the handler method. What
// the handler returns is dropped, except for SOUND_IS_PLAYING, whose answer goes back to the
// script as 1.0 or 0.0 in register 1.
int32_t SoundHandlerLibrary(CMenuInterpreter& interpreter, int32_t function) {
  SoundHandler* handler = g_soundHandler;
  if (handler == nullptr || function < SOUND_LOAD_EFFECT || function > SOUND_STOP_ALL_EFFECTS) return 1;
  // Served before slot 0 is read, so it works without a path.
  if (function == SOUND_STOP_ALL_EFFECTS) {
    handler->StopAllSfx();
    return 1;
  }
  if (function == SOUND_UNUSED_3 || function == SOUND_UNUSED_4) return 1;
  // Every other function names its sound by the text of slot 0.
  const char* path = interpreter.GetOperandText(0);
  if (path == nullptr) return 1;
  // Only the two play cases use this; for SOUND_SET_VOLUME_PAN the same register is the volume.
  const bool flag = TruncateToInt32(interpreter.GetRegister(1)) != 0;
  switch (function) {
    case SOUND_LOAD_EFFECT: handler->LoadSfx(path, 1); break;
    case SOUND_PLAY_EFFECT: handler->PlaySfxByName(path, flag); break;
    case SOUND_LOAD_STREAM: handler->LoadStream(path); break;
    case SOUND_PLAY_STREAM: handler->PlayStreamByName(path, flag); break;
    case SOUND_PAUSE_STREAM: handler->PauseStreamByName(path); break;
    case SOUND_RUN_STREAM: handler->RunStreamByName(path); break;
    case SOUND_STOP_STREAM: handler->StopStreamByName(path); break;
    case SOUND_SET_VOLUME_PAN: handler->SetVolumePanByName(path, interpreter.GetRegister(1), interpreter.GetRegister(2)); break;
    case SOUND_IS_PLAYING: interpreter.SetRegister(1, handler->IsPlaying(path) ? 1.0f : 0.0f); break;
    default: break;
  }
  return 1;
}
