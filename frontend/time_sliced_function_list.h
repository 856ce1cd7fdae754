// "TIMESLICEDFUNCTIONS", once: every function of the script library with its
// number (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (TIMESLICED_NAME, in the
// generated script_ids.meex) both expand this list.
//
// TIMESLICED_FUNCTION(name, number)
// clang-format off
TIMESLICED_FUNCTION(START     , 0)  // the slice function named in slot 0, with a budget of R1 a frame
TIMESLICED_FUNCTION(IS_RUNNING, 1)  // R1 = 1.0 while it runs
TIMESLICED_FUNCTION(ELAPSED   , 2)  // R1 = the budgets it was given so far
// clang-format on
