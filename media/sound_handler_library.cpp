// The "SOUNDHANDLER" dispatcher.
#include "media/sound_handler_library.h"

#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "media/sound_handler.h"

int32_t SoundHandlerLibrary(CMenuInterpreter& interpreter, int32_t function) {
  SoundHandler* handler = g_soundHandler;
  if (handler == nullptr || function < 1 || function > 12) return 1;
  if (function == 12) {
    handler->StopAllSfx();
    return 1;
  }
  if (function == 3 || function == 4) return 1;
  // Every other function names its sound by the text of slot 0.
  const char* path = interpreter.GetOperandText(0);
  if (path == nullptr) return 1;
  const bool flag = TruncateToInt32(interpreter.GetRegister(1)) != 0;
  switch (function) {
    case 1: handler->LoadSfx(path, 1); break;
    case 2: handler->PlaySfxByName(path, flag); break;
    case 5: handler->LoadStream(path); break;
    case 6: handler->PlayStreamByName(path, flag); break;
    case 7: handler->PauseStreamByName(path); break;
    case 8: handler->RunStreamByName(path); break;
    case 9: handler->StopStreamByName(path); break;
    case 10: handler->SetVolumePanByName(path, interpreter.GetRegister(1), interpreter.GetRegister(2)); break;
    case 11: interpreter.SetRegister(1, handler->IsPlaying(path) ? 1.0f : 0.0f); break;
    default: break;
  }
  return 1;
}
