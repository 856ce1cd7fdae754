// meex: the program tool. Assembles the text form into "MEEX" program files
// (with a source position table on request) and strings files, prints them
// back, answers source positions, and runs a program on a host with no
// libraries. See --help and README.md beside this file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "script_vm/debug_info_table.h"
#include "script_vm/load_problems.h"
#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

namespace {

const char kHelp[] =
    "usage:\n"
    "  meex asm [--debug] [-I DIR]... [--deps FILE] SOURCE -o FILE.mee\n"
    "                                     assemble a program text into a program file; with\n"
    "                                     --debug also the source file name and line of each\n"
    "                                     instruction; -I adds a folder for .include, --deps\n"
    "                                     writes a make-style list of the files read\n"
    "  meex where FILE.mee INDEX          print the source position of an instruction\n"
    "                                     (NAME:LINE), or \"no position\" (exit 1)\n"
    "  meex disasm FILE.mee               print a program file as text\n"
    "  meex strings SOURCE -o FILE.mee    write a strings file from \"KEY\" \"text\" lines\n"
    "  meex strings --dump FILE.mee       print a strings file as such lines\n"
    "  meex run FILE.mee [--strings FILE] [--entry NAME]\n"
    "                                     load and run a program on a host with no libraries;\n"
    "                                     prints each interrupt, then the non-zero float\n"
    "                                     registers (f<N> = <value>), Z and N, and fault lines\n"
    "\n"
    "Program text (one item a line, ';' starts a comment):\n"
    "  LABEL:                             a jump target\n"
    "  OPCODE A, B                        an instruction, named as in the opcode list\n"
    "  .raw HEX                           a 20-byte record as hexadecimal\n"
    "  .header custom=N entry=LABEL|-1 [debug=N]\n"
    "  .string ID \"text\"                  string-pool text\n"
    "  .objevent \"NAME\" VALUE   .contevent \"NAME\" VALUE\n"
    "  .entry \"NAME\" LABEL                 entry point\n"
    "  .texture ID \"NAME\" [value=N] [flags=N]\n"
    "  .font \"NAME\" \"TEXTURE\"   .fontdata OFFSET HEX\n"
    "  .var \"NAME\" float|text|int|0xTYPEWORD COUNT [number=N]\n"
    "  .object \"NAME\" [field=value ...]   fields: x y z width height vx vy u1 v1 u2 v2 red green\n"
    "                                     blue alpha font style custom enter exit overlap enterstep\n"
    "                                     enterdelay exitstep exitdelay number class text flags\n"
    "                                     texture events=N/LABEL:N/LABEL\n"
    "  .page \"NAME\" [child=OBJ ...] [events=N/LABEL:...] [handler=LABEL]\n"
    "  .dialog \"NAME\" [child=OBJ ...] [events=...]\n"
    "  .function \"NAME\" LABEL   .slice \"NAME\" LABEL\n"
    "  .animation \"NAME\" WIDTH HEIGHT   .frame TEXTURE LEFT TOP\n"
    "  .include \"FILE\"                    the file's lines, found beside this file or under -I\n"
    "  .const NAME EXPR                   a constant: numbers, constants, + - * / ( ), unary -\n"
    "  .macro NAME [P1, ...] ... .endm    a macro; \"NAME a, b\" expands it, \\P1 its argument,\n"
    "                                     \\@ a number unique to the expansion\n"
    "Operands: r0-r63 registers; NAME, NAME[3], NAME[r5], NAME[@OTHER], NAME{mode:operand}\n"
    "variable elements (vr0-vr7 the variable registers, var#N any entry); OBJ.PROPERTY and\n"
    "OBJ.PROPERTY{mode} object properties (or0-or7, obj#N); OBJ objects; g0-g7 register slots;\n"
    "\"text\" or s#ID pool texts; t#N strings-table entries; numbers; LABEL or @N targets;\n"
    "GROUP, FUNCTION for interrupts; page names or page#N.\n";

// Reads a named input whole, a program or a strings file unless it is a
// source; otherwise says why ("meex: FILE is missing") and returns false.
bool ReadFile(const std::string& name, std::string* out, bool source = false) {
  std::string reason;
  if (ReadNamedFile(name, source ? platform::kToolInputLimit : platform::DataKindLimit(".mee"), out, &reason))
    return true;
  std::fprintf(stderr, "meex: %s %s\n", name.c_str(), reason.c_str());
  return false;
}

// A file that read but is not what it should be, named with the reason the
// game's data reports give; exit status 1.
int Damaged(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "meex: %s %s\n", name.c_str(), reason.c_str());
  return 1;
}

std::string StringsReason(const std::string& bytes) {
  return ::StringsReason(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // A failed write leaves the old file as it was.
  return platform::ReplaceFileContents(name, bytes.data(), bytes.size());
}

int Usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

// The host with no libraries: every interrupt prints one line naming it.
class PrintingHost : public MenuInterruptHandler {
 public:
  void InterruptWithWord(uint32_t word, uint16_t g, uint16_t f) override {
    std::printf("interrupt word 0x%x group %u function %u\n", word, g, f);
  }
  void InterruptWithNoArgument(uint16_t g, uint16_t f) override { std::printf("interrupt group %u function %u\n", g, f); }
  void InterruptWithPage(CMenuItem* page, uint16_t g, uint16_t f) override {
    std::printf("interrupt page %s group %u function %u\n", page != nullptr && page->GetName() ? page->GetName() : "?", g, f);
  }
  void InterruptWithText(const char* text, uint16_t g, uint16_t f) override {
    std::printf("interrupt text \"%s\" group %u function %u\n", text, g, f);
  }
  void InterruptWithNumber(float number, uint16_t g, uint16_t f) override {
    std::printf("interrupt number %g group %u function %u\n", static_cast<double>(number), g, f);
  }
  void InterruptWithVariable(CMenuVariable* v, uint16_t g, uint16_t f, uint32_t e) override {
    std::printf("interrupt variable %s[%u] group %u function %u\n", v != nullptr && v->GetName() ? v->GetName() : "?", e, g, f);
  }
  void InterruptWithObject(CMenuItem* o, uint16_t g, uint16_t f) override {
    std::printf("interrupt object %s group %u function %u\n", o != nullptr && o->GetName() ? o->GetName() : "?", g, f);
  }
};

// The file is checked first (the loader would print its message on standard
// output, among the run's lines); only a file that holds together is loaded.
int LoadQuietly(CMenuInterpreter* interpreter, const std::vector<uint8_t>& data) {
  MeexImage image;
  const int result = image.Parse(data.data(), data.size());
  if (result != kLoadOk) return result;
  return interpreter->LoadFromMemory(data.data(), data.size());
}

int Run(int argc, char** argv) {
  std::string file, strings, entry;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--strings") == 0 && i + 1 < argc) strings = argv[++i];
    else if (std::strcmp(argv[i], "--entry") == 0 && i + 1 < argc) entry = argv[++i];
    else if (file.empty()) file = argv[i];
    else return Usage();
  }
  if (file.empty()) return Usage();
  std::string bytes;
  if (!ReadFile(file, &bytes)) return 1;
  PrintingHost host;
  CMenuInterpreter interpreter;
  interpreter.SetInterruptHandler(&host);
  // Fault lines are kept and printed after the registers and flags.
  std::string faults;
  interpreter.SetDiagnosticSink([](const char* line, void* out) { *static_cast<std::string*>(out) += line; }, &faults);
  std::string stringsBytes;
  if (!strings.empty() && !ReadFile(strings, &stringsBytes)) return 1;
  // The program is loaded without running its entry instruction, so that
  // the strings file is in place before any script code runs.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  int32_t entryInstruction = -1;
  if (data.size() >= MeexImage::kHeaderSize) {
    std::memcpy(&entryInstruction, data.data() + 52, 4);
    const int32_t none = -1;
    std::memcpy(data.data() + 52, &none, 4);
  }
  const int result = LoadQuietly(&interpreter, data);
  if (result != kLoadOk) return Damaged(file, ProgramLoadReason(result, bytes.size()));
  if (!strings.empty()) {
    const std::string base = strings.substr(strings.find_last_of('/') + 1);
    if (!interpreter.SetLanguageFromMemory(base.c_str(), reinterpret_cast<const uint8_t*>(stringsBytes.data()),
                                           stringsBytes.size())) {
      return Damaged(strings, StringsReason(stringsBytes));
    }
  }
  // The named entry point runs instead of the header's entry instruction.
  if (!entry.empty()) {
    if (!interpreter.RunByName(entry.c_str())) {
      std::fprintf(stderr, "No entry point %s\n", entry.c_str());
      return 1;
    }
  } else if (entryInstruction >= 0) {
    interpreter.Run(static_cast<uint32_t>(entryInstruction));
  }
  for (int i = 0; i < CMenuInterpreter::kRegisterCount; ++i) {
    const float value = interpreter.GetRegister(static_cast<uint32_t>(i));
    if (value != 0.0f) std::printf("f%d = %g\n", i, static_cast<double>(value));  // NaN is non-zero too
  }
  std::printf("Z = %d\nN = %d\n", interpreter.GetZeroFlag() ? 1 : 0, interpreter.GetNegativeFlag() ? 1 : 0);
  std::fputs(faults.c_str(), stdout);
  return 0;
}

// meex where FILE.mee INDEX: the table is read as the loader reads it
// when handed one, from the file's bytes (the program is not run).
int Where(int argc, char** argv) {
  if (argc != 4) return Usage();
  char* end = nullptr;
  const unsigned long long index = std::strtoull(argv[3], &end, 10);
  if (argv[3][0] < '0' || argv[3][0] > '9' || *end != '\0' || index > 0xFFFFFFFFull) return Usage();
  std::string bytes;
  if (!ReadFile(argv[2], &bytes)) return 1;
  MeexImage image;
  const int result = image.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (result != kLoadOk) return Damaged(argv[2], ProgramLoadReason(result, bytes.size()));
  DebugInfoTable table;
  if (image.DebugFlag() > 0)
    table.Load(image.trailer.data(), image.trailer.size(), static_cast<uint32_t>(image.code.size()));
  char name[DebugFileEntry::kNameSize];
  uint32_t line = 0;
  if (!table.FindSourcePosition(static_cast<uint32_t>(index), name, &line)) {
    std::puts("no position");
    return 1;
  }
  std::printf("%s:%u\n", name, line);
  return 0;
}

// Make's depfile syntax: spaces and '#' escaped with a backslash, '$' doubled.
std::string DepfileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// meex asm [--debug] [-I DIR]... [--deps FILE] SOURCE -o FILE.mee
int Assemble(int argc, char** argv) {
  bool debug = false;
  std::vector<std::string> includeDirs;
  std::string depsName, sourceName, outputName;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--debug") debug = true;
    else if (a == "-I" && i + 1 < argc) includeDirs.push_back(argv[++i]);
    else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) includeDirs.push_back(a.substr(2));
    else if (a == "--deps" && i + 1 < argc) depsName = argv[++i];
    else if (a == "-o" && i + 1 < argc && outputName.empty()) outputName = argv[++i];
    else if (a[0] != '-' && sourceName.empty()) sourceName = a;
    else return Usage();
  }
  if (sourceName.empty() || outputName.empty()) return Usage();
  MeexImage image;
  std::string error;
  std::vector<std::string> warnings, files;
  std::vector<uint32_t> lines;
  if (!AssembleProgramFile(sourceName, includeDirs, &image, &error, &warnings, &files, &lines)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (debug) {
    // The position table replaces whatever the source put after the sections.
    image.SetDebugFlag(1);
    image.trailer = DebugInfoTable::WriteSingleFile(sourceName.c_str(), lines);
  }
  // The dependency list is replaced first: a failed run leaves the old
  // output, older than its sources, so the build does not take it as done.
  if (!depsName.empty()) {
    std::string text = DepfileName(outputName) + ":";
    for (const std::string& f : files) text += " " + DepfileName(f);
    text += "\n";
    if (!WriteFile(depsName, std::vector<uint8_t>(text.begin(), text.end()))) {
      std::fprintf(stderr, "meex: cannot write %s\n", depsName.c_str());
      return 1;
    }
  }
  if (!WriteFile(outputName, image.Write())) {
    std::fprintf(stderr, "meex: cannot write %s\n", outputName.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "asm") return Assemble(argc, argv);
  if (command == "strings" && argc == 5 && std::strcmp(argv[3], "-o") == 0) {
    const char* sourceName = argv[2];
    const char* outputName = argv[4];
    std::string source, error;
    if (!ReadFile(sourceName, &source, true)) return 1;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!AssembleStrings(source, &entries, &error)) {
      std::fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
      return 1;
    }
    if (!WriteFile(outputName, WriteStringsFile(entries))) {
      std::fprintf(stderr, "meex: cannot write %s\n", outputName);
      return 1;
    }
    return 0;
  }
  if (command == "where") return Where(argc, argv);
  if ((command == "disasm" && argc == 3) || (command == "strings" && argc == 4 && std::strcmp(argv[2], "--dump") == 0)) {
    const char* file = argv[argc - 1];
    std::string bytes;
    if (!ReadFile(file, &bytes)) return 1;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (command == "disasm") {
      MeexImage image;
      const int result = image.Parse(data, bytes.size());
      if (result != kLoadOk) return Damaged(file, ProgramLoadReason(result, bytes.size()));
      std::fputs(DisassembleProgram(image).c_str(), stdout);
    } else {
      std::vector<std::pair<std::string, std::string>> entries;
      if (!ParseStringsFile(data, bytes.size(), &entries)) return Damaged(file, StringsReason(bytes));
      std::fputs(DisassembleStrings(entries).c_str(), stdout);
    }
    return 0;
  }
  if (command == "run") return Run(argc, argv);
  return Usage();
}
