// "Renderer2DFunctions": the 2D renderer's script library (functions 1-33
// and 400), in the form of the host's other native libraries. No start-up
// step registers it; it is called directly.
#pragma once

#include <cstdint>

class CMenuInterpreter;

// Always answers 0.
int32_t Renderer2DFunctions(CMenuInterpreter& vm, int32_t function);
// The colour function 6 stored (red, green, blue, alpha).
void Renderer2DFunctionsStoredColour(uint8_t out[4]);
