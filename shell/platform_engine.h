// CPlatformEngine: the platform of the running system, a CPlatform built on
// the 3D engine. Its files are the engine's file-system layer: 32 slots,
// handle = slot + 1, 0 for failure; a handle outside 1..32 or naming an
// empty slot makes every file operation answer 0.
//
// Textures are CEngineTexture wrappers over engine textures, kept in one
// list; dictionaries are numbered records over engine dictionaries, read
// from and written to ".tdb" files. Every 2D quad of a frame is queued in
// one 2000-vertex buffer of engine vertices and drawn with one fixed index
// buffer, one indexed draw per texture run. OpenEngine opens the engine in
// a fixed order with the caller's callbacks.
#pragma once

#include <cstdint>

#include "engine/core/immediate3d.h"
#include "base/platform.h"
#include "base/vector.h"

struct Camera;
struct FileSystemFile;
struct MemoryFunctionTable;
struct Raster;
struct Texture;
struct TextureDictionary;

// What the device opens with: the size and depth wished, the full-screen
// request and the window.
struct DeviceOpenRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t reserved = 0;
  uint8_t reservedBytes[2] = {};
  uint8_t fullScreen = 0;
  void* window = nullptr;
};

// A platform texture over an engine texture. Release (also run by the
// destructor) gives back a shared raster, drops the engine texture's
// reference and leaves the owning list.
class CEngineTexture : public CPlatformTexture {
 public:
  CEngineTexture(Texture* texture, Brin::Vector<CEngineTexture*>* list);
  ~CEngineTexture() override;
  const char* GetName() override;
  void Release() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  Texture* GetEngineTexture() const { return texture_; }
  void SetEngineTexture(Texture* texture) { texture_ = texture; }
  // Lets go of the engine texture without dropping its reference (its own
  // raster put back first).
  void Detach() {
    PutOwnRasterBack();
    texture_ = nullptr;
  }
  // Shows the other wrapper's raster through this one's engine texture
  // until Release; names and references stay this texture's own.
  void ShareEngineTexture(CEngineTexture* other);
  // References the platform added to the engine texture by handing this
  // wrapper out again (each load that found it); releases give them back.
  int32_t GetExtraHolds() const { return extraHolds_; }
  void AddHold() { ++extraHolds_; }
  void DropHold() {
    if (extraHolds_ > 0) --extraHolds_;
  }

 private:
  void PutOwnRasterBack();

  int32_t extraHolds_ = 0;

  Texture* texture_ = nullptr;
  Raster* ownRaster_ = nullptr;
  Brin::Vector<CEngineTexture*>* list_ = nullptr;
};

class CPlatformEngine : public CPlatform {
 public:
  static constexpr int kFileSlots = 32;

  static constexpr int kQuadVertices = 2000;
  static constexpr int kQuadIndices = 3000;

  using MemoryFunctionsCallback = MemoryFunctionTable* (*)();
  using EngineStepCallback = bool (*)();
  using DeviceRecordCallback = DeviceOpenRecord* (*)();
  using VideoModeCallback = bool (*)(DeviceOpenRecord* record);

  struct TextureDictionaryRecord {
    char* name = nullptr;  // none when the record is free
    int32_t count = 0;
    TextureDictionary* dictionary = nullptr;
  };

  CPlatformEngine();
  // Closes every file still open, deletes every texture wrapper and
  // dictionary, frees the texture path.
  ~CPlatformEngine() override;

  int32_t GetPlatformId() override { return -1; }
  const char* GetPlatformName() override { return "???"; }
  // Any mode the engine's files understand ("r", "w", "a", their "+"
  // forms, "b"), in the first empty slot.
  int OpenFile(const char* name, const char* mode) override;
  // "rb" when reading, else "wb".
  int OpenFileForAccess(const char* name, bool forReading) override;
  size_t ReadFile(void* buffer, size_t itemSize, size_t count, int handle) override;
  size_t WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) override;
  int32_t SeekFile(int32_t offset, int32_t origin, int handle) override;
  int32_t GetFileSize(int handle) override;
  int32_t GetFileSizeByName(const char* name) override;
  void CloseFile(int handle) override;
  int32_t TellFile(int handle) override;
  // The text, unchanged, to the debugger, whose stream is standard error.
  void DebugOutput(const char* text) override;

  bool SetEngineOpenParameter(uint32_t value) override;
  bool SetScreenSize(int32_t width, int32_t height, int32_t, int32_t, int32_t, int32_t) override;
  void Reserved17() override {}
  int32_t GetScreenWidth() override { return screenWidth_; }
  int32_t GetScreenHeight() override { return screenHeight_; }
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  void Reserved23() override {}

  // ---- 2D quads ----
  // Drops whatever is queued.
  void Begin2D() override;
  void End2D() override;
  void SetQuadTexture(CPlatformTexture* texture) override;
  void AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3) override;
  void FlushQuads() override;
  int32_t DrawPrimitive2D(int32_t kind, const Vertex2D* vertices, int32_t count) override;

  // ---- textures and dictionaries ----
  const char* SetTexturePath(const char* path) override;
  CPlatformTexture* LoadTexture(int32_t dictionary, const char* name, const char* maskName, bool alphaMask) override;
  CPlatformTexture* LoadTextureDefault(int32_t dictionary, const char* name) override;
  CPlatformTexture* FindTexture(const char* name, int32_t dictionary) override;
  // Drops one reference; the wrapper goes with the last one.
  void ReleaseTexture(CPlatformTexture* texture) override;
  void ReplaceTexture(const char* name, const char* replacement, int32_t dictionary) override;
  int32_t CreateTextureDictionary(const char* name, int32_t wished) override;
  void DestroyTextureDictionary(int32_t index) override;
  void SetCurrentTextureDictionary(int32_t index) override;
  int32_t GetCurrentTextureDictionary() override { return current_; }
  int32_t Reserved38(int32_t) override { return 0; }
  int32_t LoadTextureDictionary(const char* name, int32_t wished) override;
  void Reserved40(int32_t) override {}
  void RebuildTextureDictionary(int32_t index) override;
  int32_t FindTextureDictionary(const char* name) override;

  // ---- the engine ----
  // The nine steps of opening, false at the first that fails.
  bool OpenEngine(EngineStepCallback installFileSystems, EngineStepCallback attachPlugins,
                  MemoryFunctionsCallback memoryFunctions, DeviceRecordCallback deviceRecord,
                  VideoModeCallback selectVideoMode, const char* name);
  virtual bool ReservedEngine() { return false; }
  virtual void CloseRasters();
  virtual void ShowRaster(Camera* camera, bool verticalSync);
  virtual void SelectTextureDictionaryByHandle(TextureDictionary* dictionary);
  virtual bool SaveTextureDictionary(const char* name, TextureDictionary* dictionary);

  // Read back by tests and tools.
  int32_t QueuedVertices() const { return queued_; }
  const Immediate2DVertex* QuadVertices() const { return vertices_; }
  const uint16_t* QuadIndices() const { return indices_; }
  CPlatformTexture* GetQuadTexture() const { return quadTexture_; }
  uint32_t GetEngineOpenParameter() const { return openParameter_; }
  const char* GetOpenName() const { return openName_; }
  const Brin::Vector<CEngineTexture*>& Textures() const { return textures_; }
  const Brin::Vector<TextureDictionaryRecord>& Dictionaries() const { return dictionaries_; }

  // The engine texture read while the platform is open: a texture of the
  // current dictionary through LoadTexture.
  static Texture* PlatformTextureRead(const char* name, const char* maskName);
  // Names the file a texture would have come from: cut short when its read
  // ran out of bytes, else missing or damaged.
  static void ReportTextureFile(const char* name, bool ranOut);

 protected:
  // A dictionary file read whole, or none when it cannot be.
  static TextureDictionary* ReadTextureDictionaryFile(const char* file);
  // Lists a dictionary read from a file under the name, with a wrapper
  // for each texture, and makes it current; its index, or -1 (the
  // dictionary destroyed) when no record is free.
  int32_t AdoptTextureDictionary(const char* name, TextureDictionary* dictionary, int32_t wished);

  Raster* rasters_[2] = {};

 private:
  FileSystemFile* FileOf(int handle) const;
  CEngineTexture* WrapperOf(Texture* texture) const;
  TextureDictionaryRecord* RecordAt(int32_t index);
  int32_t ChooseRecord(int32_t wished);
  void ReleaseRecord(TextureDictionaryRecord* record);
  static void MakeAlphaMask(Texture* texture);

  FileSystemFile* files_[kFileSlots] = {};
  Brin::Vector<TextureDictionaryRecord> dictionaries_{50};
  Brin::Vector<CEngineTexture*> textures_{500};
  int32_t current_ = -1;
  TextureDictionaryRecord* currentRecord_ = nullptr;
  char* texturePath_ = nullptr;
  size_t texturePathCapacity_ = 0;
  uint32_t openParameter_ = 0x100000;
  Texture* (*engineRead_)(const char*, const char*) = nullptr;
  CPlatformTexture* quadTexture_ = nullptr;
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
  char openName_[256] = {};
  Immediate2DVertex vertices_[kQuadVertices];
  uint16_t indices_[kQuadIndices] = {};
  int32_t queued_ = 0;
};

// The platform the texture read callback serves (the last one made).
extern CPlatformEngine* g_enginePlatform;

// The engine-open callback of the video mode: sub-system 0, then the
// record's exclusive mode, else an exclusive 16-bit one of its size, else
// mode 0 (unless windowed); sets the full-screen flag.
bool SelectVideoMode(DeviceOpenRecord* record);
