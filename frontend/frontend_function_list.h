// "FRONTEND", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (FRONTEND_NAME, in the
// generated script_ids.meex) both expand this list.
//
// FRONTEND_FUNCTION(name, number)
// clang-format off
FRONTEND_FUNCTION(SET_CURRENT_OBJECT    , 1)  // the named page or dialog becomes the current object; the one before is kept
FRONTEND_FUNCTION(RESTORE_CURRENT_OBJECT, 2)  // the kept object becomes the current one again
FRONTEND_FUNCTION(FIRE_EVENT            , 3)  // the event named in slot 1 fired on the object in object register 0
FRONTEND_FUNCTION(SEND_TO_FOCUS         , 4)  // the named event sent to the focused dialog or page
// clang-format on
