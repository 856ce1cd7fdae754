// The lesson file, the lesson events into the script program, and the
// "LESSONACCESS" library.
#include "game_ui/lesson_manager.h"

#include <tinyxml.h>

#include "frontend/menu_script_handler.h"
#include "game/xml_read.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "base/float_convert.h"
#include "base/xml_document.h"

LessonManager* g_lessonManager = nullptr;

namespace {

// The file writes a line break as the two characters backslash and 'n',
// because the parser condenses white space in element text.
std::unique_ptr<std::string> ReadText(const TiXmlElement* lesson, const char* name) {
  const TiXmlElement* element = lesson->FirstChildElement(name);
  if (element == nullptr) return nullptr;
  const char* text = element->GetText();
  auto out = std::make_unique<std::string>();
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      out->push_back('\n');
      ++p;
    } else {
      out->push_back(*p);
    }
  }
  return out;
}

const char* TextOf(const std::unique_ptr<std::string>& text) { return text != nullptr ? text->c_str() : nullptr; }

CMenuInterpreter* Interpreter() {
  return g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
}

}  // namespace

LessonManager::LessonManager() { lessons_.reserve(50); }

LessonManager::~LessonManager() {
  if (g_gameServices.lessons == this) g_gameServices.lessons = nullptr;
}

const char* LessonManager::FileForLanguage(int32_t language) {
  switch (language) {
    case 1:
      return "data\\lessons_ge.xml";
    case 2:
    case 3:
    case 4:
      return "data\\lessons_fr.xml";
    default:
      return "data\\lessons.xml";
  }
}

bool LessonManager::Load() { return LoadFile(FileForLanguage(g_languageFlag)); }

// The file is read before anything is let go: a language whose lesson
// file does not load keeps the lessons of the one before.
bool LessonManager::LoadFile(const char* path) {
  CXmlDocument document;
  if (!XmlLoadGameFile(&document, path,
                       lessons_.empty() ? "the game goes on without lessons" : "the lessons in use stay")) {
    return false;
  }
  ReadLessons(document);
  return true;
}

bool LessonManager::LoadText(const char* text) {
  CXmlDocument document;
  if (!XmlParseText(&document, text)) return false;
  ReadLessons(document);
  return true;
}

void LessonManager::ReadLessons(const TiXmlDocument& document) {
  lessons_.clear();
  const TiXmlElement* root = XmlRoot(document);
  for (const TiXmlElement* e = root != nullptr ? root->FirstChildElement("Lesson") : nullptr; e != nullptr;
       e = e->NextSiblingElement("Lesson")) {
    auto lesson = std::make_unique<Lesson>();
    // A name that is a key of the string table shows that entry's text.
    const char* name = XmlText(e, "name");
    const char* shown = name != nullptr && g_menuScriptHandler != nullptr ? g_menuScriptHandler->LookUpText(name) : nullptr;
    lesson->name = shown != nullptr ? shown : name != nullptr ? name : "";
    lesson->functionStates = static_cast<uint32_t>(XmlInt(e, "functionStates"));
    lesson->instructions = ReadText(e, "instructions");
    lesson->success = ReadText(e, "success");
    lesson->failure = ReadText(e, "failure");
    lessons_.push_back(std::move(lesson));
  }
}

const char* LessonManager::GetName(uint32_t i) const { return i < lessons_.size() ? lessons_[i]->name.c_str() : nullptr; }
const char* LessonManager::GetInstructions(uint32_t i) const {
  return i < lessons_.size() ? TextOf(lessons_[i]->instructions) : nullptr;
}
const char* LessonManager::GetSuccessText(uint32_t i) const {
  return i < lessons_.size() ? TextOf(lessons_[i]->success) : nullptr;
}
const char* LessonManager::GetFailureText(uint32_t i) const {
  return i < lessons_.size() ? TextOf(lessons_[i]->failure) : nullptr;
}

bool LessonManager::GetFunctionStates(uint32_t i, CMenuVariable* array) const {
  if (i >= lessons_.size() || array == nullptr) return false;
  for (uint32_t bit = 0; bit < 8; ++bit) array->SetFloat(lessons_[i]->IsFunctionEnabled(bit) ? 1.0f : 0.0f, bit);
  return true;
}

// 0 a new hour, 7 a product collected, 8 a sale, 9 a new day, 11 closing
// time, 1 to 4 the scripts' own: R1 = code, R2 = hour, "LESSONHANDLER".
// 5 and 10 (the scripts' lesson passed or failed): R1 = 1 or 0,
// "LESSONCOMPLETED". Any other code does nothing. The registers of a run
// this interrupts are overwritten, as the scripts expect.
void LessonManager::RaiseEvent(int32_t code) {
  CMenuInterpreter* vm = Interpreter();
  if (vm == nullptr) return;
  int32_t hour = 0, minute = 0;
  if (g_gameServices.clock != nullptr) g_gameServices.clock->GetClock(&hour, &minute);
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 11:
      vm->SetRegister(1, static_cast<float>(code));
      vm->SetRegister(2, static_cast<float>(hour));
      vm->RunByName("LESSONHANDLER");
      break;
    case 5:
    case 10:
      vm->SetRegister(1, code == 5 ? 1.0f : 0.0f);
      vm->RunByName("LESSONCOMPLETED");
      break;
    default:
      break;
  }
}

namespace LessonAccessFunctions {

// Texts go into the element of the variable in variable register 0; an
// index past the lessons, or no variable, does nothing.
int32_t Dispatch(CMenuInterpreter& vm, int32_t function) {
  LessonManager* lessons = g_lessonManager;
  if (function == LESSON_GET_COUNT) {
    vm.SetRegister(1, lessons != nullptr ? static_cast<float>(lessons->GetCount()) : 0.0f);
    return 0;
  }
  if (lessons == nullptr || function < LESSON_GET_NAME || function > LESSON_GET_FAILURE_TEXT || function == LESSON_UNUSED_3) return 0;
  const int32_t index = TruncateToInt32(vm.GetRegister(1));
  if (index < 0 || static_cast<uint32_t>(index) >= lessons->GetCount()) return 0;
  CMenuVariable* variable = nullptr;
  int32_t element = 0;
  vm.GetVariableRegister(0, &variable, &element);
  if (variable == nullptr) return 0;
  const uint32_t i = static_cast<uint32_t>(index);
  const char* text = nullptr;
  switch (function) {
    case LESSON_GET_NAME:
      text = lessons->GetName(i);
      break;
    case LESSON_GET_FUNCTION_STATES:
      lessons->GetFunctionStates(i, variable);
      return 0;
    case LESSON_GET_INSTRUCTIONS:
      text = lessons->GetInstructions(i);
      break;
    case LESSON_GET_SUCCESS_TEXT:
      text = lessons->GetSuccessText(i);
      break;
    case LESSON_GET_FAILURE_TEXT:
      text = lessons->GetFailureText(i);
      break;
  }
  variable->SetText(text != nullptr ? text : "", static_cast<uint32_t>(element < 0 ? 0 : element));
  return 0;
}

}  // namespace LessonAccessFunctions
