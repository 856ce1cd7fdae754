// "TEXTFUNCTIONS", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (TEXT_NAME, in the
// generated script_ids.meex) both expand this list.
//
// TEXT_FUNCTION(name, number)
// clang-format off
TEXT_FUNCTION(LEFT               , 1)
TEXT_FUNCTION(RIGHT              , 2)
TEXT_FUNCTION(MIDDLE             , 3)
TEXT_FUNCTION(FIT_WIDTH          , 4)  // cut with "..." to a width in a font
TEXT_FUNCTION(LENGTH             , 5)
TEXT_FUNCTION(APPEND             , 6)
TEXT_FUNCTION(CLEAR              , 7)
TEXT_FUNCTION(FROM_CODE          , 8)  // one character from its code
TEXT_FUNCTION(WRAP               , 9)
TEXT_FUNCTION(SET_FLOAT_PRECISION, 10)
TEXT_FUNCTION(FIRST_CODE         , 11)
TEXT_FUNCTION(SET_LANGUAGE       , 12)  // one of the six strings files
TEXT_FUNCTION(UPPER              , 13)
TEXT_FUNCTION(LOWER              , 14)
TEXT_FUNCTION(SET_STRINGS_FILE   , 15)  // a strings file by name
TEXT_FUNCTION(GET_RESERVED_VALUE , 16)
TEXT_FUNCTION(SET_FIXED_PITCH    , 17)
TEXT_FUNCTION(TEXT_WIDTH         , 18)
TEXT_FUNCTION(LOOK_UP_KEY        , 19)  // a strings-file text by its key
// clang-format on
