// The script host's interrupts, once: each (group, function) pair the host
// answers, with the instruction a program writes it with. The host's
// dispatch and the program's macros (HOST_NAME, in the generated
// script_ids.meex) both expand this list. Where the same pair is answered
// for several operand forms, each form has its row.
//
// HOST_INTERRUPT(name, instruction, group, function)
// clang-format off
HOST_INTERRUPT(SHOW_BACKDROP           , INT_WORD , 1, 17)  // the word is the backdrop's function
HOST_INTERRUPT(CENTRE_FOCUSED_DIALOG   , INT_NOARG, 0, 12)
HOST_INTERRUPT(GOTO_NEXT_PAGE          , INT_NOARG, 1, 1)   // the current page's link 2
HOST_INTERRUPT(GOTO_PREVIOUS_PAGE      , INT_NOARG, 1, 2)   // ... and its link 1
HOST_INTERRUPT(LEAVE                   , INT_NOARG, 1, 3)   // r0 the value left with
HOST_INTERRUPT(CLOSE_DIALOG            , INT_NOARG, 1, 5)   // r0 the dialog's result
HOST_INTERRUPT(HIDE_BACKDROP           , INT_NOARG, 1, 16)
HOST_INTERRUPT(GOTO_PAGE               , INT_PAGE , 1, 0)
HOST_INTERRUPT(SET_PREVIOUS_PAGE       , INT_PAGE , 1, 7)   // the page's link 1, named in slot 0
HOST_INTERRUPT(SET_NEXT_PAGE           , INT_PAGE , 1, 8)   // the page's link 2, named in slot 0
HOST_INTERRUPT(LOAD_NAMED_TEXTURE      , INT_TEXT , 0, 0)   // into the dictionary r0
HOST_INTERRUPT(FIND_VARIABLE           , INT_TEXT , 0, 5)
HOST_INTERRUPT(FIND_OBJECT             , INT_TEXT , 0, 6)
HOST_INTERRUPT(FIND_PAGE_NUMBER        , INT_TEXT , 0, 8)
HOST_INTERRUPT(FIND_FONT_NUMBER        , INT_TEXT , 0, 9)
HOST_INTERRUPT(CALL_LIBRARY            , INT_TEXT , 1, 10)  // r0 the library's function
HOST_INTERRUPT(NAMED_ANIMATION_INFO    , INT_TEXT , 1, 22)
HOST_INTERRUPT(LOAD_TEXTURE            , INT_I    , 0, 0)   // the program's texture record, from dictionary r0
HOST_INTERRUPT(SET_STRINGS_LANGUAGE    , INT_I    , 0, 4)
HOST_INTERRUPT(GET_OBJECT              , INT_I    , 0, 7)
HOST_INTERRUPT(SIN                     , INT_I    , 0, 15)
HOST_INTERRUPT(COS                     , INT_I    , 0, 16)
HOST_INTERRUPT(SQRT                    , INT_I    , 0, 17)
HOST_INTERRUPT(RANDOM                  , INT_I    , 0, 18)
HOST_INTERRUPT(SIN_DEGREES             , INT_I    , 0, 19)
HOST_INTERRUPT(COS_DEGREES             , INT_I    , 0, 20)
HOST_INTERRUPT(ASIN                    , INT_I    , 0, 24)
HOST_INTERRUPT(ACOS                    , INT_I    , 0, 25)
HOST_INTERRUPT(OPEN_DIALOG             , INT_I    , 1, 4)   // at r0, r1
HOST_INTERRUPT(ANIMATION_INFO          , INT_I    , 1, 22)
HOST_INTERRUPT(PLAY_ANIMATION          , INT_I    , 1, 23)
HOST_INTERRUPT(STOP_ANIMATION          , INT_I    , 1, 24)
HOST_INTERRUPT(SET_ANIMATION_FRAME     , INT_I    , 1, 25)
HOST_INTERRUPT(GET_ANIMATION_FRAME     , INT_I    , 1, 26)
HOST_INTERRUPT(GET_ANIMATION_FRAMES    , INT_I    , 1, 27)
HOST_INTERRUPT(SET_DRAW_SWITCH         , INT_I    , 2, 3)
HOST_INTERRUPT(FIND_VARIABLE_NAMED_IN  , INT_VAR  , 0, 5)
HOST_INTERRUPT(FIND_OBJECT_NAMED_IN    , INT_VAR  , 0, 6)
HOST_INTERRUPT(GET_OBJECT_NUMBERED_IN  , INT_VAR  , 0, 7)
HOST_INTERRUPT(GET_DIALOG_RESULT       , INT_VAR  , 1, 6)
HOST_INTERRUPT(ANIMATION_NAMED_IN_INFO , INT_VAR  , 1, 22)
HOST_INTERRUPT(DRAW_TEXTURED           , INT_OBJ  , 2, 0)
HOST_INTERRUPT(DRAW_PLAIN              , INT_OBJ  , 2, 1)
HOST_INTERRUPT(DRAW_TEXT               , INT_OBJ  , 2, 2)
HOST_INTERRUPT(CALL_METHOD             , INT_OBJ  , 1, 9)   // r0 the method
HOST_INTERRUPT(CENTRE_DIALOG_ON        , INT_OBJ  , 1, 12)
HOST_INTERRUPT(PLAY_ENTER_EFFECT       , INT_OBJ  , 1, 14)
HOST_INTERRUPT(PLAY_EXIT_EFFECT        , INT_OBJ  , 1, 15)
HOST_INTERRUPT(SET_FOCUS               , INT_OBJ  , 1, 18)
HOST_INTERRUPT(START_FADE              , INT_OBJ  , 1, 19)  // r0 the kind, then its targets and step
HOST_INTERRUPT(STOP_FADE               , INT_OBJ  , 1, 20)
HOST_INTERRUPT(START_BOUNCE            , INT_OBJ  , 1, 21)
HOST_INTERRUPT(OBJECT_ANIMATION_INFO   , INT_OBJ  , 1, 22)  // the animation its property 44 names
// clang-format on
