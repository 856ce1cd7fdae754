// The source reader of the program text form: it joins included files,
// defines and substitutes constants, expands macros and cuts every line
// that results into tokens, remembering where each came from so that the
// assembler's messages can name the file, the line and the macro calls
// that led there. The assembler (meex_text) reads only its output.
//
//   .include "FILE"        relative to the including file, then each
//                          include folder; at most 16 deep, no cycles
//   .const NAME EXPR       numbers, earlier constants, + - * / ( ) and
//                          unary minus; the name then stands for its value
//   .macro NAME [P1, ...]  a body up to .endm; a line `NAME a, b` expands
//                          it with \P1 replaced by its argument and \@ by a
//                          number unique to the expansion (64 deep at most)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MeexSourceLine {
  std::vector<std::string> tokens;
  std::string where;      // "FILE:LINE", or "line N" for a text without a file
  std::string context;    // "\n  in macro NAME called at FILE:LINE" per expansion, innermost first
  uint32_t topLine = 0;   // the line of the top-level source this one comes from
};

struct MeexSource {
  std::vector<MeexSourceLine> lines;
  std::vector<std::string> files;  // every file read, the top one first, each once
};

// Splits one line on white space and commas outside quotes; ';' outside
// quotes starts a comment. False (with a message) for an unterminated text.
bool TokenizeMeexLine(const std::string& text, std::vector<std::string>* tokens, std::string* error);

// The largest source file read (the game's own are a few KiB): a file
// larger is refused at once, before anything is read.
constexpr uint64_t kMeexSourceLimit = uint64_t(4) << 20;

// Reads a source file and what it includes (each found as the game finds
// its files). False with a "FILE:LINE: message" error (and the macro
// calls) when it cannot; a file that does not read gives "FILE REASON",
// in the data reports' words ("x.meex is larger than 4 MiB").
bool ReadMeexSourceFile(const std::string& path, const std::vector<std::string>& includeDirs, MeexSource* out,
                        std::string* error);
// The same for a text held in memory; its own lines are named "line N" and
// its includes are found from the current folder.
bool ReadMeexSourceText(const std::string& text, MeexSource* out, std::string* error);
