// CPlatformEngine's textures and texture dictionaries: CEngineTexture
// wrappers (one per engine texture, found again by the engine texture),
// loading by name with the engine's own read callback swapped in, the
// white alpha mask, numbered dictionary records over engine dictionaries,
// and ".tdb" files of dictionaries of images.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "base/data_report.h"
#include "base/memory.h"
#include "shell/platform_engine.h"

namespace {

// The engine keeps the first error raised until it is taken: a read is
// judged by its own, with an earlier one set aside for it and put back
// after (still the first).
class OwnError {
 public:
  OwnError() { ErrorGetAndClear(&before_); }
  ~OwnError() {
    if (before_.code == kErrorNone) return;
    ErrorRecord mine;
    ErrorGetAndClear(&mine);
    ErrorSet(&before_);
  }
  OwnError(const OwnError&) = delete;
  OwnError& operator=(const OwnError&) = delete;
  // True when the read ran out of bytes.
  static bool RanOut() { return ErrorRanOutOfBytes(ErrorPeek()); }

 private:
  ErrorRecord before_;
};

// True when a file begins with a chunk header as the engine writes one.
bool FirstChunkIsEngines(const char* file) {
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, file);
  if (stream == nullptr) return false;
  uint8_t header[kChunkHeaderSize];
  const bool whole = StreamRead(stream, header, sizeof header) == sizeof header;
  StreamClose(stream, nullptr);
  return !whole || ChunkHeaderIsEngines(header);
}

// The image file chunk of a dictionary of images.
constexpr uint32_t kChunkTextureDictionaryImages = 0x23;

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(MemAlloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

Texture* CountTexture(Texture* texture, void* data) {
  ++*static_cast<int32_t*>(data);
  return texture;
}

}  // namespace

// ---- CEngineTexture ----

CEngineTexture::CEngineTexture(Texture* texture, Brin::Vector<CEngineTexture*>* list)
    : texture_(texture), list_(list) {
  if (list_ != nullptr) list_->PushBack(this);
}

CEngineTexture::~CEngineTexture() { Release(); }

const char* CEngineTexture::GetName() { return texture_ != nullptr ? texture_->name : nullptr; }

int32_t CEngineTexture::GetWidth() {
  return texture_ != nullptr && texture_->raster != nullptr ? texture_->raster->width : 0;
}

int32_t CEngineTexture::GetHeight() {
  return texture_ != nullptr && texture_->raster != nullptr ? texture_->raster->height : 0;
}

void CEngineTexture::PutOwnRasterBack() {
  if (ownRaster_ == nullptr) return;
  if (texture_ != nullptr) texture_->raster = ownRaster_;
  ownRaster_ = nullptr;
}

void CEngineTexture::Release() {
  // The shared raster is the other texture's: it is put aside before the
  // engine texture goes, so it is never destroyed twice.
  PutOwnRasterBack();
  if (texture_ != nullptr) TextureDestroy(texture_);
  texture_ = nullptr;
  if (list_ != nullptr) list_->Remove(this);
  list_ = nullptr;
}

void CEngineTexture::ShareEngineTexture(CEngineTexture* other) {
  PutOwnRasterBack();
  if (other == nullptr || other == this || texture_ == nullptr || other->texture_ == nullptr ||
      other->texture_->raster == nullptr)
    return;
  ownRaster_ = texture_->raster;
  texture_->raster = other->texture_->raster;
}

// ---- textures ----

CEngineTexture* CPlatformEngine::WrapperOf(Texture* texture) const {
  if (texture == nullptr) return nullptr;
  for (CEngineTexture* wrapper : textures_)
    if (wrapper->GetEngineTexture() == texture) return wrapper;
  return nullptr;
}

CPlatformEngine::TextureDictionaryRecord* CPlatformEngine::RecordAt(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= dictionaries_.Size()) return nullptr;
  return dictionaries_.At(static_cast<uint32_t>(index));
}

const char* CPlatformEngine::SetTexturePath(const char* path) {
  if (path == nullptr) {
    MemFree(texturePath_);
    texturePath_ = nullptr;
    texturePathCapacity_ = 0;
    return ImageSetPath("");
  }
  const size_t n = std::strlen(path);
  const bool slash = n > 0 && path[n - 1] == '\\';
  const size_t needed = n + (slash ? 0 : 1) + 1;
  if (needed > texturePathCapacity_) {
    char* grown = static_cast<char*>(MemAlloc(needed));
    if (grown == nullptr) return nullptr;
    MemFree(texturePath_);
    texturePath_ = grown;
    texturePathCapacity_ = needed;
  }
  std::memcpy(texturePath_, path, n);
  if (!slash) texturePath_[n] = '\\';
  texturePath_[needed - 1] = '\0';
  return ImageSetPath(texturePath_);
}

void CPlatformEngine::MakeAlphaMask(Texture* texture) {
  Raster* raster = texture->raster;
  if (raster == nullptr) return;
  Image* image = ImageCreate(raster->width, raster->height, 32);
  if (image == nullptr) return;
  if (ImageAllocatePixels(image) == nullptr || ImageSetFromRaster(image, raster) == nullptr) {
    ImageDestroy(image);
    return;
  }
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->pixels + static_cast<int64_t>(y) * image->stride;
    for (int32_t x = 0; x < image->width; ++x, p += 4) {
      p[3] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = 255;
    }
  }
  // Format code 5 (8888) already holds an alpha channel; any other raster
  // is replaced by an 8888 one, else a 4444 one. When neither can be made
  // the mask goes into the old raster, as good as it can hold it.
  if ((raster->format & 0x0F) != 5) {
    Raster* replacement = RasterCreate(raster->width, raster->height, 32, 0x504);
    if (replacement == nullptr) replacement = RasterCreate(raster->width, raster->height, 16, 0x304);
    if (replacement != nullptr) {
      TextureSetRaster(texture, replacement);
      RasterDestroy(raster);
      raster = replacement;
    }
  }
  RasterSetFromImage(raster, image);
  ImageDestroy(image);
}

CPlatformTexture* CPlatformEngine::LoadTexture(int32_t dictionary, const char* name, const char* maskName,
                                               bool alphaMask) {
  NoteTextureChange();
  if (name == nullptr) return nullptr;
  // The name is looked up and read without its extension, on a copy.
  std::string base(name);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);

  if (CPlatformTexture* found = FindTexture(base.c_str(), dictionary)) {
    auto* wrapper = static_cast<CEngineTexture*>(found);
    if (Texture* t = wrapper->GetEngineTexture()) {
      ++t->refCount;
      wrapper->AddHold();
    }
    return found;
  }
  if (dictionary == -2) {
    TextureDictionarySetCurrent(nullptr);
  } else if (dictionary == -1) {
    TextureDictionarySetCurrent(currentRecord_ != nullptr ? currentRecord_->dictionary : nullptr);
  } else if (TextureDictionaryRecord* record = RecordAt(dictionary)) {
    TextureDictionarySetCurrent(record->dictionary);
  }
  if (TextureGetMipmapping() != 0 && TextureGetAutoMipmapping() == 0) TextureSetAutoMipmapping(1);

  // The engine's own reader does the reading; ours is put back on every
  // path.
  TextureReadCallback ours = TextureGetReadCallback();
  if (engineRead_ != nullptr) TextureSetReadCallback(engineRead_);
  Texture* texture = nullptr;
  {
    OwnError read;
    texture = TextureRead(base.c_str(), maskName);
    TextureSetReadCallback(ours);
    if (texture == nullptr) {
      ReportTextureFile(base.c_str(), OwnError::RanOut());
      return nullptr;
    }
  }

  if (alphaMask) MakeAlphaMask(texture);
  TextureSetName(texture, base.c_str());
  // A texture the read found already wrapped (in another dictionary than
  // the one searched) keeps its one wrapper.
  if (CEngineTexture* wrapper = WrapperOf(texture)) return wrapper;
  return new CEngineTexture(texture, &textures_);
}

CPlatformTexture* CPlatformEngine::LoadTextureDefault(int32_t dictionary, const char* name) {
  return LoadTexture(dictionary, name, nullptr, false);
}

CPlatformTexture* CPlatformEngine::FindTexture(const char* name, int32_t dictionary) {
  if (name == nullptr) return nullptr;
  if (dictionary == -2) dictionary = current_;
  Texture* found = nullptr;
  if (dictionary >= 0) {
    TextureDictionaryRecord* record = RecordAt(dictionary);
    if (record != nullptr && record->dictionary != nullptr)
      found = TextureDictionaryFindTexture(record->dictionary, name);
  }
  if (found == nullptr) {
    for (const TextureDictionaryRecord& record : dictionaries_) {
      if (record.dictionary == nullptr) continue;
      found = TextureDictionaryFindTexture(record.dictionary, name);
      if (found != nullptr) break;
    }
  }
  return WrapperOf(found);
}

void CPlatformEngine::ReleaseTexture(CPlatformTexture* texture) {
  NoteTextureChange();
  if (texture == nullptr) return;
  auto* wrapper = static_cast<CEngineTexture*>(texture);
  Texture* t = wrapper->GetEngineTexture();
  // Every load of a found texture raised its count: a wrapper that others
  // still hold loses one reference and stays.
  if (t != nullptr && t->refCount > 1) {
    TextureDestroy(t);
    wrapper->DropHold();
    return;
  }
  if (quadTexture_ == texture) quadTexture_ = nullptr;
  delete wrapper;
}

void CPlatformEngine::ReplaceTexture(const char* name, const char* replacement, int32_t dictionary) {
  NoteTextureChange();
  if (name == nullptr || replacement == nullptr) return;
  Texture* first = nullptr;
  Texture* second = nullptr;
  if (dictionary >= 0) {
    TextureDictionaryRecord* record = RecordAt(dictionary);
    if (record == nullptr || record->dictionary == nullptr) return;
    first = TextureDictionaryFindTexture(record->dictionary, name);
    second = TextureDictionaryFindTexture(record->dictionary, replacement);
  } else {
    for (const TextureDictionaryRecord& record : dictionaries_) {
      if (record.dictionary == nullptr) continue;
      if (first == nullptr) first = TextureDictionaryFindTexture(record.dictionary, name);
      if (second == nullptr) second = TextureDictionaryFindTexture(record.dictionary, replacement);
      if (first != nullptr && second != nullptr) break;
    }
  }
  CEngineTexture* a = WrapperOf(first);
  CEngineTexture* b = WrapperOf(second);
  if (a != nullptr && b != nullptr) a->ShareEngineTexture(b);
}

// A texture that no dictionary held and no image file gave: the file it
// would have come from is named, under the first folder of the image
// search path, as missing when no file of a known format is there and as
// damaged when one is.
void CPlatformEngine::ReportTextureFile(const char* name, bool ranOut) {
  const char* path = ImageGetPath();
  std::string folder = path != nullptr ? path : "";
  folder.resize(folder.find(';') != std::string::npos ? folder.find(';') : folder.size());
  const char* extension = ImageFindFileExtension(name);
  const std::string file = folder + name + (extension != nullptr ? extension : ".png");
  if (extension == nullptr) {
    ReportDataProblem(file.c_str(), DataProblem::kMissing, nullptr, "what shows it is drawn without it");
  } else if (ranOut) {
    ReportDataProblem(file.c_str(), DataProblem::kCutShort, "the image ends early", "what shows it is drawn without it");
  } else {
    ReportDataProblem(file.c_str(), DataProblem::kNotFormat, "not a readable image",
                      "what shows it is drawn without it");
  }
}

Texture* CPlatformEngine::PlatformTextureRead(const char* name, const char* maskName) {
  CPlatformEngine* platform = g_enginePlatform;
  if (platform == nullptr) return nullptr;
  auto* wrapper = static_cast<CEngineTexture*>(platform->LoadTexture(platform->current_, name, maskName, false));
  if (wrapper == nullptr) return nullptr;
  Texture* texture = wrapper->GetEngineTexture();
  if (texture != nullptr && texture->refCount > 1) return texture;
  // The engine takes the texture over: the wrapper lets go of it first.
  wrapper->Detach();
  delete wrapper;
  return texture;
}

// ---- dictionaries ----

int32_t CPlatformEngine::ChooseRecord(int32_t wished) {
  if (TextureDictionaryRecord* record = RecordAt(wished))
    if (record->name == nullptr && record->dictionary == nullptr) return wished;
  for (uint32_t i = 0; i < dictionaries_.Size(); ++i)
    if (dictionaries_[i].name == nullptr && dictionaries_[i].dictionary == nullptr) return static_cast<int32_t>(i);
  const int32_t current = current_;
  if (!dictionaries_.PushBack(TextureDictionaryRecord())) return -1;
  // The list may have moved.
  currentRecord_ = RecordAt(current);
  return static_cast<int32_t>(dictionaries_.Size() - 1);
}

int32_t CPlatformEngine::CreateTextureDictionary(const char* name, int32_t wished) {
  NoteTextureChange();
  if (name == nullptr) return -1;
  const int32_t index = ChooseRecord(wished);
  if (index < 0) return -1;
  TextureDictionaryRecord* record = RecordAt(index);
  record->dictionary = TextureDictionaryCreate();
  record->name = CopyText(name);
  record->count = 0;
  SetCurrentTextureDictionary(index);
  return index;
}

int32_t CPlatformEngine::LoadTextureDictionary(const char* name, int32_t wished) {
  NoteTextureChange();
  if (name == nullptr) return -1;
  const int32_t existing = FindTextureDictionary(name);
  if (existing >= 0) return existing;
  const std::string file = std::string(name) + ".tdb";
  OwnError read;
  TextureDictionary* dictionary = ReadTextureDictionaryFile(file.c_str());
  // Missing or unreadable: an empty dictionary of that name, so callers
  // always get an index.
  if (dictionary == nullptr) {
    // Whether the file is there is the file system's word (a link to
    // nothing is no file); an empty or unreadable one the report settles.
    // A file whose first chunk is no chunk of the engine's is some other
    // file, whatever its reader ran into.
    const bool missing = OpenProblem(file.c_str()) == DataProblem::kMissing;
    const bool ranOut = OwnError::RanOut() && FirstChunkIsEngines(file.c_str());
    const DataProblem problem = missing  ? DataProblem::kMissing
                                : ranOut ? DataProblem::kCutShort
                                         : DataProblem::kNotFormat;
    ReportDataProblem(file.c_str(), problem,
                      missing  ? nullptr
                      : ranOut ? "the dictionary ends early"
                               : "not a dictionary of images",
                      "its pictures are missing wherever they show");
    return CreateTextureDictionary(name, wished);
  }
  return AdoptTextureDictionary(name, dictionary, wished);
}

TextureDictionary* CPlatformEngine::ReadTextureDictionaryFile(const char* file) {
  TextureDictionary* dictionary = nullptr;
  if (Stream* stream = StreamOpen(kStreamFileName, kStreamRead, file)) {
    uint32_t length = 0, version = 0;
    if (StreamFindChunk(stream, kChunkTextureDictionaryImages, &length, &version) != 0)
      dictionary = TextureDictionaryStreamReadImages(stream);
    if (StreamClose(stream, nullptr) == 0 && dictionary != nullptr) {
      TextureDictionaryDestroy(dictionary);
      dictionary = nullptr;
    }
  }
  return dictionary;
}

int32_t CPlatformEngine::AdoptTextureDictionary(const char* name, TextureDictionary* dictionary, int32_t wished) {
  NoteTextureChange();
  const int32_t index = ChooseRecord(wished);
  if (index < 0) {
    TextureDictionaryDestroy(dictionary);
    return -1;
  }
  TextureDictionaryRecord* record = RecordAt(index);
  record->dictionary = dictionary;
  record->name = CopyText(name);
  int32_t count = 0;
  for (Texture* t = dictionary->textures; t != nullptr; t = t->next) {
    new CEngineTexture(t, &textures_);
    ++count;
  }
  record->count = count;
  SetCurrentTextureDictionary(index);
  return index;
}

void CPlatformEngine::ReleaseRecord(TextureDictionaryRecord* record) {
  NoteTextureChange();
  MemFree(record->name);
  record->name = nullptr;
  if (record->dictionary != nullptr) {
    // Only the platform's references go: those its loads added, then the
    // one the dictionary gives up. A texture somebody else took in (a
    // material, say) stays alive for them.
    for (Texture* t = record->dictionary->textures; t != nullptr; t = t->next) {
      CEngineTexture* wrapper = WrapperOf(t);
      if (wrapper == nullptr) continue;
      for (int32_t n = wrapper->GetExtraHolds(); n > 0 && t->refCount > 1; --n) TextureDestroy(t);
      if (quadTexture_ == wrapper) quadTexture_ = nullptr;
      wrapper->Detach();
      delete wrapper;
    }
    TextureDictionaryDestroy(record->dictionary);
    record->dictionary = nullptr;
  }
}

void CPlatformEngine::DestroyTextureDictionary(int32_t index) {
  NoteTextureChange();
  if (index == -1) {
    for (TextureDictionaryRecord& record : dictionaries_) ReleaseRecord(&record);
    currentRecord_ = nullptr;
    return;
  }
  TextureDictionaryRecord* record = RecordAt(index);
  if (record == nullptr) return;
  ReleaseRecord(record);
}

void CPlatformEngine::SetCurrentTextureDictionary(int32_t index) {
  NoteTextureChange();
  TextureDictionaryRecord* record = RecordAt(index);
  if (record == nullptr) return;
  current_ = index;
  currentRecord_ = record;
  TextureDictionarySetCurrent(record->dictionary);
}

int32_t CPlatformEngine::FindTextureDictionary(const char* name) {
  if (name == nullptr) return -1;
  for (uint32_t i = 0; i < dictionaries_.Size(); ++i)
    if (dictionaries_[i].name != nullptr && strcasecmp(dictionaries_[i].name, name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

void CPlatformEngine::SelectTextureDictionaryByHandle(TextureDictionary* dictionary) {
  NoteTextureChange();
  if (dictionary == nullptr) return;
  for (uint32_t i = dictionaries_.Size(); i-- > 0;)
    if (dictionaries_[i].dictionary == dictionary) {
      SetCurrentTextureDictionary(static_cast<int32_t>(i));
      return;
    }
}

bool CPlatformEngine::SaveTextureDictionary(const char* name, TextureDictionary* dictionary) {
  if (name == nullptr || dictionary == nullptr) return false;
  const std::string file = std::string(name) + ".tdb";
  Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, file.c_str());
  if (stream == nullptr) return false;
  const bool written = TextureDictionaryStreamWriteImages(dictionary, stream) != nullptr;
  return StreamClose(stream, nullptr) != 0 && written;
}

void CPlatformEngine::RebuildTextureDictionary(int32_t index) {
  NoteTextureChange();
  const uint32_t first = index == -1 ? 0 : static_cast<uint32_t>(index);
  const uint32_t last = index == -1 ? dictionaries_.Size() : first + 1;
  if (index < -1 || last > dictionaries_.Size()) return;
  for (uint32_t i = first; i < last; ++i) {
    TextureDictionaryRecord& record = dictionaries_[i];
    if (record.dictionary == nullptr) continue;
    int32_t count = 0;
    TextureDictionaryForAllTextures(record.dictionary, CountTexture, &count);
    if (count != record.count && record.name != nullptr && SaveTextureDictionary(record.name, record.dictionary))
      record.count = count;
  }
}
