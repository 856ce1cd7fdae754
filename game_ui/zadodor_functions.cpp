// The "ZADODORFUNCTIONS" dispatcher. Every argument that is an integer goes
// through TruncateToInt32, so NaN and out-of-range floats arrive as
// INT32_MIN and fall out at the range checks. The town is reached only
// through g_gameServices (clock and town operations; null means there is
// no town yet, and then the town's functions do nothing and its results
// read 0). Missing operands (no variable, object or text in a register
// slot) do nothing.
#include "game_ui/zadodor_functions.h"

#include <cstdio>

#include "frontend/menu_container.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "game/advertising.h"
#include "game/demand_manager.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/money_text.h"
#include "engine/core/render_state.h"
#include "game_ui/lesson_manager.h"
#include "game/zadodor_interior.h"
#include "platform/win32/user32.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "base/float_convert.h"
#include "media/input_map.h"
#include "media/pointer.h"

namespace ZadodorFunctions {
namespace {

// The object that was current when function 46 ran, and the program it
// belongs to (a kept object of an unloaded program is never restored).
CMenuItem* g_keptObject = nullptr;
uint64_t g_keptSerial = 0;
bool g_hasKeptObject = false;

constexpr const char* kStringsFiles[5] = {"estrings.mee", "gstrings.mee", "istrings.mee", "sstrings.mee",
                                          "fstrings.mee"};
// Shelves hold at most 12 units, so more rounds of filling change nothing.
constexpr int32_t kMostUnits = 12;

int32_t Int(CMenuInterpreter& vm, uint32_t r) { return TruncateToInt32(vm.GetRegister(r)); }
// A unit count: NaN is none, and a count too large for an integer is as
// many as a shelf holds.
int32_t Units(CMenuInterpreter& vm, uint32_t r) {
  const int32_t n = Int(vm, r);
  if (n != INT32_MIN) return n;
  return vm.GetRegister(r) > 0.0f ? kMostUnits : 0;
}
void Set(CMenuInterpreter& vm, uint32_t r, float value) { vm.SetRegister(r, value); }

struct VariableSlot {
  CMenuVariable* variable = nullptr;
  uint32_t element = 0;
  explicit operator bool() const { return variable != nullptr; }
  void SetText(const char* text) const { variable->SetText(text != nullptr ? text : "", element); }
  // Elements 0 to 7 of the variable.
  void SetEight(const float* values) const {
    for (uint32_t i = 0; i < 8; ++i) variable->SetFloat(values[i], i);
  }
};

VariableSlot Variable(CMenuInterpreter& vm, uint32_t slot) {
  VariableSlot out;
  int32_t element = 0;
  vm.GetVariableRegister(slot, &out.variable, &element);
  out.element = element < 0 ? 0u : static_cast<uint32_t>(element);
  return out;
}

CMenuObject* Object(CMenuInterpreter& vm, uint32_t slot) {
  CMenuItem* item = nullptr;
  vm.GetObjectRegister(slot, &item);
  return AsMenuObject(item);
}

// The string-pool text whose index register slot 0 holds; null when none.
const char* PoolString(CMenuInterpreter& vm) {
  int32_t id = -1;
  vm.GetRegisterStringIndex(0, &id);
  return id < 0 ? nullptr : vm.GetString(static_cast<uint32_t>(id));
}

void SetPointerImage(CMenuInterpreter& vm, int slot) {
  const char* name = PoolString(vm);
  if (name == nullptr) return;
  const int32_t function = vm.FindFunction(name);
  if (function >= 0) g_pointer.imageFunctions[slot] = static_cast<uint32_t>(function);
}

// Empties the stock (the virtual Clear, so the pharmacist's unit goes too)
// and adds units one by one through the virtual AddUnit, which stops every
// product at 12.
void Restock(const int32_t* counts) {
  StockList* stock = g_stockList;
  if (stock == nullptr) return;
  stock->Clear();
  for (int32_t p = 0; p < kProductCount; ++p) {
    const int32_t n = counts[p] < 0 ? 0 : counts[p] > kMostUnits ? kMostUnits : counts[p];
    for (int32_t i = 0; i < n; ++i) stock->AddUnit(p);
  }
}

// The job title in the chosen language: the strings entry "JOB_" followed
// by the title's letters in upper case ("IT technician" is
// "JOB_ITTECHNICIAN"); the title as the town keeps it when the strings
// have no such entry.
const char* OccupationText(CMenuScriptHandler* host, const char* occupation) {
  if (occupation == nullptr || host == nullptr) return occupation;
  char key[64] = "JOB_";
  size_t n = 4;
  for (const char* p = occupation; *p != '\0' && n + 1 < sizeof key; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') key[n++] = static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key[n++] = c;
  }
  key[n] = '\0';
  if (n == 4) return occupation;
  const char* text = host->LookUpText(key);
  return text != nullptr ? text : occupation;
}

DemandManager* Demand() { return g_zadodorInterior != nullptr ? g_zadodorInterior->GetDemandManager() : nullptr; }

// The interviewed person's age byte, as the scripts read it.
int32_t ScriptObjectGetByte88(const InterviewedPerson& person) { return person.age; }

}  // namespace

void SetPointerSlot0(CMenuInterpreter& vm) { SetPointerImage(vm, 0); }

void SetPointerSlot2(CMenuInterpreter& vm) { SetPointerImage(vm, 2); }

void SetPointerVisible(CMenuInterpreter& vm) { g_pointer.visible = vm.GetRegister(1) != 0.0f ? 1 : 0; }

void GetInputStatus(CMenuInterpreter& vm) {
  CInputMap* map = g_app != nullptr ? g_app->GetDeviceSlot(0) : nullptr;
  Set(vm, 1, map != nullptr && map->GetStatusFlag() ? 1.0f : 0.0f);
}

void ForgetKeptObject() {
  g_keptObject = nullptr;
  g_hasKeptObject = false;
}

int32_t Dispatch(CMenuInterpreter& vm, int32_t function) {
  HumanPlayer* player = g_humanPlayer;
  ITownServices* town = g_gameServices.town;
  IGameClock* clock = g_gameServices.clock;
  AdvertCampaigns* campaigns = player != nullptr ? player->GetCampaigns() : nullptr;
  CMenuScriptHandler* host = g_menuScriptHandler;

  switch (function) {
    case ZADODOR_SET_POINTER_IMAGE:
      SetPointerSlot0(vm);
      break;
    case ZADODOR_SET_BUSY_POINTER_IMAGE:
      SetPointerSlot2(vm);
      break;
    case ZADODOR_SHOW_POINTER:
      SetPointerVisible(vm);
      break;
    case ZADODOR_FLUSH_2D:
      g_renderer2D.FlushBatch();
      if (Int(vm, 1) != 0) EngineRenderStateSet(kEngineStateTextureFilter, kRenderFilterLinear);
      break;
    case ZADODOR_QUIT:
      PostQuitMessage(0);
      break;
    case ZADODOR_SET_PLAYER_NAME:
      if (const char* text = vm.GetOperandText(0)) {
        if (player != nullptr) player->SetName(text);
      }
      break;
    case ZADODOR_GET_PLAYER_NAME:
      if (CMenuVariable* v = Variable(vm, 0).variable) {
        v->SetText(player != nullptr && player->GetName() != nullptr ? player->GetName() : "", 0);
      }
      break;
    case ZADODOR_IS_CAMPAIGN_RUNNING:
      Set(vm, 2, campaigns != nullptr && campaigns->IsRunning(Int(vm, 1)) ? 1.0f : 0.0f);
      break;
    case ZADODOR_START_CAMPAIGN:
      if (campaigns != nullptr) campaigns->Start(Int(vm, 1));
      break;
    case ZADODOR_GET_CAMPAIGN_COST:
      Set(vm, 2, campaigns != nullptr ? float(static_cast<int32_t>(campaigns->GetCost(Int(vm, 1))) / 100) : 0.0f);
      break;
    case ZADODOR_GET_DEMAND_PROFILE: {
      const VariableSlot v = Variable(vm, 0);
      if (town == nullptr || !v) break;
      float shares[8] = {};
      const float influence = town->GetDemandProfile(shares);
      v.SetEight(shares);
      Set(vm, 1, influence);
      break;
    }
    case ZADODOR_GET_SOLD_COUNT:
      Set(vm, 2, player != nullptr ? float(player->GetSoldCount(Int(vm, 1))) : 0.0f);
      break;
    case ZADODOR_GET_LOST_COUNT:
      Set(vm, 2, player != nullptr ? float(player->GetLostCount(Int(vm, 1))) : 0.0f);
      break;
    case ZADODOR_GET_PRICE:
      Set(vm, 2, player != nullptr ? float(player->GetPrice(Int(vm, 1))) : 0.0f);
      break;
    case ZADODOR_SET_PRICE:
      // A negative price wraps to a huge one, which sells nothing.
      if (player != nullptr) player->SetPrice(Int(vm, 1), static_cast<uint32_t>(Int(vm, 2)));
      break;
    case ZADODOR_FORMAT_MONEY: {
      const VariableSlot v = Variable(vm, 0);
      if (!v) break;
      char text[kMoneyTextDigits + 1];
      v.SetText(FormatMoney(text, sizeof text, "", Int(vm, 1), false, g_languageFlag));
      break;
    }
    case ZADODOR_GET_INTERVIEWED_PERSON: {
      InterviewedPerson person;
      if (town == nullptr || !town->GetInterviewedPerson(&person)) break;
      if (const VariableSlot v = Variable(vm, 0)) v.SetText(person.name);
      if (const VariableSlot v = Variable(vm, 1)) {
        char age[16];
        std::snprintf(age, sizeof age, "%d", ScriptObjectGetByte88(person));
        v.SetText(age);
      }
      if (const VariableSlot v = Variable(vm, 2)) v.SetText(person.address);
      break;
    }
    case ZADODOR_CLEAR_INTERVIEWED_PERSON:
      if (town != nullptr) town->ClearInterviewedPerson();
      break;
    case ZADODOR_SET_PERSON_INTERVIEWED:
      if (town != nullptr) town->SetPersonInterviewed();
      break;
    case ZADODOR_START_DAY:
      if (town != nullptr) town->StartDay();
      break;
    case ZADODOR_GET_CLOCK: {
      int32_t hour = 0, minute = 0;
      if (clock != nullptr) clock->GetClock(&hour, &minute);
      Set(vm, 1, float(hour));
      Set(vm, 2, float(minute));
      break;
    }
    case ZADODOR_PLAY_PROFILE_MOVIE:
      if (DemandManager* demand = Demand()) demand->PlayProfileMovie();
      break;
    case ZADODOR_PAUSE_TOWN:
    case ZADODOR_RESUME_TOWN:
      if (town != nullptr) town->SetPaused(function == ZADODOR_PAUSE_TOWN);
      break;
    case ZADODOR_GET_INTERVIEW_COUNT:
      Set(vm, 1, town != nullptr ? float(town->GetInterviewCount()) : 0.0f);
      break;
    case ZADODOR_RESTOCK_ALL: {
      const int32_t n = Units(vm, 1);
      int32_t counts[kProductCount];
      for (int32_t& c : counts) c = n;
      Restock(counts);
      break;
    }
    case ZADODOR_SET_PROFILE:
      if (const char* text = vm.GetOperandText(0)) {
        if (DemandManager* demand = Demand()) demand->SetProfileByName(text);
      }
      break;
    case ZADODOR_GET_DAY:
      Set(vm, 1, clock != nullptr ? float(clock->GetDayNumber()) : 0.0f);
      break;
    case ZADODOR_GET_PROFIT:
      Set(vm, 1, player != nullptr ? float(player->GetProfit()) : 0.0f);
      break;
    case ZADODOR_RAISE_LESSON_EVENT:
      if (g_lessonManager != nullptr) g_lessonManager->RaiseEvent(Int(vm, 1));
      break;
    case ZADODOR_GET_TOTAL_SOLD:
      Set(vm, 1, player != nullptr ? float(player->GetTotalSold()) : 0.0f);
      break;
    case ZADODOR_GET_TOTAL_LOST:
      Set(vm, 2, player != nullptr ? float(player->GetTotalLost()) : 0.0f);
      break;
    case ZADODOR_GET_MADE_COUNT:
      Set(vm, 2, player != nullptr ? float(player->GetMadeCount(Int(vm, 1))) : 0.0f);
      break;
    case ZADODOR_SET_FINANCE_OPTION: {
      const int32_t option = Int(vm, 1);
      if (player != nullptr && option >= 0 && option <= 3) player->SetFinanceOption(static_cast<uint32_t>(option));
      break;
    }
    case ZADODOR_GET_PERSON_OCCUPATION: {
      InterviewedPerson person;
      const VariableSlot v = Variable(vm, 0);
      if (town != nullptr && v && town->GetInterviewedPerson(&person)) v.SetText(OccupationText(host, person.occupation));
      break;
    }
    case ZADODOR_GET_PERSON_DEMAND: {
      InterviewedPerson person;
      const VariableSlot v = Variable(vm, 0);
      if (town == nullptr || !v || !town->GetInterviewedPerson(&person)) break;
      float shares[8] = {};
      town->GetPersonDemand(shares);
      v.SetEight(shares);
      break;
    }
    case ZADODOR_RESTOCK: {
      int32_t counts[kProductCount];
      for (int32_t p = 0; p < kProductCount; ++p) counts[p] = Units(vm, static_cast<uint32_t>(p + 1));
      Restock(counts);
      break;
    }
    case ZADODOR_MOVE_TO_ORIGIN:
      if (CMenuObject* object = Object(vm, 0)) {
        object->SetProperty(PROPERTY_X1, -object->GetOriginX());
        object->SetProperty(PROPERTY_Y1, -object->GetOriginY());
      }
      break;
    case ZADODOR_CENTRE_IN_VIEW: {
      // Centres the named page or dialog, at obj1's size, in the play area
      // of 820 x 605 whose corner is (204, 59).
      const char* name = vm.GetOperandText(0);
      CMenuObject* size = Object(vm, 1);
      CMenuDialog* target = host != nullptr && name != nullptr ? host->FindObject(name) : nullptr;
      if (target == nullptr || size == nullptr) break;
      target->SetPosition((820.0f - size->GetWidth()) / 2.0f + 204.0f, (605.0f - size->GetHeight()) / 2.0f + 59.0f);
      break;
    }
    case ZADODOR_SET_CLOCK_RATE:
      if (town != nullptr) town->SetClockRate(vm.GetRegister(1));
      break;
    case ZADODOR_CLOSE_DIALOGS:
      if (host != nullptr) host->CloseDialogs(false);
      break;
    case ZADODOR_ALL_CAMPAIGNS_FINISHED:
      Set(vm, 1, campaigns != nullptr && campaigns->AllFinished() ? 1.0f : 0.0f);
      break;
    case ZADODOR_GET_CLOCK_RATE:
      Set(vm, 1, town != nullptr ? town->GetClockRate() : 0.0f);
      break;
    case ZADODOR_GET_MONEY:
      Set(vm, 1, player != nullptr ? float(player->GetMoney()) : 0.0f);
      break;
    case ZADODOR_SET_CLOSE_UP_VIEW:
      if (town != nullptr) town->SetCloseUpView(vm.GetRegister(1) == 1.0f);
      break;
    case ZADODOR_KEEP_CURRENT_OBJECT: {
      // A name that is neither a page nor a dialog leaves the current object
      // and keeps nothing.
      ForgetKeptObject();
      const char* name = PoolString(vm);
      CMenuItem* found = name != nullptr ? vm.FindPage(name) : nullptr;
      if (found == nullptr && name != nullptr) found = vm.FindDialog(name);
      if (found == nullptr || host == nullptr) break;
      g_keptObject = host->GetCurrentObject();
      g_keptSerial = vm.GetProgramSerial();
      g_hasKeptObject = true;
      host->SetCurrentObject(found);
      break;
    }
    case ZADODOR_RESTORE_CURRENT_OBJECT:
      if (g_hasKeptObject && host != nullptr && g_keptSerial == vm.GetProgramSerial()) host->SetCurrentObject(g_keptObject);
      ForgetKeptObject();
      break;
    case ZADODOR_SET_LANGUAGE: {
      // The flag follows the script whether or not a strings file loads.
      // The lessons are read again from the new language's lesson file (a
      // lesson's name is a strings key, so this comes after the strings),
      // so that instructions and results follow the player's choice.
      const int32_t n = Int(vm, 1);
      if (n >= 0 && n <= 4) vm.SetLanguage(kStringsFiles[n]);
      g_languageFlag = n;
      if (g_lessonManager != nullptr) g_lessonManager->Load();
      break;
    }
    case ZADODOR_GET_DEVICE_STATUS:
      GetInputStatus(vm);
      break;
    case ZADODOR_REQUEST_QUIT:
      if (g_app != nullptr) g_app->RequestQuit();
      break;
    case ZADODOR_GET_CURRENCY_SIGN:
      if (const VariableSlot v = Variable(vm, 0)) v.SetText(GetCurrencySymbol());
      break;
    case ZADODOR_GET_PROFILE_TEXT:
      if (const VariableSlot v = Variable(vm, 0)) {
        DemandManager* demand = Demand();
        v.SetText(demand != nullptr ? demand->GetProfileText() : "");
      }
      break;
    case ZADODOR_PROFILE_HAS_TEXT: {
      DemandManager* demand = Demand();
      const DemandManager::Profile* profile = demand != nullptr ? demand->GetCurrentProfile() : nullptr;
      Set(vm, 1, profile != nullptr && profile->HasText() ? 1.0f : 0.0f);
      break;
    }
    case ZADODOR_SET_TIME_OF_DAY:
      if (town != nullptr) town->SetTimeOfDay(Int(vm, 1));
      break;
    case ZADODOR_SET_PERCENTAGE:
      if (player != nullptr) player->SetPercentage(Int(vm, 1));
      break;
    case ZADODOR_COUNT_FINISHED_CAMPAIGNS:
      Set(vm, 1, campaigns != nullptr ? float(campaigns->CountFinished()) : 0.0f);
      break;
    default:  // 49, 56 and numbers outside the library
      break;
  }
  return 0;
}

}  // namespace ZadodorFunctions
