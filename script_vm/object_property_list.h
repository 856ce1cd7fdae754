// The menu objects' numbered properties, once: each number a program reads
// or writes through an object-property operand, with the name the program
// text uses for it and the program's own name for it (the text its
// property-name table gives; null where it gives none). The objects' C++
// dispatch (PROPERTY_NAME), the assembler and disassembler (OBJ.NAME) and
// the property-name table all expand this list.
//
// OBJECT_PROPERTY(name, number, program's name)
// clang-format off
OBJECT_PROPERTY(NUMBER        , 0 , nullptr)                  // the object's number, read only
OBJECT_PROPERTY(X1            , 1 , "X1")
OBJECT_PROPERTY(Y1            , 2 , "Y1")
OBJECT_PROPERTY(X2            , 3 , "X2")
OBJECT_PROPERTY(Y2            , 4 , "Y2")
OBJECT_PROPERTY(Z             , 5 , "Z")
OBJECT_PROPERTY(WIDTH         , 6 , "WIDTH")
OBJECT_PROPERTY(HEIGHT        , 7 , "HEIGHT")
OBJECT_PROPERTY(VELOCITYX     , 8 , nullptr)
OBJECT_PROPERTY(VELOCITYY     , 9 , nullptr)
OBJECT_PROPERTY(OVERLAPTEST   , 10, nullptr)                  // write only
OBJECT_PROPERTY(RED           , 11, "RED")
OBJECT_PROPERTY(GREEN         , 12, "GREEN")
OBJECT_PROPERTY(BLUE          , 13, "BLUE")
OBJECT_PROPERTY(ALPHA         , 14, "ALPHA")
OBJECT_PROPERTY(RENDERALPHA   , 15, "RENDERALPHA")
OBJECT_PROPERTY(RENDERX1      , 16, "RENDERX1")
OBJECT_PROPERTY(RENDERY1      , 17, "RENDERY1")
OBJECT_PROPERTY(RENDERX2      , 18, "RENDERX2")
OBJECT_PROPERTY(RENDERY2      , 19, "RENDERY2")
OBJECT_PROPERTY(RENDERCENTREX , 20, nullptr)                  // read only
OBJECT_PROPERTY(RENDERCENTREY , 21, nullptr)                  // read only
OBJECT_PROPERTY(U1            , 22, "U1")
OBJECT_PROPERTY(U2            , 23, "U2")
OBJECT_PROPERTY(V1            , 24, "V1")
OBJECT_PROPERTY(V2            , 25, "V2")
OBJECT_PROPERTY(FONTID        , 26, "FONTID")                 // a font's name as text
OBJECT_PROPERTY(FONTSTYLE     , 27, "FONTSTYLE")
OBJECT_PROPERTY(ROTATIONANGLE , 28, "ROTATIONANGLE")
OBJECT_PROPERTY(PIVOTX        , 29, "PIVOTX")
OBJECT_PROPERTY(PIVOTY        , 30, "PIVOTY")
OBJECT_PROPERTY(TEXT          , 31, "TEXT")                   // the one text property
OBJECT_PROPERTY(ENTEREFFECT   , 32, nullptr)                  // the effects' six are write only
OBJECT_PROPERTY(ENTERDELAY    , 33, nullptr)
OBJECT_PROPERTY(ENTERSTEP     , 34, nullptr)
OBJECT_PROPERTY(EXITEFFECT    , 35, nullptr)
OBJECT_PROPERTY(EXITDELAY     , 36, nullptr)
OBJECT_PROPERTY(EXITSTEP      , 37, nullptr)
OBJECT_PROPERTY(FOCUS         , 38, nullptr)                  // read only
OBJECT_PROPERTY(HILIGHTED     , 39, "HILIGHTED")
OBJECT_PROPERTY(SELECTED      , 40, "SELECTED")
OBJECT_PROPERTY(VISIBLE       , 41, "VISIBLE")
OBJECT_PROPERTY(ENABLED       , 42, "ENABLED")
OBJECT_PROPERTY(MOUSEENABLED  , 43, "MOUSEENBALED")           // the program spells it so
OBJECT_PROPERTY(TEXTURE       , 44, "TEXTURE")                // a texture's name as text
OBJECT_PROPERTY(CUSTOM0       , 45, "ObjectPropertyCustom0")  // the sixteen widgets reuse
OBJECT_PROPERTY(CUSTOM1       , 46, "ObjectPropertyCustom1")
OBJECT_PROPERTY(CUSTOM2       , 47, "ObjectPropertyCustom2")
OBJECT_PROPERTY(CUSTOM3       , 48, "ObjectPropertyCustom3")
OBJECT_PROPERTY(CUSTOM4       , 49, "ObjectPropertyCustom4")
OBJECT_PROPERTY(CUSTOM5       , 50, "ObjectPropertyCustom5")
OBJECT_PROPERTY(CUSTOM6       , 51, "ObjectPropertyCustom6")
OBJECT_PROPERTY(CUSTOM7       , 52, "ObjectPropertyCustom7")
OBJECT_PROPERTY(CUSTOM8       , 53, "ObjectPropertyCustom8")
OBJECT_PROPERTY(CUSTOM9       , 54, "ObjectPropertyCustom9")
OBJECT_PROPERTY(CUSTOM10      , 55, "ObjectPropertyCustom10")
OBJECT_PROPERTY(CUSTOM11      , 56, "ObjectPropertyCustom11")
OBJECT_PROPERTY(CUSTOM12      , 57, "ObjectPropertyCustom12")
OBJECT_PROPERTY(CUSTOM13      , 58, "ObjectPropertyCustom13")
OBJECT_PROPERTY(CUSTOM14      , 59, "ObjectPropertyCustom14")
OBJECT_PROPERTY(CUSTOM15      , 60, "ObjectPropertyCustom15")
// clang-format on
