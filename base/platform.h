// CPlatform: the one interface through which the rest of the system reads
// and writes files, learns the logical screen size, loads and finds
// textures and texture dictionaries, batches 2D quads, reads the clock and
// emits diagnostic text. Exactly one platform exists, reached through
// g_platform, which the constructor sets. CPlatformTexture is the matching
// abstract texture.
//
// The virtual operations keep their fixed order, reserved ones included,
// so every platform lays out its table the same way.
//
// Files: handles are integers from 1; 0 means no file and is what every
// failed open answers. A handle that names no open file makes every file
// operation answer 0. Reading or writing with an item size or count of 0
// answers 0 and moves nothing. Seek origins: 0 start, 1 current, 2 end.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/vertex2d.h"

// A texture as the game sees it: a name, a size, and the U and V scale that
// map a wished size onto the texture's real one.
class CPlatformTexture {
 public:
  CPlatformTexture() = default;
  CPlatformTexture(const CPlatformTexture&) = delete;
  CPlatformTexture& operator=(const CPlatformTexture&) = delete;

  virtual ~CPlatformTexture();
  virtual const char* GetName() = 0;
  // U scale = texture width / width, V scale = texture height / height. A
  // size of 0 leaves that scale as it was.
  virtual void SetUVScale(int32_t width, int32_t height);
  virtual uint32_t GetUserValue();
  virtual void Release() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual bool ReservedTexture8(int32_t value);            // true
  virtual void ReservedTexture9(int32_t value);            // no effect
  virtual bool ReservedTexture10(int32_t a, int32_t b);    // false

  float GetUScale() const { return uScale_; }
  float GetVScale() const { return vScale_; }

 protected:
  uint32_t userValue_ = 0;
  float uScale_ = 1.0f;
  float vScale_ = 1.0f;
};

class CPlatform {
 public:
  CPlatform();
  CPlatform(const CPlatform&) = delete;
  CPlatform& operator=(const CPlatform&) = delete;

  virtual ~CPlatform();                                                          // 1
  virtual int32_t GetPlatformId() = 0;                                           // 2
  virtual const char* GetPlatformName() = 0;                                     // 3
  virtual uint32_t GetReservedValue();                                           // 4
  // Scans the mode: the first 'r'/'R' opens for reading, the first
  // 'w'/'W' for writing ('r' is tested first at each character, so "rw"
  // reads); neither answers 0.
  virtual int OpenFile(const char* name, const char* mode);                      // 5
  virtual int OpenFileForAccess(const char* name, bool forReading) = 0;          // 6
  // Whole items moved; fewer than asked on a short read or write.
  virtual size_t ReadFile(void* buffer, size_t itemSize, size_t count, int handle) = 0;         // 7
  virtual size_t WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) = 0;  // 8
  // 0 on success, -1 for an unknown origin or a failed seek.
  virtual int32_t SeekFile(int32_t offset, int32_t origin, int handle) = 0;      // 9
  // The length; the position is kept. -1 for a length past 31 bits.
  virtual int32_t GetFileSize(int handle) = 0;                                   // 10
  // The length of a named file without using a handle; 0 when it cannot
  // be opened.
  virtual int32_t GetFileSizeByName(const char* name) = 0;                       // 11
  virtual void CloseFile(int handle) = 0;                                        // 12
  // Writes the formatted text, however long, as one item; answers the
  // items written (1, or 0 for an empty text or a failed write).
  virtual size_t FilePrintf(int handle, const char* format, ...)                 // 13
      __attribute__((format(printf, 3, 4)));
  virtual int32_t TellFile(int handle) = 0;                                      // 14
  virtual bool SetEngineOpenParameter(uint32_t value);                           // 15
  // Width and height are kept; the four further words are ignored.
  virtual bool SetScreenSize(int32_t width, int32_t height, int32_t a, int32_t b,
                             int32_t c, int32_t d) = 0;                          // 16
  virtual void Reserved17() = 0;                                                 // 17
  virtual int32_t GetScreenWidth() = 0;                                          // 18
  virtual int32_t GetScreenHeight() = 0;                                         // 19
  virtual void Reserved20() = 0;                                                 // 20
  virtual void Reserved21() = 0;                                                 // 21
  virtual void Reserved22() = 0;                                                 // 22
  virtual void Reserved23() = 0;                                                 // 23
  virtual void Begin2D() = 0;                                                    // 24
  virtual void End2D() = 0;                                                      // 25
  // With a path: the texture folder (a backslash is appended when
  // missing); without: none. Answers the path now in use, or none.
  virtual const char* SetTexturePath(const char* path) = 0;                      // 26
  virtual CPlatformTexture* LoadTexture(int32_t dictionary, const char* name,
                                        const char* maskName, bool alphaMask) = 0;  // 27
  virtual CPlatformTexture* LoadTextureDefault(int32_t dictionary, const char* name) = 0;  // 28
  virtual CPlatformTexture* FindTexture(const char* name, int32_t dictionary) = 0;  // 29
  virtual void ReleaseTexture(CPlatformTexture* texture) = 0;                    // 30
  virtual void ReplaceTexture(const char* name, const char* replacement,
                              int32_t dictionary);                               // 31
  virtual int32_t Reserved32(int32_t value);                                     // 32: 0
  virtual void Reserved33(int32_t value);                                        // 33
  // Dictionary indexes count from 0; -1 means every dictionary (or none
  // wished), -2 the current one where a texture is looked up.
  virtual int32_t CreateTextureDictionary(const char* name, int32_t wished) = 0;  // 34
  virtual void DestroyTextureDictionary(int32_t index) = 0;                      // 35
  virtual void SetCurrentTextureDictionary(int32_t index) = 0;                   // 36
  virtual int32_t GetCurrentTextureDictionary() = 0;                             // 37
  virtual int32_t Reserved38(int32_t value) = 0;                                 // 38
  virtual int32_t LoadTextureDictionary(const char* name, int32_t wished) = 0;   // 39
  virtual void Reserved40(int32_t value) = 0;                                    // 40
  virtual void RebuildTextureDictionary(int32_t index) = 0;                      // 41
  virtual int32_t FindTextureDictionary(const char* name) = 0;                   // 42
  virtual void SetQuadTexture(CPlatformTexture* texture) = 0;                    // 43
  virtual void AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2,
                       const Vertex2D& v3) = 0;                                  // 44
  virtual void Reserved45(int32_t a, int32_t b);                                 // 45
  virtual int32_t DrawPrimitive2D(int32_t kind, const Vertex2D* vertices,
                                  int32_t count);                                // 46
  virtual void FlushQuads() = 0;                                                 // 47
  virtual uint32_t GetTimeMs();                                                  // 48: 0
  virtual uint32_t GetTimerCount();                                              // 49: 0
  virtual uint32_t GetTimerFrequency();                                          // 50: 1
  virtual void Reserved51(int32_t a, int32_t b, int32_t c, int32_t d);           // 51
  virtual void Reserved52();                                                     // 52
  virtual void Reserved53(int32_t value);                                        // 53
  virtual void Reserved54();                                                     // 54
  virtual void DebugOutput(const char* text) = 0;                                // 55

  // A timer count in seconds: count / GetTimerFrequency (0 when the
  // frequency is 0). Not virtual: the table above keeps its order.
  double TimerCountToSeconds(uint32_t count);

  // Moves on whenever a texture or a dictionary is loaded, released,
  // replaced or rebuilt through a platform, and when a platform is made or
  // goes: a texture found by name stays the one to use (and alive) while
  // this has not moved. One count for every platform, so that a platform
  // made where an old one was never matches what was found in the old.
  uint32_t GetTextureChanges() const { return textureChanges_.load(std::memory_order_relaxed); }

 protected:
  static void NoteTextureChange() { textureChanges_.fetch_add(1, std::memory_order_relaxed); }

 private:
  static inline std::atomic<uint32_t> textureChanges_{0};
};

// The one platform; set by CPlatform's constructor.
extern CPlatform* g_platform;

// Formats the text and hands it to the platform's DebugOutput; nothing when
// there is no platform.
void PlatformDebugPrintf(CPlatform* platform, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
