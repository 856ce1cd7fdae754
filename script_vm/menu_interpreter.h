// CMenuInterpreter: runs the compiled front-end program. It holds the loaded
// program (code, variables, objects, pages, dialogs, fonts, animations,
// functions, entry points, event names, string pool, textures, each table
// with its name index), the strings of the current language, and the
// machine: 64 float registers, a 64-entry value stack, the Z and N flags, a
// 16-entry return stack shared by CALL and nested runs, and eight register
// slots through which scripts, widgets and native libraries pass
// variables, objects and texts.
//
// Programs are checked once at load: a record the machine could not run
// safely (an unknown opcode, a register above 63, a slot above 7, a jump
// outside the code, a table index beyond its table) is replaced by a fault
// instruction that prints one line and stops the current run, and a fault
// sentinel after the last instruction catches running off the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script_vm/meex_image.h"
#include "script_vm/menu_interrupt_handler.h"
#include "script_vm/menu_item.h"
#include "script_vm/menu_program_factory.h"
#include "script_vm/menu_variable.h"
#include "script_vm/name_index.h"
#include "script_vm/opcodes.h"
#include "script_vm/string_table.h"

class DebugInfoTable;

// A texture record of the program: {id, value, flag byte, upper-cased name,
// run-time texture handle}.
struct MenuTextureRecord {
  uint32_t id = 0;
  uint32_t value = 0;
  uint8_t flags = 0;
  const char* name = nullptr;
  void* handle = nullptr;
};

class CMenuInterpreter {
 public:
  static constexpr int kRegisterCount = 64;
  static constexpr int kValueStackSize = 64;
  static constexpr int kReturnStackSize = 16;
  static constexpr int kSlotCount = 8;

  // A registered class or library: a widget factory, a native library's
  // dispatcher (function number in, result nobody reads), or both, and an
  // optional destroy function for the factory's objects. Each has its own
  // slot, so no function is ever called with another's arguments.
  using CreateFunction = CMenuItem* (*)();
  using DispatchFunction = int32_t (*)(CMenuInterpreter& interpreter, int32_t function);
  using DestroyFunction = void (*)(CMenuItem* object);
  struct CustomClass {
    CreateFunction create = nullptr;
    DispatchFunction dispatch = nullptr;
    DestroyFunction destroy = nullptr;
    std::string name;
  };
  using ItemCallback = void (*)(CMenuItem* item, void* context);
  using VariableCallback = void (*)(CMenuVariable* variable, void* context);
  using TextureCallback = void (*)(MenuTextureRecord* texture, void* context);
  using ClockFunction = uint32_t (*)(void* context);
  // Measures time slices in instructions rather than on the clock, so that
  // a slice does the same work on any machine.
  class SliceCounter {
   public:
    virtual ~SliceCounter() = default;
    // At the start of a slice of budgetMs: true with the number of
    // instructions the slice may run (0: none), or false to measure this
    // slice on the clock.
    virtual bool Begin(uint32_t budgetMs, uint64_t* instructions) = 0;
    // After a counted slice: how many instructions ran to their end (the
    // one that stops the script, faults or not, is not among them).
    virtual void End(uint64_t ran) = 0;
  };
  using DiagnosticSink = void (*)(const char* line, void* context);

  CMenuInterpreter();
  ~CMenuInterpreter();
  CMenuInterpreter(const CMenuInterpreter&) = delete;
  CMenuInterpreter& operator=(const CMenuInterpreter&) = delete;

  // ---- loading (results: MeexLoadResult) ----
  int LoadFile(const char* name, DebugInfoTable* debugInfo = nullptr);
  int Load(int fileHandle, DebugInfoTable* debugInfo = nullptr);
  // The same from a whole file's bytes. A debug table handed in is filled
  // from the file when its header says it carries one, else left empty.
  int LoadFromMemory(const uint8_t* bytes, size_t size, DebugInfoTable* debugInfo = nullptr);
  void Unload();
  void UnloadAll();
  bool IsLoaded() const { return loaded_; }
  // The loaded program's serial number (0: none; every load gets a new
  // one), so that callers may keep what they looked up in it until then.
  uint64_t GetProgramSerial() const { return programSerial_; }
  void SetFactory(MenuProgramFactory* factory) { factory_ = factory != nullptr ? factory : &baseFactory_; }
  static void SetMachineId(const char* text);

  // The index is rebuilt at once, so a class registered after a load is
  // found too; names are found without regard to case.
  void RegisterCustomClass(const char* name, CreateFunction create, DispatchFunction dispatch,
                           DestroyFunction destroy = nullptr);
  void RebuildCustomClassIndex();
  const CustomClass* FindCustomClass(const char* name) const;
  // The registered classes in their order of registration.
  size_t GetCustomClassCount() const { return customClasses_.size(); }
  const CustomClass* GetCustomClass(size_t i) const {
    return i < customClasses_.size() ? customClasses_[i].get() : nullptr;
  }
  CMenuItem* CreateCustomObject(const char* className);
  void DestroyCustomObject(const char* className, CMenuItem* object);

  // ---- running ----
  void Run(uint32_t index);
  bool RunSlice(uint32_t index, uint32_t budgetMs, void* state, size_t stateSize);
  bool RunByName(const char* name);
  bool SaveState(void* buffer, size_t size) const;
  bool RestoreState(const void* buffer, size_t size);
  bool ClearState(void* buffer, size_t size) const;
  static constexpr size_t GetStateSize() { return kStateSize; }
  // A time slice reads its clock after every instruction until the clock
  // has read the same kSteadyReads times in a row; then at every
  // kJumpsPerRead-th jump, until it moves.
  static constexpr uint32_t kSteadyReads = 16;
  static constexpr uint32_t kJumpsPerRead = 256;
  bool IsRunning() const { return ip_ != nullptr; }

  void SetInterruptHandler(MenuInterruptHandler* handler) { interruptHandler_ = handler; }
  // The millisecond clock of time slices (the platform's GetTimeMs unless set).
  void SetClock(ClockFunction clock, void* context);
  // Slices the counter takes are counted in instructions; null: none.
  void SetSliceCounter(SliceCounter* counter) { sliceCounter_ = counter; }
  // Where fault lines go (the platform's DebugOutput unless set).
  void SetDiagnosticSink(DiagnosticSink sink, void* context);

  // ---- registers and slots ----
  float GetRegister(uint32_t i) const { return registers_[i]; }
  uint32_t SetRegister(uint32_t i, float value) {
    registers_[i] = value;
    return i;
  }
  bool GetZeroFlag() const { return zero_ != 0; }
  bool GetNegativeFlag() const { return negative_ != 0; }
  void SetVariableRegister(uint32_t i, CMenuVariable* variable, int32_t element);
  void SetObjectRegister(uint32_t i, CMenuItem* object);
  void SetRegisterStringIndex(uint32_t i, int32_t id);
  void SetRegisterTextId(uint32_t i, int32_t id);
  void GetVariableRegister(uint32_t i, CMenuVariable** variable, int32_t* element) const;
  void GetObjectRegister(uint32_t i, CMenuItem** object) const;
  void GetRegisterStringIndex(uint32_t i, int32_t* id) const { *id = poolWords_[i]; }
  void GetRegisterTextId(uint32_t i, int32_t* id) const { *id = tableWords_[i]; }
  const char* GetOperandText(uint32_t i);

  // ---- lookups ----
  const char* GetString(uint32_t id) const;
  MenuTextureRecord* GetTextureRecord(uint32_t id);
  const char* GetTextureName(uint32_t id);
  const char* GetStringTableText(uint32_t i) const { return stringTable_.GetText(i); }
  const char* FindStringTableEntry(const char* key) { return stringTable_.Find(key); }
  CMenuItem* GetObject(uint32_t i) const;
  CMenuVariable* GetVariableSlot(uint32_t i) const { return i < variableTable_.size() ? variableTable_[i] : nullptr; }
  CMenuItem* GetPage(uint32_t i) const { return i < pages_.size() ? pages_[i].get() : nullptr; }
  CMenuItem* GetDialog(uint32_t i) const { return i < dialogs_.size() ? dialogs_[i].get() : nullptr; }
  CMenuItem* GetAnimation(uint32_t i) const { return i < animations_.size() ? animations_[i].get() : nullptr; }
  CMenuItem* GetLocalisedFont(uint32_t i) const;
  CMenuItem* FindObject(const char* name, const CMenuItem* owner = nullptr) const;
  CMenuVariable* FindVariable(const char* name) const;
  MenuTextureRecord* FindTexture(const char* name) const;
  CMenuItem* FindPage(const char* name) const;
  CMenuItem* FindDialog(const char* name) const;
  CMenuItem* FindFont(const char* name) const;
  // Every font of the loaded program reloads (its texture), in table order.
  void ReloadFonts();
  CMenuItem* FindAnimation(const char* name) const;
  int32_t FindFunction(const char* name) const;
  int32_t FindSliceFunction(const char* name) const;
  int32_t GetObjectEventId(const char* name) const;
  int32_t GetContainerEventId(const char* name) const;
  uint32_t GetInstructionCount() const { return instructionCount_; }
  uint32_t GetVariableCount() const { return static_cast<uint32_t>(variables_.size()); }
  uint32_t GetObjectCount() const { return static_cast<uint32_t>(image_.objects.size()); }
  uint32_t GetPageCount() const { return static_cast<uint32_t>(pages_.size()); }
  uint32_t GetDialogCount() const { return static_cast<uint32_t>(dialogs_.size()); }
  uint32_t GetFontCount() const { return static_cast<uint32_t>(fonts_.size()); }
  uint32_t* GetCustomValueStore() { return customValues_.data(); }
  const MeexImage& GetImage() const { return image_; }

  void ForEachPage(ItemCallback callback, void* context);
  void ForEachPageAndDialog(ItemCallback callback, void* context);
  void ForEachTexture(TextureCallback callback, void* context);
  void ForEachDialog(ItemCallback callback, void* context);
  void ForEachVariable(VariableCallback callback, void* context);
  void UpdateAnimations(float dt);

  // Walks over a table in table order: null gives the first item, an item
  // gives the one after it, and the last item (or an item that is not in
  // the table) gives null.
  CMenuVariable* NextVariable(const CMenuVariable* previous) const;
  CMenuItem* NextPage(const CMenuItem* previous) const;
  CMenuItem* NextDialog(const CMenuItem* previous) const;
  CMenuItem* NextFont(const CMenuItem* previous) const;

  // One word kept for the host; the machine never reads it.
  void SetSpareWord(uint32_t word) { spareWord_ = word; }
  uint32_t GetSpareWord() const { return spareWord_; }

  // ---- language ----
  bool SetLanguage(const char* fileName);
  // The same with the strings file's bytes already read.
  bool SetLanguageFromMemory(const char* fileName, const uint8_t* bytes, size_t size);
  const char* GetLanguageSuffix() const { return languageSuffix_; }
  CMenuStringTable& GetStringTable() { return stringTable_; }

 private:
  // Saved state: instruction position (4), registers (256), value stack
  // (256), return stack as positions (64), stack pointer (4), return depth
  // (4), Z and N (2), variable and object registers as native pointers
  // (2 x 64), element indexes (32), the two side-word arrays (2 x 32), and
  // the serial number of the load it was saved under (8).
  static constexpr size_t kStateSize = 4 + 256 + 256 + 64 + 4 + 4 + 2 + 2 * 8 * sizeof(void*) + 32 + 32 + 32 + 8;
  static_assert(kStateSize < 1024, "callers keep 1024-byte state blocks");

  // How a run checks the clock: never (a run to the end), after every
  // instruction of a slice, or at jumps of a slice whose clock stands
  // still; or a slice counts down sliceLeft_ instructions.
  enum : int { kRunToStop, kSliceEveryInstruction, kSliceAtJumps, kSliceCounted };
  // Bit (jump - JZ) * 4 + zero * 2 + negative: whether JZ, JNZ, JGT, JGE,
  // JLT and JLE jump on those flags.
  static constexpr uint32_t kJumpTaken = 0xE2D13Cu;
  // Runs from ip_ until the script stops (ip_ null, false), a slice's time
  // is up (false), or a slice changes how it reads the clock (true).
  template <int kMode>
  bool Execute(uint32_t endTime);
  int Build();
  void Verify();
  void ClearSlots();
  void ResetMachine();
  void Fault(const ScriptInstruction* at, const char* reason);
  void Diagnostic(const char* format, ...);
  uint32_t ReadClock();
  uint32_t Position(const ScriptInstruction* at) const { return static_cast<uint32_t>(at - code_); }

  void Compare(float a, float b) {
    const float d = a - b;
    zero_ = d == 0.0f;
    negative_ = !(d >= 0.0f);  // below zero, or not a number
  }
  void SetIntFlags(int32_t r) {
    zero_ = r == 0;
    negative_ = r < 0;
  }
  void SetValueFlags(float v) {
    zero_ = v == 0.0f;
    negative_ = v < 0.0f;
  }
  const char* FaultReason(uint32_t position) const;

  // operand access
  bool ElementOf(const uint16_t* w, uint32_t* index) const;
  CMenuVariable* ResolveV(const uint16_t* w, uint32_t* element) const;
  float ValueOfV(const uint16_t* w) const;
  const char* TextOfV(const uint16_t* w) const;
  void StoreV(const uint16_t* w, float value);
  const char* PoolText(uint32_t id) const;

  // cold handlers (out of the loop)
  void DoInterrupt(const ScriptInstruction* at);
  void DoText(const ScriptInstruction* at);
  void DoBind(const ScriptInstruction* at);
  // The object-property forms (property_forms.cpp, where PropertyForms
  // holds their operand access); a fault reason or null.
  const char* DoProperty(const ScriptInstruction* at);
  friend struct PropertyForms;

  // ---- machine state ----
  float registers_[kRegisterCount] = {};
  const ScriptInstruction* ip_ = nullptr;
  float valueStack_[kValueStackSize] = {};
  uint8_t zero_ = 1;
  uint8_t negative_ = 0;
  const ScriptInstruction* returnStack_[kReturnStackSize] = {};
  int32_t baseDepth_ = 0;
  int32_t stackPointer_ = 0;
  int32_t returnDepth_ = -1;
  uint32_t sliceClock_ = 0;  // a time slice's last clock read
  uint64_t sliceLeft_ = 0;   // a counted slice's instructions still to run
  ScriptInstruction* code_ = nullptr;  // instruction count + 1 records (the sentinel)
  uint32_t instructionCount_ = 0;
  std::vector<CMenuVariable*> variableTable_;  // 0-7 the variable registers
  std::vector<CMenuItem*> objectTable_;        // 0-7 the object registers
  int32_t poolWords_[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t tableWords_[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t elementIndexes_[kSlotCount] = {};

  // ---- the loaded program ----
  bool loaded_ = false;
  // Every successful load gets a serial number of its own (0: nothing
  // loaded), so that a saved state is never resumed under another program.
  uint64_t programSerial_ = 0;
  MeexImage image_;
  std::vector<ScriptInstruction> codeStore_;
  std::vector<std::pair<uint32_t, std::string>> faults_;  // verifier reasons by position
  std::vector<uint32_t> customValues_;
  std::vector<int32_t> poolMap_;     // id -> position, -1 hole
  std::vector<int32_t> textureMap_;  // id -> position, -1 hole
  std::vector<std::unique_ptr<CMenuVariable>> variables_;
  std::vector<CMenuItem*> plainObjects_;  // owned; custom-class objects are owned through objectTable_
  std::vector<std::unique_ptr<CMenuItem>> pages_, dialogs_, fonts_, animations_;
  std::vector<MenuTextureRecord> textures_;
  std::vector<std::string> textureNames_;
  CMenuNameIndex variableIndex_, objectIndex_, pageIndex_, dialogIndex_, fontIndex_, animationIndex_;
  CMenuNameIndex functionIndex_, sliceIndex_, entryIndex_, objectEventIndex_, containerEventIndex_, textureIndex_;
  CMenuNameIndex classIndex_;
  std::vector<std::unique_ptr<CustomClass>> customClasses_;
  CMenuStringTable stringTable_;
  MenuInterruptHandler* interruptHandler_ = nullptr;
  char languageSuffix_[9] = {};
  uint32_t spareWord_ = 0;

  MenuProgramFactory baseFactory_;
  MenuProgramFactory* factory_ = &baseFactory_;
  ClockFunction clock_ = nullptr;
  void* clockContext_ = nullptr;
  SliceCounter* sliceCounter_ = nullptr;
  DiagnosticSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
};

// The interpreter of the loaded program (set at every load, cleared when
// that interpreter is destroyed).
extern CMenuInterpreter* g_currentInterpreter;
void SetCurrentInterpreter(CMenuInterpreter* interpreter);
