// tdbtool: makes texture dictionary files (one dictionary-of-images chunk)
// from BMP and PNG files through the engine's own texture reading and
// writing, lists what such a file holds as the engine reads it, and
// extracts every level of every texture as a PNG file. The engine runs
// with the headless driver (its memory device, gamma 1.0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "engine/core/bmp_image.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

using toolkit::Fail;

// Builds a texture dictionary from image files, or reads one back to list or extract its textures.
// main checks the command line before it starts the engine, runs one command and stops the engine
// whatever came of it. Write reads each image through the engine, gathers the textures in one
// dictionary and streams it into memory before it touches the output file. List and Extract share
// ReadDictionary, which keeps the raw header numbers beside the dictionary, and InFileOrder, which
// undoes the reversed order of the engine's list.
const char kUsage[] =
    "usage: tdbtool write OUT.tdb [--mips | --mip-files] [--filter N] [--address N] IMAGE...\n"
    "       tdbtool list FILE\n"
    "       tdbtool extract FILE DIR\n"
    "\n"
    "write    makes OUT.tdb, one dictionary of images holding a texture per\n"
    "         IMAGE (a .bmp or .png file) in the order given. A texture is\n"
    "         named after its file without folder or extension (at most 31\n"
    "         characters; names must differ in more than case).\n"
    "         --mips       adds mip levels made by the engine\n"
    "         --mip-files  reads level K from NAMEmK beside the image (K = 1-9,\n"
    "                      then a-f), every level the image's size calls for\n"
    "         --filter N   filter mode 0-6 (default 1, or 6 with mip levels)\n"
    "         --address N  addressing 1-4 for both axes (default 1)\n"
    "list     prints \"textures=N layout=L\", then for each texture in file\n"
    "         order: name mask width height depth levels filter address.\n"
    "extract  writes every level of every texture of FILE as a 32-bit PNG:\n"
    "         DIR/NAME.png, then DIR/NAMEmK.png.\n"
    "Any failure prints one line starting \"error:\" and exits 1.\n";

// The mip file the engine last asked for while a texture was read, by
// name without extension (empty: none yet).
std::string g_lastMipFile;

// Takes the place of the engine's default naming during --mip-files: it makes the same name, in
// place, and keeps a copy for ReadFailure.
void NoteMipFile(char* name, char* maskName, uint32_t level, uint32_t rasterFlags) {
  TextureDefaultMipName(name, maskName, level, rasterFlags);
  g_lastMipFile = name;
}

// What stopped an image's read, naming the file that did: the image, or
// the mip file the read had got to (missing when no file of a known format
// has its name; refused as every input is when it is no file to read).
std::string ReadFailure(const std::string& image, const std::string& folder) {
  const std::string unread = toolkit::ImageReadProblem();
  // Nothing noted means that no mip file had been asked for yet, or that --mip-files is off, so
  // the image itself is named.
  if (g_lastMipFile.empty()) return image + " " + unread;
  const char* extension = ImageFindFileExtension(g_lastMipFile.c_str());
  const std::string file = folder + g_lastMipFile + (extension != nullptr ? extension : "");
  std::string reason = DataProblemReason(DataProblem::kMissing);
  // Three outcomes: no known extension keeps "missing", a file refused by the check gets the
  // check's own reason, and a file that passes gets what the engine said.
  if (extension != nullptr && CheckNamedFile(file, platform::DataFileLimit(file), &reason)) reason = unread;
  return "the mip file " + file + " of " + image + " " + reason;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Folds ASCII letters only; other bytes must match exactly. "Wall" equals "WALL", while "wall" and
// "wall2" already part at the length.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Both bounds are allowed values, and the range is tested while the value is still a long, so that
// the cast to int cannot cut it. "6" passes for 0 to 6, "7" and "6x" do not.
bool ParseNumber(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// ---- write ------------------------------------------------------------------

struct WriteOptions {
  std::string out;
  bool mips = false;
  bool mipFiles = false;
  int filter = -1;
  int address = 1;
  std::vector<std::string> images;
};

// Checks every image's name and file before the engine reads the first; once the dictionary is
// made, a failure still goes on to the clean-up.
int Write(const WriteOptions& options) {
  struct Entry {
    std::string name, folder;
  };
  std::vector<Entry> entries;
  for (const std::string& path : options.images) {
    const std::filesystem::path p(path);
    // "art/wall.png" gives the name "wall" and the folder "art/"; a bare "wall.png" leaves the
    // folder empty.
    Entry e{p.stem().string(), p.parent_path().string()};
    if (!e.folder.empty() && e.folder.back() != '/') e.folder += '/';
    if (e.name.empty()) return Fail("no texture name in " + path);
    std::string reason;
    if (!CheckNamedFile(path, platform::DataFileLimit(path), &reason)) return Fail(path + " " + reason);
    if (e.name.size() >= kTextureNameSize) return Fail("texture name longer than 31 characters: " + e.name);
    for (const Entry& earlier : entries)
      if (SameIgnoringCase(earlier.name, e.name)) return Fail("two textures named " + e.name);
    entries.push_back(e);
  }
  const bool levels = options.mips || options.mipFiles;
  // Without --filter, plain textures get 1 and textures with levels 6. An explicit 0 is kept,
  // because only the initial -1 counts as not given.
  const int filter = options.filter >= 0 ? options.filter : (levels ? 6 : 1);
  // Both mip options turn levels on, but only --mips lets the engine make them; with --mip-files
  // they come from files.
  TextureSetMipmapping(levels);
  TextureSetAutoMipmapping(options.mips);
  // The textures join no dictionary while they are read, so that no name
  // finds an earlier texture; the dictionary then takes them so that its
  // order is the command line's.
  TextureDictionarySetCurrent(nullptr);
  TextureDictionary* dictionary = TextureDictionaryCreate();
  std::vector<Texture*> textures;
  int result = 0;
  if (options.mipFiles) TextureSetMipmapNameHook(NoteMipFile);
  for (size_t i = 0; i < entries.size() && result == 0; ++i) {
    ImageSetPath(entries[i].folder.c_str());
    // Cleared so that a failure is not blamed on a mip file of the image before.
    g_lastMipFile.clear();
    Texture* texture = TextureRead(entries[i].name.c_str(), nullptr);
    if (texture == nullptr) {
      result = Fail(ReadFailure(options.images[i], entries[i].folder));
      break;
    }
    texture->filter = static_cast<uint8_t>(filter);
    // One nibble for each axis, both with the same mode: 3 gives 0x33.
    texture->addressing = static_cast<uint8_t>(options.address | options.address << 4);
    textures.push_back(texture);
  }
  // Runs from last to first because a dictionary puts what it takes at its head: A, B, C go in as
  // C, B, A and A ends up in front. It also runs after a failed read, so that the textures read so
  // far belong to the dictionary destroyed below.
  for (size_t i = textures.size(); i-- > 0;) TextureDictionaryAddTexture(dictionary, textures[i]);
  if (result == 0) {
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    const bool ok = stream != nullptr && TextureDictionaryStreamWriteImages(dictionary, stream) != nullptr;
    StreamMemoryDescriptor bytes;
    // Closing the memory stream hands its buffer over through bytes, and EngineFree releases it
    // once the file is written. With no stream, bytes is unset, hence the same test before the
    // free.
    if (stream != nullptr) StreamClose(stream, &bytes);
    if (!ok) {
      result = Fail("cannot make the dictionary");
    } else {
      // A failed write leaves the old file as it was.
      if (!platform::ReplaceFileContents(options.out, bytes.buffer, bytes.length))
        result = Fail("cannot write " + options.out);
    }
    if (stream != nullptr) EngineFree(bytes.buffer);
  }
  TextureDictionaryDestroy(dictionary);
  return result;
}

// ---- list and extract -------------------------------------------------------

struct ReadResult {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  uint32_t layout = 0;
  // found without a dictionary means the chunk is there but did not read; List still prints count
  // and layout then.
  bool found = false;
  TextureDictionary* dictionary = nullptr;
};

// Reads the file's first dictionary of images; false with the reason when
// the file itself cannot be read.
bool ReadDictionary(const std::string& path, ReadResult* result, std::string* reason) {
  if (!ReadNamedFile(path, platform::DataKindLimit(".tdb"), &result->bytes, reason)) return false;
  StreamMemoryDescriptor memory{result->bytes.data(), result->bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  if (stream == nullptr) {
    *reason = "cannot be read";
    return false;
  }
  if (StreamFindChunk(stream, kChunkImageDictionary, nullptr, nullptr)) {
    result->found = true;
    // The stream stands at the start of the chunk's data here. The header is peeked at in the raw
    // bytes, so the position does not move and the reader below starts at the same place.
    const size_t at = stream->memory.position;
    if (at + 4 <= result->bytes.size()) {
      // Two 16-bit numbers, low byte first: 2C 01 reads as 0x2C + 0x100, or 300.
      result->count = result->bytes[at] | result->bytes[at + 1] << 8;
      result->layout = result->bytes[at + 2] | result->bytes[at + 3] << 8;
    }
    result->dictionary = TextureDictionaryStreamReadImages(stream);
  }
  StreamClose(stream, nullptr);
  return true;
}

// The list's head is the texture read last, so each one goes in at the front: C, B, A becomes A,
// B, C.
std::vector<Texture*> InFileOrder(TextureDictionary* dictionary) {
  std::vector<Texture*> textures;
  for (Texture* t = dictionary->textures; t != nullptr; t = t->next) textures.insert(textures.begin(), t);
  return textures;
}

// Why a file read whole holds no dictionary that reads, in the words of the
// game's data reports; empty when it does.
std::string DictionaryProblem(const std::string& path, const ReadResult& read) {
  if (read.found && read.dictionary != nullptr) return "";
  return path + " " + toolkit::DictionaryReadProblem(read.found, read.bytes.size());
}

int List(const std::string& path) {
  ReadResult read;
  std::string reason;
  if (!ReadDictionary(path, &read, &reason)) return Fail(path + " " + reason);
  if (!read.found) return Fail(DictionaryProblem(path, read));
  std::printf("textures=%u layout=%u\n", read.count, read.layout);
  // Tested after the header line, so that the numbers of a dictionary that does not read are still
  // shown.
  if (read.dictionary == nullptr) return Fail(DictionaryProblem(path, read));
  for (Texture* t : InFileOrder(read.dictionary)) {
    Raster* r = t->raster;
    std::printf("name=%s mask=%s width=%d height=%d depth=%d levels=%d filter=%d address=0x%02x\n", t->name, t->mask,
                r->width, r->height, r->depth, RasterGetNumLevels(r), t->filter, t->addressing);
  }
  TextureDictionaryDestroy(read.dictionary);
  return 0;
}

// A level as a 32-bit image without gamma correction.
Image* LevelImage(Raster* raster, int32_t level) {
  // The lock selects the level, so the width and height read from the raster below are that
  // level's own.
  if (RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead) == nullptr) return nullptr;
  Image* image = ImageCreate(raster->width, raster->height, 32);
  const bool ok = image != nullptr && ImageAllocatePixels(image) != nullptr && ImageSetFromRaster(image, raster) != nullptr;
  // Released before the result is looked at, so that a failure does not leave the raster locked.
  RasterUnlock(raster);
  if (!ok) {
    ImageDestroy(image);
    return nullptr;
  }
  if (image->flags & kImageGammaCorrected)
    for (int32_t y = 0; y < image->height; ++y) {
      // The product is made in 64 bits, so that a row's offset in a large image does not overflow.
      uint8_t* row = image->pixels + int64_t(y) * image->stride;
      ImageInverseGammaPixels(row, row, image->width);
    }
  return image;
}

// Refuses unfit names and level counts for the whole file before it makes the folder, so that such
// a file leaves nothing behind.
int Extract(const std::string& path, std::string dir) {
  ReadResult read;
  std::string reason;
  if (!ReadDictionary(path, &read, &reason)) return Fail(path + " " + reason);
  if (const std::string problem = DictionaryProblem(path, read); !problem.empty()) return Fail(problem);
  const std::vector<Texture*> textures = InFileOrder(read.dictionary);
  int result = 0;
  for (Texture* t : textures)
    if (!platform::PlainFileName(t->name)) {
      result = Fail(std::string("texture name unfit for a file: \"") + t->name + "\"");
      break;
    }
  // Sixteen levels, 0 to 15, are what a single hexadecimal digit in the mip name can tell apart.
  for (Texture* t : textures)
    if (result == 0 && RasterGetNumLevels(t->raster) > 16) result = Fail(std::string("too many levels in ") + t->name);
  std::error_code error;
  if (result == 0) {
    std::filesystem::create_directories(dir, error);
    if (!dir.empty() && dir.back() != '/') dir += '/';
  }
  for (size_t i = 0; i < textures.size() && result == 0; ++i) {
    Texture* t = textures[i];
    const int32_t levels = RasterGetNumLevels(t->raster);
    for (int32_t level = 0; level < levels && result == 0; ++level) {
      // Fresh copies for each level, because TextureDefaultMipName changes the name in place:
      // level 1 of "wall" becomes "wallm1", level 0 stays "wall".
      char name[256], mask[256] = "";
      std::snprintf(name, sizeof name, "%s", t->name);
      TextureDefaultMipName(name, mask, static_cast<uint32_t>(level), 0);
      const std::string file = dir + name + ".png";
      Image* image = LevelImage(t->raster, level);
      if (image == nullptr || !toolkit::WriteImageFile(image, file)) result = Fail("cannot write " + file);
      ImageDestroy(image);
    }
  }
  TextureDictionaryDestroy(read.dictionary);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  WriteOptions options;
  if (command == "write") {
    if (argc < 4) return Usage();
    options.out = argv[2];
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--mips") {
        options.mips = true;
      } else if (a == "--mip-files") {
        options.mipFiles = true;
      } else if (a == "--filter") {
        // ++i steps onto the value, so a missing one and a bad one both end in the usage.
        if (++i >= argc || !ParseNumber(argv[i], 0, 6, &options.filter)) return Usage();
      } else if (a == "--address") {
        if (++i >= argc || !ParseNumber(argv[i], 1, 4, &options.address)) return Usage();
      } else if (!a.empty() && a[0] == '-') {
        return Usage();
      } else {
        options.images.push_back(a);
      }
    }
    if (options.images.empty() || (options.mips && options.mipFiles)) return Usage();
  } else if (command == "list") {
    if (argc != 3) return Usage();
  } else if (command == "extract") {
    if (argc != 4) return Usage();
  } else {
    return Usage();
  }
  // Past this point the commands return rather than exit, so the engine is stopped below on
  // failure too.
  if (!toolkit::StartHeadlessEngine()) return Fail("the engine did not start");
  int result = 0;
  if (command == "write")
    result = Write(options);
  else if (command == "list")
    result = List(argv[2]);
  else
    result = Extract(argv[2], argv[3]);
  toolkit::StopHeadlessEngine();
  return result;
}
