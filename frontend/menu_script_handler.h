// CMenuScriptHandler: the front end's one host object (g_menuScriptHandler).
// It owns the script interpreter and is its interrupt handler, keeps the
// current page, the closing page and a full-screen backdrop, registers the
// widget classes and native libraries by name, loads the program, steps
// and renders the front end every frame and answers hit tests. Widgets,
// libraries, the game and the application reach the interpreter, pages,
// fonts and strings through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/menu_container.h"
#include "frontend/menu_object.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_interrupt_handler.h"

// "FRONTEND"'s functions by name (frontend/frontend_function_list.h).
enum FrontendLibraryFunction : int32_t {
#define FRONTEND_FUNCTION(name, number) FRONTEND_##name = number,
#include "frontend/frontend_function_list.h"
#undef FRONTEND_FUNCTION
};

class CMenuFont;
class MenuProgramFactory;

// The full-screen object drawn before the pages by a script function.
class CMenuBackdrop {
 public:
  virtual ~CMenuBackdrop() = default;
  CMenuObject object;
  uint8_t shown = 1;
  int32_t function = -1;
};

class CMenuScriptHandler : public CMenuObject, public MenuInterruptHandler {
 public:
  using LibraryFactory = CMenuInterpreter::CreateFunction;
  using LibraryDispatcher = CMenuInterpreter::DispatchFunction;
  // The calendar clock of the "TIME_" variables: seconds since 1970 (UTC)
  // and the milliseconds of the current second.
  using CalendarClock = void (*)(int64_t* seconds, int32_t* milliseconds);

  CMenuScriptHandler() = default;
  ~CMenuScriptHandler() override;

  void Init();
  void Reset();
  // Ends the host: the program is released and the interpreter deleted.
  void Shutdown();
  void RegisterLibrary(const char* name, LibraryFactory factory, LibraryDispatcher dispatcher);
  int LoadProgram(const char* fileName, DebugInfoTable* debugInfo = nullptr);
  // The same from a file the caller opened (the loader closes it).
  int LoadProgramFromFile(const char* fileName, int fileHandle);
  // Whether the program file's last-write time differs from the one seen
  // at load, and a reload (Reset, then LoadProgram of the same name).
  bool IsProgramFileNewer();
  int ReloadProgram();
  // The same with the file's bytes already read (the name is kept).
  int LoadProgramFromMemory(const char* fileName, const uint8_t* bytes, size_t size);
  void BindProgramResources();
  void ReleaseProgramResources(bool clearPage);

  bool Update(float seconds) override;
  bool Render();
  void UpdateTimeVariables();
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;
  bool ContainsObject(CMenuObject* object) override;

  void SetPage(CMenuPage* page, uint32_t value, bool reset, int32_t unused);
  void GotoPage(CMenuPage* page) { SetPage(page, 0, false, -1); }
  // Small page helpers; a name that finds nothing changes nothing.
  void LeaveCurrentPage();
  void SetPageByName(const char* name);
  const char* GetCurrentPageName() const { return currentPage_ != nullptr ? currentPage_->GetName() : nullptr; }
  bool IsPageChangePending() const { return leaveRequested_ != 0; }
  bool HasPage() const { return currentPage_ != nullptr || closingPage_ != nullptr; }
  void ClearPages() { currentPage_ = closingPage_ = nullptr; }
  bool OpenDialogByName(const char* name, float x, float y);
  CMenuContainer* FindDialogOrPage(const char* name);
  CMenuInterpreter* GetInterpreter() const { return interpreter_.get(); }
  CMenuPage* GetCurrentPage() const { return currentPage_; }
  CMenuPage* GetActivePage() const { return currentPage_; }
  CMenuPage* GetClosingPage() const { return closingPage_; }
  void SetCurrentObject(CMenuItem* item);
  CMenuItem* GetCurrentObject() const;
  void SetRootDirectory(const char* name);
  const char* GetRootDirectory() const { return rootDirectory_; }
  void CloseDialogs(bool notify);
  CMenuDialog* GetFocusedObject();
  bool SendToFocus(uint32_t n);
  int32_t GetDialogResult() const { return dialogResult_; }
  bool IsLeaveRequested() const { return leaveRequested_ != 0; }
  int32_t GetLeaveValue() const { return leaveValue_; }
  CMenuBackdrop* GetBackdrop() const { return backdrop_.get(); }
  const char* GetProgramName() const { return programName_.empty() ? nullptr : programName_.c_str(); }

  // Lookups through the interpreter (null without one).
  CMenuVariable* FindVariable(const char* name);
  CMenuPage* FindPage(const char* name);
  CMenuDialog* FindObject(const char* name);
  CMenuFont* FindFont(const char* name);
  CMenuFont* GetFont(uint32_t i);
  const char* LookUpText(const char* key);
  // "NAME[n]" (element 0 without brackets); a missing variable does nothing.
  void SetVariableText(const char* name, const char* text);
  void SetVariableInt(const char* name, int32_t value);
  void SetVariableFloat(const char* name, float value);
  int32_t GetVariableInt(const char* name);
  float GetVariableFloat(const char* name);
  const char* GetVariableText(const char* name);
  // The out-parameter forms leave *out alone when the variable is missing.
  void GetVariableInt(const char* name, int32_t* out);
  void GetVariableFloat(const char* name, float* out);
  // Copies at most size - 1 characters and always ends the copy; a missing
  // variable or text leaves an empty text (nothing when size is 0).
  void CopyVariableText(const char* name, char* buffer, size_t size);

  static void SetCalendarClock(CalendarClock clock);

  // MenuInterruptHandler
  void InterruptWithWord(uint32_t word, uint16_t group, uint16_t function) override;
  void InterruptWithNoArgument(uint16_t group, uint16_t function) override;
  void InterruptWithPage(CMenuItem* page, uint16_t group, uint16_t function) override;
  void InterruptWithText(const char* text, uint16_t group, uint16_t function) override;
  void InterruptWithNumber(float number, uint16_t group, uint16_t function) override;
  void InterruptWithVariable(CMenuVariable* variable, uint16_t group, uint16_t function, uint32_t element) override;
  void InterruptWithObject(CMenuItem* object, uint16_t group, uint16_t function) override;

 private:
  // Everything of the front end that points into the loaded program is
  // forgotten before the program goes (unload, reload).
  void ForgetProgram();
  void FrameInformation(CMenuItem* animation);
  CMenuVariable* VariableByReference(const char* name, uint32_t* element);

  uint32_t pageValue_ = 0;
  std::unique_ptr<CMenuInterpreter> interpreter_;
  CMenuPage* currentPage_ = nullptr;
  CMenuPage* closingPage_ = nullptr;
  float frameTime_ = 0.0f;
  uint8_t leaveRequested_ = 0;
  int32_t leaveValue_ = -1;
  int32_t dialogResult_ = 0;
  std::unique_ptr<CMenuBackdrop> backdrop_;
  std::string programName_;
  char rootDirectory_[258] = "frontend\\";
  // Low and high words of the program file's last-write time at load.
  uint32_t programFileTime_[2] = {};
  // The library the last library call named (see InterruptWithText).
  struct {
    const char* text = nullptr;
    uint64_t serial = 0;
    size_t classes = 0;
    const CMenuInterpreter::CustomClass* library = nullptr;
  } lastLibrary_;
  // The "TIME_" variables of the program of that serial number.
  CMenuVariable* timeVariables_[7] = {};
  uint64_t timeVariablesSerial_ = UINT64_MAX;
};

extern CMenuScriptHandler* g_menuScriptHandler;
// The object kept by "FRONTEND" 1 and given back by "FRONTEND" 2.
extern CMenuItem* g_savedCurrentObject;

// The "FRONTEND" library, registered by Init.
int32_t FrontEndFunctions(CMenuInterpreter& interpreter, int32_t function);

// The factory through which the loader builds the front end's items.
MenuProgramFactory* GetFrontEndFactory();
