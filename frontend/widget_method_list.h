// The front end's widgets' methods, once: each method a program calls with
// HOST_CALL_METHOD (the number in register 0), by widget class. Each
// widget's CallMethod and the program's constants (CLASS_NAME, in the
// generated script_ids.meex) both expand this list. The class is the name
// the widget is registered under, or the widget's own name where it is not
// registered.
//
// WIDGET_METHOD(class, name, number)
// clang-format off
WIDGET_METHOD(TABBAR              , SET_TAB_COUNT          , 1)   // r1 the tabs to make room for
WIDGET_METHOD(TABBAR              , SELECT                 , 2)   // r1 the tab
WIDGET_METHOD(TABBAR              , SET_TAB_WIDTH          , 3)
WIDGET_METHOD(TABBAR              , SELECT_AT_POINTER      , 4)
WIDGET_METHOD(TABBAR              , GET_SELECTED           , 5)   // into r1
WIDGET_METHOD(TABBAR              , ADD_TAB                , 6)   // title in slot 0, page in slot 1
WIDGET_METHOD(TABBAR              , SET_TAB_HEIGHT         , 7)
WIDGET_METHOD(TABBAR              , SET_SELECTED_FONT      , 8)   // the font named in slot 0
WIDGET_METHOD(TABBAR              , SET_TITLE_COLOUR       , 9)   // r1-r3
WIDGET_METHOD(TABBAR              , SET_SECOND_TITLE_COLOUR, 10)  // r1-r3
WIDGET_METHOD(TELETYPE            , RESTART                , 1)
WIDGET_METHOD(TELETYPE            , IS_FINISHED            , 2)   // into r0
WIDGET_METHOD(EDITABLETEXTBOX     , SET_MULTI_LINE         , 0)   // r1 == 1
WIDGET_METHOD(EDITABLETEXTBOX     , SET_BACKGROUND         , 1)   // r1-r4 red, green, blue, alpha
WIDGET_METHOD(EDITABLETEXTBOX     , SET_BORDER             , 2)   // r1 == 1
WIDGET_METHOD(SCROLLINGLIBRARYITEM, SET_DOCUMENT           , 0)   // named by slot 0
WIDGET_METHOD(SCROLLINGLIBRARYITEM, RESTART                , 1)
WIDGET_METHOD(SCROLLINGLIBRARYITEM, SET_SPEED              , 2)   // r1
WIDGET_METHOD(SCROLLINGLIBRARYITEM, HAS_RUN_THROUGH        , 3)   // into r1
WIDGET_METHOD(SCROLLINGLIBRARYITEM, SET_LOOP               , 4)   // r1 == 1
WIDGET_METHOD(FLICPLAYER          , OPEN_MOVIE             , 1)   // a movie of the movies folder, named in slot 0
WIDGET_METHOD(FLICPLAYER          , OPEN_FILE              , 2)   // the path in slot 0, r1 the frame period
WIDGET_METHOD(FLICPLAYER          , PLAY                   , 3)   // r1 == 1 loops
WIDGET_METHOD(FLICPLAYER          , PAUSE                  , 4)
WIDGET_METHOD(FLICPLAYER          , RESUME                 , 5)
WIDGET_METHOD(FLICPLAYER          , STOP                   , 6)
WIDGET_METHOD(FLICPLAYER          , GET_FRAME_COUNT        , 7)   // into r1
WIDGET_METHOD(FLICPLAYER          , GET_CURRENT_FRAME      , 8)   // into r1
WIDGET_METHOD(COMBOBOX            , CLEAR                  , 1)
WIDGET_METHOD(COMBOBOX            , ADD_ITEM               , 2)   // the text of variable register 0
WIDGET_METHOD(COMBOBOX            , GET_SELECTED           , 3)   // into r1
WIDGET_METHOD(COMBOBOX            , GET_COUNT              , 4)   // into r1
WIDGET_METHOD(COMBOBOX            , SELECT                 , 5)   // r1
WIDGET_METHOD(SCROLLINGLIST       , GET_HOVERED            , 1)   // into r0
WIDGET_METHOD(SCROLLINGLIST       , IS_SELECTED            , 2)   // row r1, into r0
WIDGET_METHOD(SCROLLINGLIST       , GET_ROW_TEXT           , 3)   // row r1, into variable register 0
WIDGET_METHOD(SCROLLINGLIST       , GET_SELECTED_COUNT     , 4)   // into r0
WIDGET_METHOD(SCROLLINGLIST       , SET_SELECTED           , 5)   // row r1, r2 != 0
WIDGET_METHOD(SCROLLINGLIST       , CLEAR_SELECTION        , 6)
WIDGET_METHOD(SCROLLINGLIST       , CLEAR                  , 7)
WIDGET_METHOD(SCROLLINGLIST       , NEXT_SELECTED          , 8)   // after row r1, into r1 (-1 none)
WIDGET_METHOD(SCROLLINGLIST       , SELECT_ONLY            , 9)   // row r1
WIDGET_METHOD(SCROLLINGLIST       , GET_PAGE_COUNT         , 10)  // into r1
WIDGET_METHOD(SCROLLINGLIST       , SCROLL_TO              , 11)  // row r1
WIDGET_METHOD(SCROLLINGLIST       , ROW_AT_POINTER         , 12)  // into r1
WIDGET_METHOD(SCROLLINGLIST       , ADD_ROW                , 13)  // the text in slot 0
WIDGET_METHOD(FILELIST            , REBUILD                , 32)  // and the scrolling list's
WIDGET_METHOD(FILELIST            , SET_DIRECTORY          , 33)  // the text of variable register 0
WIDGET_METHOD(FILELIST            , ADD_FILTER             , 34)  // an extension, in slot 0
WIDGET_METHOD(FILELIST            , SET_OPTION             , 35)  // r1 != 0
WIDGET_METHOD(FILELIST            , ADD_EXCLUDED           , 36)  // a name, in slot 0
WIDGET_METHOD(PAGEINDEXCONTROL    , SET_PAGE               , 0)   // r1
WIDGET_METHOD(PAGEINDEXCONTROL    , GET_PAGE               , 1)   // into r1
WIDGET_METHOD(PAGEINDEXCONTROL    , SET_PAGE_COUNT         , 2)   // r1
WIDGET_METHOD(PAGEINDEXCONTROL    , SET_LABEL              , 3)   // the pool text in slot 0
WIDGET_METHOD(ROLLBOX             , SET_MINIMUM            , 1)   // r1
WIDGET_METHOD(ROLLBOX             , SET_MAXIMUM            , 2)   // r1
WIDGET_METHOD(ROLLBOX             , SET_VALUE              , 3)   // r1
WIDGET_METHOD(ROLLBOX             , GET_VALUE              , 4)   // into r1
WIDGET_METHOD(ROLLBOX             , SET_MONEY              , 5)   // r1 == 1
WIDGET_METHOD(ROLLBOX             , SET_STEP               , 6)   // r1
WIDGET_METHOD(SCROLLCONTROL       , RESET                  , 0)
WIDGET_METHOD(SCROLLCONTROL       , SET_TARGET             , 1)   // the object named by the pool text in slot 0
// clang-format on
