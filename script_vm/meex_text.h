// The text form of programs and strings files, read and written by the
// meex tool and by the tests. One instruction a line, with the opcode names
// of the opcode list and operands written by kind; labels mark jump
// targets; directives describe the sections. A program the loader accepts
// prints to a text that assembles back to the same bytes. The reference is
// tools/meex/README.md; in short:
//
//   ; comment                      .header custom=16 entry=start
//   .string 5 "TABBAR"             .var "COUNT" int 4 number=8
//   .object "OK" class="TABBAR" x=10 y=20 events=7:click
//   .page "MAIN" children="OK"     .function "CLICK" click
//   start:  MOV_R_I r0, 2.5
//           ADD_V_R COUNT[r1], r0
//           JLT start
//
// Operands: r0-r63 registers; NAME, NAME[3], NAME[r5], NAME[@OTHER] variable
// elements (vr0-vr7 the variable registers, var#N any table entry);
// OBJ.VISIBLE or OBJ.41 object properties (or0-or7, obj#N; the names of
// script_vm/object_property_list.h); g0-g7 register slots; "text"
// or s#N pool texts; t#N strings-table entries; numbers; labels.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script_vm/meex_image.h"

// Assembles a program text. False with a message naming the line on error.
// With `codeLines`, also gives the source line (from 1) of each instruction.
bool AssembleProgram(const std::string& source, MeexImage* image, std::string* error,
                     std::vector<uint32_t>* codeLines = nullptr);
// Assembles a program file and what it includes (from its own folder, then
// `includeDirs`). Errors read "FILE:LINE: message", with a line per macro
// call that led there; a texture number, a variable name or a function
// name declared twice is one, naming the first line too. `warnings` gets the stored names with lower-case
// letters, `files` every file read (the program first), `codeLines` the
// line of the program file each instruction comes from.
bool AssembleProgramFile(const std::string& path, const std::vector<std::string>& includeDirs, MeexImage* image,
                         std::string* error, std::vector<std::string>* warnings = nullptr,
                         std::vector<std::string>* files = nullptr, std::vector<uint32_t>* codeLines = nullptr);
// Prints an image as program text.
std::string DisassembleProgram(const MeexImage& image);

// A text as the program and strings text forms write it: in double quotes,
// with quote, backslash, newline and tab escaped and every other byte
// outside printable ASCII as a three-digit octal escape.
std::string QuoteText(const std::string& text);

// Strings files: one entry a line, "KEY" "text" (C escapes inside quotes).
bool AssembleStrings(const std::string& source, std::vector<std::pair<std::string, std::string>>* entries,
                     std::string* error);
std::string DisassembleStrings(const std::vector<std::pair<std::string, std::string>>& entries);
// Reads a strings file's bytes back into entries (false when malformed).
bool ParseStringsFile(const uint8_t* bytes, size_t size, std::vector<std::pair<std::string, std::string>>* entries);
