// CTestPlatform: a concrete CPlatform for the tests of every library that
// reads files through g_platform. Its files go straight to the Win32 file
// calls of the platform layer (so Windows-style paths such as
// "DATA\Recipies.XML" find "data/recipies.xml" through the one resolver),
// with the same 32-slot handle table, handle rules and answers as the
// running system's platform (a data file past the limit of its kind,
// platform/files/data_limits.h, does not open for reading; a length past
// 31 bits is -1). Screen size 1024 x 768 until set; no
// textures or dictionaries (they answer none and -1); quads and debug text
// are recorded for the test to read. Link `base_test_support`.
//
// TestScreenAndTextures<Base> fills every slot other than the files, the
// id, the name and the debug output, so a test can make a concrete
// platform of a class that has only those (a platform whose graphics are
// still to come).
//
// Every operation is virtual, so a test can derive and override one (to
// fail the Nth read, say).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"
#include "base/platform.h"

template <typename Base>
class TestScreenAndTextures : public Base {
 public:
  bool SetScreenSize(int32_t width, int32_t height, int32_t, int32_t, int32_t, int32_t) override {
    width_ = width;
    height_ = height;
    return true;
  }
  void Reserved17() override {}
  int32_t GetScreenWidth() override { return width_; }
  int32_t GetScreenHeight() override { return height_; }
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  void Reserved23() override {}
  void Begin2D() override {
    queued_.clear();
    flushed_.clear();
    quadTexture_ = nullptr;
  }
  void End2D() override {
    FlushQuads();
    quadTexture_ = nullptr;
  }
  const char* SetTexturePath(const char* path) override {
    if (path == nullptr) {
      texturePath_.clear();
      return nullptr;
    }
    texturePath_ = path;
    if (texturePath_.empty() || texturePath_.back() != '\\') texturePath_ += '\\';
    return texturePath_.c_str();
  }
  CPlatformTexture* LoadTexture(int32_t, const char*, const char*, bool) override { return nullptr; }
  CPlatformTexture* LoadTextureDefault(int32_t, const char*) override { return nullptr; }
  CPlatformTexture* FindTexture(const char*, int32_t) override { return nullptr; }
  void ReleaseTexture(CPlatformTexture* texture) override {
    CPlatform::NoteTextureChange();
    delete texture;
  }
  int32_t CreateTextureDictionary(const char*, int32_t) override { return -1; }
  void DestroyTextureDictionary(int32_t) override {}
  void SetCurrentTextureDictionary(int32_t) override {}
  int32_t GetCurrentTextureDictionary() override { return -1; }
  int32_t Reserved38(int32_t) override { return -1; }
  int32_t LoadTextureDictionary(const char*, int32_t) override { return -1; }
  void Reserved40(int32_t) override {}
  void RebuildTextureDictionary(int32_t) override {}
  int32_t FindTextureDictionary(const char*) override { return -1; }
  void SetQuadTexture(CPlatformTexture* texture) override {
    if (texture == quadTexture_) return;
    FlushQuads();
    quadTexture_ = texture;
  }
  // A full batch (500 quads) is flushed before the next quad is queued.
  void AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3) override {
    if (queued_.size() >= 2000) FlushQuads();
    queued_.insert(queued_.end(), {v0, v1, v2, v3});
  }
  void FlushQuads() override {
    if (!queued_.empty()) flushed_.push_back(Batch{quadTexture_, queued_});
    queued_.clear();
  }

  // What the test reads back: vertices queued since the last flush, the
  // quad texture, and every flushed batch since the last Begin2D.
  struct Batch {
    CPlatformTexture* texture = nullptr;
    std::vector<Vertex2D> vertices;
  };
  const std::vector<Vertex2D>& QueuedVertices() const { return queued_; }
  const std::vector<Batch>& FlushedBatches() const { return flushed_; }
  CPlatformTexture* QuadTexture() const { return quadTexture_; }

 private:
  int32_t width_ = 1024;
  int32_t height_ = 768;
  std::string texturePath_;
  CPlatformTexture* quadTexture_ = nullptr;
  std::vector<Vertex2D> queued_;
  std::vector<Batch> flushed_;
};

class CTestPlatform : public TestScreenAndTextures<CPlatform> {
 public:
  static constexpr int kFileSlots = 32;

  CTestPlatform() = default;
  ~CTestPlatform() override;  // closes every file still open

  int32_t GetPlatformId() override { return -1; }
  const char* GetPlatformName() override { return "test"; }
  int OpenFileForAccess(const char* name, bool forReading) override;
  size_t ReadFile(void* buffer, size_t itemSize, size_t count, int handle) override;
  size_t WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) override;
  int32_t SeekFile(int32_t offset, int32_t origin, int handle) override;
  int32_t GetFileSize(int handle) override;
  int32_t GetFileSizeByName(const char* name) override;
  void CloseFile(int handle) override;
  int32_t TellFile(int handle) override;
  // Recorded, not printed.
  void DebugOutput(const char* text) override;

  int OpenFileCount() const;
  const std::string& DebugText() const { return debugText_; }
  void ClearDebugText() { debugText_.clear(); }

 protected:
  // The open file of a handle, or null for a handle outside 1..32 or an
  // empty slot.
  HANDLE FileOf(int handle) const;

 private:
  HANDLE files_[kFileSlots] = {};
  std::string debugText_;
};
