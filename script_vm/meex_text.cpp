// The program text form: a tokenizer, a two-pass assembler (symbols first,
// then encoding) and the disassembler. Instruction operands are read and
// written by the operand kinds of the opcode list; records are printed as
// key=value fields from one field table per record type. A record that its
// canonical text would not reproduce bit for bit (words that no instruction
// reads but that hold something) is printed as .raw bytes instead, so every
// loadable file round-trips exactly.
#include "script_vm/meex_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "script_vm/byte_reader.h"
#include "script_vm/meex_source.h"
#include "script_vm/object_properties.h"
#include "script_vm/string_table.h"

// Turns a MeexImage into program text and program text into a MeexImage, and converts lists of key
// and text pairs in the same way. DisassembleProgram fills a Symbols from the image, prints
// records through the field tables and instructions through Disassembler, and re-encodes each
// instruction with an Assembler to test its text. LineAssembler first fills the Symbols held by
// its own Assembler from all the lines, then numbers undeclared pool texts, then builds the
// records, so a name may be used before the line that declares it. Printing and parsing functions
// come in pairs, such as FormatField and ParseField, that must change together.
std::string QuoteText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      // Three octal digits are written even for small values, because Unquote reads up to three:
      // byte 1 followed by the character '2' becomes \0012, which reads back as byte 1 and then
      // '2'. With fewer digits the '2' would be taken into the number.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// ---- tokens ----

bool Unquote(const std::string& token, std::string* out) {
  // A token that is not quoted fails before `out` is touched. Callers use this to tell a quoted
  // text from the other forms an operand may have.
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  out->clear();
  // The bound leaves out the closing quote: in a token of size 5 the text is at positions 1 to 3.
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    char c = token[i];
    if (c != '\\') {
      *out += c;
      continue;
    }
    // After the step, `i` must still lie before the closing quote. For the three characters "\" it
    // becomes 2, and 3 > 2 refuses the token, since the backslash has nothing to escape.
    if (++i + 1 > token.size() - 1) return false;
    c = token[i];
    if (c == 'n') *out += '\n';
    else if (c == 't') *out += '\t';
    else if (c == 'r') *out += '\r';
    else if (c >= '0' && c <= '7') {
      // Reads one to three octal digits and stops at the closing quote, so \101 gives 1*64 + 0*8 +
      // 1 = 65, the letter A.
      int v = 0, n = 0;
      while (n < 3 && i < token.size() - 1 && token[i] >= '0' && token[i] <= '7') v = v * 8 + (token[i++] - '0'), ++n;
      // The digit loop has stopped one past the last digit, and the for loop steps forward again,
      // so go back one or the next character would be lost.
      --i;
      *out += static_cast<char>(v);
    } else {
      *out += c;
    }
  }
  return true;
}

// One non-empty line of a strings file. The number is kept because blank lines are dropped, so the
// index in the vector does not give the place in the text.
struct Line {
  int number = 0;
  std::vector<std::string> tokens;
};

// Strings files: one entry a line, numbered from 1.
bool Tokenize(const std::string& source, std::vector<Line>* lines, std::string* error) {
  int number = 0;
  size_t pos = 0;
  for (;;) {
    size_t end = source.find('\n', pos);
    // The last line may lack a newline; it then ends where the text ends. A text that does end in
    // a newline gives one more empty line here, which has no tokens and is dropped below.
    if (end == std::string::npos) end = source.size();
    Line line;
    // Counted before the line is looked at, so blank and comment lines count too and messages
    // match the line numbers of an editor.
    line.number = ++number;
    if (!TokenizeMeexLine(source.substr(pos, end - pos), &line.tokens, error)) {
      *error = "line " + std::to_string(number) + ": " + *error;
      return false;
    }
    if (!line.tokens.empty()) lines->push_back(line);
    if (end == source.size()) break;
    pos = end + 1;
  }
  return true;
}

// Reads a whole token as a C integer: base 0 means 0x10 is 16, 010 is octal 8 and -1 is allowed.
// Anything left over after the number is refused, so 1.5 and 12abc fail. `out` is written only on
// success. Callers narrow the 64-bit result to the width of their field.
bool ParseInteger(const std::string& token, int64_t* out) {
  if (token.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so an old value would
  // make a good number fail.
  errno = 0;
  const long long v = std::strtoll(token.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// Reads either the bit form f#XXXXXXXX or what strtof takes, which includes inf and nan. The bit
// form is copied into the float unchanged, so a NaN keeps its exact payload.
bool ParseFloat(const std::string& token, float* out) {
  if (token.rfind("f#", 0) == 0) {
    int64_t bits;
    // The digits pass through 64 bits, so a pattern with the top bit set, such as ffc00000, does
    // not overflow on the way to uint32_t.
    if (!ParseInteger("0x" + token.substr(2), &bits)) return false;
    const uint32_t b = static_cast<uint32_t>(bits);
    std::memcpy(out, &b, 4);
    return true;
  }
  if (token.empty()) return false;
  char* end = nullptr;
  *out = std::strtof(token.c_str(), &end);
  return *end == '\0';
}

// Gives text that ParseFloat turns back into the same bits. Nine significant digits are enough to
// tell any two floats apart: 0.1f prints as 0.100000001.
std::string FormatFloat(float value) {
  char buf[48];
  // A NaN printed with %g would lose its payload and become some other NaN when read, so its bits
  // are printed instead.
  if (std::isnan(value)) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    std::snprintf(buf, sizeof buf, "f#%08" PRIx32, bits);
  } else {
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
  }
  return buf;
}

// Writes two lower-case digits a byte with no separator, so the result is a single token for the
// tokenizer and ParseHex can cut it into pairs.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

// Reads pairs of hex digits; an odd number of them is refused, and an empty text gives zero bytes
// and succeeds. Callers that need a fixed size must compare the size themselves. On a bad pair
// `out` keeps the bytes read so far.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int64_t v;
    // The 0x prefix makes ParseInteger read the pair as hex: "1f" becomes 0x1f, 31. A character
    // that is not a hex digit is left over and makes the pair fail.
    if (!ParseInteger("0x" + text.substr(i, 2), &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Decides which names can stand bare in the text. '@' is allowed after the first character but not
// as the first, so a label cannot be mistaken for the numeric target form @12, and '#' is refused
// throughout, which keeps names apart from var#N, obj#N and page#N.
bool IsIdentifier(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@')) return false;
  return true;
}

// ---- record field tables ----

enum class FieldKind { F32, U8, I32, U32, Bytes, Code, CodeArray, PoolId };

// Describes one named part of a binary record, so that printing, parsing and filling in defaults
// all work from the same table. A part that holds its default is left out of the text, which means
// the default used when printing and the one used when assembling must agree.
struct Field {
  const char* name;
  // In bytes from the start of the record.
  size_t offset;
  FieldKind kind;
  size_t count;  // bytes for Bytes, entries for CodeArray
  // Used for I32, Code and CodeArray when printing, and for those and PoolId when defaults are
  // filled in. The other kinds have zero as their default whatever stands here, and PoolId is
  // printed against a fixed -1, so its entry must stay -1.
  int64_t fallback;
};

// The fields cover bytes 0 to 191 without a gap: for example `events` starts at 80 and has 23
// words, so it ends at 172 where `number` starts. The pad entries are there so that non-zero bytes
// in them are printed too. Removing an entry would lose its bytes in the text.
const Field kObjectFields[] = {
    {"x", 0, FieldKind::F32, 1, 0},          {"y", 4, FieldKind::F32, 1, 0},
    {"z", 8, FieldKind::F32, 1, 0},          {"width", 12, FieldKind::F32, 1, 0},
    {"height", 16, FieldKind::F32, 1, 0},    {"vx", 20, FieldKind::F32, 1, 0},
    {"vy", 24, FieldKind::F32, 1, 0},        {"u1", 28, FieldKind::F32, 1, 0},
    {"v1", 32, FieldKind::F32, 1, 0},        {"u2", 36, FieldKind::F32, 1, 0},
    {"v2", 40, FieldKind::F32, 1, 0},        {"red", 44, FieldKind::U8, 1, 0},
    {"green", 45, FieldKind::U8, 1, 0},      {"blue", 46, FieldKind::U8, 1, 0},
    {"alpha", 47, FieldKind::U8, 1, 0},      {"font", 48, FieldKind::U8, 1, 0},
    {"style", 49, FieldKind::U8, 1, 0},      {"pad50", 50, FieldKind::U8, 1, 0},
    {"custom", 51, FieldKind::U8, 1, 0},     {"enter", 52, FieldKind::I32, 1, -1},
    {"exit", 56, FieldKind::I32, 1, -1},     {"overlap", 60, FieldKind::U32, 1, 0},
    {"enterstep", 64, FieldKind::U8, 1, 0},  {"enterdelay", 65, FieldKind::U8, 1, 0},
    {"exitstep", 66, FieldKind::U8, 1, 0},   {"exitdelay", 67, FieldKind::U8, 1, 0},
    {"pad68", 68, FieldKind::Bytes, 12, 0},  {"events", 80, FieldKind::CodeArray, 23, -1},
    {"number", 172, FieldKind::U32, 1, 0},   {"class", 176, FieldKind::PoolId, 1, -1},
    {"text", 180, FieldKind::U32, 1, 0},     {"flags", 184, FieldKind::U32, 1, 0},
    {"texture", 188, FieldKind::U32, 1, 0},
};
// `events` runs from 4 to 4 + 14*4 = 60, where `handler` starts. The word after the table, at 64,
// is the number of children; it has no field because the assembler writes it from the child=
// entries.
const Field kPageFields[] = {
    {"pad0", 0, FieldKind::U32, 1, 0},
    {"events", 4, FieldKind::CodeArray, 14, -1},
    {"handler", 60, FieldKind::Code, 1, -1},
};
// The same layout as a page up to byte 60, but without a handler: here the word at 60 is the
// number of children.
const Field kDialogFields[] = {
    {"pad0", 0, FieldKind::U32, 1, 0},
    {"events", 4, FieldKind::CodeArray, 14, -1},
};

// The name tables that both directions share. Assembling fills the maps from the source lines;
// disassembling fills them from the image and also fills `labelOf`.
struct Symbols {
  std::map<std::string, uint32_t> labels;
  // Indexes 0 to 7 belong to the registers vr0 to vr7, so the first declared variable has index 8.
  // Objects are numbered in the same way, with or0 to or7 before them.
  std::map<std::string, uint32_t> variables;  // name -> table index
  std::map<std::string, uint32_t> objects;
  // Pages have no registers, so their indexes start at 0.
  std::map<std::string, uint32_t> pages;
  std::map<std::string, uint32_t> pool;  // text -> first id
  std::vector<std::string> labelOf;      // disassembly: position -> label or ""
};

// Reads a code position written as a number or as a label. Label names start with a letter or '_',
// so the two forms cannot be confused. Numbers are not checked against the length of the code,
// since records hold values such as -1 for no position.
bool ParseCode(const std::string& token, const Symbols& s, int32_t* out) {
  int64_t v;
  if (ParseInteger(token, &v)) {
    *out = static_cast<int32_t>(v);
    return true;
  }
  auto it = s.labels.find(token);
  if (it == s.labels.end()) return false;
  *out = static_cast<int32_t>(it->second);
  return true;
}

// Prints the label of a position if it has one, otherwise the plain number, as for -1 or a
// position past the end of the code. ParseCode reads both forms back.
std::string FormatCode(int32_t value, const Symbols& s) {
  if (value >= 0 && static_cast<size_t>(value) < s.labelOf.size() && !s.labelOf[value].empty()) return s.labelOf[value];
  return std::to_string(value);
}

// Field value of a record as text ("" when it has its default value).
std::string FormatField(const Field& f, const uint8_t* record, const Symbols& s, const MeexImage& image) {
  const uint8_t* p = record + f.offset;
  switch (f.kind) {
    case FieldKind::F32: {
      float v;
      std::memcpy(&v, p, 4);
      // The bits are tested and not the value: -0.0 compares equal to zero but has its sign bit
      // set, and leaving it out would turn it into +0.0 when assembled.
      uint32_t bits;
      std::memcpy(&bits, p, 4);
      return bits == 0 ? "" : FormatFloat(v);
    }
    case FieldKind::U8: return *p == 0 ? "" : std::to_string(*p);
    case FieldKind::I32:
    case FieldKind::Code: {
      int32_t v;
      std::memcpy(&v, p, 4);
      if (v == f.fallback) return "";
      return f.kind == FieldKind::Code ? FormatCode(v, s) : std::to_string(v);
    }
    case FieldKind::U32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v == 0 ? "" : std::to_string(v);
    }
    case FieldKind::Bytes: {
      bool zero = true;
      for (size_t i = 0; i < f.count; ++i) zero = zero && p[i] == 0;
      return zero ? "" : Hex(p, f.count);
    }
    case FieldKind::CodeArray: {
      std::string out;
      // Entries that hold the default are skipped and the others are written as index/position,
      // joined by ':'. With entry 3 at label L12 and entry 7 at L40 the text is 3/L12:7/L40.
      for (size_t i = 0; i < f.count; ++i) {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        if (v == f.fallback) continue;
        if (!out.empty()) out += ':';
        out += std::to_string(i) + "/" + FormatCode(v, s);
      }
      return out;
    }
    case FieldKind::PoolId: {
      int32_t v;
      std::memcpy(&v, p, 4);
      if (v == -1) return "";
      for (const auto& entry : image.pool)
        if (static_cast<int32_t>(entry.value) == v) {
          auto it = s.pool.find(entry.name);
          // The text is used only if looking it up gives the same id again. When one text is
          // stored under ids 3 and 9, the map holds 3, so a record with 9 is printed as s#9 and
          // not as the text, which would come back as 3.
          if (it != s.pool.end() && static_cast<int32_t>(it->second) == v) return QuoteText(entry.name);
          break;
        }
      return "s#" + std::to_string(v);
    }
  }
  return "";
}

// Writes the defaults of the kinds whose default can differ from zero. The bytes of the other
// kinds are not touched, so the caller must pass a record in which they are already zero.
void SetDefaults(const Field* fields, size_t n, uint8_t* record) {
  for (size_t i = 0; i < n; ++i) {
    const Field& f = fields[i];
    if (f.kind == FieldKind::I32 || f.kind == FieldKind::Code || f.kind == FieldKind::PoolId) {
      const int32_t v = static_cast<int32_t>(f.fallback);
      std::memcpy(record + f.offset, &v, 4);
    } else if (f.kind == FieldKind::CodeArray) {
      for (size_t k = 0; k < f.count; ++k) {
        const int32_t v = static_cast<int32_t>(f.fallback);
        std::memcpy(record + f.offset + 4 * k, &v, 4);
      }
    }
  }
}

// Reads back what FormatField prints and stores it in the record. On failure the record is
// unchanged, except that a code array may already hold the items before the bad one; the callers
// give up the whole record in that case.
bool ParseField(const Field& f, const std::string& value, const Symbols& s, uint8_t* record) {
  uint8_t* p = record + f.offset;
  int64_t v;
  switch (f.kind) {
    case FieldKind::F32: {
      float x;
      if (!ParseFloat(value, &x)) return false;
      std::memcpy(p, &x, 4);
      return true;
    }
    case FieldKind::U8:
      if (!ParseInteger(value, &v)) return false;
      *p = static_cast<uint8_t>(v);
      return true;
    case FieldKind::I32:
    case FieldKind::U32:
      if (!ParseInteger(value, &v)) return false;
      {
        // Going through uint32_t serves both signs: -1 and 4294967295 store the same four bytes.
        const uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(p, &u, 4);
      }
      return true;
    case FieldKind::Code: {
      int32_t c;
      if (!ParseCode(value, s, &c)) return false;
      std::memcpy(p, &c, 4);
      return true;
    }
    case FieldKind::Bytes: {
      std::vector<uint8_t> bytes;
      // The length must match exactly, because f.count bytes are copied from the vector next.
      if (!ParseHex(value, &bytes) || bytes.size() != f.count) return false;
      std::memcpy(p, bytes.data(), f.count);
      return true;
    }
    case FieldKind::CodeArray: {
      size_t start = 0;
      // Takes the items between ':' marks one by one. Entries not named keep what SetDefaults put
      // there, and an empty value changes nothing and succeeds.
      while (start < value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        const std::string item = value.substr(start, end - start);
        const size_t slash = item.find('/');
        int64_t index;
        int32_t c;
        // The index is checked against the size of the array before it is used as an offset: for
        // 14 entries, 13/L5 is accepted and 14/L5 refused.
        if (slash == std::string::npos || !ParseInteger(item.substr(0, slash), &index) || index < 0 ||
            static_cast<size_t>(index) >= f.count || !ParseCode(item.substr(slash + 1), s, &c))
          return false;
        std::memcpy(p + 4 * index, &c, 4);
        // For the last item `end` is the size of the value, so this moves past it and ends the
        // loop.
        start = end + 1;
      }
      return true;
    }
    case FieldKind::PoolId: {
      std::string text;
      int32_t id;
      // Three forms are accepted: a quoted text that must be in the pool, s#ID, and a plain
      // number, which allows an explicit -1 for none.
      if (Unquote(value, &text)) {
        auto it = s.pool.find(text);
        if (it == s.pool.end()) return false;
        id = static_cast<int32_t>(it->second);
      } else if (value.rfind("s#", 0) == 0 && ParseInteger(value.substr(2), &v)) {
        id = static_cast<int32_t>(v);
      } else if (ParseInteger(value, &v)) {
        id = static_cast<int32_t>(v);
      } else {
        return false;
      }
      std::memcpy(p, &id, 4);
      return true;
    }
  }
  return false;
}

// ---- operands ----

std::string ReferenceName(const std::map<std::string, uint32_t>& table, uint32_t index, const char* registerPrefix,
                          const char* anyPrefix, const std::vector<std::string>& names) {
  // Only variables and objects come through here, both with their first eight indexes reserved:
  // index 3 gives vr3 or or3, and index 8 is the first entry of `names`.
  if (registerPrefix != nullptr && index < 8) return registerPrefix + std::to_string(index);
  if (index >= 8 && index - 8 < names.size()) {
    const std::string& name = names[index - 8];
    auto it = table.find(name);
    // The name is used only if it leads back to this very index. Names that are repeated or are
    // not identifiers are not in the table, so they fall through to the numbered form, such as
    // var#12.
    if (it != table.end() && it->second == index) return name;
  }
  return anyPrefix + std::to_string(index);
}

// Turns the operand words of an instruction into text. The symbols and the name lists must be
// filled before its methods are called, and it refers to the image without copying it, so the
// image must outlive it.
struct Disassembler {
  const MeexImage& image;
  Symbols symbols;
  // Position i holds the name of index 8 + i for variables and objects, and of index i for pages.
  std::vector<std::string> variableNames, objectNames, pageNames;

  std::string Variable(uint32_t index) const {
    return ReferenceName(symbols.variables, index, "vr", "var#", variableNames);
  }
  std::string Object(uint32_t index) const { return ReferenceName(symbols.objects, index, "or", "obj#", objectNames); }
  std::string Page(uint32_t index) const {
    if (index < pageNames.size()) {
      auto it = symbols.pages.find(pageNames[index]);
      if (it != symbols.pages.end() && it->second == index) return pageNames[index];
    }
    return "page#" + std::to_string(index);
  }
  std::string Pool(uint32_t id) const {
    for (const auto& entry : image.pool)
      if (entry.value == id) {
        auto it = symbols.pool.find(entry.name);
        if (it != symbols.pool.end() && it->second == id) return QuoteText(entry.name);
        break;
      }
    return "s#" + std::to_string(id);
  }
  // Word 1 is the variable, word 2 the mode of indexing and word 3 its operand. Mode 0 is a plain
  // variable, 1 an index in a register, 2 an index in another variable and 3 a constant index.
  // Assembler::V reads each of these forms back.
  std::string V(const uint16_t* w) const {
    std::string out = Variable(w[1]);
    switch (w[2]) {
      // A plain variable has no use for word 3, but a file may hold something there. The form
      // {0:N} keeps it, so the instruction can still be printed by name.
      case 0: return w[3] == 0 ? out : out + "{0:" + std::to_string(w[3]) + "}";
      case 1: return out + "[r" + std::to_string(w[3]) + "]";
      case 2: return out + "[@" + Variable(w[3]) + "]";
      case 3: return out + "[" + std::to_string(w[3]) + "]";
      // A mode without a notation of its own is written as numbers: mode 5 with operand 7 gives
      // NAME{5:7}.
      default: return out + "{" + std::to_string(w[2]) + ":" + std::to_string(w[3]) + "}";
    }
  }
  // Word 1 is the object, word 3 the property and word 2 the mode. Mode 3 is the one the assembler
  // assumes when none is written, so only other modes are shown in braces. A property without a
  // name is printed as its number.
  std::string P(const uint16_t* w) const {
    const char* name = ObjectPropertySourceName(w[3]);
    std::string out = Object(w[1]) + "." + (name != nullptr ? name : std::to_string(w[3]));
    return w[2] == 3 ? out : out + "{" + std::to_string(w[2]) + "}";
  }
  // Operand text by kind, and the words it stands for.
  std::string Operand(ScriptOperandKind kind, const ScriptInstruction& r, bool isA) const {
    const uint16_t* w = isA ? r.a : r.b;
    switch (kind) {
      case ScriptOperandKind::None: return "";
      case ScriptOperandKind::R: return "r" + std::to_string(w[1]);
      case ScriptOperandKind::V:
      case ScriptOperandKind::VLiteral: return V(w);
      case ScriptOperandKind::P: return P(w);
      case ScriptOperandKind::O: return Object(w[1]);
      case ScriptOperandKind::G: return "g" + std::to_string(w[1]);
      case ScriptOperandKind::S: return Pool(w[1]);
      case ScriptOperandKind::T: return "t#" + std::to_string(w[1]);
      case ScriptOperandKind::I8: return FormatFloat(r.ImmediateA());
      case ScriptOperandKind::I12: return FormatFloat(r.ImmediateB());
      case ScriptOperandKind::J: {
        const uint32_t t = r.Target();
        // A target beyond the last instruction has no label and is printed as @N; the assembler
        // takes that form without looking for a label.
        return t < symbols.labelOf.size() && !symbols.labelOf[t].empty() ? symbols.labelOf[t] : "@" + std::to_string(t);
      }
      case ScriptOperandKind::K: return std::to_string(r.Constant());
      case ScriptOperandKind::W: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%" PRIx32, r.Word());
        return buf;
      }
      // This single operand prints as two comma-separated numbers, which become two tokens.
      // Operands therefore takes a second token for this kind.
      case ScriptOperandKind::GroupFunction: return std::to_string(r.Group()) + ", " + std::to_string(r.Function());
      case ScriptOperandKind::Page: return Page(w[1]);
    }
    return "";
  }
};

// Encodes operand text into instruction words. The source assembler uses it to build code, and
// DisassembleProgram uses it to test its own output. `symbols` must be complete before an operand
// is read; `error` holds a message without its place in the source, which the caller adds.
struct Assembler {
  Symbols symbols;
  std::string error;

  // Tries the numbered form first, then a register, then a declared name. A variable that happens
  // to be called vr3 is therefore read as the register and can be reached through var#N instead.
  bool Reference(const std::map<std::string, uint32_t>& table, const std::string& token, const char* registerPrefix,
                 const char* anyPrefix, uint16_t* out) {
    int64_t v;
    const size_t rp = std::strlen(registerPrefix);
    const size_t ap = std::strlen(anyPrefix);
    if (token.compare(0, ap, anyPrefix) == 0 && ParseInteger(token.substr(ap), &v)) {
      *out = static_cast<uint16_t>(v);
      return true;
    }
    // A register is the prefix and exactly one digit from 0 to 7. Something like vr8 or vr12 goes
    // on to the name table.
    if (token.size() == rp + 1 && token.compare(0, rp, registerPrefix) == 0 && token[rp] >= '0' && token[rp] <= '7') {
      *out = static_cast<uint16_t>(token[rp] - '0');
      return true;
    }
    auto it = table.find(token);
    if (it == table.end()) return false;
    *out = static_cast<uint16_t>(it->second);
    return true;
  }
  bool Variable(const std::string& t, uint16_t* out) { return Reference(symbols.variables, t, "vr", "var#", out); }
  bool Object(const std::string& t, uint16_t* out) { return Reference(symbols.objects, t, "or", "obj#", out); }
  // Reads a prefix and a number, such as r5 or t#40. The prefix alone is refused, because
  // ParseInteger does not take an empty token.
  bool Number(const std::string& t, const char* prefix, uint16_t* out) {
    int64_t v;
    const size_t n = std::strlen(prefix);
    if (t.compare(0, n, prefix) != 0 || !ParseInteger(t.substr(n), &v)) return false;
    *out = static_cast<uint16_t>(v);
    return true;
  }
  // Reads the forms that Disassembler::V writes. HP[r2] gives mode 1 and operand 2, HP[@LEVEL]
  // mode 2 and the index of LEVEL, HP[5] mode 3 and operand 5, and HP{0:7} mode 0 and operand 7.
  bool V(const std::string& token, uint16_t* w) {
    const size_t open = token.find_first_of("[{");
    if (!Variable(token.substr(0, open), &w[1])) return false;
    // Without brackets words 2 and 3 are not written. The mode is then 0 only because callers
    // start from a zeroed instruction.
    if (open == std::string::npos) return true;
    const char close = token[open] == '[' ? ']' : '}';
    // This also guarantees that the closing mark comes after the opening one, so the length on the
    // next line cannot fall below zero: for HP[r2] it is 6 - 2 - 2 = 2.
    if (token.back() != close) return false;
    const std::string inner = token.substr(open + 1, token.size() - open - 2);
    int64_t v;
    if (close == '}') {  // {mode:operand}, any mode
      const size_t colon = inner.find(':');
      int64_t mode;
      if (colon == std::string::npos || !ParseInteger(inner.substr(0, colon), &mode) ||
          !ParseInteger(inner.substr(colon + 1), &v))
        return false;
      w[2] = static_cast<uint16_t>(mode);
      w[3] = static_cast<uint16_t>(v);
      return true;
    }
    if (inner.size() > 1 && inner[0] == 'r' && ParseInteger(inner.substr(1), &v)) {
      w[2] = 1;
      w[3] = static_cast<uint16_t>(v);
    } else if (inner.size() > 1 && inner[0] == '@') {
      w[2] = 2;
      // The index variable may take any form that Reference knows, so HP[@vr1] and HP[@var#9] work
      // as well as a name.
      if (!Variable(inner.substr(1), &w[3])) return false;
    } else if (ParseInteger(inner, &v)) {
      w[2] = 3;
      w[3] = static_cast<uint16_t>(v);
    } else {
      return false;
    }
    return true;
  }
  bool P(const std::string& token, uint16_t* w) {
    // The last dot is the divider, so an object name that has dots in it still leaves just the
    // property after the divider.
    const size_t dot = token.rfind('.');
    if (dot == std::string::npos || !Object(token.substr(0, dot), &w[1])) return false;
    std::string rest = token.substr(dot + 1);
    // The mode that Disassembler::P leaves unwritten. A {N} suffix replaces it below.
    w[2] = 3;
    const size_t brace = rest.find('{');
    int64_t v;
    if (brace != std::string::npos) {
      if (rest.back() != '}' || !ParseInteger(rest.substr(brace + 1, rest.size() - brace - 2), &v)) return false;
      w[2] = static_cast<uint16_t>(v);
      rest = rest.substr(0, brace);
    }
    uint32_t named;
    // Names are tried before numbers. The number form is needed for properties that have no name,
    // which the disassembler prints as digits.
    if (FindObjectProperty(rest, &named)) {
      w[3] = static_cast<uint16_t>(named);
      return true;
    }
    if (!ParseInteger(rest, &v)) return false;
    w[3] = static_cast<uint16_t>(v);
    return true;
  }
  bool Pool(const std::string& token, uint16_t* out) {
    std::string text;
    if (Unquote(token, &text)) {
      auto it = symbols.pool.find(text);
      // An operand word holds 16 bits: a text whose id is above them is
      // reached through s#ID of a text that has one.
      if (it == symbols.pool.end() || it->second > 0xFFFF) return false;
      *out = static_cast<uint16_t>(it->second);
      return true;
    }
    return Number(token, "s#", out);
  }
  // Encodes the operands of one instruction; `tokens` start after the name.
  bool Operands(const ScriptOpcodeInfo& info, const std::vector<std::string>& tokens, ScriptInstruction* r) {
    // Token 0 is the instruction name. Each operand takes the next token, and the check after the
    // loop relies on this counter to find tokens left over.
    size_t next = 1;
    auto take = [&](std::string* out) {
      if (next >= tokens.size()) return false;
      *out = tokens[next++];
      return true;
    };
    for (int side = 0; side < 2; ++side) {
      // Side a comes before side b in the text, as the disassembler prints them. A side without an
      // operand takes no token, so an instruction that has only side b finds its operand in token
      // 1.
      const ScriptOperandKind kind = side == 0 ? info.a : info.b;
      uint16_t* w = side == 0 ? r->a : r->b;
      std::string t;
      if (kind == ScriptOperandKind::None) continue;
      if (!take(&t)) return Fail("missing operand");
      int64_t v;
      float f;
      bool ok = true;
      switch (kind) {
        case ScriptOperandKind::R: ok = Number(t, "r", &w[1]); break;
        case ScriptOperandKind::V:
        case ScriptOperandKind::VLiteral: ok = V(t, w); break;
        case ScriptOperandKind::P: ok = P(t, w); break;
        case ScriptOperandKind::O: ok = Object(t, &w[1]); break;
        case ScriptOperandKind::G: ok = Number(t, "g", &w[1]); break;
        case ScriptOperandKind::S: ok = Pool(t, &w[1]); break;
        case ScriptOperandKind::T: ok = Number(t, "t#", &w[1]); break;
        // Immediate operands do not go into the words of their side: I8 and I12 are floats at
        // bytes 8 and 12 of the instruction, and K and W are 32-bit values at byte 16.
        case ScriptOperandKind::I8: ok = ParseFloat(t, &f); r->WriteAt<float>(8, f); break;
        case ScriptOperandKind::I12: ok = ParseFloat(t, &f); r->WriteAt<float>(12, f); break;
        case ScriptOperandKind::J: {
          // @N gives the target as a number and is not checked against the length of the code; a
          // label must have been collected in the first pass.
          if (t[0] == '@') {
            ok = ParseInteger(t.substr(1), &v);
          } else {
            auto it = symbols.labels.find(t);
            ok = it != symbols.labels.end();
            if (ok) v = it->second;
          }
          if (ok) r->WriteAt<uint32_t>(12, static_cast<uint32_t>(v));
          break;
        }
        case ScriptOperandKind::K:
          ok = ParseInteger(t, &v);
          r->WriteAt<int32_t>(16, static_cast<int32_t>(v));
          break;
        case ScriptOperandKind::W:
          ok = ParseInteger(t, &v);
          r->WriteAt<uint32_t>(16, static_cast<uint32_t>(v));
          break;
        case ScriptOperandKind::GroupFunction: {
          std::string t2;
          int64_t g2;
          // Group and function are two tokens for one operand: for "3, 7" word 2 becomes 3 and
          // word 3 becomes 7. A missing second token is reported as a bad operand.
          ok = ParseInteger(t, &v) && take(&t2) && ParseInteger(t2, &g2);
          w[2] = static_cast<uint16_t>(v);
          w[3] = static_cast<uint16_t>(g2);
          break;
        }
        case ScriptOperandKind::Page: {
          auto it = symbols.pages.find(t);
          if (it != symbols.pages.end()) w[1] = static_cast<uint16_t>(it->second);
          else ok = Number(t, "page#", &w[1]);
          break;
        }
        case ScriptOperandKind::None: break;
      }
      // From here on the code only looks for the most telling message; the operand is refused in
      // every case. The instruction may be partly written by now, and the callers drop it.
      if (!ok) {
        float number;
        if (kind == ScriptOperandKind::J && IsIdentifier(t)) return Fail("undefined label '" + t + "'");
        const size_t dot = t.rfind('.');
        if (kind == ScriptOperandKind::P && dot != std::string::npos) {
          // The part after the dot without its {N} suffix, so that or1.widht{2} is reported as the
          // unknown property widht.
          std::string property = t.substr(dot + 1);
          property = property.substr(0, property.find('{'));
          uint32_t id;
          if (IsIdentifier(property) && !FindObjectProperty(property, &id))
            return Fail("unknown object property '" + property + "'");
        }
        // A bare word where a number belongs is most likely a constant that was never defined and
        // so was not replaced by its value. inf and nan look like identifiers but are numbers to
        // ParseFloat.
        if ((kind == ScriptOperandKind::I8 || kind == ScriptOperandKind::I12 || kind == ScriptOperandKind::K ||
             kind == ScriptOperandKind::W) &&
            IsIdentifier(t) && t != "inf" && t != "nan")
          return Fail("undefined constant '" + t + "'");
        // Catches a value such as 1.5 or 1e3, which reads as a float but not as an integer.
        if ((kind == ScriptOperandKind::K || kind == ScriptOperandKind::W) && ParseFloat(t, &number))
          return Fail("'" + t + "' is not a whole number");
        return Fail("bad " + std::string(OperandKindName(kind)) + " operand '" + t + "'");
      }
    }
    if (next != tokens.size()) return Fail("too many operands");
    return true;
  }
  // Returns false so that a caller can store the message and leave in one statement.
  bool Fail(const std::string& message) {
    error = message;
    return false;
  }
};

const char* TypeName(uint32_t word) {
  if ((word & 0x00FFFFFFu) != 0) return nullptr;
  switch (word >> 24) {
    case 1: return "float";
    case 2: return "text";
    case 3: return "int";
    default: return nullptr;
  }
}

// Adds " key=value" for each field that differs from its default. An empty text from FormatField
// means the default, so a record full of defaults adds nothing.
void PrintFields(std::string& out, const Field* fields, size_t n, const uint8_t* record, const Symbols& s,
                 const MeexImage& image) {
  for (size_t i = 0; i < n; ++i) {
    const std::string value = FormatField(fields[i], record, s, image);
    if (!value.empty()) out += std::string(" ") + fields[i].name + "=" + value;
  }
}

// Reads key=value tokens from position `first` on into a record that already holds its defaults.
// Unknown keys go to `extra` when the caller passes one, which is how child= reaches the page and
// dialog code; without it they are an error. If a plain field is given twice, the later value
// overwrites the earlier.
bool ApplyFields(const Field* fields, size_t n, const std::vector<std::string>& tokens, size_t first, const Symbols& s,
                 uint8_t* record, std::vector<std::string>* extra, std::string* error) {
  for (size_t i = first; i < tokens.size(); ++i) {
    // Divides at the first '=', so the value may contain others.
    const size_t eq = tokens[i].find('=');
    if (eq == std::string::npos) {
      *error = "expected key=value, found '" + tokens[i] + "'";
      return false;
    }
    const std::string key = tokens[i].substr(0, eq);
    const std::string value = tokens[i].substr(eq + 1);
    const Field* field = nullptr;
    for (size_t k = 0; k < n; ++k)
      if (key == fields[k].name) field = &fields[k];
    if (field == nullptr) {
      if (extra != nullptr) {
        extra->push_back(tokens[i]);
        continue;
      }
      *error = "unknown field '" + key + "'";
      return false;
    }
    if (!ParseField(*field, value, s, record)) {
      int64_t whole;
      float number;
      const bool integral = field->kind == FieldKind::U8 || field->kind == FieldKind::I32 || field->kind == FieldKind::U32;
      // Separates a fraction given to an integer field from other bad values, so that red=1.5 gets
      // a message saying what is wrong with it.
      if (integral && !ParseInteger(value, &whole) && ParseFloat(value, &number))
        *error = "'" + key + "' needs a whole number, found '" + value + "'";
      else
        *error = "bad value for '" + key + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- disassembly ----

std::string DisassembleProgram(const MeexImage& image) {
  // The order below matters: names and labels are collected first, because records, directives and
  // operands all print references through them. The header, the sections and the code follow.
  Disassembler d{image, {}, {}, {}, {}};
  // Another name for the disassembler's own tables, so what is filled in here is what d.Variable,
  // d.Pool and the rest look up.
  Symbols& s = d.symbols;
  // names usable as bare references: identifiers met once
  auto collect = [](std::map<std::string, uint32_t>& table, const std::string& name, uint32_t index,
                    std::map<std::string, int>& seen) {
    // The second time a name is met it is taken out again, so neither holder can be referred to by
    // it and both get their numbered form. The count goes on rising, so a third one does not put
    // it back.
    if (++seen[name] == 1 && IsIdentifier(name)) table[name] = index;
    else table.erase(name);
  };
  std::map<std::string, int> seenV, seenO, seenP;
  for (size_t i = 0; i < image.variables.size(); ++i) {
    d.variableNames.push_back(image.variables[i].name);
    // Variables and objects start at 8 because the assembler numbers them that way; pages below
    // start at 0.
    collect(s.variables, image.variables[i].name, static_cast<uint32_t>(8 + i), seenV);
  }
  for (size_t i = 0; i < image.objects.size(); ++i) {
    d.objectNames.push_back(image.objects[i].name);
    collect(s.objects, image.objects[i].name, static_cast<uint32_t>(8 + i), seenO);
  }
  for (size_t i = 0; i < image.pages.size(); ++i) {
    d.pageNames.push_back(image.pages[i].name);
    collect(s.pages, image.pages[i].name, static_cast<uint32_t>(i), seenP);
  }
  // emplace keeps the first id of a repeated text. The assembler's first pass does the same with
  // the .string lines, which are printed in this same order, so a quoted text means the same id in
  // both directions.
  for (const auto& entry : image.pool) s.pool.emplace(entry.name, entry.value);
  // labels at every code position something refers to
  const size_t count = image.code.size();
  s.labelOf.assign(count, "");
  auto mark = [&](int64_t target) {
    // Positions outside the code, such as the -1 of an empty event, get no label. The position is
    // part of the name, so no two labels are alike.
    if (target >= 0 && static_cast<size_t>(target) < count) s.labelOf[target] = "L" + std::to_string(target);
  };
  // The opcode is checked first because it indexes the table, and a file may hold a number past
  // its end. Jump targets are looked for on side b only.
  for (const ScriptInstruction& r : image.code)
    if (r.opcode < kOpcodeCount && g_opcodeTable[r.opcode].b == ScriptOperandKind::J) mark(r.Target());
  mark(image.EntryInstruction());
  for (const auto& e : image.entryPoints) mark(e.value);
  for (const auto& f : image.functions) mark(f.index);
  for (const auto& f : image.sliceFunctions) mark(f.index);
  for (const auto& o : image.objects)
    for (int k = 0; k < 23; ++k) mark(o.ReadI32(80 + 4 * k));
  for (const auto* list : {&image.pages, &image.dialogs})
    for (const auto& c : *list) {
      for (int k = 0; k < 14; ++k) {
        int32_t v;
        std::memcpy(&v, c.record.data() + 4 + 4 * k, 4);
        mark(v);
      }
      // Only a page has a handler at byte 60. In a dialog the number of children is stored there,
      // and it must not be taken for a code position.
      if (list == &image.pages) {
        int32_t v;
        std::memcpy(&v, c.record.data() + 60, 4);
        mark(v);
      }
    }

  std::string out;
  // header
  {
    uint8_t canonical[MeexImage::kHeaderSize];
    MeexImage probe;
    probe.InitHeader();
    probe.SetVersion(image.Version());
    probe.SetCustomValueCount(image.CustomValueCount());
    probe.SetEntryInstruction(image.EntryInstruction());
    probe.SetDebugFlag(image.DebugFlag());
    std::memcpy(canonical, probe.header, sizeof canonical);
    std::memcpy(canonical + 8, image.header + 8, 4);  // the instruction count is written from the code
    out += ".header custom=" + std::to_string(image.CustomValueCount()) + " entry=" +
           FormatCode(image.EntryInstruction(), s);
    if (image.DebugFlag() != 0) out += " debug=" + std::to_string(image.DebugFlag());
    out += "\n";
    // Printed after the .header line because reading it copies a whole header over what that line
    // set. The entry instruction is written last, in Finish, so it still comes from .header.
    if (std::memcmp(canonical, image.header, sizeof canonical) != 0)
      out += ".header_raw " + Hex(image.header, MeexImage::kHeaderSize) + "\n";
  }
  for (const auto& p : image.pool) out += ".string " + std::to_string(p.value) + " " + QuoteText(p.name) + "\n";
  for (const auto& e : image.objectEvents) out += ".objevent " + QuoteText(e.name) + " " + std::to_string(e.value) + "\n";
  for (const auto& e : image.containerEvents) out += ".contevent " + QuoteText(e.name) + " " + std::to_string(e.value) + "\n";
  // The event directives switch the names on when they are read, so the line that switches them
  // off has to come after them. The other .nonames lines follow their sections for the same
  // reason.
  if (!image.eventNames && !(image.objectEvents.empty() && image.containerEvents.empty())) out += ".nonames events\n";
  for (const auto& e : image.entryPoints) out += ".entry " + QuoteText(e.name) + " " + FormatCode(static_cast<int32_t>(e.value), s) + "\n";
  if (image.entryCountWithoutNames != 0) out += ".entrycount " + std::to_string(image.entryCountWithoutNames) + "\n";
  for (const auto& t : image.textures) {
    out += ".texture " + std::to_string(t.id) + " " + QuoteText(t.name);
    if (t.value != 0) out += " value=" + std::to_string(t.value);
    if (t.flags != 0) out += " flags=" + std::to_string(t.flags);
    out += "\n";
  }
  if (!image.textureNames && !image.textures.empty()) out += ".nonames textures\n";
  for (const auto& f : image.fonts) {
    out += ".font " + QuoteText(f.name) + " " + QuoteText(f.textureName) + "\n";
    for (size_t off = 0; off < f.record.size(); off += 32) {
      // Pieces of 32 zero bytes are left out, since .font creates a record filled with zeros and
      // .fontdata only has to fill in the rest.
      bool zero = true;
      for (size_t k = off; k < off + 32 && k < f.record.size(); ++k) zero = zero && f.record[k] == 0;
      if (!zero) out += "  .fontdata " + std::to_string(off) + " " + Hex(f.record.data() + off, 32) + "\n";
    }
  }
  if (!image.fontNames && !image.fonts.empty()) out += ".nonames fonts\n";
  for (const auto& v : image.variables) {
    const char* type = TypeName(v.typeWord);
    char word[16];
    // The hex form is used when the type word has no name; the assembler accepts a number in the
    // place of the type.
    std::snprintf(word, sizeof word, "0x%08" PRIx32, v.typeWord);
    out += ".var " + QuoteText(v.name) + " " + (type != nullptr ? type : word) + " " + std::to_string(v.count) +
           " number=" + std::to_string(v.number) + "\n";
  }
  for (const auto& o : image.objects) {
    out += ".object " + QuoteText(o.name);
    PrintFields(out, kObjectFields, std::size(kObjectFields), o.record, s, image);
    // The assembler numbers an object 8 + its position when the text says
    // nothing; the printer leaves out only zero fields, so say a zero.
    uint32_t number;
    std::memcpy(&number, o.record + 172, 4);
    if (number == 0) out += " number=0";
    out += "\n";
  }
  for (const auto* list : {&image.pages, &image.dialogs}) {
    const bool pages = list == &image.pages;
    for (const auto& c : *list) {
      out += (pages ? ".page " : ".dialog ") + QuoteText(c.name);
      // The children are written in stored order, one token each, and the assembler rebuilds both
      // the list and its count from them.
      for (uint32_t child : c.children) out += " child=" + d.Object(child);
      if (pages) PrintFields(out, kPageFields, std::size(kPageFields), c.record.data(), s, image);
      else PrintFields(out, kDialogFields, std::size(kDialogFields), c.record.data(), s, image);
      out += "\n";
    }
  }
  if (!image.pageNames && !image.pages.empty()) out += ".nonames pages\n";
  if (!image.dialogNames && !image.dialogs.empty()) out += ".nonames dialogs\n";
  for (const auto* list : {&image.functions, &image.sliceFunctions})
    for (const auto& f : *list) {
      out += (list == &image.functions ? ".function " : ".slice ") + QuoteText(f.name) + " " +
             FormatCode(static_cast<int32_t>(f.index), s);
      if (f.unused != 0) out += " unused=" + std::to_string(f.unused);
      out += "\n";
    }
  if (!image.functionNames && !image.functions.empty()) out += ".nonames functions\n";
  if (!image.sliceNames && !image.sliceFunctions.empty()) out += ".nonames slices\n";
  if (image.sliceBlobWithoutRecords != 0) out += ".sliceblob " + std::to_string(image.sliceBlobWithoutRecords) + "\n";
  for (const auto& a : image.animations) {
    out += ".animation " + QuoteText(a.name) + " " + std::to_string(a.width) + " " + std::to_string(a.height) + "\n";
    for (const auto& f : a.frames) {
      // A frame record is read as three 32-bit words. Its line belongs to the .animation printed
      // last before it, so the two must stay together.
      uint32_t v[3];
      std::memcpy(v, f.record, 12);
      out += "  .frame " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
    }
  }
  if (!image.animationNames && !image.animations.empty()) out += ".nonames animations\n";

  // code
  out += "\n";
  // A second assembler that reads back each printed instruction. It gets a copy of the tables, and
  // the labels are added to that copy by name, since up to here they are known only by position.
  Assembler check;
  check.symbols = s;
  for (size_t k = 0; k < count; ++k)
    if (!s.labelOf[k].empty()) check.symbols.labels[s.labelOf[k]] = static_cast<uint32_t>(k);
  for (size_t i = 0; i < count; ++i) {
    // A label line takes no position of its own; it names the instruction that follows.
    if (!s.labelOf[i].empty()) out += s.labelOf[i] + ":\n";
    const ScriptInstruction& r = image.code[i];
    std::string text;
    // An opcode past the end of the table has no name and no operand kinds, so its text stays
    // empty and it becomes a .raw line.
    if (r.opcode < kOpcodeCount) {
      const ScriptOpcodeInfo& info = g_opcodeTable[r.opcode];
      text = info.name;
      const std::string a = d.Operand(info.a, r, true);
      const std::string b = d.Operand(info.b, r, false);
      if (!a.empty()) text += " " + a;
      // The comma belongs between two operands; when side a printed nothing, side b follows the
      // name directly.
      if (!b.empty()) text += (a.empty() ? " " : ", ") + b;
      // Does the text give back these very bytes?
      std::vector<std::string> tokens;
      std::string ignored;
      // Starts at zero so that words which no operand writes compare as zero. If the file holds
      // something in such a word, the comparison fails and the bytes are printed as .raw. The same
      // test catches a name that reads back as something else, such as a variable called vr3.
      ScriptInstruction again{};
      again.opcode = r.opcode;
      if (!(TokenizeMeexLine(text, &tokens, &ignored) && !tokens.empty() && check.Operands(info, tokens, &again) &&
            std::memcmp(&again, &r, sizeof r) == 0))
        text.clear();
    }
    if (text.empty()) text = ".raw " + Hex(reinterpret_cast<const uint8_t*>(&r), sizeof r);
    out += "    " + text + "\n";
  }
  if (!image.trailer.empty()) out += "\n.trailer " + Hex(image.trailer.data(), image.trailer.size()) + "\n";
  return out;
}

// ---- assembly ----

namespace {

// Names the native code looks up are compared with the query upper-cased.
bool HasLowerCase(const std::string& name) {
  // Only the letters a to z count; bytes outside ASCII are passed over whatever the locale is.
  for (char c : name)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

// Lists the directives whose first token after the head is a name kept in the image. Only these
// are looked at for the lower-case warning.
bool StoresName(const std::string& head) {
  static const char* const kStoring[] = {".var",  ".object",   ".page",  ".dialog",    ".font",     ".entry",
                                         ".function", ".slice", ".animation", ".objevent", ".contevent"};
  for (const char* d : kStoring)
    if (head == d) return true;
  return false;
}

// Assembles the lines of a source into a program image, step by step: the
// names and labels the operands may refer to (the first pass), the ids of
// pool texts used without a .string, then the records (the second pass),
// the automatic pool texts and the entry instruction.
//
// With `refuseRepeats`, a texture number, a variable name or a function
// name declared twice is refused, naming both lines: the program would
// reach only one of the two. A text printed from a loaded file is
// assembled without that check, since the loader takes such files as they
// are and the print must give their bytes back.
class LineAssembler {
 public:
  // Keeps references and pointers to what it is given, so the source must stay unchanged while it
  // works: the tables of first declarations point at its lines. `warnings` and `codeLines` may be
  // null, and both are cleared when assembly starts.
  LineAssembler(const MeexSource& source, MeexImage* image, std::string* error, std::vector<std::string>* warnings,
                std::vector<uint32_t>* codeLines, bool refuseRepeats)
      : lines_(source.lines), m(*image), s(as_.symbols), error_(error), warnings_(warnings), codeLines_(codeLines),
        refuseRepeats_(refuseRepeats) {}

  bool Assemble() {
    if (codeLines_ != nullptr) codeLines_->clear();
    if (warnings_ != nullptr) warnings_->clear();
    // The records are appended one by one, so the image must start empty. It is reset before the
    // first check, so a failed assembly does not leave the old program in it.
    m = MeexImage();
    m.InitHeader();
    // Each step needs the one before it: ids can be given out only when all .string lines are
    // known, and operands can be encoded only when all names, labels and ids are.
    if (!CollectNames() || !NumberPoolTexts() || !BuildRecords()) return false;
    return Finish();
  }

 private:
  // Puts the place before the message and the chain of macro calls after it, and returns false so
  // that callers can end with it.
  bool fail(const MeexSourceLine& line, const std::string& message) {
    *error_ = line.where + ": " + message + line.context;
    return false;
  }
  bool once(const MeexSourceLine& line, const std::string& what) {
    // emplace leaves an existing entry alone and returns it, so `first` is this line when the name
    // is new and the earlier line when it is a repeat. The kind is part of the key: a variable and
    // a function may share a name.
    const auto first = declared_.emplace(what, &line).first->second;
    if (!refuseRepeats_ || first == &line) return true;
    *error_ = line.where + ": " + what + " is declared twice; first at " + first->where + line.context;
    return false;
  }
  void usePool(const std::string& token) {
    std::string text;
    // Tokens that are not quoted are ignored, so callers can pass whatever operand they have. A
    // text may be queued more than once; NumberPoolTexts skips the repeats.
    if (Unquote(token, &text)) undeclared_.push_back(text);
  }

  // pass 1: labels and the names operands may refer to
  bool CollectNames() {
    // `position` counts instructions and the others count the records of their kind, in source
    // order. BuildRecords appends in that same order, which is why these counts equal the final
    // indexes.
    uint32_t position = 0, variables = 0, objects = 0, pages = 0;
    std::vector<std::string>* warnings = warnings_;
    const std::vector<MeexSourceLine>& lines = lines_;
    for (const MeexSourceLine& line : lines) {
      // Every line must have at least one token here and in the second pass.
      const std::string& head = line.tokens[0];
      std::string name;
      int64_t number = 0;
      // The number is compared after parsing, so 2 and 0x2 are the same texture. A malformed line
      // is passed over here and reported by the second pass.
      if (head == ".texture" && line.tokens.size() >= 3 && ParseInteger(line.tokens[1], &number) &&
          !once(line, "texture " + std::to_string(number)))
        return false;
      if ((head == ".var" || head == ".function") && line.tokens.size() >= 3 && Unquote(line.tokens[1], &name) &&
          !once(line, (head == ".var" ? "variable " : "function ") + QuoteText(name)))
        return false;
      if (head.back() == ':' && line.tokens.size() == 1) {
        const std::string label = head.substr(0, head.size() - 1);
        // Labels must be identifiers or operands could not name them, and a second label of the
        // same name would make jumps to it unclear. This holds even where other repeats are
        // allowed.
        if (!IsIdentifier(label) || s.labels.count(label) != 0) return fail(line, "bad or repeated label '" + label + "'");
        // The position of the next instruction: after two instructions the label is 2. Several
        // labels in a row share one position.
        s.labels[label] = position;
      } else if (head[0] != '.' || head == ".raw") {
        // This must count just the lines for which BuildRecords adds an instruction, that is
        // instructions and .raw. A difference of one would shift all the labels after it.
        ++position;
        if (head[0] != '.')
          for (size_t k = 1; k < line.tokens.size(); ++k) usePool(line.tokens[k]);
      } else if (head == ".string") {
        int64_t id;
        // The limit on the id also bounds the table in NumberPoolTexts, which grows to the largest
        // declared id.
        if (line.tokens.size() != 3 || !ParseInteger(line.tokens[1], &id) || id < 0 ||
            id >= static_cast<int64_t>(kMeexMaxMappedId) ||
            !Unquote(line.tokens[2], &name))
          return fail(line, "bad .string");
        s.pool.emplace(name, static_cast<uint32_t>(id));
        // Recorded even if the text was declared before under another id, so that no automatic
        // text is given this one.
        declaredIds_.push_back(static_cast<uint32_t>(id));
      } else if ((head == ".var" || head == ".object" || head == ".page") && line.tokens.size() >= 2) {
        if (!Unquote(line.tokens[1], &name)) return fail(line, "expected a quoted name");
        auto& table = head == ".var" ? s.variables : head == ".object" ? s.objects : s.pages;
        // The counter moves on even when the name is a repeat and the table keeps its first
        // holder, because the second pass adds a record for the repeat too.
        const uint32_t index = head == ".var" ? 8 + variables++ : head == ".object" ? 8 + objects++ : pages++;
        table.emplace(name, index);
        if (head == ".object")
          for (size_t k = 2; k < line.tokens.size(); ++k)
            if (line.tokens[k].rfind("class=", 0) == 0) usePool(line.tokens[k].substr(6));
      }
      if (warnings != nullptr && StoresName(head) && line.tokens.size() >= 2 && Unquote(line.tokens[1], &name) &&
          HasLowerCase(name))
        warnings->push_back(line.where + ": warning: stored name \"" + name +
                            "\" has lower-case letters; lookups upper-case the name asked for" + line.context);
    }
    return true;
  }

  // Undeclared pool texts take the lowest free ids; identical texts share one.
  bool NumberPoolTexts() {
    // Marks the ids taken by .string lines wherever they stand in the source, so a declaration
    // further down still keeps its id.
    std::vector<bool> taken;
    for (uint32_t id : declaredIds_) {
      if (id >= taken.size()) taken.resize(id + 1, false);
      taken[id] = true;
    }
    uint32_t next = 0;
    for (const std::string& text : undeclared_) {
      // Skips a text that has a declared id or got one earlier in this loop. With ids 0 and 2
      // declared, the new texts A, B, A give A the id 1 and B the id 3.
      if (s.pool.count(text) != 0) continue;
      while (next < taken.size() && taken[next]) ++next;
      // An operand word holds 16 bits, so a higher id could not be written into an instruction.
      if (next > 0xFFFF) {
        *error_ = "too many pool texts";
        return false;
      }
      s.pool.emplace(text, next);
      automatic_.push_back({text, next});
      // Automatic ids are not marked in `taken`, so stepping on is what keeps the next text from
      // getting the same one.
      ++next;
    }
    return true;
  }

  // pass 2: the instructions, and the records of the directives
  bool BuildRecords() {
    Assembler& as = as_;
    for (const MeexSourceLine& line : lines_) {
      const std::vector<std::string>& t = line.tokens;
      const std::string& head = t[0];
      if (head.back() == ':' && t.size() == 1) continue;
      if (head == ".raw") {
        std::vector<uint8_t> bytes;
        // The size must be exact, since the bytes are copied over a whole instruction. They are
        // not interpreted, so any opcode can be given this way.
        if (t.size() != 2 || !ParseHex(t[1], &bytes) || bytes.size() != sizeof(ScriptInstruction))
          return fail(line, "bad .raw record");
        ScriptInstruction r;
        std::memcpy(&r, bytes.data(), sizeof r);
        m.code.push_back(r);
        // One entry for each instruction, in step with m.code, so entry i is the top-level source
        // line of instruction i.
        if (codeLines_ != nullptr) codeLines_->push_back(line.topLine);
        continue;
      }
      if (head[0] != '.') {
        const ScriptOpcodeInfo* info = FindScriptOpcode(head.c_str());
        if (info == nullptr) return fail(line, "unknown instruction '" + head + "'");
        // Zeroed because operands write only the words they use; a plain variable, for one, relies
        // on its mode already being 0.
        ScriptInstruction r{};
        r.opcode = info->opcode;
        if (!as.Operands(*info, t, &r)) return fail(line, as.error);
        m.code.push_back(r);
        if (codeLines_ != nullptr) codeLines_->push_back(line.topLine);
        continue;
      }
      if (!Directive(line)) return false;
    }
    return true;
  }

  // Handles one directive by trying the known heads in turn, with the form of the line as part of
  // most conditions. A known head with a malformed line therefore falls through to the branches at
  // the end, which work out the message.
  bool Directive(const MeexSourceLine& line) {
    Assembler& as = as_;
    const std::vector<std::string>& t = line.tokens;
    const std::string& head = t[0];
    std::string name, name2;
    int64_t v = 0, v2 = 0, v3 = 0;
    if (head == ".header") {
      for (size_t i = 1; i < t.size(); ++i) {
        const size_t eq = t[i].find('=');
        // Without '=' the key is empty, so the token matches no field and is reported below.
        const std::string key = t[i].substr(0, eq == std::string::npos ? 0 : eq);
        const std::string value = eq == std::string::npos ? "" : t[i].substr(eq + 1);
        if (key == "entry") {
          // The entry is only noted here and resolved in Finish, because a later .header_raw would
          // overwrite it in the header.
          entrySet_ = true;
          entryToken_ = value;
          entryLine_ = &line;
        } else if (key == "custom" && ParseInteger(value, &v)) {
          m.SetCustomValueCount(static_cast<uint32_t>(v));
        } else if (key == "debug" && ParseInteger(value, &v)) {
          m.SetDebugFlag(static_cast<int32_t>(v));
        } else if (key == "version" && ParseInteger(value, &v)) {
          m.SetVersion(static_cast<uint16_t>(v));
        } else {
          return fail(line, "bad header field '" + t[i] + "'");
        }
      }
    } else if (head == ".header_raw") {
      std::vector<uint8_t> bytes;
      if (t.size() != 2 || !ParseHex(t[1], &bytes) || bytes.size() != MeexImage::kHeaderSize)
        return fail(line, "bad .header_raw");
      std::memcpy(m.header, bytes.data(), bytes.size());
    } else if (head == ".string") {  // checked in the first pass
      // The results are not checked because CollectNames has already refused a .string line that
      // fails here.
      ParseInteger(t[1], &v);
      Unquote(t[2], &name);
      m.pool.push_back({name, static_cast<uint32_t>(v)});
    } else if ((head == ".objevent" || head == ".contevent") && t.size() == 3 && Unquote(t[1], &name) &&
               ParseInteger(t[2], &v)) {
      (head == ".objevent" ? m.objectEvents : m.containerEvents).push_back({name, static_cast<uint32_t>(v)});
      // One flag serves the object and the container events, so a line of either kind turns it on.
      m.eventNames = true;
    } else if (head == ".entry" && t.size() == 3 && Unquote(t[1], &name)) {
      int32_t c;
      if (!ParseCode(t[2], s, &c)) return fail(line, "unknown label '" + t[2] + "'");
      m.entryPoints.push_back({name, static_cast<uint32_t>(c)});
    } else if (head == ".entrycount" && t.size() == 2 && ParseInteger(t[1], &v)) {
      m.entryCountWithoutNames = static_cast<uint32_t>(v);
    } else if (head == ".texture" && t.size() >= 3 && ParseInteger(t[1], &v) && v >= 0 &&
               v < static_cast<int64_t>(kMeexMaxMappedId) && Unquote(t[2], &name)) {
      MeexImage::Texture tex;
      tex.id = static_cast<uint32_t>(v);
      tex.name = name;
      for (size_t i = 3; i < t.size(); ++i) {
        if (t[i].rfind("value=", 0) == 0 && ParseInteger(t[i].substr(6), &v2)) tex.value = static_cast<uint32_t>(v2);
        else if (t[i].rfind("flags=", 0) == 0 && ParseInteger(t[i].substr(6), &v2)) tex.flags = static_cast<uint8_t>(v2);
        else return fail(line, "bad texture field '" + t[i] + "'");
      }
      m.textures.push_back(tex);
      m.textureNames = true;
    } else if (head == ".font" && t.size() == 3 && Unquote(t[1], &name) && Unquote(t[2], &name2)) {
      MeexImage::Font font;
      // The whole record exists from the start, filled with zeros, so .fontdata lines can come in
      // any order and leave parts out.
      font.record.assign(MeexImage::kFontRecordSize, 0);
      font.name = name;
      font.textureName = name2;
      m.fonts.push_back(font);
      m.fontNames = true;
    } else if (head == ".fontdata" && t.size() == 3 && !m.fonts.empty() && ParseInteger(t[1], &v)) {
      std::vector<uint8_t> bytes;
      // A negative offset is refused before the cast to size_t would turn it into a huge one; the
      // sum then keeps the copy inside the record.
      if (!ParseHex(t[2], &bytes) || v < 0 || static_cast<size_t>(v) + bytes.size() > MeexImage::kFontRecordSize)
        return fail(line, "bad .fontdata");
      std::memcpy(m.fonts.back().record.data() + v, bytes.data(), bytes.size());
    } else if (head == ".var" && t.size() >= 4 && Unquote(t[1], &name) && ParseInteger(t[3], &v)) {
      MeexImage::Variable var;
      var.name = name;
      var.count = static_cast<int16_t>(v);
      if (t[2] == "float") var.typeWord = 1u << 24;
      else if (t[2] == "text") var.typeWord = 2u << 24;
      else if (t[2] == "int") var.typeWord = 3u << 24;
      else if (ParseInteger(t[2], &v2)) var.typeWord = static_cast<uint32_t>(v2);
      else return fail(line, "bad variable type '" + t[2] + "'");
      // Taken before the variable is added, so the first one gets 8. This matches the index given
      // in the first pass unless number= says otherwise, and references go by that index, not by
      // this number.
      var.number = static_cast<uint32_t>(8 + m.variables.size());
      for (size_t i = 4; i < t.size(); ++i) {
        if (t[i].rfind("number=", 0) == 0 && ParseInteger(t[i].substr(7), &v2)) var.number = static_cast<uint32_t>(v2);
        else return fail(line, "bad variable field '" + t[i] + "'");
      }
      var.nameLength = static_cast<int16_t>(name.size());
      m.variables.push_back(var);
    } else if (head == ".object" && t.size() >= 2 && Unquote(t[1], &name)) {
      MeexImage::Object o;
      o.name = name;
      // The order is defaults, then the number from the position, then the written fields, so that
      // number= and any other key can override what was filled in.
      SetDefaults(kObjectFields, std::size(kObjectFields), o.record);
      const uint32_t number = static_cast<uint32_t>(8 + m.objects.size());
      std::memcpy(o.record + 172, &number, 4);
      std::string message;
      if (!ApplyFields(kObjectFields, std::size(kObjectFields), t, 2, s, o.record, nullptr, &message))
        return fail(line, message);
      m.objects.push_back(o);
    } else if ((head == ".page" || head == ".dialog") && t.size() >= 2 && Unquote(t[1], &name)) {
      const bool page = head == ".page";
      MeexImage::Container c;
      c.name = name;
      // Zeroed first because SetDefaults leaves the kinds with a zero default alone.
      c.record.assign(page ? MeexImage::kPageRecordSize : MeexImage::kDialogRecordSize, 0);
      const Field* fields = page ? kPageFields : kDialogFields;
      const size_t n = page ? std::size(kPageFields) : std::size(kDialogFields);
      SetDefaults(fields, n, c.record.data());
      std::vector<std::string> extra;
      std::string message;
      if (!ApplyFields(fields, n, t, 2, s, c.record.data(), &extra, &message)) return fail(line, message);
      for (const std::string& e : extra) {
        uint16_t child;
        // The objects were collected in the first pass, so a page may name a child that is
        // declared further down. Any other unknown key ends here as a bad field.
        if (e.rfind("child=", 0) != 0 || !as.Object(e.substr(6), &child)) return fail(line, "bad field '" + e + "'");
        c.children.push_back(child);
      }
      const uint32_t children = static_cast<uint32_t>(c.children.size());
      // The count goes right behind the last field of the table: at 64 for a page, which has a
      // handler at 60, and at 60 for a dialog. It is taken from the child= entries, so the two
      // cannot disagree.
      std::memcpy(c.record.data() + (page ? 64 : 60), &children, 4);
      (page ? m.pages : m.dialogs).push_back(c);
      (page ? m.pageNames : m.dialogNames) = true;
    } else if ((head == ".function" || head == ".slice") && t.size() >= 3 && Unquote(t[1], &name)) {
      MeexImage::Function f;
      f.name = name;
      int32_t c;
      if (!ParseCode(t[2], s, &c)) return fail(line, "unknown label '" + t[2] + "'");
      f.index = static_cast<uint32_t>(c);
      for (size_t i = 3; i < t.size(); ++i) {
        if (t[i].rfind("unused=", 0) == 0 && ParseInteger(t[i].substr(7), &v2)) f.unused = static_cast<uint32_t>(v2);
        else return fail(line, "bad function field '" + t[i] + "'");
      }
      (head == ".function" ? m.functions : m.sliceFunctions).push_back(f);
      (head == ".function" ? m.functionNames : m.sliceNames) = true;
    } else if (head == ".sliceblob" && t.size() == 2 && ParseInteger(t[1], &v)) {
      m.sliceBlobWithoutRecords = static_cast<uint32_t>(v);
    } else if (head == ".animation" && t.size() == 4 && Unquote(t[1], &name) && ParseInteger(t[2], &v) &&
               ParseInteger(t[3], &v2)) {
      MeexImage::Animation a;
      a.name = name;
      a.width = static_cast<int32_t>(v);
      a.height = static_cast<int32_t>(v2);
      m.animations.push_back(a);
      m.animationNames = true;
    } else if (head == ".frame" && t.size() == 4 && !m.animations.empty() && ParseInteger(t[1], &v) &&
               ParseInteger(t[2], &v2) && ParseInteger(t[3], &v3)) {
      MeexImage::Frame f;
      const uint32_t words[3] = {static_cast<uint32_t>(v), static_cast<uint32_t>(v2), static_cast<uint32_t>(v3)};
      std::memcpy(f.record, words, 12);
      m.animations.back().frames.push_back(f);
    } else if (head == ".nonames" && t.size() == 2) {
      const std::string& what = t[1];
      // Switches off a flag that earlier directives of the section switched on. A directive of
      // that section after this line would switch it on again.
      if (what == "events") m.eventNames = false;
      else if (what == "textures") m.textureNames = false;
      else if (what == "fonts") m.fontNames = false;
      else if (what == "pages") m.pageNames = false;
      else if (what == "dialogs") m.dialogNames = false;
      else if (what == "functions") m.functionNames = false;
      else if (what == "slices") m.sliceNames = false;
      else if (what == "animations") m.animationNames = false;
      else return fail(line, "bad .nonames section '" + what + "'");
    } else if (head == ".trailer" && t.size() == 2) {
      if (!ParseHex(t[1], &m.trailer)) return fail(line, "bad .trailer");
    } else if (head == ".var" || head == ".texture" || head == ".frame" || head == ".animation" ||
               head == ".entrycount" || head == ".sliceblob" || head == ".objevent" || head == ".contevent" ||
               head == ".fontdata") {
      // The form is right but a number is not a whole one (or is missing).
      for (size_t i = 1; i < t.size(); ++i) {
        float number;
        // Looks for a token that is a number but not a whole one, to name it in the message;
        // quoted names are skipped. If there is none, the general message below is used.
        if (t[i][0] != '"' && !ParseInteger(t[i], &v) && ParseFloat(t[i], &number))
          return fail(line, "'" + t[i] + "' is not a whole number");
      }
      return fail(line, "bad " + head);
    } else {
      return fail(line, "bad directive '" + head + "'");
    }
    return true;
  }

  bool Finish() {
    // Automatic texts come after the declared ones, in order of first use, whatever their ids are.
    m.pool.insert(m.pool.end(), automatic_.begin(), automatic_.end());
    if (entrySet_) {
      int32_t c;
      // The message points at the .header line that gave the entry, which is why that line was
      // kept. Without an entry the header keeps the value it already has.
      if (!ParseCode(entryToken_, s, &c)) return fail(*entryLine_, "unknown entry label '" + entryToken_ + "'");
      m.SetEntryInstruction(c);
    }
    return true;
  }

  const std::vector<MeexSourceLine>& lines_;
  MeexImage& m;
  // Must be declared before `s`, which is bound to the symbols inside it; members are set up in
  // the order of declaration.
  Assembler as_;
  Symbols& s;
  std::string* error_;
  std::vector<std::string>* warnings_;
  std::vector<uint32_t>* codeLines_;
  const bool refuseRepeats_;
  // Ids from .string lines, which automatic numbering must leave free.
  std::vector<uint32_t> declaredIds_;
  std::vector<std::string> undeclared_;  // quoted pool texts without a .string, in order of first use
  std::map<std::string, const MeexSourceLine*> declared_;  // "texture 2", "variable \"X\"": where first
  // The texts that got an id in NumberPoolTexts, held back until Finish so that they follow the
  // declared ones.
  std::vector<MeexImage::NamedValue> automatic_;
  bool entrySet_ = false;
  std::string entryToken_;
  // Points into the source lines; set together with `entrySet_`, so it is not null when Finish
  // uses it.
  const MeexSourceLine* entryLine_ = nullptr;
};

bool AssembleLines(const MeexSource& source, MeexImage* image, std::string* error, std::vector<std::string>* warnings,
                   std::vector<uint32_t>* codeLines, bool refuseRepeats) {
  return LineAssembler(source, image, error, warnings, codeLines, refuseRepeats).Assemble();
}

}  // namespace

bool AssembleProgram(const std::string& source, MeexImage* image, std::string* error,
                     std::vector<uint32_t>* codeLines) {
  MeexSource lines;
  if (!ReadMeexSourceText(source, &lines, error)) return false;
  // Repeats are allowed and no warnings are collected, so that the text of any loaded program can
  // be assembled again.
  return AssembleLines(lines, image, error, nullptr, codeLines, false);
}

bool AssembleProgramFile(const std::string& path, const std::vector<std::string>& includeDirs, MeexImage* image,
                         std::string* error, std::vector<std::string>* warnings, std::vector<std::string>* files,
                         std::vector<uint32_t>* codeLines) {
  MeexSource lines;
  if (!ReadMeexSourceFile(path, includeDirs, &lines, error)) return false;
  // Handed over before assembling, so the caller has the list of files even when assembly then
  // fails.
  if (files != nullptr) *files = lines.files;
  return AssembleLines(lines, image, error, warnings, codeLines, true);
}

// ---- strings files ----

bool AssembleStrings(const std::string& source, std::vector<std::pair<std::string, std::string>>* entries,
                     std::string* error) {
  std::vector<Line> lines;
  if (!Tokenize(source, &lines, error)) return false;
  // Cleared only after the whole text has been cut into tokens, so an unterminated text leaves the
  // old entries alone. A line of the wrong form found later leaves the entries read before it.
  entries->clear();
  for (const Line& line : lines) {
    std::string key, text;
    if (line.tokens.size() != 2 || !Unquote(line.tokens[0], &key) || !Unquote(line.tokens[1], &text)) {
      *error = "line " + std::to_string(line.number) + ": expected \"KEY\" \"text\"";
      return false;
    }
    // Entries keep their order, and a repeated key is added again and not merged.
    entries->emplace_back(key, text);
  }
  return true;
}

std::string DisassembleStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  // QuoteText writes a newline inside a text as \n, so each entry stays on one line, as
  // AssembleStrings needs it.
  for (const auto& e : entries) out += QuoteText(e.first) + " " + QuoteText(e.second) + "\n";
  return out;
}

bool ParseStringsFile(const uint8_t* bytes, size_t size, std::vector<std::pair<std::string, std::string>>* entries) {
  CMenuStringTable table;
  // Nothing in `entries` changes when the table does not load; otherwise its old content is
  // replaced by the pairs in table order.
  if (!table.LoadFromMemory(bytes, size)) return false;
  entries->clear();
  for (uint32_t i = 0; i < table.GetCount(); ++i) entries->emplace_back(table.GetKey(i), table.GetText(i));
  return true;
}
