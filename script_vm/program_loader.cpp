// Loading and unloading a program: the file is read whole through the
// platform and checked section by section (MeexImage); only a file that
// holds together is built into live tables, so a failed load leaves the
// interpreter empty and the file closed. Then the verifier replaces each
// record the machine could not run safely by a fault record.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/data_report.h"
#include "script_vm/byte_reader.h"
#include "script_vm/debug_info_table.h"
#include "script_vm/load_problems.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/platform_io.h"

namespace {

// Turns a program file into live tables, starts its entry code and takes the tables down again.
// LoadFile opens the file, Load reads it and closes the handle, and LoadFromMemory parses, builds,
// verifies and runs. Several name indexes point straight into the parsed image, so the image must
// stay unchanged while a program is loaded. Unload needs the image as well, to tell custom objects
// from plain ones, and drops it near its end.
char g_machineIdText[16] = {};

// Every message of the loader's goes to standard output, the stream a host
// keeps as its run's log, so that the account of a load stands whole and in
// order there; flushed at once, so that it keeps its place beside the data
// report's line, which names the damaged file on standard error for the
// person running the game.
__attribute__((format(printf, 1, 2))) void LoaderSays(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

uint32_t HashName(const char* name) { return name != nullptr ? CMenuNameIndex::HashText(name) : 0; }

// The pointer list is temporary because the index copies the pointers, but the records themselves
// must stay where they are as long as the index is used. The hash function must expect exactly T,
// since it casts the untyped pointer back unchecked.
template <typename T>
void BuildIndex(CMenuNameIndex& index, const std::vector<T*>& records, uint32_t (*hash)(const void*)) {
  std::vector<const void*> list(records.begin(), records.end());
  index.Build(CMenuNameIndex::HashText, hash, list.data(), static_cast<uint32_t>(list.size()));
}

uint32_t HashItem(const void* r) { return HashName(static_cast<const CMenuItem*>(r)->GetName()); }
uint32_t HashNamedValue(const void* r) { return HashName(static_cast<const MeexImage::NamedValue*>(r)->name.c_str()); }
uint32_t HashFunction(const void* r) { return HashName(static_cast<const MeexImage::Function*>(r)->name.c_str()); }
uint32_t HashTexture(const void* r) { return HashName(static_cast<const MenuTextureRecord*>(r)->name); }

// The results are addresses inside the given vector, so growing or replacing that vector makes
// them invalid.
template <typename T>
std::vector<const T*> Pointers(const std::vector<T>& items) {
  std::vector<const T*> out;
  for (const T& item : items) out.push_back(&item);
  return out;
}

// The conversion to CMenuItem pointers happens here, while the real type is known. HashItem later
// casts a void pointer straight to CMenuItem, which is valid only if it was made from a CMenuItem
// pointer.
template <typename T>
std::vector<CMenuItem*> Items(const std::vector<std::unique_ptr<T>>& items) {
  std::vector<CMenuItem*> out;
  for (const auto& item : items) out.push_back(item.get());
  return out;
}

// Turns a list of ids into a table from id to list position, with -1 for ids not in use. Ids 3, 0,
// 3 give the table 1, -1, -1, 2: the later of two equal ids wins. The table's size follows the
// highest id, not the number of ids.
std::vector<int32_t> IdMap(const std::vector<uint32_t>& ids) {
  uint32_t size = 0;
  for (uint32_t id : ids) size = id + 1 > size ? id + 1 : size;
  std::vector<int32_t> map(size, -1);
  for (size_t i = 0; i < ids.size(); ++i) map[ids[i]] = static_cast<int32_t>(i);
  return map;
}

}  // namespace

// Copies at most 15 characters, so the last byte of the buffer stays zero and ends the text. The
// buffer is shared by all interpreters and is read during a load; a program already loaded does
// not see a later change.
void CMenuInterpreter::SetMachineId(const char* text) {
  std::strncpy(g_machineIdText, text != nullptr ? text : "", sizeof g_machineIdText - 1);
}

int CMenuInterpreter::LoadFile(const char* name, DebugInfoTable* debugInfo) {
  const int handle = PlatformOpenForReading(name);
  if (handle == 0) {
    LoaderSays("Unable to open file %s\n", name);
    ReportDataProblem(name, OpenProblem(name));
    return kLoadNotOpened;
  }
  // Load closes the handle whether it succeeds or fails, so it must not be used or closed again
  // here.
  const int result = Load(handle, debugInfo);
  if (result != kLoadOk) {
    LoaderSays("Unable to read in source script file %s\n", name);
    const char* detail = nullptr;
    const DataProblem problem = ProgramLoadProblem(result, &detail);
    ReportDataProblem(name, problem, detail);
  }
  return result;
}

DataProblem ProgramLoadProblem(int result, const char** detail) {
  *detail = nullptr;
  if (result == kLoadOk) return DataProblem::kNone;
  // A header that is short or not "MEEX" is the same answer.
  if (result == kLoadNotProgram) {
    *detail = "not a menu executable, or cut short in its header";
    return DataProblem::kNotFormat;
  }
  if (result == kLoadVersionMismatch) {
    *detail = "made for another run-time version";
    return DataProblem::kNotFormat;
  }
  *detail = "its sections do not hold together";
  // Every result not tested above ends here, kLoadCorrupt among them.
  return DataProblem::kCutShort;
}

std::string ProgramLoadReason(int result, size_t size) {
  const char* detail = "empty";
  // The size is tested first, so an empty file is described as cut short, with the detail "empty",
  // whatever result was passed in.
  const DataProblem problem = size == 0 ? DataProblem::kCutShort : ProgramLoadProblem(result, &detail);
  return DataProblemReason(problem, detail);
}

int CMenuInterpreter::Load(int fileHandle, DebugInfoTable* debugInfo) {
  std::vector<uint8_t> bytes;
  const bool read = ReadRestOfFile(fileHandle, &bytes);
  PlatformCloseFile(fileHandle);
  if (!read) {
    // This path never reaches LoadFromMemory, which otherwise makes this interpreter the current
    // one.
    SetCurrentInterpreter(this);
    LoaderSays("Not a menu executable file\n");
    return kLoadNotProgram;
  }
  return LoadFromMemory(bytes.data(), bytes.size(), debugInfo);
}

int CMenuInterpreter::LoadFromMemory(const uint8_t* bytes, size_t size, DebugInfoTable* debugInfo) {
  // A table handed in describes this load only: it is emptied first, and
  // filled when the file says it carries one. Its answer is not the load's.
  if (debugInfo != nullptr) debugInfo->Clear();
  SetCurrentInterpreter(this);
  RebuildCustomClassIndex();
  // This test must come before Unload, which does nothing while a script runs; going on would add
  // the new program's records to the tables that script is using.
  if (ip_ != nullptr) {
    LoaderSays("Cannot load a menu executable while a script runs\n");
    return kLoadCorrupt;
  }
  Unload();
  const int result = image_.Parse(bytes, size);
  switch (result) {
    case kLoadOk: break;
    case kLoadNotProgram: LoaderSays("Not a menu executable file\n"); break;
    case kLoadVersionMismatch:
      LoaderSays("Mis-matched compiler/run-time used, compiler is version 0x%x, run-time is version 0x%x\n",
                 static_cast<unsigned>(image_.Version()), static_cast<unsigned>(MeexImage::kVersion));
      break;
    case kLoadCorrupt: LoaderSays("Corrupt menu executable file\n"); break;
    default: break;
  }
  if (result != kLoadOk) {
    // The reset waits until here because the version message above still reads the image.
    image_ = MeexImage();
    return result;
  }
  if (debugInfo != nullptr && image_.DebugFlag() > 0)
    debugInfo->Load(image_.trailer.data(), image_.trailer.size(), static_cast<uint32_t>(image_.code.size()));
  Build();
  // Verification stands between Build, which makes the executable copy of the code, and Run, so
  // refused records are already fault records when the entry code starts.
  Verify();
  loaded_ = true;
  // The counter is shared by all interpreters and its first serial is 1, so no two loads get the
  // same serial and 0 is left to mean that nothing is loaded.
  static uint64_t lastSerial = 0;
  programSerial_ = ++lastSerial;
  ClearSlots();
  // Set before the entry code runs, so that the script can read it from its first instruction. A
  // program without this variable, or with a numeric one, is left alone.
  if (CMenuVariable* id = FindVariable("MACHINEID"))
    if (id->IsText()) id->SetText(g_machineIdText, 0);
  // A negative entry means there is no code to start. The load counts as successful however the
  // run ends.
  if (image_.EntryInstruction() >= 0) Run(static_cast<uint32_t>(image_.EntryInstruction()));
  return kLoadOk;
}

// Expects the tables as Unload leaves them, since many steps append. The order of the steps
// matters: the string pool map is made before objects ask for their class names, and the objects
// exist before pages and dialogs collect them as children.
int CMenuInterpreter::Build() {
  MeexImage& m = image_;
  // code, with the fault sentinel after the last instruction
  codeStore_ = m.code;
  ScriptInstruction sentinel{};
  sentinel.opcode = OP_FAULT;
  codeStore_.push_back(sentinel);
  // Taken after the sentinel is added, because push_back may move the storage.
  code_ = codeStore_.data();
  // The sentinel is not counted: with 10 instructions it sits at index 10, the number its fault
  // entry carries.
  instructionCount_ = static_cast<uint32_t>(m.code.size());
  faults_.clear();
  faults_.emplace_back(instructionCount_, "ran past the end of the code");
  // Sized once for all objects and zeroed. Pointers into it are handed to the factory below, so it
  // must not be resized while objects are being made.
  customValues_.assign(m.CustomValueCount(), 0);

  // 1 string pool
  {
    std::vector<uint32_t> ids;
    for (const auto& p : m.pool) ids.push_back(p.value);
    poolMap_ = IdMap(ids);
  }
  // 2 event names: each table gets its index from its own records, so a
  // program with container events and no object events still finds them.
  if (m.eventNames) {
    BuildIndex(objectEventIndex_, Pointers(m.objectEvents), HashNamedValue);
    BuildIndex(containerEventIndex_, Pointers(m.containerEvents), HashNamedValue);
  }
  // 3 entry points
  BuildIndex(entryIndex_, Pointers(m.entryPoints), HashNamedValue);
  // 4 textures: names upper-cased
  {
    std::vector<uint32_t> ids;
    textureNames_.clear();
    for (const auto& t : m.textures) {
      std::string name = t.name;
      // Lookups upper-case the query but not the stored name, so a texture stored as "Logo" could
      // not be found without this.
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      textureNames_.push_back(name);
      ids.push_back(t.id);
    }
    textures_.assign(m.textures.size(), MenuTextureRecord());
    // A second loop is needed because the records point into textureNames_: while that vector
    // grows its strings may move, and a short string can carry its characters with it.
    for (size_t i = 0; i < m.textures.size(); ++i) {
      textures_[i].id = m.textures[i].id;
      textures_[i].value = m.textures[i].value;
      textures_[i].flags = m.textures[i].flags;
      textures_[i].name = m.textureNames ? textureNames_[i].c_str() : nullptr;
    }
    textureMap_ = IdMap(ids);
    if (m.textureNames) {
      std::vector<MenuTextureRecord*> list;
      for (auto& t : textures_) list.push_back(&t);
      BuildIndex(textureIndex_, list, HashTexture);
    }
  }
  // 5 fonts
  for (size_t i = 0; i < m.fonts.size(); ++i) {
    fonts_.emplace_back(factory_->CreateFont(m.fonts[i]));
    if (m.fontNames) {
      fonts_.back()->SetName(m.fonts[i].name.c_str());
      fonts_.back()->SetIndex(static_cast<uint32_t>(i));
    }
  }
  if (m.fontNames) BuildIndex(fontIndex_, Items(fonts_), HashItem);
  // 6 variables
  variableTable_.resize(kSlotCount);
  // variables_ owns the variables and variableTable_ borrows them. The table begins with
  // kSlotCount register slots, so the first variable of the program stands at index kSlotCount.
  for (const auto& record : m.variables) {
    auto variable = std::make_unique<CMenuVariable>();
    // If the cells cannot be allocated, the variable still takes its place with no elements, and
    // those after it keep their positions.
    variable->SetType(record.Type(), static_cast<uint32_t>(record.count));
    variable->SetName(record.name.c_str());
    variable->SetIndex(record.number);
    variableTable_.push_back(variable.get());
    variables_.push_back(std::move(variable));
  }
  BuildIndex(variableIndex_, Items(variables_), HashItem);
  // 7 objects
  objectTable_.resize(kSlotCount);
  {
    size_t cursor = 0;
    std::vector<CMenuItem*> named;
    for (const auto& record : m.objects) {
      CMenuItem* object = nullptr;
      // Each object gets its own run of the shared custom values. Counts of 2, 0 and 3 give
      // starting positions 0, 2 and 2, and the cursor ends at 5.
      uint32_t* custom = customValues_.data() + cursor;
      // The class decides who frees the object: plain ones are deleted through plainObjects_,
      // while custom ones go back through DestroyCustomObject.
      if (record.ClassId() == -1) {
        object = factory_->CreateObject(record, custom);
        plainObjects_.push_back(object);
      } else {
        const char* className = PoolText(static_cast<uint32_t>(record.ClassId()));
        object = className != nullptr ? CreateCustomObject(className) : nullptr;
        if (object != nullptr) factory_->InitObject(object, record, custom);
      }
      // An object that could not be made stays out of the name index, whose hash function would
      // read through the null pointer.
      if (object != nullptr) {
        object->SetName(record.name.c_str());
        named.push_back(object);
      }
      // A null is stored too, so later objects keep their numbers and Unload can match table
      // entries with image records by position.
      objectTable_.push_back(object);
      cursor += record.CustomCount();
    }
    BuildIndex(objectIndex_, named, HashItem);
  }
  // 8, 9 pages and dialogs
  auto children = [this](const MeexImage::Container& c) {
    // Child numbers are positions in objectTable_ with the register slots counted in. An entry may
    // be null where an object could not be made.
    std::vector<CMenuItem*> list;
    for (uint32_t child : c.children) list.push_back(objectTable_[child]);
    return list;
  };
  for (size_t i = 0; i < m.pages.size(); ++i) {
    // This list ends with the loop pass, so the factory has to copy any pointers the page is to
    // keep.
    const std::vector<CMenuItem*> list = children(m.pages[i]);
    pages_.emplace_back(factory_->CreatePage(m.pages[i], list.data(), static_cast<uint32_t>(list.size())));
    pages_.back()->SetIndex(static_cast<uint32_t>(i));
    if (m.pageNames) pages_.back()->SetName(m.pages[i].name.c_str());
  }
  if (m.pageNames) BuildIndex(pageIndex_, Items(pages_), HashItem);
  for (const auto& dialog : m.dialogs) {
    const std::vector<CMenuItem*> list = children(dialog);
    dialogs_.emplace_back(factory_->CreateDialog(dialog, list.data(), static_cast<uint32_t>(list.size())));
    if (m.dialogNames) dialogs_.back()->SetName(dialog.name.c_str());
  }
  if (m.dialogNames) BuildIndex(dialogIndex_, Items(dialogs_), HashItem);
  // 10, 11 functions and slice functions
  if (m.functionNames) BuildIndex(functionIndex_, Pointers(m.functions), HashFunction);
  if (m.sliceNames) BuildIndex(sliceIndex_, Pointers(m.sliceFunctions), HashFunction);
  // 12 animations
  for (const auto& animation : m.animations) {
    animations_.emplace_back(factory_->CreateAnimation(animation));
    if (m.animationNames) animations_.back()->SetName(animation.name.c_str());
  }
  if (m.animationNames) BuildIndex(animationIndex_, Items(animations_), HashItem);
  return kLoadOk;
}

void CMenuInterpreter::Unload() {
  if (ip_ != nullptr) return;  // never under a running script
  // Cuts the table back to the register slots, or creates them on the first call, before the
  // variables it points to are freed.
  variableTable_.resize(kSlotCount);
  variableIndex_.Clear();
  variables_.clear();
  for (size_t i = kSlotCount; i < objectTable_.size(); ++i) {
    CMenuItem* object = objectTable_[i];
    // Entry kSlotCount + 2 belongs to object record 2. The record supplies the class name for the
    // destruction, so this loop must run before the string pool map and the image are cleared.
    const MeexImage::Object& record = image_.objects[i - kSlotCount];
    if (object != nullptr && record.ClassId() != -1)
      DestroyCustomObject(PoolText(static_cast<uint32_t>(record.ClassId())), object);
  }
  objectTable_.resize(kSlotCount);
  objectIndex_.Clear();
  for (CMenuItem* object : plainObjects_) delete object;
  plainObjects_.clear();
  pages_.clear();
  pageIndex_.Clear();
  fonts_.clear();
  fontIndex_.Clear();
  dialogs_.clear();
  dialogIndex_.Clear();
  animations_.clear();
  animationIndex_.Clear();
  functionIndex_.Clear();
  poolMap_.clear();
  for (MenuTextureRecord& texture : textures_) {
    // The factory is told while the handle is still known; the records holding the handles are
    // erased just below.
    if (texture.handle != nullptr) factory_->ForgetTexture(texture.handle);
    texture.handle = nullptr;
  }
  textures_.clear();
  textureNames_.clear();
  textureMap_.clear();
  textureIndex_.Clear();
  stringTable_.Clear();
  objectEventIndex_.Clear();
  containerEventIndex_.Clear();
  codeStore_.clear();
  code_ = nullptr;
  instructionCount_ = 0;
  faults_.clear();
  entryIndex_.Clear();
  sliceIndex_.Clear();
  customValues_.clear();
  image_ = MeexImage();
  loaded_ = false;
  programSerial_ = 0;
  // The register slots may name items of the program just freed.
  ClearSlots();
}

void CMenuInterpreter::UnloadAll() {
  Unload();
  // Unload gives no answer, so the running script is tested for again: its custom objects are
  // still alive and their classes must stay. Otherwise the classes go only after the objects made
  // from them.
  if (ip_ != nullptr) return;
  customClasses_.clear();
  classIndex_.Clear();
}
