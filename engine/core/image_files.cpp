// Image files: the registry of image file formats by extension, the
// search path, and reading and writing images by file name. Extensions
// compare byte for byte against a format's lower- and upper-case forms, so
// ".Bmp" matches neither; the file-system layer folds case when it opens.
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/free_list.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"

namespace {

enum : uint32_t { kImageFileHint = kHintEngine | kModuleImages };
// With the leading dot and the terminating zero, 18 characters fill the 20-byte extension arrays
// exactly. A longer extension is cut at this length without an error.
enum : size_t { kExtensionMax = 18 };

ImageModuleArea* Area() { return ImageGetModuleArea(); }

// Grows a module buffer to hold `needed` bytes.
bool Reserve(char** buffer, size_t* capacity, size_t needed) {
  // Capacity only grows, and to exactly what is asked for. Growing may move the block, so a
  // pointer taken from the buffer earlier must not be used after this call.
  if (needed <= *capacity) return true;
  auto* grown = static_cast<char*>(EngineRealloc(*buffer, needed, kImageFileHint));
  // Pointer and capacity change only after a successful realloc, so a failure leaves both fields
  // as they were.
  if (grown == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, needed));
    return false;
  }
  *buffer = grown;
  *capacity = needed;
  return true;
}

// The text from the last '.' behind the last ':', '/' or '\'; null when
// there is none.
const char* ExtensionOf(const char* name) {
  const char* start = name;
  // Restarting behind each separator keeps a dot in a directory name from counting: "maps.old/sky"
  // leaves "sky" and gives null, while "maps.old/sky.bmp" gives ".bmp".
  for (const char* p = name; *p != 0; ++p)
    if (*p == ':' || *p == '/' || *p == '\\') start = p + 1;
  return std::strrchr(start, '.');
}

// Reading: the first format whose lower-case form matches, else the first
// whose upper-case form does.
ImageFileFormat* ReadFormatFor(ImageModuleArea* area, const char* extension) {
  // Two full passes, so a lower-case match in an old format beats an upper-case match in a newer
  // one. The format found may have no reader; ImageReadFile checks for that.
  for (ImageFileFormat* f = area->formats; f != nullptr; f = f->next)
    if (std::strcmp(f->lowerExtension, extension) == 0) return f;
  for (ImageFileFormat* f = area->formats; f != nullptr; f = f->next)
    if (std::strcmp(f->upperExtension, extension) == 0) return f;
  return nullptr;
}

// Writing: the first format with a writer that matches in either case.
ImageFileFormat* WriteFormatFor(ImageModuleArea* area, const char* extension) {
  // Formats without a writer are passed over, so a read-only format does not end the search.
  for (ImageFileFormat* f = area->formats; f != nullptr; f = f->next)
    if (f->writer != nullptr &&
        (std::strcmp(f->lowerExtension, extension) == 0 || std::strcmp(f->upperExtension, extension) == 0))
      return f;
  return nullptr;
}

struct ReadSearch {
  ImageFileReader reader;
  Image* image;
};

// Path search callback: 1 moves on to the next candidate, 0 stops. A file that exists but that the
// reader rejects also answers 1, so a readable file of the same name later in the path is still
// found.
int32_t TryRead(const char* candidate, void* data) {
  auto* search = static_cast<ReadSearch*>(data);
  if (FileExists(candidate) == 0) return 1;
  search->image = search->reader(candidate);
  return search->image == nullptr ? 1 : 0;
}

struct ExistsSearch {
  bool found;
};

int32_t TryExists(const char* candidate, void* data) {
  if (FileExists(candidate) == 0) return 1;
  static_cast<ExistsSearch*>(data)->found = true;
  return 0;
}

}  // namespace

// Keeps its own copy of the text. Entries are joined to names without a separator, so each
// directory must bring its own, as in "textures/;models/".
const char* ImageSetPath(const char* path) {
  ImageModuleArea* area = Area();
  if (area == nullptr || path == nullptr) return nullptr;
  const size_t length = std::strlen(path);
  if (!Reserve(&area->path, &area->pathCapacity, length + 1)) return nullptr;
  std::memcpy(area->path, path, length + 1);
  return area->path;
}

const char* ImageGetPath() {
  ImageModuleArea* area = Area();
  // This is the module's own buffer, not a copy; a later ImageSetPath overwrites it and may move
  // it.
  return area != nullptr ? area->path : nullptr;
}

// Takes the extension without its dot. Registering a known extension again updates the existing
// record, so a reader and a writer may arrive in separate calls.
int32_t ImageRegisterFileFormat(const char* extension, ImageFileReader reader, ImageFileWriter writer) {
  ImageModuleArea* area = Area();
  if (area == nullptr || extension == nullptr) return 0;
  // The rest of each array is zero, which ends the strings after the loop below without an
  // explicit terminator. "Bmp" becomes ".bmp" and ".BMP".
  char lower[20] = ".";
  char upper[20] = ".";
  for (size_t i = 0; i < kExtensionMax && extension[i] != 0; ++i) {
    const char c = extension[i];
    lower[i + 1] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    upper[i + 1] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  // The lower-case form is the key, so "BMP" and "bmp" share one record.
  ImageFileFormat* format = area->formats;
  while (format != nullptr && std::strcmp(format->lowerExtension, lower) != 0) format = format->next;
  if (format == nullptr) {
    void* storage = EngineFreeListAlloc(area->formatList, kImageFileHint);
    if (storage == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(ImageFileFormat)));
      return 0;
    }
    format = new (storage) ImageFileFormat();
    std::memcpy(format->lowerExtension, lower, sizeof lower);
    std::memcpy(format->upperExtension, upper, sizeof upper);
    format->next = area->formats;
    area->formats = format;
  }
  // A null argument keeps the function registered before instead of clearing it.
  if (reader != nullptr) format->reader = reader;
  if (writer != nullptr) format->writer = writer;
  return 1;
}

// The result 1 says that the search ran, not that anything was found; callers learn that through
// `data`. The candidate lives in the shared scratch buffer, so a callback must not start another
// path search while it still needs the name.
int32_t ImagePathSearch(const char* name, size_t spare, int32_t (*callback)(const char* candidate, void* data),
                        void* data) {
  ImageModuleArea* area = Area();
  if (area == nullptr || name == nullptr || callback == nullptr) return 0;
  const size_t nameLength = std::strlen(name);
  if (PathIsAbsolute(name) != 0 || area->path[0] == 0) {
    if (!Reserve(&area->scratch, &area->scratchCapacity, nameLength + spare + 1)) return 0;
    std::memcpy(area->scratch, name, nameLength + 1);
    callback(area->scratch, data);
    return 1;
  }
  const char* entry = area->path;
  for (;;) {
    // With the path "a/;b/" and the name "x.bmp" the candidates are "a/x.bmp" and "b/x.bmp". An
    // empty entry, such as the one behind a trailing ';', yields the bare name.
    const char* end = std::strchr(entry, ';');
    const size_t entryLength = end != nullptr ? static_cast<size_t>(end - entry) : std::strlen(entry);
    if (!Reserve(&area->scratch, &area->scratchCapacity, entryLength + nameLength + spare + 1)) return 0;
    std::memcpy(area->scratch, entry, entryLength);
    std::memcpy(area->scratch + entryLength, name, nameLength + 1);
    // The last entry has no ';' behind it, so `end` is null and the loop stops whatever the
    // callback answers.
    if (callback(area->scratch, data) == 0 || end == nullptr) break;
    entry = end + 1;
  }
  return 1;
}

Image* ImageReadFile(const char* name) {
  ImageModuleArea* area = Area();
  if (area == nullptr || name == nullptr) return nullptr;
  const char* extension = ExtensionOf(name);
  if (extension == nullptr) return nullptr;
  ImageFileFormat* format = ReadFormatFor(area, extension);
  if (format == nullptr || format->reader == nullptr) return nullptr;
  ReadSearch search{format->reader, nullptr};
  // The result can be ignored: if the search fails or no candidate can be read, `search.image` is
  // still null.
  ImagePathSearch(name, 5, TryRead, &search);
  return search.image;
}

// The caller owns the image returned. An empty mask name counts as no mask.
Image* ImageRead(const char* name, const char* maskName) {
  Image* image = ImageReadFile(name);
  if (image == nullptr) return nullptr;
  if (maskName == nullptr || maskName[0] == 0) return image;
  Image* mask = ImageReadFile(maskName);
  // A mask that was asked for but cannot be read or applied fails the whole call, so the caller
  // never gets an image that silently lacks its alpha.
  if (mask == nullptr || ImageApplyMask(image, ImageMakeMask(mask)) == nullptr) {
    ImageDestroy(mask);
    ImageDestroy(image);
    return nullptr;
  }
  ImageDestroy(mask);
  return image;
}

Image* ImageWriteFile(Image* image, const char* name) {
  ImageModuleArea* area = Area();
  if (area == nullptr || image == nullptr || name == nullptr) return nullptr;
  const char* extension = std::strrchr(name, '.');
  if (extension == nullptr) return nullptr;
  ImageFileFormat* format = WriteFormatFor(area, extension);
  if (format == nullptr) return nullptr;
  // The name goes to the writer as given; the search path plays no part in writing.
  return format->writer(image, name);
}

// Tries the name with each registered extension, newest format first and lower case before upper.
// The answer points into the format's record, so the caller must not free it.
const char* ImageFindFileExtension(const char* name) {
  ImageModuleArea* area = Area();
  if (area == nullptr || name == nullptr) return nullptr;
  const size_t nameLength = std::strlen(name);
  for (ImageFileFormat* format = area->formats; format != nullptr; format = format->next) {
    for (const char* extension : {format->lowerExtension, format->upperExtension}) {
      const size_t extensionLength = std::strlen(extension);
      // The joined name needs a block of its own because ImagePathSearch builds its candidates in
      // the module's scratch buffer.
      char* candidate = static_cast<char*>(EngineMalloc(nameLength + extensionLength + 1, kHintTemporary));
      if (candidate == nullptr) {
        ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, nameLength + extensionLength + 1));
        return nullptr;
      }
      std::memcpy(candidate, name, nameLength);
      std::memcpy(candidate + nameLength, extension, extensionLength + 1);
      ExistsSearch search{false};
      ImagePathSearch(candidate, 0, TryExists, &search);
      EngineFree(candidate);
      if (search.found) return extension;
    }
  }
  return nullptr;
}
