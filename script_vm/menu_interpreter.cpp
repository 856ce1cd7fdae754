// CMenuInterpreter: construction, register slots, runs and time slices, the
// saved state, custom classes, lookups and the language.
#include "script_vm/menu_interpreter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script_vm/byte_reader.h"
#include "script_vm/load_problems.h"
#include "script_vm/platform_io.h"
#include "base/data_report.h"
#include "base/float_convert.h"
#include "base/strings.h"

// Runs menu scripts on a register machine, to the end or in time slices, and answers lookups by
// name and number over the loaded program. Run and RunSlice place ip_ and hand over to Execute; a
// non-null ip_ means a run is under way, which is how a nested run is recognised. Between slices
// the machine lives in a buffer of the caller, written by SaveState, read by RestoreState and
// tagged with the load's serial. The first kSlotCount entries of the variable and object tables
// are the register slots. The language calls fill the string table and set the suffix that font
// lookups try first.
CMenuInterpreter* g_currentInterpreter = nullptr;

void SetCurrentInterpreter(CMenuInterpreter* interpreter) { g_currentInterpreter = interpreter; }

CMenuInterpreter::CMenuInterpreter() {
  // Both tables start with kSlotCount empty entries for the register slots; code that walks the
  // program's own objects starts at index kSlotCount.
  variableTable_.assign(kSlotCount, nullptr);
  objectTable_.assign(kSlotCount, nullptr);
}

CMenuInterpreter::~CMenuInterpreter() {
  UnloadAll();
  // Without this the global would go on pointing at a destroyed interpreter. Another interpreter
  // made current in the meantime is left in place.
  if (g_currentInterpreter == this) g_currentInterpreter = nullptr;
}

void CMenuInterpreter::SetClock(ClockFunction clock, void* context) {
  clock_ = clock;
  clockContext_ = context;
}

void CMenuInterpreter::SetDiagnosticSink(DiagnosticSink sink, void* context) {
  sink_ = sink;
  sinkContext_ = context;
}

// The value is in milliseconds, because RunSlice adds its budget to it directly; a clock given to
// SetClock has to use the same unit.
uint32_t CMenuInterpreter::ReadClock() { return clock_ != nullptr ? clock_(clockContext_) : PlatformTimeMs(); }

// Text beyond 511 characters is cut off. The line lives on this function's stack, so a sink that
// wants to keep it must copy it.
void CMenuInterpreter::Diagnostic(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (sink_ != nullptr) sink_(line, sinkContext_);
  else PlatformDebugLine(line);
}

// Only reports: neither ip_ nor the stacks change here, so stopping the run is left to the caller.
void CMenuInterpreter::Fault(const ScriptInstruction* at, const char* reason) {
  Diagnostic("script fault at instruction %u: %s\n", Position(at), reason);
}

// ---- running ----

void CMenuInterpreter::Run(uint32_t index) {
  // An index outside the program is ignored without a message, and the machine stays as it was.
  if (index >= instructionCount_) return;
  const int32_t depth = returnDepth_;
  const int32_t base = baseDepth_;
  const int32_t sp = stackPointer_;
  // A run is nested when a script instruction leads back into Run, for instance through a handler.
  // The caller's position and depths must then survive the inner run.
  const bool nested = ip_ != nullptr;
  if (!nested) {
    returnDepth_ = 0;
    baseDepth_ = 0;
  } else {
    // The inner run needs one free entry for the caller's position. With the return stack full,
    // the nested run is dropped silently.
    if (depth >= kReturnStackSize || depth < 0) return;
    returnStack_[depth] = ip_;
    // With depth 2 the caller's position goes to returnStack_[2] and both depths become 3, so the
    // inner run begins above the caller's pending returns.
    returnDepth_ = baseDepth_ = depth + 1;
  }
  ip_ = code_ + index;
  Execute<kRunToStop>(0);
  ip_ = nested ? returnStack_[depth] : nullptr;
  returnDepth_ = depth;
  baseDepth_ = base;
  // Puts the value stack back to its height before the run, so values the script left on it are
  // dropped and an outer run finds its own on top.
  stackPointer_ = sp;
}

// Continues the run held in `state`, or starts one at `index` if the state holds none, and stores
// the machine back. True means the script has stopped; false means it needs another slice, or that
// the call came from inside a run and did nothing.
bool CMenuInterpreter::RunSlice(uint32_t index, uint32_t budgetMs, void* state, size_t stateSize) {
  // Restoring a state replaces the running machine: never inside a run.
  if (ip_ != nullptr) return false;
  RestoreState(state, stateSize);
  // A state whose pending returns do not lie in this program's code is not
  // a run in progress.
  if (ip_ != nullptr)
    for (int32_t i = 0; i < returnDepth_; ++i)
      if (returnStack_[i] == nullptr) ip_ = nullptr;
  if (ip_ == nullptr) {
    // A new run from the index, with no calls pending (a script that
    // stopped inside a function leaves its depth behind; a machine that
    // never ran holds -1).
    returnDepth_ = 0;
    // With an index past the code, ip_ stays null: nothing executes, the state is still saved and
    // the call reports a stopped script.
    if (index < instructionCount_) ip_ = code_ + index;
  } else if (returnDepth_ < 0) {
    returnDepth_ = 0;
  }
  if (ip_ != nullptr) {
    uint64_t count = 0;
    // A counter that accepts the budget turns it into a number of instructions, which replaces
    // reading the clock. If Begin declines, the clock loop below is used.
    if (sliceCounter_ != nullptr && sliceCounter_->Begin(budgetMs, &count)) {
      sliceLeft_ = count;
      if (count != 0) Execute<kSliceCounted>(0);
      // End follows each successful Begin, even when the count was 0. It gets the part used up: a
      // count of 1000 with 250 left reports 750.
      sliceCounter_->End(count - sliceLeft_);
    } else {
      const uint32_t start = ReadClock();
      const uint32_t end = start + budgetMs;
      // With a budget of 0, end equals start and nothing executes; the position is saved unchanged
      // for the next call.
      if (start < end) {
        sliceClock_ = start;
        // The two ways of checking the time take turns until one of them returns false.
        while (Execute<kSliceEveryInstruction>(end) && Execute<kSliceAtJumps>(end)) {
        }
      }
    }
  }
  // Must come before ip_ is cleared, since the saved position is taken from ip_.
  SaveState(state, stateSize);
  const bool stopped = ip_ == nullptr;
  // Between slices the live machine counts as idle. If ip_ stayed set, the next RunSlice would be
  // refused and Run would take itself for a nested call.
  ip_ = nullptr;
  return stopped;
}

// True says that the name was found, not that code was executed: Run still ignores an entry value
// outside the program.
bool CMenuInterpreter::RunByName(const char* name) {
  const auto* entry = static_cast<const MeexImage::NamedValue*>(entryIndex_.Find(name));
  if (entry == nullptr) return false;
  Run(entry->value);
  return true;
}

// ---- saved state ----

namespace {

// Packs fields one after another without padding. It checks no bounds, so the buffer size has to
// be tested first; memcpy is used because a field may land on an unaligned address. An array
// passed to Put is copied whole.
struct StateWriter {
  uint8_t* p;
  template <typename T>
  void Put(const T& value) {
    std::memcpy(p, &value, sizeof value);
    p += sizeof value;
  }
};

// The counterpart of StateWriter: fields must be read with the same sizes and in the same order as
// they were written, or everything after the first difference is shifted.
struct StateReader {
  const uint8_t* p;
  template <typename T>
  T Get() {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
  }
};

}  // namespace

// Positions are stored plus one, so that 0 means "none". A cleared block
// (all zero, serial 0) restores as a machine that never ran, with its side
// words -1 (no text) as the loader leaves them: with 0 every empty slot
// would read string-pool text 0.
bool CMenuInterpreter::SaveState(void* buffer, size_t size) const {
  // The buffer must be larger than kStateSize; one of exactly that size is refused too.
  // RestoreState and ClearState apply the same test.
  if (size <= kStateSize) return false;
  StateWriter out{static_cast<uint8_t*>(buffer)};
  out.Put<uint32_t>(ip_ != nullptr ? Position(ip_) + 1 : 0);
  out.Put(registers_);
  out.Put(valueStack_);
  for (const ScriptInstruction* entry : returnStack_) out.Put<uint32_t>(entry != nullptr ? Position(entry) + 1 : 0);
  out.Put(stackPointer_);
  out.Put(returnDepth_);
  // RestoreState reads each of the two flags back as one byte, so a wider type here would shift
  // all the fields behind them.
  out.Put(zero_);
  out.Put(negative_);
  // The bindings are stored as raw addresses, which mean something only while the load that
  // created those variables and objects lasts. The serial at the end guards against using them
  // later.
  for (int i = 0; i < kSlotCount; ++i) out.Put(variableTable_[i]);
  for (int i = 0; i < kSlotCount; ++i) out.Put(objectTable_[i]);
  out.Put(elementIndexes_);
  // Stored plus one like the positions: an empty slot's -1 becomes 0, and text 4 becomes 5.
  for (int32_t word : poolWords_) out.Put<int32_t>(word + 1);
  for (int32_t word : tableWords_) out.Put<int32_t>(word + 1);
  // The serial has to stay the last field, ending exactly at kStateSize, because RestoreState
  // looks for it there before reading anything else.
  out.Put(programSerial_);
  return true;
}

// The machine of a state that was never run (or was cleared): stopped,
// everything 0, the register slots empty.
void CMenuInterpreter::ResetMachine() {
  ip_ = nullptr;
  std::memset(registers_, 0, sizeof registers_);
  std::memset(valueStack_, 0, sizeof valueStack_);
  for (const ScriptInstruction*& entry : returnStack_) entry = nullptr;
  stackPointer_ = 0;
  returnDepth_ = 0;
  zero_ = negative_ = 0;
  ClearSlots();
}

// False means the buffer was too small and the machine is untouched. A cleared state or one from
// another load still gives true, with the machine reset.
bool CMenuInterpreter::RestoreState(const void* buffer, size_t size) {
  if (size <= kStateSize) return false;
  StateReader in{static_cast<const uint8_t*>(buffer)};
  // Positions and bindings mean something only under the load that saved
  // them: the variables and objects of an earlier program are gone. A state
  // of another load, or a cleared one, starts as a state never run.
  uint64_t serial;
  std::memcpy(&serial, in.p + kStateSize - sizeof serial, sizeof serial);
  if (serial == 0 || serial != programSerial_) {
    ResetMachine();
    return true;
  }
  // A position outside the loaded code (a state of another program) is
  // taken as "not running".
  auto at = [this](uint32_t position) -> const ScriptInstruction* {
    return position != 0 && position <= instructionCount_ + 1 && code_ != nullptr ? code_ + (position - 1) : nullptr;
  };
  ip_ = at(in.Get<uint32_t>());
  std::memcpy(registers_, in.p, sizeof registers_);
  in.p += sizeof registers_;
  std::memcpy(valueStack_, in.p, sizeof valueStack_);
  in.p += sizeof valueStack_;
  for (const ScriptInstruction*& entry : returnStack_) entry = at(in.Get<uint32_t>());
  stackPointer_ = in.Get<int32_t>();
  returnDepth_ = in.Get<int32_t>();
  // Depths out of range fall back to 0 so that they cannot index outside the stacks. A depth equal
  // to the stack size is a full stack and is kept; -1 is kept as the mark of a machine that never
  // ran, and RunSlice turns it into 0.
  if (stackPointer_ < 0 || stackPointer_ > kValueStackSize) stackPointer_ = 0;
  if (returnDepth_ < -1 || returnDepth_ > kReturnStackSize) returnDepth_ = 0;
  zero_ = in.Get<uint8_t>() != 0;
  negative_ = in.Get<uint8_t>() != 0;
  for (int i = 0; i < kSlotCount; ++i) variableTable_[i] = in.Get<CMenuVariable*>();
  for (int i = 0; i < kSlotCount; ++i) objectTable_[i] = in.Get<CMenuItem*>();
  for (int32_t& e : elementIndexes_) e = in.Get<int32_t>();
  for (int32_t& w : poolWords_) w = in.Get<int32_t>() - 1;
  for (int32_t& w : tableWords_) w = in.Get<int32_t>() - 1;
  return true;
}

bool CMenuInterpreter::ClearState(void* buffer, size_t size) const {
  if (size <= kStateSize) return false;
  // Zeroing the block also zeroes its serial, so the next RestoreState resets the machine. The
  // interpreter's live registers are not affected.
  std::memset(buffer, 0, kStateSize);
  return true;
}

// ---- register slots ----

void CMenuInterpreter::SetVariableRegister(uint32_t i, CMenuVariable* variable, int32_t element) {
  // A slot holds one kind of binding at a time: each of the four setters empties the other kinds.
  // GetOperandText depends on this, as it takes the first kind it finds.
  variableTable_[i] = variable;
  objectTable_[i] = nullptr;
  poolWords_[i] = tableWords_[i] = -1;
  elementIndexes_[i] = element;
}

void CMenuInterpreter::SetObjectRegister(uint32_t i, CMenuItem* object) {
  variableTable_[i] = nullptr;
  objectTable_[i] = object;
  poolWords_[i] = tableWords_[i] = -1;
}

void CMenuInterpreter::SetRegisterStringIndex(uint32_t i, int32_t id) {
  variableTable_[i] = nullptr;
  objectTable_[i] = nullptr;
  poolWords_[i] = id;
  tableWords_[i] = -1;
}

void CMenuInterpreter::SetRegisterTextId(uint32_t i, int32_t id) {
  variableTable_[i] = nullptr;
  objectTable_[i] = nullptr;
  poolWords_[i] = -1;
  tableWords_[i] = id;
}

void CMenuInterpreter::GetVariableRegister(uint32_t i, CMenuVariable** variable, int32_t* element) const {
  *variable = variableTable_[i];
  if (element != nullptr) *element = elementIndexes_[i];
}

void CMenuInterpreter::GetObjectRegister(uint32_t i, CMenuItem** object) const { *object = objectTable_[i]; }

// Null for an empty slot and also for one bound to an object, since neither has a variable or a
// text id.
const char* CMenuInterpreter::GetOperandText(uint32_t i) {
  if (variableTable_[i] != nullptr) return variableTable_[i]->GetText(static_cast<uint32_t>(elementIndexes_[i]));
  if (poolWords_[i] != -1) return GetString(static_cast<uint32_t>(poolWords_[i]));
  if (tableWords_[i] != -1) return GetStringTableText(static_cast<uint32_t>(tableWords_[i]));
  return nullptr;
}

void CMenuInterpreter::ClearSlots() {
  // Stops at kSlotCount: the entries after the slots belong to the loaded program and must stay.
  for (int i = 0; i < kSlotCount; ++i) {
    variableTable_[i] = nullptr;
    objectTable_[i] = nullptr;
    elementIndexes_[i] = 0;
    poolWords_[i] = tableWords_[i] = -1;
  }
}

// ---- custom classes ----

void CMenuInterpreter::RegisterCustomClass(const char* name, CreateFunction create, DispatchFunction dispatch,
                                           DestroyFunction destroy) {
  auto entry = std::make_unique<CustomClass>();
  entry->create = create;
  entry->dispatch = dispatch;
  entry->destroy = destroy;
  entry->name = name != nullptr ? name : "";
  // Records are held by pointer because classIndex_ keeps their addresses; these stay valid when
  // the vector grows.
  customClasses_.push_back(std::move(entry));
  RebuildCustomClassIndex();
}

namespace {
// Class names are stored upper-cased for hashing, as queries are, so a
// library registered in any case is found by any spelling.
uint32_t HashClassName(const void* r) {
  std::string name = static_cast<const CMenuInterpreter::CustomClass*>(r)->name;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return CMenuNameIndex::HashText(name.c_str());
}
}  // namespace

const CMenuInterpreter::CustomClass* CMenuInterpreter::FindCustomClass(const char* name) const {
  if (name == nullptr) return nullptr;
  return static_cast<const CustomClass*>(classIndex_.Find(name));
}

void CMenuInterpreter::RebuildCustomClassIndex() {
  std::vector<const void*> records;
  for (const auto& entry : customClasses_) records.push_back(entry.get());
  classIndex_.Build(CMenuNameIndex::HashText, HashClassName, records.data(), static_cast<uint32_t>(records.size()));
}

CMenuItem* CMenuInterpreter::CreateCustomObject(const char* className) {
  const CustomClass* entry = FindCustomClass(className);
  // A class registered without a factory (a library) makes no object.
  return entry != nullptr && entry->create != nullptr ? entry->create() : nullptr;
}

// Pass the class name the object was created with, so that its own destroy function is used. An
// unknown class, or one without that function, falls back to delete.
void CMenuInterpreter::DestroyCustomObject(const char* className, CMenuItem* object) {
  if (object == nullptr) return;
  const CustomClass* entry = FindCustomClass(className);
  if (entry != nullptr && entry->destroy != nullptr) entry->destroy(object);
  else delete object;
}

// ---- lookups ----

const char* CMenuInterpreter::PoolText(uint32_t id) const {
  // Ids go through poolMap_ to a position in the pool; a negative entry marks an id with no text.
  // The returned pointer refers to the image's own string, so it must not outlive the loaded
  // program.
  if (id >= poolMap_.size() || poolMap_[id] < 0) return nullptr;
  return image_.pool[static_cast<size_t>(poolMap_[id])].name.c_str();
}

const char* CMenuInterpreter::GetString(uint32_t id) const { return PoolText(id); }

MenuTextureRecord* CMenuInterpreter::GetTextureRecord(uint32_t id) {
  if (id >= textureMap_.size() || textureMap_[id] < 0) return nullptr;
  return &textures_[static_cast<size_t>(textureMap_[id])];
}

const char* CMenuInterpreter::GetTextureName(uint32_t id) {
  MenuTextureRecord* record = GetTextureRecord(id);
  return record != nullptr ? record->name : nullptr;
}

CMenuItem* CMenuInterpreter::GetObject(uint32_t i) const {
  // The register slots at the front of the table are not program objects, so their indexes give
  // null here; GetObjectRegister reads those.
  return i >= kSlotCount && i < objectTable_.size() ? objectTable_[i] : nullptr;
}

CMenuItem* CMenuInterpreter::GetLocalisedFont(uint32_t i) const {
  if (i >= fonts_.size()) return nullptr;
  if (languageSuffix_[0] != '\0' && fonts_[i]->GetName() != nullptr) {
    const std::string name = std::string(fonts_[i]->GetName()) + languageSuffix_;
    // FindFont adds the suffix once more before trying the name as given. For "SMALL" and suffix
    // "fstrings" it looks for "SMALLfstringsfstrings", then "SMALLfstrings"; if both are absent,
    // the plain font below is returned.
    if (CMenuItem* localised = FindFont(name.c_str())) return localised;
  }
  return fonts_[i].get();
}

CMenuItem* CMenuInterpreter::FindObject(const char* name, const CMenuItem* owner) const {
  if (name == nullptr) return nullptr;
  std::string key;
  if (owner != nullptr && owner->GetName() != nullptr) {
    // An object inside a named owner is indexed under both names: "OK" in "MAIN" is looked up as
    // "MAIN@OK". With no owner, or one without a name, the plain name is the key.
    key = owner->GetName();
    key += '@';
  }
  key += name;
  return static_cast<CMenuItem*>(const_cast<void*>(objectIndex_.Find(key.c_str())));
}

CMenuVariable* CMenuInterpreter::FindVariable(const char* name) const {
  return static_cast<CMenuVariable*>(const_cast<void*>(variableIndex_.Find(name)));
}

MenuTextureRecord* CMenuInterpreter::FindTexture(const char* name) const {
  return static_cast<MenuTextureRecord*>(const_cast<void*>(textureIndex_.Find(name)));
}

CMenuItem* CMenuInterpreter::FindPage(const char* name) const {
  return static_cast<CMenuItem*>(const_cast<void*>(pageIndex_.Find(name)));
}

CMenuItem* CMenuInterpreter::FindDialog(const char* name) const {
  return static_cast<CMenuItem*>(const_cast<void*>(dialogIndex_.Find(name)));
}

CMenuItem* CMenuInterpreter::FindAnimation(const char* name) const {
  return static_cast<CMenuItem*>(const_cast<void*>(animationIndex_.Find(name)));
}

void CMenuInterpreter::ReloadFonts() {
  for (const std::unique_ptr<CMenuItem>& font : fonts_)
    if (font != nullptr) font->Reload();
}

CMenuItem* CMenuInterpreter::FindFont(const char* name) const {
  if (name == nullptr) return nullptr;
  if (languageSuffix_[0] != '\0') {
    const std::string localised = std::string(name) + languageSuffix_;
    if (const void* font = fontIndex_.Find(localised.c_str())) return static_cast<CMenuItem*>(const_cast<void*>(font));
  }
  return static_cast<CMenuItem*>(const_cast<void*>(fontIndex_.Find(name)));
}

int32_t CMenuInterpreter::FindFunction(const char* name) const {
  const auto* f = static_cast<const MeexImage::Function*>(functionIndex_.Find(name));
  // A missing name gives -1, as 0 can be a real index. Converted to uint32_t, -1 fails the range
  // check in Run and RunSlice.
  return f != nullptr ? static_cast<int32_t>(f->index) : -1;
}

int32_t CMenuInterpreter::FindSliceFunction(const char* name) const {
  const auto* f = static_cast<const MeexImage::Function*>(sliceIndex_.Find(name));
  return f != nullptr ? static_cast<int32_t>(f->index) : -1;
}

int32_t CMenuInterpreter::GetObjectEventId(const char* name) const {
  const auto* e = static_cast<const MeexImage::NamedValue*>(objectEventIndex_.Find(name));
  // Objects have handlers for events 0-22: a stored value whose event
  // number would lie past them names no event, like a missing name.
  if (e == nullptr || e->value > 15) return 23;
  // Stored values 0 to 15 become events 7 to 22, so 23 is free to mean "no such event".
  return static_cast<int32_t>(e->value) + 7;
}

int32_t CMenuInterpreter::GetContainerEventId(const char* name) const {
  const auto* e = static_cast<const MeexImage::NamedValue*>(containerEventIndex_.Find(name));
  // Containers have handlers for events 0-13.
  if (e == nullptr || e->value > 7) return 14;
  // Stored values 0 to 7 become events 6 to 13, and 14 means "no such event".
  return static_cast<int32_t>(e->value) + 6;
}

void CMenuInterpreter::ForEachPage(ItemCallback callback, void* context) {
  // The callback must not add or remove pages, as that would invalidate the running loop. The same
  // holds for the other ForEach methods and their tables.
  for (auto& page : pages_) callback(page.get(), context);
}

void CMenuInterpreter::ForEachPageAndDialog(ItemCallback callback, void* context) {
  for (auto& page : pages_) callback(page.get(), context);
  for (auto& dialog : dialogs_) callback(dialog.get(), context);
}

void CMenuInterpreter::ForEachTexture(TextureCallback callback, void* context) {
  for (MenuTextureRecord& texture : textures_) callback(&texture, context);
}

void CMenuInterpreter::ForEachDialog(ItemCallback callback, void* context) {
  for (auto& dialog : dialogs_) callback(dialog.get(), context);
}

void CMenuInterpreter::ForEachVariable(VariableCallback callback, void* context) {
  for (auto& variable : variables_) callback(variable.get(), context);
}

namespace {

template <typename T, typename Item>
T* NextIn(const std::vector<std::unique_ptr<T>>& table, const Item* previous) {
  // Null asks for the first entry. The last entry, or a pointer that is not in the table, gives
  // null and so ends a walk. Each step searches from the front, so walking a whole table takes
  // quadratic time.
  if (previous == nullptr) return table.empty() ? nullptr : table.front().get();
  for (size_t i = 0; i + 1 < table.size(); ++i)
    if (table[i].get() == previous) return table[i + 1].get();
  return nullptr;
}

}  // namespace

CMenuVariable* CMenuInterpreter::NextVariable(const CMenuVariable* previous) const {
  return NextIn(variables_, previous);
}

CMenuItem* CMenuInterpreter::NextPage(const CMenuItem* previous) const { return NextIn(pages_, previous); }

CMenuItem* CMenuInterpreter::NextDialog(const CMenuItem* previous) const { return NextIn(dialogs_, previous); }

CMenuItem* CMenuInterpreter::NextFont(const CMenuItem* previous) const { return NextIn(fonts_, previous); }

void CMenuInterpreter::UpdateAnimations(float dt) {
  for (auto& animation : animations_) factory_->UpdateAnimation(animation.get(), dt);
}

// ---- language ----

DataProblem StringsProblem(const uint8_t* bytes, size_t size, const char** detail) {
  if (size < 12) {
    *detail = "shorter than its counts";
    return DataProblem::kCutShort;
  }
  uint32_t counts[3];
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t* p = bytes + 4 * i;
    // The counts are little-endian: the number of strings, then the byte sizes of the key block
    // and of the text block.
    counts[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Each string needs at least its NUL in both blocks, and the keys are
  // text: counts or keys otherwise are no strings file's, however long.
  if (counts[0] > counts[1] || counts[0] > counts[2]) {
    *detail = "its counts do not fit together";
    return DataProblem::kNotFormat;
  }
  // In a cut file only the key bytes that are present can be checked: with 50 bytes and a key
  // block of 60, that is 38.
  const size_t keysThere = size - 12 < counts[1] ? size - 12 : counts[1];
  for (size_t i = 0; i < keysThere; ++i) {
    if (bytes[12 + i] != 0 && bytes[12 + i] < 0x20) {
      *detail = "its keys are not text";
      return DataProblem::kNotFormat;
    }
  }
  // Added in 64 bits, since two large counts would wrap in 32. Counts of 3, 40 and 60 tell of 112
  // bytes, so a file of 100 is cut short.
  const uint64_t told = 12 + uint64_t(counts[1]) + uint64_t(counts[2]);
  if (told > size) {
    *detail = "shorter than its counts say";
    return DataProblem::kCutShort;
  }
  if (counts[0] == 0) {
    *detail = "no strings";
    return DataProblem::kNotFormat;
  }
  *detail = told < size ? "its counts do not fit the file" : "its strings do not match its counts";
  return DataProblem::kNotFormat;
}

std::string StringsReason(const uint8_t* bytes, size_t size) {
  const char* detail = nullptr;
  const DataProblem problem = StringsProblem(bytes, size, &detail);
  return DataProblemReason(problem, detail);
}

namespace {

constexpr char kEnglishStrings[] = "estrings.mee";

}  // namespace

// True only when the requested file itself was loaded. A fallback to English still returns false,
// and a null name just empties the table without any fallback.
bool CMenuInterpreter::SetLanguage(const char* fileName) {
  std::vector<uint8_t> bytes;
  if (fileName == nullptr) {
    stringTable_.Clear();
    return false;
  }
  const bool english = StrCompareI(fileName, kEnglishStrings) == 0;
  const char* const consequence =
      english ? "the English texts stay blank" : "the game goes on with the English texts";
  if (!ReadWholeFile(fileName, &bytes)) {
    // Empties the table first, so texts of the previous language do not remain if the English file
    // fails as well.
    stringTable_.Clear();
    ReportDataProblem(fileName, OpenProblem(fileName), nullptr, consequence);
  } else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
    // A table without strings would leave every button blank: the objects
    // keep their texts, as for a file that does not open.
    stringTable_.Clear();
    const char* detail = nullptr;
    const DataProblem problem = StringsProblem(bytes.data(), bytes.size(), &detail);
    ReportDataProblem(fileName, problem, detail, consequence);
  } else if (SetLanguageFromMemory(fileName, bytes.data(), bytes.size())) {
    return true;
  } else {
    const char* detail = nullptr;
    const DataProblem problem = StringsProblem(bytes.data(), bytes.size(), &detail);
    ReportDataProblem(fileName, problem, detail, consequence);
  }
  // Another language that fails leaves the English texts, never blanks.
  if (!english) SetLanguage(kEnglishStrings);
  return false;
}

// On failure the objects' texts and the font suffix stay as they were. `fileName` must not be
// null; it is used only for the suffix.
bool CMenuInterpreter::SetLanguageFromMemory(const char* fileName, const uint8_t* bytes, size_t size) {
  if (!stringTable_.LoadFromMemory(bytes, size)) return false;
  // Objects take their texts again from the new table; the register slots are skipped because they
  // only refer to objects.
  for (size_t i = kSlotCount; i < objectTable_.size(); ++i)
    if (objectTable_[i] != nullptr) factory_->RefreshText(objectTable_[i]);
  size_t n = 0;
  while (n < 8 && fileName[n] != '\0' && fileName[n] != '.') ++n;
  // The suffix is the file name up to its first dot, at most 8 characters: "estrings.mee" gives
  // "estrings". A folder in front of the name would end up in the suffix.
  std::memcpy(languageSuffix_, fileName, n);
  languageSuffix_[n] = '\0';
  return true;
}
