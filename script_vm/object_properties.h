// The menu objects' property numbers by name (script_vm/object_property_list.h):
// PROPERTY_NAME for the C++ dispatch, and the names the program text gives
// them both ways for the assembler and the disassembler.
#pragma once

#include <cstdint>
#include <string_view>

enum ObjectProperty : uint32_t {
#define OBJECT_PROPERTY(name, number, programName) PROPERTY_##name = number,
#include "script_vm/object_property_list.h"
#undef OBJECT_PROPERTY
};

// The name the program text uses for the number; null for a number the
// list does not hold.
const char* ObjectPropertySourceName(uint32_t id);
// The number of the named property; false for a name the list does not hold.
bool FindObjectProperty(std::string_view name, uint32_t* id);
// The program's own name for the number (see the list); null where it has none.
const char* ObjectPropertyProgramName(uint32_t id);
