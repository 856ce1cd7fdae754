// "SOUNDHANDLER", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (SOUND_NAME, in the
// generated script_ids.meex) both expand this list.
//
// SOUND_FUNCTION(name, number)
// clang-format off
SOUND_FUNCTION(LOAD_EFFECT     , 1)
SOUND_FUNCTION(PLAY_EFFECT     , 2)
SOUND_FUNCTION(UNUSED_3        , 3)  // does nothing
SOUND_FUNCTION(UNUSED_4        , 4)  // does nothing
SOUND_FUNCTION(LOAD_STREAM     , 5)
SOUND_FUNCTION(PLAY_STREAM     , 6)
SOUND_FUNCTION(PAUSE_STREAM    , 7)
SOUND_FUNCTION(RUN_STREAM      , 8)
SOUND_FUNCTION(STOP_STREAM     , 9)
SOUND_FUNCTION(SET_VOLUME_PAN  , 10)
SOUND_FUNCTION(IS_PLAYING      , 11)
SOUND_FUNCTION(STOP_ALL_EFFECTS, 12)
// clang-format on
