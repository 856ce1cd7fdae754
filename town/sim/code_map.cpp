/*
 * Turns a text map into the town grid and back, one character a cell and one line a row. Reading
 * and writing start from the same built-in legend, so the writer adds legend lines only for codes
 * that legend lacks. These lines go before the rows because the reader accepts them only there. A
 * text that fails to parse leaves the grid cleared, not half filled.
 */
#include "town/sim/code_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// -1 marks a character without a meaning, which makes a row that uses it fail.
void BuiltInLegend(int32_t legend[256]) {
  for (int32_t i = 0; i < 256; ++i) legend[i] = -1;
  legend[uint8_t('.')] = 255;
  legend[uint8_t('g')] = 13;
  legend[uint8_t('v')] = 14;
  legend[uint8_t('L')] = 15;
  legend[uint8_t('j')] = 16;
  legend[uint8_t('p')] = 20;
  legend[uint8_t('x')] = 8;
  for (int32_t d = 1; d <= 7; ++d) legend[uint8_t('0' + d)] = d;
}

bool Fail(std::string* error, size_t line, const std::string& what) {
  if (error != nullptr) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// "legend C=N" with N a decimal number 0..255.
bool ParseLegend(const std::string& line, int32_t legend[256]) {
  // Ten characters is the shortest legend line, as in "legend a=7".
  if (line.size() < 10 || line.compare(0, 7, "legend ") != 0 || line[8] != '=') return false;
  const char c = line[7];
  // '#' cannot stand for a code, since a row beginning with it would be skipped as a comment.
  if (c == '#' || c == '\r' || c == '\n' || c == '\0') return false;
  const std::string number = line.substr(9);
  // Three digits at most keep atoi within range; 256 to 999 are refused below.
  if (number.empty() || number.size() > 3) return false;
  for (char d : number)
    if (d < '0' || d > '9') return false;
  const int32_t value = std::atoi(number.c_str());
  if (value > 255) return false;
  legend[uint8_t(c)] = value;
  return true;
}

}  // namespace

bool ParseCodeMap(const std::string& text, TownGrid* grid, std::string* error) {
  if (grid == nullptr) return false;
  grid->Clear();
  int32_t legend[256];
  BuiltInLegend(legend);
  int32_t row = 0;
  size_t lineNumber = 0;
  size_t pos = 0;
  // A last line without a newline is still read, and a final newline adds no extra row.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    // After the first row such a line is read as cells. An empty line is a row too, so it moves
    // the following rows down by one.
    if (row == 0 && line.compare(0, 7, "legend ") == 0) {
      if (!ParseLegend(line, legend)) {
        grid->Clear();
        return Fail(error, lineNumber, "a legend line is \"legend C=N\" with N from 0 to 255");
      }
      continue;
    }
    if (row >= TownGrid::kSize) {
      grid->Clear();
      return Fail(error, lineNumber, "more than 200 rows");
    }
    if (line.size() > size_t(TownGrid::kSize)) {
      grid->Clear();
      return Fail(error, lineNumber, "more than 200 cells in a row");
    }
    for (size_t x = 0; x < line.size(); ++x) {
      const int32_t code = legend[uint8_t(line[x])];
      if (code < 0) {
        grid->Clear();
        char what[64];
        std::snprintf(what, sizeof what, "no legend for character %d at x = %zu", int(uint8_t(line[x])), x);
        return Fail(error, lineNumber, what);
      }
      // Cells beyond the end of a short line stay as Clear left them.
      grid->SetCode(int32_t(x), row, code);
    }
    ++row;
  }
  // This comes last, once all the codes are in place.
  grid->MarkFixedWalkableCells();
  return true;
}

std::string WriteCodeMap(const TownGrid& grid) {
  int32_t legend[256];
  BuiltInLegend(legend);
  char charFor[256];
  std::memset(charFor, 0, sizeof charFor);
  // The legend is turned round, from code to character; 0 means that the code has no character
  // yet.
  for (int32_t c = 0; c < 256; ++c)
    if (legend[c] >= 0) charFor[legend[c]] = char(c);
  std::string header;
  // Codes the built-in legend lacks take printable characters it leaves free.
  int32_t next = '!';
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x) {
      const uint8_t code = grid.Code(x, z);
      // A code gets its legend line when it is first met, so later cells with the same code reuse
      // the character.
      if (charFor[code] != 0) continue;
      while (next <= '~' && (legend[next] >= 0 || next == '#')) ++next;
      if (next > '~') continue;  // more distinct codes than characters: written as no ground
      legend[next] = code;
      charFor[code] = char(next);
      header += "legend " + std::string(1, char(next)) + "=" + std::to_string(code) + "\n";
    }
  std::string rows;
  int32_t lastRow = -1;
  // Rows after the last one with ground are dropped, but empty rows before it are written as empty
  // lines to keep the row numbers right.
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x)
      if (grid.Code(x, z) != TownGrid::kNoGround) lastRow = z;
  for (int32_t z = 0; z <= lastRow; ++z) {
    // Each row is cut after its last cell with ground; gaps before that cell are written out to
    // keep the columns in place.
    int32_t width = 0;
    for (int32_t x = 0; x < TownGrid::kSize; ++x)
      if (grid.Code(x, z) != TownGrid::kNoGround) width = x + 1;
    for (int32_t x = 0; x < width; ++x) {
      const char c = charFor[grid.Code(x, z)];
      rows += c != 0 ? c : '.';
    }
    rows += '\n';
  }
  return header + rows;
}
