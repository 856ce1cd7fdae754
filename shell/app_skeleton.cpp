// AppSkeleton's default hooks.
#include "shell/app_skeleton.h"

#include <string>

#include "engine/core/bmp_image.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"

AppSkeleton::AppSkeleton(int32_t width, int32_t height)
    : width_(width), height_(height), widthF_(static_cast<float>(width)), heightF_(static_cast<float>(height)) {}

AppSkeleton::~AppSkeleton() = default;

// A null record keeps the current size, and the answer is 1 either way.
int32_t AppSkeleton::SetSize(const AppRecord* record) {
  if (record != nullptr) {
    width_ = record->width;
    height_ = record->height;
  }
  return 1;
}

// Splits at spaces only, so a tab or quote mark stays part of its word: "-a  b" gives
// HandleArgument "-a" and then "b". Its answers are ignored, and a null command line has no words.
int32_t AppSkeleton::Initialize(const char* commandLine) {
  if (commandLine == nullptr) return 1;
  std::string word;
  for (const char* p = commandLine;; ++p) {
    // The terminating NUL also ends a word, so the last one is delivered before the loop breaks.
    if (*p == ' ' || *p == '\0') {
      // Leading, trailing or doubled spaces leave the word empty here. The pointer passed on holds
      // only during the call, as the string is then cleared and reused.
      if (!word.empty()) HandleArgument(word.c_str());
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return 1;
}

int32_t AppSkeleton::HandleArgument(const char*) { return 1; }
int32_t AppSkeleton::Handler5() { return 1; }
int32_t AppSkeleton::Handler6(int32_t) { return 1; }
int32_t AppSkeleton::Handler7(int32_t) { return 1; }
int32_t AppSkeleton::Handler8(int32_t) { return 1; }
bool AppSkeleton::AttachPlugins() { return true; }

bool AppSkeleton::RegisterImageFormats() {
  // Both calls run before the results are combined, so a failed bmp registration does not keep png
  // from being registered.
  const bool bmp = ImageRegisterFileFormat("bmp", BMPImageRead, nullptr) != 0;
  const bool png = ImageRegisterFileFormat("png", PNGImageRead, nullptr) != 0;
  return bmp && png;
}

int32_t AppSkeleton::Handler11(int32_t) { return 1; }
int32_t AppSkeleton::Handler12(int32_t) { return 1; }
bool AppSkeleton::Open(void*) { return true; }

// An override that does not call this body must shut the engine down itself.
int32_t AppSkeleton::Close() {
  EngineStop();
  EngineClose();
  EngineTerm();
  return 1;
}

int32_t AppSkeleton::Handler15() { return 1; }
int32_t AppSkeleton::Frame(float) { return 1; }
int32_t AppSkeleton::Handler17(int32_t) { return 1; }
int32_t AppSkeleton::Handler18(int32_t) { return 1; }
int32_t AppSkeleton::Handler19(int32_t) { return 1; }
int32_t AppSkeleton::Handler20(int32_t) { return 1; }
int32_t AppSkeleton::Handler21(int32_t) { return 1; }
int32_t AppSkeleton::Handler22(int32_t) { return 1; }
