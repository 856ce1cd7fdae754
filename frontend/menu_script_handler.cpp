// CMenuScriptHandler: life cycle, library registry and library calls,
// program load, bind and release, the frame (page steps, time variables,
// animations) and its drawing, page changes, lookups, the interrupt table
// and the "FRONTEND" library.
#include "frontend/menu_script_handler.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/menu_current_object.h"
#include "frontend/host_interrupts.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_effect.h"
#include "frontend/menu_font.h"
#include "frontend/menu_mouse_input.h"
#include "frontend/time_sliced_functions.h"
#include "platform/win32/win32.h"
#include "script_vm/platform_io.h"
#include "base/float_convert.h"
#include "base/platform.h"
#include "media/pointer.h"

namespace {

// Hosts the scripted front end around one interpreter: it loads a program, binds its objects and
// textures, steps and draws the pages, and answers the interrupts that scripts raise. Update steps
// the closing page and then the current one; Render draws the same two after the backdrop's
// script. Init must come first, because the loads fail without an interpreter. Loads, Reset and
// Shutdown pass through ForgetProgram, which drops the pages, saved items and positions that
// belong to the old program.
CMenuScriptHandler g_host;

// Whole milliseconds within the second, from 0 to 999: 999999999 nanoseconds give 999.
void SystemClock(int64_t* seconds, int32_t* milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *seconds = static_cast<int64_t>(now.tv_sec);
  *milliseconds = static_cast<int32_t>(now.tv_nsec / 1000000);
}

// The clock behind the time variables. SetCalendarClock swaps it, and a null clock brings
// SystemClock back.
CMenuScriptHandler::CalendarClock g_clock = SystemClock;

int32_t Trunc(float v) { return TruncateToInt32(v); }

// A missing file reads as time zero.
void ReadProgramFileTime(const char* fileName, uint32_t out[2]) {
  out[0] = out[1] = 0;
  WIN32_FIND_DATAA found {};
  HANDLE search = FindFirstFileA(fileName, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // IsProgramFileNewer compares the two halves only for equality, so their order matters only in
  // being the same at each reading.
  out[0] = found.ftLastWriteTime.dwLowDateTime;
  out[1] = found.ftLastWriteTime.dwHighDateTime;
  FindClose(search);
}

}  // namespace

CMenuScriptHandler* g_menuScriptHandler = &g_host;
// One slot, not a stack: a second FRONTEND_SET_CURRENT_OBJECT before the restore replaces the item
// saved by the first.
CMenuItem* g_savedCurrentObject = nullptr;

void CMenuScriptHandler::SetCalendarClock(CalendarClock clock) { g_clock = clock != nullptr ? clock : SystemClock; }

// ---- life cycle ----

CMenuScriptHandler::~CMenuScriptHandler() { Shutdown(); }

// Starts over with a new interpreter that reports its interrupts to this object. A second call
// shuts the old one down first, and libraries registered with that one have to be registered
// again.
void CMenuScriptHandler::Init() {
  if (interpreter_ != nullptr) Shutdown();
  interpreter_ = std::make_unique<CMenuInterpreter>();
  interpreter_->SetInterruptHandler(this);
  interpreter_->SetFactory(GetFrontEndFactory());
  // The pointer stays inside the 2D target the drawing seam answers.
  Pointer2D::SetTargetSizeQuery([](int32_t* w, int32_t* h) { GetMenuDrawSeam()->GetTargetSize(w, h); });
  // Dropped so that Reset builds a new backdrop at the present target size; one that already
  // exists is only shown again, not resized.
  backdrop_.reset();
  programName_.clear();
  Reset();
  RegisterLibrary("FRONTEND", nullptr, FrontEndFunctions);
}

// Goes back to the state without a program but keeps the interpreter and its interrupt handler.
// ReloadProgram relies on this to load again straight afterwards.
void CMenuScriptHandler::Reset() {
  width_ = 640.0f;
  height_ = 512.0f;
  // Comes before the Unload below, so that nothing here still points at the program's objects when
  // it is unloaded.
  ForgetProgram();
  pageValue_ = 0;
  dialogResult_ = 0;
  if (backdrop_ != nullptr) backdrop_->shown = 1;
  std::strcpy(rootDirectory_, "frontend\\");
  if (backdrop_ == nullptr) {
    backdrop_ = std::make_unique<CMenuBackdrop>();
    int32_t w = 0, h = 0;
    GetMenuDrawSeam()->GetTargetSize(&w, &h);
    CMenuObject& o = backdrop_->object;
    // The backdrop covers the whole drawing target, from the origin to its width and height.
    o.SetProperty(PROPERTY_X1, 0.0f);
    o.SetProperty(PROPERTY_Y1, 0.0f);
    o.SetProperty(PROPERTY_X2, static_cast<float>(w));
    o.SetProperty(PROPERTY_Y2, static_cast<float>(h));
    for (uint32_t id = 11; id <= 14; ++id) o.SetProperty(id, 255.0f);
    o.SetProperty(PROPERTY_RENDERALPHA, 1.0f);
  }
  if (interpreter_ != nullptr) interpreter_->Unload();
  programName_.clear();
  frameTime_ = 0.0f;
  g_menuFrameTime = 0.0f;
}

// Without an interpreter this does nothing, so Init, the owner and the destructor can each call
// it, in any order and more than once.
void CMenuScriptHandler::Shutdown() {
  if (interpreter_ == nullptr) return;
  // Must run while the interpreter still exists, because it walks the pages, dialogs and textures
  // through it.
  ReleaseProgramResources(true);
  ForgetProgram();
  interpreter_.reset();
  backdrop_.reset();
  programName_.clear();
}

// Clears whatever refers to the loaded program, without firing close events. The interpreter
// itself is not touched, so a caller still has to unload it or load over it.
void CMenuScriptHandler::ForgetProgram() {
  // The remembered library call is keyed on a text pointer into the old program, so it goes with
  // that program.
  lastLibrary_ = {};
  currentPage_ = closingPage_ = nullptr;
  leaveRequested_ = 0;
  // -1 stands for no leave value, and Update does not leave a page while it is set.
  leaveValue_ = -1;
  SetMenuCurrentObject(nullptr);
  g_savedCurrentObject = nullptr;
  // The backdrop's function is a code position of the old program.
  if (backdrop_ != nullptr) backdrop_->function = -1;
  // The fade table is shared by all objects, so its records would otherwise go on naming objects
  // of the old program.
  MenuFades::Reset();
  MenuMouseInputReset();
  TimeSlicedReset();
}

// The registration is held by the interpreter: before Init, or after Shutdown, the call has no
// effect.
void CMenuScriptHandler::RegisterLibrary(const char* name, LibraryFactory factory, LibraryDispatcher dispatcher) {
  if (interpreter_ != nullptr) interpreter_->RegisterCustomClass(name, factory, dispatcher);
}

int CMenuScriptHandler::LoadProgram(const char* fileName, DebugInfoTable* debugInfo) {
  if (interpreter_ == nullptr || fileName == nullptr) return kLoadNotOpened;
  // A script that is running would lose its own program under it, so the load is refused before
  // any state changes.
  if (interpreter_->IsRunning()) return kLoadCorrupt;
  // Read before the load, so that a write landing while the file is being loaded still shows as a
  // difference later.
  ReadProgramFileTime(fileName, programFileTime_);
  programName_ = fileName;
  if (g_platform != nullptr) g_platform->SetTexturePath(rootDirectory_);
  ForgetProgram();
  return interpreter_->LoadFile(fileName, debugInfo);
}

// Takes over the open handle: the refused paths close it here, so the caller must not close it
// again. Handle 0 means no file.
int CMenuScriptHandler::LoadProgramFromFile(const char* fileName, int fileHandle) {
  if (interpreter_ == nullptr || interpreter_->IsRunning()) {
    if (fileHandle != 0) PlatformCloseFile(fileHandle);
    return interpreter_ == nullptr ? kLoadNotOpened : kLoadCorrupt;
  }
  if (fileHandle == 0) return kLoadNotOpened;
  programName_ = fileName != nullptr ? fileName : "";
  ReadProgramFileTime(programName_.c_str(), programFileTime_);
  if (g_platform != nullptr) g_platform->SetTexturePath(rootDirectory_);
  ForgetProgram();
  return interpreter_->Load(fileHandle);
}

// True for any difference in the write time, not only a later one. A file deleted since the load
// reads as 0, 0 and so also differs from the time stored.
bool CMenuScriptHandler::IsProgramFileNewer() {
  if (programName_.empty()) return false;
  uint32_t now[2] = {};
  ReadProgramFileTime(programName_.c_str(), now);
  return now[0] != programFileTime_[0] || now[1] != programFileTime_[1];
}

int CMenuScriptHandler::ReloadProgram() {
  // Reset forgets the name, so it is copied first.
  const std::string name = programName_;
  if (name.empty()) return kLoadNotOpened;
  // Reset also puts the root directory back to its default, which LoadProgram then hands to the
  // platform as the texture path.
  Reset();
  return LoadProgram(name.c_str());
}

int CMenuScriptHandler::LoadProgramFromMemory(const char* fileName, const uint8_t* bytes, size_t size) {
  if (interpreter_ == nullptr) return kLoadNotOpened;
  if (interpreter_->IsRunning()) return kLoadCorrupt;
  programName_ = fileName != nullptr ? fileName : "";
  if (g_platform != nullptr) g_platform->SetTexturePath(rootDirectory_);
  ForgetProgram();
  return interpreter_->LoadFromMemory(bytes, size);
}

// Tells the containers that their children are loaded, then looks up a handle for each texture
// record by name. ReleaseProgramResources is the counterpart.
void CMenuScriptHandler::BindProgramResources() {
  if (interpreter_ == nullptr) return;
  interpreter_->ForEachPageAndDialog(
      [](CMenuItem* item, void*) {
        if (CMenuContainer* c = AsMenuContainer(item)) c->NotifyChildrenLoaded();
      },
      nullptr);
  interpreter_->ForEachTexture(
      [](MenuTextureRecord* texture, void*) {
        // Without a platform or a name the handle becomes null, so no handle from an earlier
        // binding stays behind.
        texture->handle = g_platform != nullptr && texture->name != nullptr ? g_platform->FindTexture(texture->name, -1) : nullptr;
      },
      nullptr);
}

void CMenuScriptHandler::ReleaseProgramResources(bool clearPage) {
  if (interpreter_ == nullptr) return;
  interpreter_->ForEachPageAndDialog(
      [](CMenuItem* item, void*) {
        if (CMenuContainer* c = AsMenuContainer(item)) c->NotifyChildrenUnloaded();
      },
      nullptr);
  // The handles are only forgotten here; no texture is released through the platform.
  interpreter_->ForEachTexture([](MenuTextureRecord* texture, void*) { texture->handle = nullptr; }, nullptr);
  if (clearPage) currentPage_ = nullptr;
}

// ---- the frame ----

bool CMenuScriptHandler::Update(float seconds) {
  // Stored before any event below is fired, because the frame events of objects step by
  // g_menuFrameTime.
  frameTime_ = seconds;
  g_menuFrameTime = seconds;
  // True tells the caller that no page is left. The frame in which the last closing page ends
  // still answers false, and the next one answers true.
  if (currentPage_ == nullptr && closingPage_ == nullptr) return true;
  // A leave asked for by a script is carried out here, at the start of a frame. With 3 in register
  // 0 the page closes; with -1 it stays open.
  if (leaveRequested_ && leaveValue_ != -1 && currentPage_ != nullptr) {
    CMenuPage* leaving = currentPage_;
    leaving->FireEvent(kContainerClose);
    // As the closing page it goes on being stepped and drawn, which lets its exit play to the end.
    closingPage_ = leaving;
    currentPage_ = nullptr;
    leaveRequested_ = 0;
  }
  // A false answer from its frame event means that the closing page is done, and it is not drawn
  // again from this frame on.
  if (closingPage_ != nullptr && !closingPage_->FireEvent(kContainerFrame)) closingPage_ = nullptr;
  // Sits between the two frame events: handlers of the current page see this frame's time, while
  // those of the closing page still saw the previous values.
  UpdateTimeVariables();
  // With only a closing page left, the frame ends here and the program's animations stand still.
  if (currentPage_ == nullptr) return false;
  currentPage_->FireEvent(kContainerFrame);
  if (interpreter_ != nullptr) interpreter_->UpdateAnimations(seconds);
  return false;
}

bool CMenuScriptHandler::Render() {
  // True also when there is nothing to draw; false means that a page's drawing answered false.
  if (currentPage_ == nullptr && closingPage_ == nullptr) return true;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  seam->BeginPass();
  if (interpreter_ != nullptr && backdrop_ != nullptr) {
    // The backdrop stays in register 7 after the frame: page objects draw
    // with its rotation and depth unless a script binds another object.
    interpreter_->SetObjectRegister(7, &backdrop_->object);
    // -1 means that the program has set no backdrop function. HOST_SHOW_BACKDROP sets one and
    // HOST_HIDE_BACKDROP clears only the shown flag, so the function is kept.
    if (backdrop_->shown && backdrop_->function != -1) interpreter_->Run(static_cast<uint32_t>(backdrop_->function));
  }
  bool ok = true;
  // The closing page is drawn after the current one. If the current page answers false, the
  // closing page is skipped.
  for (CMenuPage* page : {currentPage_, closingPage_}) {
    if (page == nullptr || !ok) continue;
    ok = page->RenderChildren() && page->RenderSubPages();
  }
  // Runs after a failed page too, so that each BeginPass has its EndPass.
  seam->EndPass();
  return ok;
}

void CMenuScriptHandler::UpdateTimeVariables() {
  if (interpreter_ == nullptr) return;
  int64_t seconds = 0;
  int32_t milliseconds = 0;
  g_clock(&seconds, &milliseconds);
  // The calendar is worked out once per second.
  static int64_t lastSeconds = INT64_MIN;
  static tm local{};
  // Within one second only the milliseconds change, so the last calendar is used again. The
  // starting value INT64_MIN makes the first call convert.
  if (seconds != lastSeconds) {
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &local);
    lastSeconds = seconds;
  }
  // TIME_DAY is the day of the year counted from 0, so 1 February gives 31. TIME_YEAR adds the
  // 1900 that tm_year leaves out. TIME_DAYSFROM divides the clock's seconds directly, so 90000
  // seconds give 1; with the system clock it changes at midnight UTC, while the calendar values
  // follow local time.
  const struct {
    const char* name;
    float value;
  } values[] = {
      {"TIME_HOUR", static_cast<float>(local.tm_hour)},
      {"TIME_MINUTE", static_cast<float>(local.tm_min)},
      {"TIME_SECOND", static_cast<float>(local.tm_sec)},
      {"TIME_DAY", static_cast<float>(local.tm_yday)},
      {"TIME_YEAR", static_cast<float>(local.tm_year + 1900)},
      {"TIME_DAYSFROM", static_cast<float>(seconds / 86400)},
      {"TIME_MILLISECOND", static_cast<float>(milliseconds)},
  };
  // The variables are looked up once per program.
  if (timeVariablesSerial_ != interpreter_->GetProgramSerial()) {
    // A program without one of these variables leaves a null entry, which the loop below skips.
    // The pointers belong to the program, so a new serial makes them be looked up again.
    for (size_t i = 0; i < 7; ++i) timeVariables_[i] = interpreter_->FindVariable(values[i].name);
    timeVariablesSerial_ = interpreter_->GetProgramSerial();
  }
  for (size_t i = 0; i < 7; ++i)
    if (timeVariables_[i] != nullptr) timeVariables_[i]->SetFloat(values[i].value, 0);
}

// Sub-pages are asked before the page itself, and the closing page is never asked, so it takes no
// mouse input while it plays out.
CMenuObject* CMenuScriptHandler::HitTest(float x, float y, CMenuItem** owner) {
  if (currentPage_ == nullptr) return nullptr;
  if (CMenuObject* hit = currentPage_->FindInSubPagesAt(x, y, owner)) return hit;
  // An open dialog blocks the page's own children, which makes it modal for the mouse.
  if (currentPage_->HasOpenDialog()) return nullptr;
  return currentPage_->FindChildAt(x, y, owner);
}

// Searches all pages of the program, whether or not they are shown.
bool CMenuScriptHandler::ContainsObject(CMenuObject* object) {
  if (interpreter_ == nullptr) return false;
  for (uint32_t i = 0; i < interpreter_->GetPageCount(); ++i)
    if (CMenuPage* page = AsMenuPage(interpreter_->GetPage(i)))
      if (page->ContainsObject(object)) return true;
  return false;
}

// ---- pages and objects ----

void CMenuScriptHandler::SetPage(CMenuPage* page, uint32_t value, bool reset, int32_t /*unused*/) {
  // A reset drops both pages at once: no close event is fired and no exit is played.
  if (reset) currentPage_ = closingPage_ = nullptr;
  // Any page change cancels a leave that was asked for but not yet carried out by Update.
  leaveRequested_ = 0;
  if (page == nullptr) {
    // Going to no page drops the current one without a close event; a page already closing is left
    // to finish.
    currentPage_ = nullptr;
    leaveValue_ = -1;
    return;
  }
  pageValue_ = value;
  if (currentPage_ != nullptr) {
    // There is one closing slot, so a page still closing from an earlier change is dropped when
    // this one takes its place.
    CMenuPage* old = currentPage_;
    // A page going to itself closes and opens again, but is never its own
    // closing page.
    if (old != page) closingPage_ = old;
    // Fired while the old page is still the current one, so its close handlers see it as such.
    old->FireEvent(kContainerClose);
  }
  // Set before the open event, so that open handlers which ask for the current page get the new
  // one.
  currentPage_ = page;
  page->FireEvent(kContainerOpen);
  // Steps the new page once right away, so that it has had a frame event before it is first drawn.
  page->FireEvent(kContainerFrame);
}

// Only fires the close event. The page stays the current one until SetPage or a leave in Update
// moves it.
void CMenuScriptHandler::LeaveCurrentPage() {
  if (currentPage_ != nullptr) currentPage_->FireEvent(kContainerClose);
}

// An unknown name leaves the current page as it is.
void CMenuScriptHandler::SetPageByName(const char* name) {
  if (CMenuPage* page = FindPage(name)) GotoPage(page);
}

// False without a current page, for an unknown dialog name, or when the page itself answers false.
bool CMenuScriptHandler::OpenDialogByName(const char* name, float x, float y) {
  CMenuDialog* dialog = FindObject(name);
  return currentPage_ != nullptr && dialog != nullptr && currentPage_->OpenDialog(dialog, x, y);
}

// Dialogs are tried first, so a dialog hides a page of the same name.
CMenuContainer* CMenuScriptHandler::FindDialogOrPage(const char* name) {
  if (CMenuDialog* dialog = FindObject(name)) return dialog;
  return FindPage(name);
}

void CMenuScriptHandler::SetCurrentObject(CMenuItem* item) { SetMenuCurrentObject(item); }
CMenuItem* CMenuScriptHandler::GetCurrentObject() const { return GetMenuCurrentObject(); }

void CMenuScriptHandler::SetRootDirectory(const char* name) {
  if (name == nullptr) name = "";
  // Takes at most 256 characters, and strncpy adds no terminator when it fills them all, hence the
  // next line. A name of 300 characters is cut to 256, then the separator goes to index 256 and
  // the terminator to 257, so the array needs at least 258 places.
  std::strncpy(rootDirectory_, name, 256);
  rootDirectory_[256] = '\0';
  const size_t n = std::strlen(rootDirectory_);
  // Keeps the rule that the directory ends in a separator. A null or empty name becomes a single
  // backslash, and a closing forward slash is accepted as it is.
  if (n == 0 || (rootDirectory_[n - 1] != '\\' && rootDirectory_[n - 1] != '/')) {
    rootDirectory_[n] = '\\';
    rootDirectory_[n + 1] = '\0';
  }
}

void CMenuScriptHandler::CloseDialogs(bool notify) {
  if (currentPage_ != nullptr) currentPage_->CloseDialogsRecursive(notify);
}

CMenuDialog* CMenuScriptHandler::GetFocusedObject() {
  return currentPage_ != nullptr ? currentPage_->FindFocusedObject() : nullptr;
}

// Without a current page the answer is true.
bool CMenuScriptHandler::SendToFocus(uint32_t n) { return currentPage_ != nullptr ? currentPage_->SendToFocus(n) : true; }

// ---- lookups ----

CMenuVariable* CMenuScriptHandler::FindVariable(const char* name) {
  // Spaces and tabs in front of the name are skipped, while those behind it stay part of the name.
  if (interpreter_ == nullptr || name == nullptr) return nullptr;
  while (*name == ' ' || *name == '\t') ++name;
  return interpreter_->FindVariable(name);
}

CMenuPage* CMenuScriptHandler::FindPage(const char* name) {
  return interpreter_ != nullptr && name != nullptr ? AsMenuPage(interpreter_->FindPage(name)) : nullptr;
}

// Searches the dialogs only, not objects in general.
CMenuDialog* CMenuScriptHandler::FindObject(const char* name) {
  return interpreter_ != nullptr && name != nullptr ? AsMenuDialog(interpreter_->FindDialog(name)) : nullptr;
}

CMenuFont* CMenuScriptHandler::FindFont(const char* name) {
  return interpreter_ != nullptr ? AsMenuFont(interpreter_->FindFont(name)) : nullptr;
}

CMenuFont* CMenuScriptHandler::GetFont(uint32_t i) {
  return interpreter_ != nullptr ? AsMenuFont(interpreter_->GetLocalisedFont(i)) : nullptr;
}

const char* CMenuScriptHandler::LookUpText(const char* key) {
  return interpreter_ != nullptr && key != nullptr ? interpreter_->FindStringTableEntry(key) : nullptr;
}

// Splits a reference such as "SCORES[3]" into the variable SCORES and element 3. A name without a
// bracket means element 0, and so does a bracket with no digits after it. The element is not
// checked against the variable's size here.
CMenuVariable* CMenuScriptHandler::VariableByReference(const char* name, uint32_t* element) {
  *element = 0;
  if (name == nullptr) return nullptr;
  const char* bracket = std::strchr(name, '[');
  if (bracket == nullptr) return FindVariable(name);
  *element = static_cast<uint32_t>(std::strtoul(bracket + 1, nullptr, 10));
  // FindVariable wants a terminated string, so the part before the bracket is copied.
  const std::string base(name, bracket);
  return FindVariable(base.c_str());
}

void CMenuScriptHandler::SetVariableText(const char* name, const char* text) {
  uint32_t element = 0;
  if (CMenuVariable* v = VariableByReference(name, &element)) v->SetText(text, element);
}

// The value is stored as a float, which is exact for whole numbers up to 16777216; 16777217 is
// stored as 16777216.
void CMenuScriptHandler::SetVariableInt(const char* name, int32_t value) {
  uint32_t element = 0;
  if (CMenuVariable* v = VariableByReference(name, &element)) v->SetFloat(static_cast<float>(value), element);
}

void CMenuScriptHandler::SetVariableFloat(const char* name, float value) {
  uint32_t element = 0;
  if (CMenuVariable* v = VariableByReference(name, &element)) v->SetFloat(value, element);
}

int32_t CMenuScriptHandler::GetVariableInt(const char* name) {
  uint32_t element = 0;
  CMenuVariable* v = VariableByReference(name, &element);
  return v != nullptr ? Trunc(v->GetValue(element)) : 0;
}

// Unlike the form that returns its value, this leaves *out alone for an unknown name, so a caller
// can put a default there first.
void CMenuScriptHandler::GetVariableInt(const char* name, int32_t* out) {
  uint32_t element = 0;
  CMenuVariable* v = VariableByReference(name, &element);
  if (v != nullptr && out != nullptr) *out = Trunc(v->GetValue(element));
}

void CMenuScriptHandler::GetVariableFloat(const char* name, float* out) {
  uint32_t element = 0;
  CMenuVariable* v = VariableByReference(name, &element);
  if (v != nullptr && out != nullptr) *out = v->GetValue(element);
}

void CMenuScriptHandler::CopyVariableText(const char* name, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const char* text = GetVariableText(name);
  if (text == nullptr) text = "";
  // Cuts the text to fit and always ends it: with size 4, "12345" becomes "123". An unknown
  // variable gives an empty string.
  std::snprintf(buffer, size, "%s", text);
}

float CMenuScriptHandler::GetVariableFloat(const char* name) {
  uint32_t element = 0;
  CMenuVariable* v = VariableByReference(name, &element);
  return v != nullptr ? v->GetValue(element) : 0.0f;
}

// Null means that there is no such variable, which CopyVariableText turns into empty text.
const char* CMenuScriptHandler::GetVariableText(const char* name) {
  uint32_t element = 0;
  CMenuVariable* v = VariableByReference(name, &element);
  return v != nullptr ? v->GetText(element) : nullptr;
}

// ---- interrupts ----

void CMenuScriptHandler::FrameInformation(CMenuItem* item) {
  auto* animation = dynamic_cast<CMenuAnimation*>(item);
  float info[5];
  // The registers are written only after GetFrameInfo has filled all five values. A null item, an
  // item that is no animation or a refusal leaves registers 0 to 4 as they were.
  if (animation == nullptr || interpreter_ == nullptr || !animation->GetFrameInfo(info)) return;
  for (uint32_t i = 0; i < 5; ++i) interpreter_->SetRegister(i, info[i]);
}

void CMenuScriptHandler::InterruptWithWord(uint32_t word, uint16_t group, uint16_t function) {
  if (HostInterruptKey(group, function) == HOST_SHOW_BACKDROP && backdrop_ != nullptr) {
    // The word is a code index that Render runs on each drawn frame. A word with all bits set
    // becomes -1, which means no function.
    backdrop_->function = static_cast<int32_t>(word);
    backdrop_->shown = 1;
  }
}

void CMenuScriptHandler::InterruptWithNoArgument(uint16_t group, uint16_t function) {
  CMenuInterpreter* vm = interpreter_.get();
  if (vm == nullptr) return;
  switch (HostInterruptKey(group, function)) {
    case HOST_CENTRE_FOCUSED_DIALOG:
      if (currentPage_ != nullptr)
        if (CMenuDialog* dialog = currentPage_->FindFocusedObject()) dialog->Centre(nullptr, true, true);
      break;
    case HOST_GOTO_NEXT_PAGE:
      // Link 2 is the next page and link 1 the previous one, as set by InterruptWithPage. Without
      // a link the page stays.
      if (currentPage_ != nullptr && currentPage_->GetLink(2) != nullptr) GotoPage(currentPage_->GetLink(2));
      break;
    case HOST_GOTO_PREVIOUS_PAGE:
      if (currentPage_ != nullptr && currentPage_->GetLink(1) != nullptr) GotoPage(currentPage_->GetLink(1));
      break;
    case HOST_LEAVE:
      // Only noted here; Update does the leaving, so the script that asked runs on with its page
      // still current.
      leaveRequested_ = 1;
      leaveValue_ = Trunc(vm->GetRegister(0));
      break;
    case HOST_CLOSE_DIALOG: {
      // Stored before the dialog is closed, so that handlers run by the closing can already read
      // it with HOST_GET_DIALOG_RESULT.
      dialogResult_ = Trunc(vm->GetRegister(0));
      // Dialogs are closed by their page: a current page closes its own dialog, and a current
      // dialog goes through its owner page. With any other current object nothing closes.
      CMenuItem* current = GetMenuCurrentObject();
      if (CMenuPage* page = AsMenuPage(current)) {
        page->CloseDialog(true);
      } else if (CMenuDialog* dialog = AsMenuDialog(current)) {
        if (CMenuPage* owner = dialog->GetOwnerPage()) owner->CloseDialog(true);
      }
      break;
    }
    case HOST_HIDE_BACKDROP:
      if (backdrop_ != nullptr) backdrop_->shown = 0;
      break;
    default: break;
  }
}

void CMenuScriptHandler::InterruptWithPage(CMenuItem* item, uint16_t group, uint16_t function) {
  CMenuPage* page = AsMenuPage(item);
  if (interpreter_ == nullptr) return;
  switch (HostInterruptKey(group, function)) {
    case HOST_GOTO_PAGE:
      if (page != nullptr) GotoPage(page);
      break;
    case HOST_SET_PREVIOUS_PAGE:
    case HOST_SET_NEXT_PAGE:
      // Operand text 0 names the page to link to. An unknown name stores a null link, which the
      // next and previous page interrupts then ignore.
      if (page != nullptr)
        page->SetLink(HostInterruptKey(group, function) == HOST_SET_PREVIOUS_PAGE ? 1 : 2,
                      FindPage(interpreter_->GetOperandText(0)));
      break;
    default: break;
  }
}

void CMenuScriptHandler::InterruptWithText(const char* text, uint16_t group, uint16_t function) {
  CMenuInterpreter* vm = interpreter_.get();
  if (vm == nullptr) return;
  switch (HostInterruptKey(group, function)) {
    case HOST_LOAD_NAMED_TEXTURE:
      if (g_platform != nullptr && text != nullptr) g_platform->LoadTexture(Trunc(vm->GetRegister(0)), text, nullptr, false);
      return;
    // A missing variable puts null into variable register 0, so a script can tell that the lookup
    // failed.
    case HOST_FIND_VARIABLE: vm->SetVariableRegister(0, text != nullptr ? vm->FindVariable(text) : nullptr, 0); return;
    case HOST_FIND_OBJECT: vm->SetObjectRegister(0, vm->FindObject(text, GetMenuCurrentObject())); return;
    case HOST_FIND_PAGE_NUMBER:
      // Here an unknown name leaves register 0 as it was, so a script that wants to notice a
      // failure has to preset it. The font lookup below works the same way.
      if (CMenuItem* page = text != nullptr ? vm->FindPage(text) : nullptr) vm->SetRegister(0, static_cast<float>(page->GetIndex()));
      return;
    case HOST_FIND_FONT_NUMBER:
      if (CMenuItem* font = vm->FindFont(text)) vm->SetRegister(0, static_cast<float>(font->GetIndex()));
      return;
    default: break;
  }
  if (HostInterruptKey(group, function) == HOST_CALL_LIBRARY) {
    // A library call: an unknown name leaves everything as it was. The
    // name is the program's own text, so the last one found is kept for
    // as long as that program and the registry stay as they are.
    const CMenuInterpreter::CustomClass* library = nullptr;
    // Compares the address of the text, not its characters. The class count is part of the test
    // because a name that was not found is remembered too, and must be looked up again once
    // another library is registered.
    if (text != nullptr && text == lastLibrary_.text && vm->GetProgramSerial() == lastLibrary_.serial &&
        vm->GetCustomClassCount() == lastLibrary_.classes) {
      library = lastLibrary_.library;
    } else {
      library = vm->FindCustomClass(text);
      lastLibrary_ = {text, vm->GetProgramSerial(), vm->GetCustomClassCount(), library};
    }
    // Register 0 holds the function number within the library.
    if (library != nullptr && library->dispatch != nullptr) library->dispatch(*vm, Trunc(vm->GetRegister(0)));
  } else if (HostInterruptKey(group, function) == HOST_NAMED_ANIMATION_INFO && text != nullptr) {
    FrameInformation(vm->FindAnimation(text));
  }
}

void CMenuScriptHandler::InterruptWithNumber(float value, uint16_t group, uint16_t function) {
  CMenuInterpreter* vm = interpreter_.get();
  if (vm == nullptr) return;
  const uint32_t key = HostInterruptKey(group, function);
  switch (key) {
    case HOST_LOAD_TEXTURE: {
      MenuTextureRecord* record = vm->GetTextureRecord(static_cast<uint32_t>(Trunc(value)));
      if (record == nullptr || record->name == nullptr || g_platform == nullptr) break;
      // The value selects the texture record, and register 0 holds the dictionary to load from.
      // Bit 0 of the record's flags chooses the default load.
      const int32_t dictionary = Trunc(vm->GetRegister(0));
      record->handle = (record->flags & 1) != 0 ? g_platform->LoadTextureDefault(dictionary, record->name)
                                                : g_platform->LoadTexture(dictionary, record->name, nullptr, false);
      break;
    }
    case HOST_SET_STRINGS_LANGUAGE: {
      static const char* const kFiles[] = {"estrings.mee", "gstrings.mee", "istrings.mee", "sstrings.mee", "fstrings.mee"};
      const int32_t language = Trunc(value);
      // The value indexes the table above, so 2 selects istrings.mee. Values outside 0 to 4 leave
      // the language unchanged.
      if (language >= 0 && language <= 4) vm->SetLanguage(kFiles[language]);
      break;
    }
    case HOST_GET_OBJECT: vm->SetObjectRegister(0, vm->GetObject(static_cast<uint32_t>(Trunc(value)))); break;
    // HOST_SIN and HOST_COS take radians; the degree forms below convert first, so 90 becomes
    // about 1.5708 and its sine 1.
    case HOST_SIN: vm->SetRegister(0, std::sin(value)); break;
    case HOST_COS: vm->SetRegister(0, std::cos(value)); break;
    // A negative value gives NaN, which goes to the register unchanged, as do the arc functions
    // for values outside -1 to 1.
    case HOST_SQRT: vm->SetRegister(0, std::sqrt(value)); break;
    case HOST_RANDOM: {
      // Modulo 0 has no answer: 0.
      const int32_t n = Trunc(value);
      // The remainder takes the sign of rand, which is never negative, so both 6 and -6 give 0 to
      // 5.
      vm->SetRegister(0, n == 0 || n == INT32_MIN ? 0.0f : static_cast<float>(std::rand() % n));
      break;
    }
    case HOST_SIN_DEGREES: vm->SetRegister(0, std::sin(value / 180.0f * 3.1415927f)); break;
    case HOST_COS_DEGREES: vm->SetRegister(0, std::cos(value / 180.0f * 3.1415927f)); break;
    case HOST_ASIN: vm->SetRegister(0, std::asin(value)); break;
    case HOST_ACOS: vm->SetRegister(0, std::acos(value)); break;
    case HOST_OPEN_DIALOG: {
      // The dialog opens on the page that is the current object. When that object is no page, for
      // example a dialog, the host's current page is used.
      CMenuPage* page = AsMenuPage(GetMenuCurrentObject());
      if (page == nullptr) page = currentPage_;
      CMenuDialog* dialog = AsMenuDialog(vm->GetDialog(static_cast<uint32_t>(Trunc(value))));
      // Registers 0 and 1 hold the position.
      if (page != nullptr && dialog != nullptr) page->OpenDialog(dialog, vm->GetRegister(0), vm->GetRegister(1));
      break;
    }
    case HOST_ANIMATION_INFO:
    case HOST_PLAY_ANIMATION:
    case HOST_STOP_ANIMATION:
    case HOST_SET_ANIMATION_FRAME:
    case HOST_GET_ANIMATION_FRAME:
    case HOST_GET_ANIMATION_FRAMES: {
      auto* animation = dynamic_cast<CMenuAnimation*>(vm->GetAnimation(static_cast<uint32_t>(Trunc(value))));
      if (animation == nullptr) break;
      // For HOST_PLAY_ANIMATION, registers 1 and 2 are switches: exactly 1 turns them on and any
      // other value is off.
      if (key == HOST_ANIMATION_INFO) FrameInformation(animation);
      else if (key == HOST_PLAY_ANIMATION) animation->Play(vm->GetRegister(0), vm->GetRegister(1) == 1.0f, vm->GetRegister(2) == 1.0f);
      else if (key == HOST_STOP_ANIMATION) animation->Stop();
      else if (key == HOST_SET_ANIMATION_FRAME) animation->SetFrame(Trunc(vm->GetRegister(0)));
      else if (key == HOST_GET_ANIMATION_FRAME) vm->SetRegister(0, static_cast<float>(animation->GetCurrentFrame()));
      else vm->SetRegister(0, static_cast<float>(animation->GetFrameCount()));
      break;
    }
    case HOST_SET_DRAW_SWITCH: GetMenuDrawSeam()->SetDrawSwitch(value == 1.0f); break;
    default: break;
  }
}

void CMenuScriptHandler::InterruptWithVariable(CMenuVariable* variable, uint16_t group, uint16_t function, uint32_t element) {
  CMenuInterpreter* vm = interpreter_.get();
  if (vm == nullptr || variable == nullptr) return;
  switch (HostInterruptKey(group, function)) {
    case HOST_FIND_VARIABLE_NAMED_IN: {
      // The variable holds the name to look up, so the script can choose the target at run time; a
      // null text clears variable register 0.
      const char* name = variable->GetText(element);
      vm->SetVariableRegister(0, name != nullptr ? vm->FindVariable(name) : nullptr, 0);
      break;
    }
    case HOST_FIND_OBJECT_NAMED_IN: vm->SetObjectRegister(0, vm->FindObject(variable->GetText(element), GetMenuCurrentObject())); break;
    case HOST_GET_OBJECT_NUMBERED_IN:
      vm->SetObjectRegister(0, vm->GetObject(static_cast<uint32_t>(Trunc(variable->GetValue(element)))));
      break;
    // The result of the last HOST_CLOSE_DIALOG, or 0 if none came since Reset.
    case HOST_GET_DIALOG_RESULT: variable->SetFloat(static_cast<float>(dialogResult_), element); break;
    case HOST_ANIMATION_NAMED_IN_INFO: {
      const char* name = variable->GetText(element);
      if (name != nullptr) FrameInformation(vm->FindAnimation(name));
      break;
    }
    default: break;
  }
}

void CMenuScriptHandler::InterruptWithObject(CMenuItem* item, uint16_t group, uint16_t function) {
  CMenuInterpreter* vm = interpreter_.get();
  CMenuObject* object = AsMenuObject(item);
  // A null entry (an object of an unregistered class) does nothing.
  if (vm == nullptr || object == nullptr) return;
  switch (HostInterruptKey(group, function)) {
    case HOST_DRAW_TEXTURED: object->DrawTextured(); break;
    case HOST_DRAW_PLAIN: object->DrawPlain(); break;
    case HOST_DRAW_TEXT: object->DrawText(); break;
    case HOST_CALL_METHOD: object->CallMethod(Trunc(vm->GetRegister(0))); break;
    case HOST_CENTRE_DIALOG_ON: {
      CMenuItem* current = GetMenuCurrentObject();
      CMenuDialog* dialog = AsMenuDialog(current);
      // When the current object is no dialog but a page, the page's focused dialog is centred on
      // the object.
      if (dialog == nullptr)
        if (CMenuPage* page = AsMenuPage(current)) dialog = page->FindFocusedObject();
      if (dialog != nullptr) dialog->Centre(object, true, true);
      break;
    }
    case HOST_PLAY_ENTER_EFFECT: object->PlayEnterEffect(); break;
    case HOST_PLAY_EXIT_EFFECT: object->PlayExitEffect(); break;
    case HOST_SET_FOCUS:
      // The focus is set within the current container; if the current object is no container,
      // nothing changes.
      if (CMenuContainer* container = AsMenuContainer(GetMenuCurrentObject())) container->SetFocus(object);
      break;
    case HOST_START_FADE: {
      const uint32_t kind = static_cast<uint32_t>(Trunc(vm->GetRegister(0)));
      int32_t targets[4] = {};
      int32_t step = 0;
      // The register layout depends on the kind. Kinds 1 and 4 take four targets from registers 1
      // to 4 and the step from 5. Kinds 2 and 3 take two targets and the step from 3, so registers
      // 2, 100, 50, 5 mean kind 2, targets 100, 50, 0, 0 and step 5. Other kinds take only the
      // step, from register 1.
      if (kind == 1 || kind == 4) {
        for (uint32_t i = 0; i < 4; ++i) targets[i] = Trunc(vm->GetRegister(1 + i));
        step = Trunc(vm->GetRegister(5));
      } else if (kind == 2 || kind == 3) {
        targets[0] = Trunc(vm->GetRegister(1));
        targets[1] = Trunc(vm->GetRegister(2));
        step = Trunc(vm->GetRegister(3));
      } else {
        step = Trunc(vm->GetRegister(1));
      }
      MenuFades::Start(object, kind, targets, step);
      break;
    }
    case HOST_STOP_FADE: MenuFades::Stop(object); break;
    case HOST_START_BOUNCE: object->StartBounce(static_cast<uint16_t>(Trunc(vm->GetRegister(0)))); break;
    case HOST_OBJECT_ANIMATION_INFO: {
      // The object's texture name serves as the name of the animation to look up.
      const char* name = object->GetStringProperty(PROPERTY_TEXTURE);
      if (name != nullptr) FrameInformation(vm->FindAnimation(name));
      break;
    }
    default: break;
  }
}

// ---- "FRONTEND" ----

int32_t FrontEndFunctions(CMenuInterpreter& vm, int32_t function) {
  CMenuScriptHandler* host = g_menuScriptHandler;
  switch (function) {
    case FRONTEND_SET_CURRENT_OBJECT: {
      const char* name = vm.GetOperandText(0);
      // A page wins over a dialog of the same name. An unknown name changes neither the current
      // object nor the saved one.
      CMenuItem* item = name != nullptr ? vm.FindPage(name) : nullptr;
      if (item == nullptr && name != nullptr) item = vm.FindDialog(name);
      if (item == nullptr) break;
      g_savedCurrentObject = GetMenuCurrentObject();
      SetMenuCurrentObject(item);
      break;
    }
    case FRONTEND_RESTORE_CURRENT_OBJECT:
      // Without a set before it, the saved item is null and the current object becomes null.
      SetMenuCurrentObject(g_savedCurrentObject);
      g_savedCurrentObject = nullptr;
      break;
    case FRONTEND_FIRE_EVENT: {
      // The object comes from object register 0 and the event name from operand 1. A register
      // without a menu object fires nothing.
      CMenuItem* item = nullptr;
      vm.GetObjectRegister(0, &item);
      CMenuObject* object = AsMenuObject(item);
      const char* name = vm.GetOperandText(1);
      if (object == nullptr || name == nullptr) break;
      const int32_t event = vm.GetObjectEventId(name);
      // kEventNone is 23, one past the last handler number, and is not fired.
      if (event != kEventNone) object->FireEvent(static_cast<uint32_t>(event));
      break;
    }
    case FRONTEND_SEND_TO_FOCUS: {
      const char* name = vm.GetOperandText(0);
      CMenuPage* page = host != nullptr ? host->GetCurrentPage() : nullptr;
      if (page == nullptr || name == nullptr) break;
      const int32_t event = vm.GetObjectEventId(name);
      if (event == kEventNone) break;
      // A focused dialog gets the event in place of the page, so the page's own focus is used only
      // when no dialog has it.
      if (CMenuDialog* dialog = page->FindFocusedObject()) dialog->SendToFocus(static_cast<uint32_t>(event));
      else page->SendToFocus(static_cast<uint32_t>(event));
      break;
    }
    default: break;
  }
  // The answer is 1 in all cases, also for an unknown function number or a name that was not
  // found.
  return 1;
}
