// The program text's source reader: includes, constants and macros, ahead
// of the assembler. Lines are handled in order, so a constant or a macro
// exists from its definition on; expansions are read like any other lines
// (they may include, define constants and call further macros).
#include "script_vm/meex_source.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "base/named_file.h"
#include "script_vm/opcodes.h"

namespace {

// Reader turns source text into a flat list of token lines for the assembler. Read goes through
// one Block of lines, handles definitions itself and calls itself again, through Expand or
// Include, for the lines of a macro or an included file. Constants, macros, the expansion count
// and the open includes belong to the Reader, so a definition made in an inner block still holds
// after it ends. A Block carries only what depends on the place: file name, folder, call chain and
// macro depth. The first failure ends the whole reading, with its place and macro calls in
// `error`.
constexpr size_t kMaxIncludeDepth = 16;
constexpr size_t kMaxMacroDepth = 64;
// Bounds on what macros can make of a short text (each call may call
// others twice, each argument may double a line), so that no source makes
// the assembler run out of time or memory.
constexpr unsigned kMaxExpansions = 100000;
constexpr size_t kMaxLines = 1000000;
constexpr size_t kMaxLineLength = 65536;

// Directive names (without their dot), which macros may not take.
const char* const kDirectives[] = {
    "header", "header_raw", "string", "objevent", "contevent", "entry", "entrycount", "texture", "font", "fontdata",
    "var", "object", "page", "dialog", "function", "slice", "sliceblob", "animation", "frame", "nonames", "trailer",
    "raw", "include", "const", "macro", "endm"};

// Spelled out for ASCII, so the locale has no say in what a name is. A dot is no name character,
// so a macro cannot be given a name like ".const".
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsName(const std::string& s) {
  if (s.empty() || !IsNameStart(s[0])) return false;
  for (char c : s)
    if (!IsNameChar(c)) return false;
  return true;
}

// Whole values are written without point or exponent, so 3.0 becomes "3" and can stand where an
// integer is expected. The limit is 2 to the 53rd, below which a double holds integers exactly.
// Other values get 17 digits, enough to read back as the same double.
std::string FormatConstant(double v) {
  char buf[40];
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// EXPR := term (('+'|'-') term)*; term := unary (('*'|'/') unary)*;
// unary := '-' unary | '(' EXPR ')' | number | constant.
class Expression {
 public:
  // Keeps references to both arguments, so they must outlive the object.
  Expression(const std::string& text, const std::map<std::string, double>& constants)
      : text_(text), constants_(constants) {}

  bool Evaluate(double* out, std::string* error) {
    if (!Sum(out)) {
      *error = error_;
      return false;
    }
    Skip();
    // Sum stops at the first character it cannot use, so "1+2 3" would otherwise count as 3 with
    // the rest ignored.
    if (pos_ != text_.size()) {
      *error = "unexpected '" + text_.substr(pos_) + "' in constant expression";
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Fail(const std::string& message) {
    // Keeps the first message, the one nearest to the fault.
    if (error_.empty()) error_ = message;
    return false;
  }
  // Adds up from the left, so 10-4-3 is (10-4)-3 = 3. Products are finished inside Term before the
  // sum goes on: 2+3*4 adds 2 and 12.
  bool Sum(double* out) {
    if (!Term(out)) return false;
    for (;;) {
      Skip();
      if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return true;
      const char op = text_[pos_++];
      double rhs;
      if (!Term(&rhs)) return false;
      *out = op == '+' ? *out + rhs : *out - rhs;
    }
  }
  bool Term(double* out) {
    if (!Unary(out)) return false;
    for (;;) {
      Skip();
      if (pos_ >= text_.size() || (text_[pos_] != '*' && text_[pos_] != '/')) return true;
      const char op = text_[pos_++];
      double rhs;
      if (!Unary(&rhs)) return false;
      // Tested before dividing, so a constant does not become infinite through a zero divisor.
      if (op == '/' && rhs == 0) return Fail("division by zero in constant expression");
      *out = op == '*' ? *out * rhs : *out / rhs;
    }
  }
  bool Unary(double* out) {
    Skip();
    if (pos_ >= text_.size()) return Fail("constant expression ends too soon");
    const char c = text_[pos_];
    if (c == '-') {
      ++pos_;
      // Calls itself, so signs may be repeated: 2--3 is 2 minus -3, which is 5. The sign binds
      // before a product, as Term gets its operands from here.
      if (!Unary(out)) return false;
      *out = -*out;
      return true;
    }
    if (c == '(') {
      ++pos_;
      if (!Sum(out)) return false;
      Skip();
      if (pos_ >= text_.size() || text_[pos_] != ')') return Fail("missing ')' in constant expression");
      ++pos_;
      return true;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      const char* start = text_.c_str() + pos_;
      char* end = nullptr;
      // Hexadecimal goes through strtoll as an integer, and the rest through strtod, so 1.5 and
      // 1e3 are valid as well.
      if (c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X'))
        *out = static_cast<double>(std::strtoll(start, &end, 16));
      else
        *out = std::strtod(start, &end);
      // A lone "." gets here: strtod reads nothing and leaves `end` at the start.
      if (end == start) return Fail("bad number in constant expression");
      pos_ += static_cast<size_t>(end - start);
      return true;
    }
    if (IsNameStart(c)) {
      size_t end = pos_;
      while (end < text_.size() && IsNameChar(text_[end])) ++end;
      const std::string name = text_.substr(pos_, end - pos_);
      auto it = constants_.find(name);
      // Only constants defined earlier are found, so a constant cannot refer to itself in its own
      // definition.
      if (it == constants_.end()) return Fail("undefined constant '" + name + "'");
      *out = it->second;
      pos_ = end;
      return true;
    }
    return Fail(std::string("unexpected '") + c + "' in constant expression");
  }

  const std::string& text_;
  const std::map<std::string, double>& constants_;
  size_t pos_ = 0;
  std::string error_;
};

// The text after a line's first word, without its comment.
std::string RestOfLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';') ++i;
  std::string rest;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      rest += c;
      // A backslash takes the next character with it, so an escaped quote does not end the text
      // and a later ';' inside it starts no comment.
      if (c == '\\' && i + 1 < line.size()) rest += line[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == ';') break;
    if (c == '"') quoted = true;
    rest += c;
  }
  return rest;
}

// Also drops '\r', which SplitLines leaves at the end of lines that end in CR LF.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Macro arguments: split at commas outside quotes, brackets and braces.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  // Blank text means no arguments at all; without this test a macro without parameters would be
  // given one empty argument. Between commas an empty argument does count: "a,,b" gives three.
  if (Trim(text).empty()) return out;
  std::string current;
  int depth = 0;
  bool quoted = false;
  // For example a, [b, c], "x,y" gives three arguments. Square brackets and braces share one
  // depth, parentheses do not group, and a closing bracket without an opening one is copied as
  // plain text.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < text.size()) current += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '[' || c == '{') ++depth;
    else if ((c == ']' || c == '}') && depth > 0) --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(Trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  out.push_back(Trim(current));
  return out;
}

// Keeps the final separator so that a file name can be appended directly: "a/b.txt" gives "a/",
// and a bare name gives "".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Regular files only, found as the game finds its files, and none larger
// than kMeexSourceLimit: a device or a pipe named by an include could be
// read for ever, and a huge file would be assembled for minutes.
bool ReadWholeFile(const std::string& path, std::string* out, std::string* reason) {
  return ReadNamedFile(path, kMeexSourceLimit, out, reason);
}

// Gives at least one line, even for empty text, and a text ending in '\n' gives an empty last
// line. Line numbers follow from the position in this list.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// The body is kept as raw text and is tokenized only when expanded, since arguments are put in as
// text and may change where tokens begin and end.
struct Macro {
  std::vector<std::string> params;
  std::vector<std::string> body;
  std::string file;       // where the body's lines are named from
  int firstLine = 0;      // line of the first body line
  bool hasFile = true;
};

// Lines to read: their texts, where they are named from and how they were
// reached (the include chain and the macro calls).
struct Block {
  // Borrowed: the caller keeps the vector alive until Read returns.
  const std::vector<std::string>* lines;
  std::string file;       // display name; "" for the in-memory text
  int firstLine;          // number of lines[0]
  std::string folder;     // includes are looked up from here first
  std::string context;    // macro calls, innermost first
  size_t macroDepth;
  // Passed down unchanged through includes and macros, so a line made deep inside them still leads
  // back to the line of the top-level source that caused it.
  uint32_t topLine;       // 0: the block is the top-level source itself
};

class Reader {
 public:
  Reader(const std::vector<std::string>& includeDirs, MeexSource* out) : includeDirs_(includeDirs), out_(out) {}

  // A named top file goes onto the include stack, so that a file including it again is caught as a
  // cycle. Text from memory has no name; its relative includes are tried first from the current
  // folder.
  bool ReadTop(const std::string& file, const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    if (!file.empty()) {
      topHasFile_ = true;
      out_->files.push_back(file);
      includeStack_.push_back(Canonical(file));
    }
    return Read(Block{&lines, file, 1, Folder(file), "", 0, 0});
  }

  std::string error;

 private:
  static std::string Where(const std::string& file, int line) {
    return file.empty() ? "line " + std::to_string(line) : file + ":" + std::to_string(line);
  }
  static std::string Canonical(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed here. If the path cannot be
    // resolved it is used as written.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
  }
  bool Fail(const std::string& where, const std::string& context, const std::string& message) {
    error = where + ": " + message + context;
    return false;
  }

  // Directives handled here are tested before macros, and whatever is neither goes to the output
  // with its constants filled in. The order of the lines decides what is defined when a line is
  // reached.
  bool Read(const Block& b) {
    const std::vector<std::string>& lines = *b.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      const int number = b.firstLine + static_cast<int>(i);
      const std::string where = Where(b.file, number);
      const uint32_t topLine = b.topLine != 0 ? b.topLine : static_cast<uint32_t>(number);
      std::vector<std::string> tokens;
      std::string message;
      if (!TokenizeMeexLine(lines[i], &tokens, &message)) return Fail(where, b.context, message);
      if (tokens.empty()) continue;
      const std::string& head = tokens[0];
      if (head == ".macro") {
        size_t end = i + 1;
        // Looks for the .endm without reporting tokenizer errors, because body lines count only
        // once they are expanded. A second .macro before the .endm is an error, so bodies do not
        // nest.
        while (end < lines.size()) {
          std::vector<std::string> t;
          std::string ignored;
          TokenizeMeexLine(lines[end], &t, &ignored);
          if (!t.empty() && t[0] == ".endm") break;
          if (!t.empty() && t[0] == ".macro")
            return Fail(Where(b.file, b.firstLine + static_cast<int>(end)), b.context,
                        "a macro may not be defined inside another");
          ++end;
        }
        if (end == lines.size()) return Fail(where, b.context, "macro without .endm");
        if (!DefineMacro(tokens, lines, i, end, b, where)) return false;
        // The loop's ++i then steps over the .endm line.
        i = end;
        continue;
      }
      if (head == ".endm") return Fail(where, b.context, ".endm without .macro");
      if (head == ".include") {
        if (!Include(tokens, b, where, topLine)) return false;
        continue;
      }
      if (head == ".const") {
        if (tokens.size() < 3 || !IsName(tokens[1])) return Fail(where, b.context, "expected .const NAME EXPR");
        if (constants_.count(tokens[1]) != 0) return Fail(where, b.context, "constant '" + tokens[1] + "' redefined");
        // The expression is the rest of the line after the name.
        std::string rest = RestOfLine(lines[i]);
        rest = Trim(rest);
        // The tokenizer would split "1 + 2" into three tokens, so the expression is cut from the
        // text: ".const A 1 + 2" leaves "A 1 + 2", and what follows the name is "1 + 2".
        const size_t nameEnd = rest.find(tokens[1]) + tokens[1].size();
        const std::string expr = Trim(rest.substr(nameEnd));
        double value;
        if (!Expression(expr, constants_).Evaluate(&value, &message)) return Fail(where, b.context, message);
        // Stored only after the evaluation has succeeded.
        constants_[tokens[1]] = value;
        continue;
      }
      auto macro = macros_.find(head);
      if (macro != macros_.end()) {
        if (!Expand(macro->first, macro->second, RestOfLine(lines[i]), b, where, topLine)) return false;
        continue;
      }
      // Counts the lines put out over all files and expansions, not the lines of this block.
      if (out_->lines.size() >= kMaxLines)
        return Fail(where, b.context, "the program grows beyond " + std::to_string(kMaxLines) + " lines");
      MeexSourceLine line;
      line.where = where;
      line.context = b.context;
      line.topLine = topLine;
      // Starts at 1, so a constant with the name of an opcode does not replace the line's first
      // word.
      for (size_t k = 1; k < tokens.size(); ++k) Substitute(&tokens[k]);
      line.tokens = std::move(tokens);
      out_->lines.push_back(std::move(line));
    }
    return true;
  }

  // Constant names stand for their values: a whole token, the value of a
  // key=value token, an index in brackets, or the number of a t#N
  // (strings-table) or s#N (pool) text.
  void Substitute(std::string* token) const {
    // Quoted texts stay as they are. With N = 64, N becomes 64, t#N becomes t#64, w=N becomes w=64
    // and a[N] becomes a[64]. Only a plain name is looked up, so N+1 is left alone, and the first
    // form that fits ends the search.
    if (token->empty() || (*token)[0] == '"') return;
    auto it = constants_.find(*token);
    if (it != constants_.end()) {
      *token = FormatConstant(it->second);
      return;
    }
    if (token->size() > 2 && ((*token)[0] == 't' || (*token)[0] == 's') && (*token)[1] == '#') {
      auto v = constants_.find(token->substr(2));
      if (v != constants_.end()) *token = token->substr(0, 2) + FormatConstant(v->second);
      return;
    }
    const size_t eq = token->find('=');
    if (eq != std::string::npos) {
      auto v = constants_.find(token->substr(eq + 1));
      if (v != constants_.end()) *token = token->substr(0, eq + 1) + FormatConstant(v->second);
      return;
    }
    const size_t open = token->find('[');
    if (open != std::string::npos && token->back() == ']') {
      // The last character is ']' and so lies after the '[', which keeps the length from going
      // below 0: for a[N], size 4 and open 1 give one character.
      auto v = constants_.find(token->substr(open + 1, token->size() - open - 2));
      if (v != constants_.end()) *token = token->substr(0, open + 1) + FormatConstant(v->second) + "]";
    }
  }

  bool DefineMacro(const std::vector<std::string>& tokens, const std::vector<std::string>& lines, size_t start,
                   size_t end, const Block& b, const std::string& where) {
    if (tokens.size() < 2 || !IsName(tokens[1])) return Fail(where, b.context, "expected .macro NAME [PARAMETER, ...]");
    const std::string& name = tokens[1];
    // Macros are looked up by a line's first word before the line is put out, so one named like an
    // opcode would hide the opcode.
    if (FindScriptOpcode(name.c_str()) != nullptr) return Fail(where, b.context, "macro '" + name + "' names an opcode");
    for (const char* d : kDirectives)
      if (name == d) return Fail(where, b.context, "macro '" + name + "' names a directive");
    if (macros_.count(name) != 0) return Fail(where, b.context, "macro '" + name + "' redefined");
    Macro m;
    for (size_t k = 2; k < tokens.size(); ++k) {
      if (!IsName(tokens[k])) return Fail(where, b.context, "bad macro parameter '" + tokens[k] + "'");
      for (const std::string& p : m.params)
        if (p == tokens[k]) return Fail(where, b.context, "macro parameter '" + p + "' repeated");
      m.params.push_back(tokens[k]);
    }
    // The lines between .macro and .endm, without either of them.
    m.body.assign(lines.begin() + static_cast<long>(start) + 1, lines.begin() + static_cast<long>(end));
    m.file = b.file;
    m.firstLine = b.firstLine + static_cast<int>(start) + 1;
    macros_.emplace(name, std::move(m));
    return true;
  }

  // Puts the arguments into the body as text and hands the result to Read as a new block. The new
  // lines are complete before any of them is read.
  bool Expand(const std::string& name, const Macro& m, const std::string& argumentText, const Block& b,
              const std::string& where, uint32_t topLine) {
    const std::vector<std::string> args = SplitArguments(argumentText);
    if (args.size() != m.params.size())
      return Fail(where, b.context,
                  "macro '" + name + "' takes " + std::to_string(m.params.size()) + " argument" +
                      (m.params.size() == 1 ? "" : "s") + ", given " + std::to_string(args.size()));
    // Stops a macro that calls itself, directly or through others, before the recursion of Read
    // and Expand goes too deep.
    if (b.macroDepth + 1 > kMaxMacroDepth)
      return Fail(where, b.context, "macros nest more than " + std::to_string(kMaxMacroDepth) + " deep");
    if (expansions_ >= kMaxExpansions)
      return Fail(where, b.context, "more than " + std::to_string(kMaxExpansions) + " macro expansions");
    // One number per expansion, put in wherever the body has \@, so that names made with it differ
    // between calls and agree within one call. Numbering starts at 0.
    const std::string unique = std::to_string(expansions_++);
    std::vector<std::string> body;
    for (const std::string& text : m.body) {
      std::string out;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
          out += text[i];
          continue;
        }
        if (text[i + 1] == '@') {
          out += unique;
          ++i;
          continue;
        }
        // Takes the longest run of name characters, so \ab means the parameter ab and not a
        // followed by "b".
        size_t end = i + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        const std::string word = text.substr(i + 1, end - i - 1);
        size_t p = 0;
        while (p < m.params.size() && m.params[p] != word) ++p;
        if (p < m.params.size()) {
          // The argument is copied without being searched for parameters again. Substitution takes
          // place inside quoted texts too.
          out += args[p];
          i = end - 1;
        } else {
          // Not a parameter: only the backslash is copied and the word follows in the next rounds,
          // so escapes in quoted texts survive.
          out += text[i];
        }
        if (out.size() > kMaxLineLength)
          return Fail(where, b.context, "a line of macro '" + name + "' grows beyond " +
                                            std::to_string(kMaxLineLength) + " characters");
      }
      body.push_back(out);
    }
    // The newest call goes in front of the earlier ones, so the message leads from the innermost
    // macro outwards.
    const std::string context = "\n  in macro " + name + " called at " + where + b.context;
    // The block takes the file, line numbers and folder of the definition, so an .include in the
    // body is looked up from where the macro was written and not from where it is called.
    return Read(Block{&body, m.file, m.firstLine, Folder(m.file), context, b.macroDepth + 1, topLine});
  }

  bool Include(const std::vector<std::string>& tokens, const Block& b, const std::string& where, uint32_t topLine) {
    if (tokens.size() != 2 || tokens[1].size() < 2 || tokens[1].front() != '"' || tokens[1].back() != '"')
      return Fail(where, b.context, "expected .include \"FILE\"");
    const std::string name = tokens[1].substr(1, tokens[1].size() - 2);
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      // The folder of the including file comes first, then the include folders in the order given.
      // An absolute path has itself as its only candidate.
      candidates.push_back(b.folder + name);
      for (const std::string& dir : includeDirs_)
        candidates.push_back(dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name);
    }
    std::string path, text, reason, first;
    bool found = false;
    for (const std::string& c : candidates) {
      if (ReadWholeFile(c, &text, &reason)) {
        path = c;
        found = true;
        break;
      }
      // Keeps the most useful reason: "missing" gives way to the reason of a later candidate,
      // while another reason is kept. If the first place has no such file and the second has one
      // that is too large, the size is reported.
      if (first.empty() || first == InputProblemReason(platform::FileProblem::kMissing, 0)) first = reason;
    }
    if (!found) return Fail(where, b.context, "cannot read included file '" + name + "': it " + first);
    const std::string canonical = Canonical(path);
    // Compares resolved paths, so another spelling or a symbolic link does not hide a cycle. Only
    // files still open count; one that has been read to its end may be included again.
    for (const std::string& open : includeStack_)
      if (open == canonical) return Fail(where, b.context, "include cycle: '" + name + "' is already being read");
    // The top file is on the stack only if it has a name and is taken off here, so the limit is
    // the same for text from memory.
    const size_t depth = includeStack_.size() - (topHasFile_ ? 1 : 0);
    if (depth + 1 > kMaxIncludeDepth)
      return Fail(where, b.context, "includes nest more than " + std::to_string(kMaxIncludeDepth) + " deep");
    bool listed = false;
    // A file included several times is listed once, under the path by which it was first reached.
    for (const std::string& f : out_->files) listed = listed || Canonical(f) == canonical;
    if (!listed) out_->files.push_back(path);
    const std::vector<std::string> lines = SplitLines(text);
    includeStack_.push_back(canonical);
    // The macro depth is handed on, so a macro cannot get round its limit by calling itself
    // through an include.
    const bool ok = Read(Block{&lines, path, 1, Folder(path), b.context, b.macroDepth, topLine});
    includeStack_.pop_back();
    return ok;
  }

  // Borrowed from the caller, who must keep the folders alive as long as the Reader.
  const std::vector<std::string>& includeDirs_;
  MeexSource* out_;
  std::map<std::string, double> constants_;
  std::map<std::string, Macro> macros_;
  std::vector<std::string> includeStack_;  // canonical paths of the files being read
  unsigned expansions_ = 0;
  bool topHasFile_ = false;
};

}  // namespace

// Splits at spaces, tabs, commas and '\r', and runs of them leave no empty tokens. Quoted texts
// keep their quotes and escapes and may be part of a longer token: in foo a, "x;y" ; note the
// tokens are foo, a and "x;y". On failure the tokens before the unfinished text stay in `tokens`.
bool TokenizeMeexLine(const std::string& text, std::vector<std::string>* tokens, std::string* error) {
  tokens->clear();
  std::string token;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      token += c;
      if (c == '\\' && i + 1 < text.size()) token += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (!token.empty()) tokens->push_back(token);
      token.clear();
      continue;
    }
    if (c == '"') quoted = true;
    token += c;
  }
  // A text must end on its own line; a final quote after a backslash does not close it.
  if (quoted) {
    *error = "unterminated text";
    return false;
  }
  if (!token.empty()) tokens->push_back(token);
  return true;
}

bool ReadMeexSourceFile(const std::string& path, const std::vector<std::string>& includeDirs, MeexSource* out,
                        std::string* error) {
  *out = MeexSource();
  std::string text, reason;
  if (!ReadWholeFile(path, &text, &reason)) {
    *error = path + " " + reason;
    return false;
  }
  // `out` was cleared above, and the Reader appends to it directly; after a failure it holds the
  // lines read up to the fault.
  Reader reader(includeDirs, out);
  if (!reader.ReadTop(path, text)) {
    *error = reader.error;
    return false;
  }
  return true;
}

bool ReadMeexSourceText(const std::string& text, MeexSource* out, std::string* error) {
  *out = MeexSource();
  // A named variable and not a temporary, because the Reader keeps a reference to it.
  const std::vector<std::string> none;
  Reader reader(none, out);
  if (!reader.ReadTop("", text)) {
    *error = reader.error;
    return false;
  }
  return true;
}
