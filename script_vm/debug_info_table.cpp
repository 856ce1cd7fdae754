// DebugInfoTable: reading the table with every count checked, answering
// positions, and writing the one-file table of the meex assembler.
#include "script_vm/debug_info_table.h"

#include <cstring>

#include "script_vm/byte_reader.h"

// Reads, searches and writes the table that maps an instruction index to a source file and line.
// Load takes the bytes through a ByteReader into local vectors and moves them into entries_ and
// lines_ only at the end, so after the opening Clear a failed load leaves the table empty.
// FindSourcePosition then searches those two vectors. WriteSingleFile touches no stored table; it
// builds bytes in the layout that Load reads.
bool DebugInfoTable::Load(const uint8_t* bytes, size_t size, uint32_t instructionCount) {
  Clear();
  ByteReader in(bytes, size);
  uint32_t files = 0;
  if (!in.U32(&files) || files == 0) return false;
  // Dividing the bytes left by the record size avoids a product that could overflow and bounds the
  // allocation below: with 100 bytes left, 2 entries fit and a count of 3 fails.
  if (files > in.Remaining() / DebugFileEntry::kRecordSize) return false;
  std::vector<DebugFileEntry> entries(files);
  for (DebugFileEntry& entry : entries) {
    uint8_t record[DebugFileEntry::kRecordSize];
    if (!in.Bytes(record, sizeof record)) return false;
    std::memcpy(entry.name, record, DebugFileEntry::kNameSize - 1);  // cut at 31 characters
    std::memcpy(&entry.firstInstruction, record + 32, 4);
    std::memcpy(&entry.instructionCount, record + 36, 4);
  }
  if (instructionCount > in.Remaining() / 4) return false;
  std::vector<uint32_t> lines(instructionCount);
  for (uint32_t& line : lines) in.U32(&line);
  entries_ = std::move(entries);
  lines_ = std::move(lines);
  return true;
}

bool DebugInfoTable::FindSourcePosition(uint32_t index, char* fileName, uint32_t* line) const {
  // An entry answers only for its own instructions, and only for
  // instructions the line table holds.
  if (index >= lines_.size()) return false;
  for (const DebugFileEntry& entry : entries_) {
    if (index < entry.firstInstruction) continue;
    // The 64-bit sum cannot wrap. An entry with first instruction 10 and count 5 answers for 10 to
    // 14.
    if (uint64_t(index) < uint64_t(entry.firstInstruction) + entry.instructionCount) {
      std::memcpy(fileName, entry.name, DebugFileEntry::kNameSize);
      *line = lines_[index];
      return true;
    }
  }
  return false;
}

void DebugInfoTable::Clear() {
  entries_.clear();
  lines_.clear();
}

std::vector<uint8_t> DebugInfoTable::WriteSingleFile(const std::string& sourcePath, const std::vector<uint32_t>& lines) {
  const size_t slash = sourcePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  if (name.size() > DebugFileEntry::kNameSize - 1) name.resize(DebugFileEntry::kNameSize - 1);
  ByteWriter out;
  out.U32(1);
  uint8_t record[DebugFileEntry::kRecordSize] = {};
  std::memcpy(record, name.data(), name.size());
  const uint32_t first = 0, count = static_cast<uint32_t>(lines.size());
  std::memcpy(record + 32, &first, 4);
  std::memcpy(record + 36, &count, 4);
  out.Bytes(record, sizeof record);
  for (uint32_t line : lines) out.U32(line);
  return out.bytes;
}
