// chunkdump: prints the chunk tree of an engine stream file (a scene, a
// model, a texture dictionary...), one chunk a line, indented by nesting.
// The file is read through the engine's own stream and chunk functions.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/plugin_registry.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"

namespace {

// Describes the behaviour of Walk and main, so a change to the line format, the kinds of chunk
// walked into or the exit statuses has to be made here too.
const char kHelp[] =
    "usage: chunkdump FILE\n"
    "\n"
    "Prints the chunk tree of an engine stream file, one chunk a line:\n"
    "  OFFSET  TYPE NAME  length N  version V build B  [\"text\"]\n"
    "OFFSET is where the chunk's 12-byte header starts (hexadecimal), TYPE the\n"
    "chunk type in hexadecimal with its name where known, N the body length in\n"
    "bytes (the header not counted), V and B the library version and build\n"
    "decoded from the header's stamp. Children are indented under their parent.\n"
    "\n"
    "Container chunks (camera 0x05, texture 0x06, material 0x07, material list\n"
    "0x08, world sector 0x09, plane section 0x0A, world 0x0B, frame list 0x0E,\n"
    "geometry 0x0F, clump 0x10, light 0x12, atomic 0x14, geometry list 0x1A) are\n"
    "walked into, and so is the extension chunk 0x03, whose children are the\n"
    "plug-ins' chunks, shown by plug-in id with its name where known. Every\n"
    "other chunk is a leaf, shown by its length; string chunks (0x02, and 0x13\n"
    "of 16-bit characters) also show their text.\n"
    "\n"
    "A file that is cut short or whose lengths do not fit together prints what\n"
    "could be read, then a line starting \"error:\" that says what is wrong and\n"
    "at which offset. Exit status: 0 for a good file, 1 otherwise, 2 for bad\n"
    "usage.\n";

// Limits the recursion of Walk. A container at depth 63 is skipped like a leaf, since its children
// would be at depth 64.
constexpr int kMaxDepth = 64;
// Counts characters of the string, not bytes of the body or of the escaped output.
constexpr size_t kShownText = 60;

// Walks the stream and keeps the first failure as text. It prints chunk lines as it goes but
// leaves the error to its caller, so the message comes after the tree. The stream is borrowed:
// main opens and closes it.
struct Dumper {
  Stream* stream = nullptr;
  std::string error;

  // Reads the position of a memory stream directly, so the dumper works on that kind of stream
  // alone.
  uint64_t Offset() const { return stream->memory.position; }

  // Returns false so that a caller can record the reason and leave in one statement.
  bool Fail(const std::string& what) {
    error = what;
    return false;
  }

  static std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
  }

  // The text of a string chunk's body, quoted, shortened and escaped.
  static std::string Quoted(const std::vector<uint8_t>& body, bool wide) {
    std::string text = "\"";
    const size_t step = wide ? 2 : 1;
    size_t shown = 0;
    // Ends at a zero byte or at the end of the body, so a missing terminator does no harm. Wide
    // text is judged by the first byte of each pair: 41 00 42 00 00 00 shows as "AB".
    for (size_t i = 0; i < body.size() && body[i] != 0; i += step) {
      // Tested before the character is added: a text of exactly 60 characters is shown whole, and
      // a 61st becomes the dots.
      if (shown++ == kShownText) {
        text += "...";
        break;
      }
      const uint8_t c = body[i];
      if (c == '"' || c == '\\') {
        text += '\\';
        text += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F) {
        text += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        text += escaped;
      }
    }
    return text + "\"";
  }

  // Dumps the chunks of the next `length` bytes; in an extension chunk the
  // children are plug-in chunks. `cut` says the bytes end where the file
  // does, before the parent's declared end.
  bool Walk(uint64_t length, int depth, bool plugins, bool cut) {
    // An absolute position, so it stays valid while nested calls move the stream forward.
    const uint64_t end = Offset() + length;
    while (Offset() < end) {
      const uint64_t at = Offset();
      if (end - at < kChunkHeaderSize) {
        return Fail("at offset " + Hex(at) + ": " + std::to_string(end - at) + " bytes left, too few for a chunk header" +
                    (cut ? " (the file ends there)" : ""));
      }
      ChunkHeaderInfo info;
      if (StreamReadChunkHeaderInfo(stream, &info) == nullptr)
        return Fail("at offset " + Hex(at) + ": the chunk header cannot be read");
      // Types and plug-in ids are separate sets of numbers, so the parent decides which table
      // gives the name.
      const char* name = plugins ? PluginIdName(info.type) : ChunkTypeName(info.type);
      // The "%*s" pads an empty string to twice the depth, which makes the indentation.
      std::printf("%08" PRIX64 "  %*s%s%s%s  length %" PRIu32 "  version %s build %s", at, depth * 2, "",
                  plugins ? "plug-in " : "", Hex(info.type).c_str(), name != nullptr ? (std::string(" ") + name).c_str() : "",
                  info.length, Hex(info.version).c_str(), Hex(info.build).c_str());
      // Measured after the header was read, so it compares directly with the body length.
      const uint64_t left = end - Offset();
      const bool text = !plugins && (info.type == kChunkString || info.type == kChunkUnicodeString);
      // The length is checked before the buffer is allocated; otherwise a damaged length could ask
      // for gigabytes.
      if (text && info.length <= left) {
        std::vector<uint8_t> body(info.length);
        StreamRead(stream, body.data(), body.size());
        std::printf("  %s", Quoted(body, info.type == kChunkUnicodeString).c_str());
      }
      // The line is finished before the checks below, so a chunk that fails one is still listed.
      std::printf("\n");
      if (!ChunkVersionAccepted(info.version)) {
        return Fail("at offset " + Hex(at) + ": version " + Hex(info.version) + " is outside " +
                    Hex(kChunkVersionMin) + " to " + Hex(kChunkVersionMax));
      }
      // Chunks inside an extension are not walked into, even if their id equals a container's
      // type.
      const bool container = !plugins && (info.isContainer != 0 || info.type == kChunkExtension);
      // Say a 100-byte file starts with a container that declares 200: 88 bytes are left after the
      // header, its children are walked within those, and then the overrun is reported. If a child
      // fails first, its message is the one kept.
      if (info.length > left) {
        // A container cut short by the end of the file still shows the
        // children that are there.
        if (container && depth + 1 < kMaxDepth && cut &&
            !Walk(left, depth + 1, info.type == kChunkExtension, true))
          return false;
        return Fail("at offset " + Hex(at) + ": the chunk's length " + std::to_string(info.length) + " runs past " +
                    (cut ? std::string("the end of the file") : std::string("its parent")) + " (" +
                    std::to_string(left) + " bytes left)");
      }
      // StreamRead has already moved past the body, so skipping it again would lose the next
      // chunk.
      if (text) continue;
      if (container && depth + 1 < kMaxDepth) {
        // The body fits, so the children end at their parent's declared end and not at the end of
        // the file.
        if (!Walk(info.length, depth + 1, info.type == kChunkExtension, false)) return false;
      } else if (StreamSkip(stream, info.length) == nullptr) {
        return Fail("at offset " + Hex(at) + ": the body cannot be skipped");
      }
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: chunkdump FILE (chunkdump --help explains the output)\n", stderr);
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  // Reads the whole file before the engine starts, so this failure needs no shutdown. The message
  // goes to standard output, like the other "error:" lines.
  if (!ReadNamedFile(argv[1], platform::DataFileLimit(argv[1]), &bytes, &reason)) {
    std::fprintf(stdout, "error: %s %s\n", argv[1], reason.c_str());
    return 1;
  }

  EngineInit(nullptr, kEngineFlagNoFreeLists, 0);
  // Points into the vector without owning it, so the bytes must stay unchanged until the stream is
  // closed.
  StreamMemoryDescriptor memory{bytes.data(), bytes.size()};
  Dumper dumper;
  dumper.stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  bool ok = dumper.stream != nullptr;
  if (ok) {
    // The top level ends where the file does, hence true for the cut.
    ok = dumper.Walk(bytes.size(), 0, false, true);
    StreamClose(dumper.stream, nullptr);
  } else {
    dumper.error = "the file cannot be read as a stream";
  }
  EngineTerm();
  std::fflush(stdout);
  if (!ok) {
    std::printf("error: %s\n", dumper.error.c_str());
    return 1;
  }
  // An empty file passes the walk without a single round, so this line stands in for the tree.
  if (bytes.empty()) std::printf("(no chunks)\n");
  return 0;
}
