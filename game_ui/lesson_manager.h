// LessonManager (g_lessonManager): the lessons of the current language,
// read once at start-up from the lesson file, and the lesson events that
// the game raises (an hour passed, a product made, a sale, a new day,
// closing time) turned into runs of the script program's "LESSONHANDLER"
// and "LESSONCOMPLETED". The lesson logic itself is the script program's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/game_services.h"

// "LESSONACCESS"'s functions by name (game_ui/lesson_function_list.h).
enum LessonLibraryFunction : int32_t {
#define LESSON_FUNCTION(name, number) LESSON_##name = number,
#include "game_ui/lesson_function_list.h"
#undef LESSON_FUNCTION
};

class CMenuVariable;
class TiXmlDocument;

class LessonManager : public ILessonEvents {
 public:
  struct Lesson {
    std::string name;
    // Each text is absent (null through the getters) when the file has no
    // element for it.
    std::unique_ptr<std::string> instructions, success, failure;
    uint32_t functionStates = 0;
    bool IsFunctionEnabled(uint32_t bit) const { return bit < 32 && (functionStates >> bit & 1u) != 0; }
  };

  LessonManager();
  ~LessonManager() override;

  // The lesson file of a language: 0 (and any number that names no
  // language) English, 1 German, 2 to 4 French.
  static const char* FileForLanguage(int32_t language);
  // Reads the file of g_languageFlag's language; false (and no lessons)
  // when it cannot be read or parsed.
  bool Load();
  bool LoadFile(const char* path);
  // The same from the file's text (fuzzing and tests).
  bool LoadText(const char* text);

  uint32_t GetCount() const { return static_cast<uint32_t>(lessons_.size()); }
  const Lesson* GetLesson(uint32_t i) const { return i < lessons_.size() ? lessons_[i].get() : nullptr; }
  // Null for an index past the lessons or a text the lesson lacks.
  const char* GetName(uint32_t i) const;
  const char* GetInstructions(uint32_t i) const;
  const char* GetSuccessText(uint32_t i) const;
  const char* GetFailureText(uint32_t i) const;
  // Elements 0 to 7 of the array variable = 1.0 where the lesson's bit is
  // set, else 0.0; false for an index past the lessons or no variable.
  bool GetFunctionStates(uint32_t i, CMenuVariable* array) const;

  // Runs the script program's handler for the event (see the .cpp).
  // Re-entrant: the handler may call back into the game, which may raise
  // further events; nothing here is freed on that path.
  void RaiseEvent(int32_t code) override;

 private:
  void ReadLessons(const TiXmlDocument& document);
  std::vector<std::unique_ptr<Lesson>> lessons_;
};

extern LessonManager* g_lessonManager;

// "LESSONACCESS": the lessons read by the script program (function number
// from the interrupt, arguments in the interpreter's registers); always 0.
class CMenuInterpreter;
namespace LessonAccessFunctions {
int32_t Dispatch(CMenuInterpreter& interpreter, int32_t function);
}
