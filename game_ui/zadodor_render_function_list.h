// "ZADODORRENDERFUNCTIONS", once: every function of the script library with its number
// (the value a program puts in register 0 before the call). The
// dispatcher's cases and the program's constants (RENDER_NAME, in the
// generated script_ids.meex) both expand this list.
//
// RENDER_FUNCTION(name, number)
// clang-format off
RENDER_FUNCTION(PRODUCT_PANEL  , 1)
RENDER_FUNCTION(ADVERT_PANEL   , 2)
RENDER_FUNCTION(DAILY_ACCOUNTS , 3)
RENDER_FUNCTION(SNAPSHOT       , 4)  // the view image
RENDER_FUNCTION(PRODUCT_PANEL_2, 5)  // the product panel, second style
// clang-format on
