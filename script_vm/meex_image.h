// MeexImage: the whole content of a "MEEX" program file as plain data, read
// byte-exact from a file and written back byte-exact. The loader checks a
// file by reading it into an image (every count, blob and cross-reference
// against the file and the tables), then builds the live program from it;
// the meex tool prints and assembles images. Layout, little-endian: a
// 76-byte header, the code (20-byte records), twelve sections (string pool,
// event names, entry points, textures, fonts, variables, objects, pages,
// dialogs, functions, slice functions, animations), then whatever follows
// (the debug information when the header's flag is set), kept unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script_vm/opcodes.h"

// Results of a load. 1-4 are the program file's own; 5 is ours, for a file
// whose sections do not hold together (a count or blob larger than the
// file, a name running past its blob, an index outside its table).
enum MeexLoadResult : int {
  kLoadOk = 0,
  kLoadNotOpened = 1,
  kLoadVersionMismatch = 2,
  kLoadNotProgram = 3,
  kLoadOutOfMemory = 4,  // also: the code cut short
  kLoadCorrupt = 5,
};

// String-pool and texture ids are below this: their id-to-position maps
// (largest id + 1 entries) stay below 4 MB. The loader refuses a larger id
// and the assembler does not write one.
constexpr uint32_t kMeexMaxMappedId = 1u << 20;

struct MeexImage {
  static constexpr uint16_t kVersion = 0x103;
  static constexpr size_t kHeaderSize = 76;
  static constexpr size_t kFontRecordSize = 7200;
  static constexpr size_t kObjectRecordSize = 192;
  static constexpr size_t kPageRecordSize = 68;
  static constexpr size_t kDialogRecordSize = 64;
  static constexpr size_t kFrameRecordSize = 12;

  struct NamedValue {
    std::string name;
    uint32_t value = 0;
  };
  struct Texture {
    uint32_t id = 0;
    uint32_t value = 0;
    uint8_t flags = 0;
    std::string name;
  };
  struct Font {
    std::vector<uint8_t> record;  // kFontRecordSize bytes, passed on unread
    std::string name;
    std::string textureName;
  };
  struct Variable {
    int16_t nameLength = 0;
    int16_t count = 0;
    uint32_t typeWord = 0;
    uint32_t number = 0;
    std::string name;
    uint8_t Type() const { return static_cast<uint8_t>(typeWord >> 24); }
  };
  struct Object {
    uint8_t record[kObjectRecordSize] = {};
    std::string name;
    int32_t ClassId() const { return ReadI32(176); }
    uint8_t CustomCount() const { return record[51]; }
    int32_t ReadI32(size_t offset) const {
      int32_t v;
      std::memcpy(&v, record + offset, 4);
      return v;
    }
  };
  struct Container {
    std::vector<uint8_t> record;  // kPageRecordSize or kDialogRecordSize bytes
    std::vector<uint32_t> children;
    std::string name;
  };
  struct Function {
    uint32_t unused = 0;
    uint32_t index = 0;
    std::string name;
  };
  struct Frame {
    uint8_t record[kFrameRecordSize] = {};
  };
  struct Animation {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Frame> frames;
    std::string name;
  };

  uint8_t header[kHeaderSize] = {};
  std::vector<ScriptInstruction> code;
  // 1 string pool
  std::vector<NamedValue> pool;  // {text, id}
  // 2 event names
  std::vector<NamedValue> objectEvents;
  std::vector<NamedValue> containerEvents;
  bool eventNames = false;
  // 3 entry points (with no names blob the count is read and nothing else)
  std::vector<NamedValue> entryPoints;
  uint32_t entryCountWithoutNames = 0;
  // 4 textures
  std::vector<Texture> textures;
  bool textureNames = false;
  // 5 fonts
  std::vector<Font> fonts;
  bool fontNames = false;
  // 6 variables
  std::vector<Variable> variables;
  // 7 objects
  uint32_t plainObjectCount = 0;
  std::vector<Object> objects;
  // 8, 9 pages and dialogs
  std::vector<Container> pages;
  bool pageNames = false;
  std::vector<Container> dialogs;
  bool dialogNames = false;
  // 10, 11 functions and slice functions
  std::vector<Function> functions;
  bool functionNames = false;
  std::vector<Function> sliceFunctions;
  bool sliceNames = false;
  uint32_t sliceBlobWithoutRecords = 0;
  // 12 animations
  std::vector<Animation> animations;
  bool animationNames = false;
  // after the sections: the debug information or anything else, unread
  std::vector<uint8_t> trailer;

  uint16_t Version() const;
  uint32_t CustomValueCount() const;
  int32_t EntryInstruction() const;
  int32_t DebugFlag() const;
  void SetVersion(uint16_t version);
  void SetCustomValueCount(uint32_t count);
  void SetEntryInstruction(int32_t index);
  void SetDebugFlag(int32_t flag);
  // A fresh header: magic, version 0x103, entry -1.
  void InitHeader();

  // Reads a whole file. kLoadOk, or the error of the first fault found.
  // The code is read with its instruction count; records are not checked
  // here (the loader's verifier does that).
  int Parse(const uint8_t* bytes, size_t size);
  // The file's bytes.
  std::vector<uint8_t> Write() const;
};
