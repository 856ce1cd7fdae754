// DebugInfoTable: the map from instruction index to source file and line
// that a program file may carry after its sections (when the header's
// debug-information flag is above 0). Layout, little-endian: u32 file
// count n; n 40-byte file entries {32-byte NUL-terminated name, u32 first
// instruction, u32 instruction count}; then one u32 source line per
// instruction of the program, in code order.
//
// The loader fills a table only when its caller hands it one; nothing in
// the game asks for positions, the meex tool does. Every count is checked
// against the bytes that remain, and a table that does not hold together
// is left empty: the program itself loads all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DebugFileEntry {
  static constexpr size_t kNameSize = 32;
  static constexpr size_t kRecordSize = 40;
  char name[kNameSize] = {};  // at most 31 characters, always terminated
  uint32_t firstInstruction = 0;
  uint32_t instructionCount = 0;
};

class DebugInfoTable {
 public:
  // Reads the table from the bytes after the program's sections, for a
  // program of `instructionCount` instructions. False (and empty) when the
  // file count is 0 or the bytes do not hold the table.
  bool Load(const uint8_t* bytes, size_t size, uint32_t instructionCount);
  // The file (into a buffer of at least kNameSize bytes) and line of an
  // instruction: the first file, in file order, whose instructions hold
  // the index. False when no file does.
  bool FindSourcePosition(uint32_t index, char* fileName, uint32_t* line) const;
  void Clear();
  size_t GetFileCount() const { return entries_.size(); }

  // The bytes of a table naming one source file for the whole code, with
  // a line per instruction; the name loses its folders and is cut to 31
  // characters.
  static std::vector<uint8_t> WriteSingleFile(const std::string& sourcePath, const std::vector<uint32_t>& lines);

 private:
  std::vector<DebugFileEntry> entries_;
  std::vector<uint32_t> lines_;
};
