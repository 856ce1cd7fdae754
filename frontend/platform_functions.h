// "PlatformFunctions": the platform's script library (functions 0-10), in
// the form of the host's other native libraries. No start-up step
// registers it; it is called directly.
//
// Arguments: the text operand (string register 0), register 1 (a
// dictionary index), variable register 1 (a second text); answers go to
// register 1, texts to variable register 0.
//   0  register 1 = the platform id
//   1  variable register 0 = the platform name
//   2  register 1 = 1 when the texture named by the text is found in
//      dictionary register 1 (-1 every one, -2 the current), else 0
//   3  that texture released
//   4  the texture named by the text replaced by the one named in
//      variable register 1, in dictionary register 1
//   5  register 1 = a new dictionary named by the text (index wished in
//      register 1, -1 none)
//   6  dictionary register 1 destroyed
//   7  dictionary register 1 made current
//   8  register 1 = the dictionary file named by the text loaded (index
//      wished in register 1)
//   9  dictionary register 1 rebuilt
//  10  register 1 = the dictionary named by the text, -1 when none
// Without a platform, or without the text a function needs, nothing
// happens and register 1 keeps its value.
#pragma once

#include <cstdint>

class CMenuInterpreter;

// Always answers 0.
int32_t PlatformFunctions(CMenuInterpreter& vm, int32_t function);
