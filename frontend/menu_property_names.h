// The names the program gives menu object properties, by property number,
// and the set of property numbers the object model marks apart (see
// IsMarkedProperty). Tools and diagnostics read them; objects do not.
#pragma once

#include <cstdint>

// The property's name ("X1", "TEXT", "ObjectPropertyCustom0", ...); a
// number without a name answers "EPLatformRROR - UNKNOWN PROPERTY".
const char* MenuPropertyName(uint32_t id);
// True for 0, 10, 14, 20, 21, 31-38, 42 and every number from 44 up.
bool IsMarkedProperty(uint32_t id);
