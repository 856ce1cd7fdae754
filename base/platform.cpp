// The base bodies of CPlatform and CPlatformTexture: the mode scan of
// OpenFile, the formatted write, the fixed answers of the reserved and
// clock slots, and g_platform.
#include "base/platform.h"

#include <cstdio>

#include "base/memory.h"

CPlatform* g_platform = nullptr;

namespace {

// Formats into a local buffer when the text fits, else into one block of
// the text's own length, and hands the text and its length to the sink.
// Answers what the sink answers, or 0 when the text cannot be formatted.
template <typename Sink>
size_t FormatThen(const char* format, va_list args, Sink sink) {
  if (format == nullptr) return 0;
  char local[1024];
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(local, sizeof local, format, args);
  size_t result = 0;
  if (length < 0) {
    result = 0;
  } else if (static_cast<size_t>(length) < sizeof local) {
    result = sink(local, static_cast<size_t>(length));
  } else {
    char* block = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
    if (block != nullptr) {
      vsnprintf(block, static_cast<size_t>(length) + 1, format, again);
      result = sink(block, static_cast<size_t>(length));
      MemFree(block);
    }
  }
  va_end(again);
  return result;
}

}  // namespace

CPlatformTexture::~CPlatformTexture() = default;

void CPlatformTexture::SetUVScale(int32_t width, int32_t height) {
  if (width != 0) uScale_ = static_cast<float>(GetWidth()) / static_cast<float>(width);
  if (height != 0) vScale_ = static_cast<float>(GetHeight()) / static_cast<float>(height);
}

uint32_t CPlatformTexture::GetUserValue() { return userValue_; }
bool CPlatformTexture::ReservedTexture8(int32_t) { return true; }
void CPlatformTexture::ReservedTexture9(int32_t) {}
bool CPlatformTexture::ReservedTexture10(int32_t, int32_t) { return false; }

CPlatform::CPlatform() {
  g_platform = this;
  NoteTextureChange();
}

CPlatform::~CPlatform() {
  if (g_platform == this) g_platform = nullptr;
  NoteTextureChange();
}

uint32_t CPlatform::GetReservedValue() { return 0; }

int CPlatform::OpenFile(const char* name, const char* mode) {
  if (mode == nullptr) return 0;
  for (const char* c = mode; *c != '\0'; ++c) {
    if (*c == 'r' || *c == 'R') return OpenFileForAccess(name, true);
    if (*c == 'w' || *c == 'W') return OpenFileForAccess(name, false);
  }
  return 0;
}

size_t CPlatform::FilePrintf(int handle, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t written =
      FormatThen(format, args, [&](const char* text, size_t length) { return WriteFile(text, length, 1, handle); });
  va_end(args);
  return written;
}

bool CPlatform::SetEngineOpenParameter(uint32_t) { return true; }
void CPlatform::ReplaceTexture(const char*, const char*, int32_t) {}
int32_t CPlatform::Reserved32(int32_t) { return 0; }
void CPlatform::Reserved33(int32_t) {}
void CPlatform::Reserved45(int32_t, int32_t) {}
int32_t CPlatform::DrawPrimitive2D(int32_t, const Vertex2D*, int32_t) { return 0; }
uint32_t CPlatform::GetTimeMs() { return 0; }
uint32_t CPlatform::GetTimerCount() { return 0; }
uint32_t CPlatform::GetTimerFrequency() { return 1; }

double CPlatform::TimerCountToSeconds(uint32_t count) {
  const uint32_t frequency = GetTimerFrequency();
  return frequency != 0 ? double(count) / double(frequency) : 0.0;
}
void CPlatform::Reserved51(int32_t, int32_t, int32_t, int32_t) {}
void CPlatform::Reserved52() {}
void CPlatform::Reserved53(int32_t) {}
void CPlatform::Reserved54() {}

void PlatformDebugPrintf(CPlatform* platform, const char* format, ...) {
  if (platform == nullptr) return;
  va_list args;
  va_start(args, format);
  FormatThen(format, args, [&](const char* text, size_t) {
    platform->DebugOutput(text);
    return size_t{0};
  });
  va_end(args);
}
