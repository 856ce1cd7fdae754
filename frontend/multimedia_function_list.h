// "MULTIMEDIA", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (MULTIMEDIA_NAME, in the
// generated script_ids.meex) both expand this list.
//
// MULTIMEDIA_FUNCTION(name, number)
// clang-format off
MULTIMEDIA_FUNCTION(SET_MASTER_VOLUME   , 1)
MULTIMEDIA_FUNCTION(SET_EFFECTS_VOLUME  , 2)
MULTIMEDIA_FUNCTION(SET_MUSIC_VOLUME    , 3)
MULTIMEDIA_FUNCTION(SET_SPARE_VOLUME    , 4)
MULTIMEDIA_FUNCTION(PLAY_TRACK          , 10)  // r1 0 once, 1 looped
MULTIMEDIA_FUNCTION(PAUSE_TRACK         , 11)
MULTIMEDIA_FUNCTION(RUN_TRACK           , 12)
MULTIMEDIA_FUNCTION(STOP_TRACK          , 13)
MULTIMEDIA_FUNCTION(OPEN_TRACK          , 14)
MULTIMEDIA_FUNCTION(UNUSED_20           , 20)  // reads its arguments and does nothing
MULTIMEDIA_FUNCTION(PLAY_EFFECT         , 30)
MULTIMEDIA_FUNCTION(QUERY_EFFECT        , 31)
MULTIMEDIA_FUNCTION(STOP_EFFECTS        , 32)
MULTIMEDIA_FUNCTION(LOAD_EFFECT         , 33)
MULTIMEDIA_FUNCTION(PLAY_EFFECT_AT      , 34)  // at the frequency in r2
MULTIMEDIA_FUNCTION(IS_EFFECT_PLAYING   , 35)
MULTIMEDIA_FUNCTION(SET_EFFECT_FREQUENCY, 36)
MULTIMEDIA_FUNCTION(SET_TRACK_RATE      , 37)
MULTIMEDIA_FUNCTION(GET_TRACK_PROGRESS  , 38)
// clang-format on
