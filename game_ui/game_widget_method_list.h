// The game's widgets' methods, once, as frontend/widget_method_list.h lists
// the front end's: each widget's CallMethod and the program's constants
// (CLASS_NAME, in the generated script_ids.meex) both expand this list.
//
// WIDGET_METHOD(class, name, number)
// clang-format off
WIDGET_METHOD(MIXINGMACHINE       , LAYOUT                 , 1)
WIDGET_METHOD(MIXINGMACHINE       , TOGGLE_INGREDIENT      , 2)   // r1 the ingredient
WIDGET_METHOD(MIXINGMACHINE       , EMPTY_SLOT             , 3)   // r1 the slot, -1 none
WIDGET_METHOD(MIXINGMACHINE       , EMPTY_ALL              , 4)
WIDGET_METHOD(MIXINGMACHINE       , START                  , 5)
WIDGET_METHOD(MIXINGMACHINE       , DRAW_PRODUCT           , 6)
WIDGET_METHOD(MIXINGMACHINE       , COLLECT                , 7)
WIDGET_METHOD(ZADODORINTERIORVIEW , CLICK                  , 1)   // the interior's click
// clang-format on
