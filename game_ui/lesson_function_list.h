// "LESSONACCESS", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (LESSON_NAME, in the
// generated script_ids.meex) both expand this list.
//
// LESSON_FUNCTION(name, number)
// clang-format off
LESSON_FUNCTION(GET_COUNT          , 1)  // the number of lessons
LESSON_FUNCTION(GET_NAME           , 2)
LESSON_FUNCTION(UNUSED_3           , 3)  // does nothing
LESSON_FUNCTION(GET_FUNCTION_STATES, 4)
LESSON_FUNCTION(GET_INSTRUCTIONS   , 5)
LESSON_FUNCTION(GET_SUCCESS_TEXT   , 6)
LESSON_FUNCTION(GET_FAILURE_TEXT   , 7)
// clang-format on
