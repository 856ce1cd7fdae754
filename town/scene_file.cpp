// Reading scene files: see scene_file.h.
#include "town/scene_file.h"

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/texture.h"

namespace scene_file {

// An empty file gives true with no bytes; a null path counts as a file that cannot be opened.
bool ReadAll(const char* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  Stream* stream = path != nullptr ? StreamOpen(kStreamFileName, kStreamRead, const_cast<char*>(path)) : nullptr;
  if (stream == nullptr) return false;
  uint8_t buffer[65536];
  for (;;) {
    // A read shorter than the buffer marks the end, so a file of exactly 65536 bytes takes a
    // second read, which adds nothing.
    const size_t n = StreamRead(stream, buffer, sizeof buffer);
    bytes->insert(bytes->end(), buffer, buffer + n);
    if (n < sizeof buffer) break;
  }
  StreamClose(stream, nullptr);
  return true;
}

// A type other than the images kind goes to the native reader, so the caller must pick out
// dictionary chunks first.
TextureDictionary* ReadDictionary(uint32_t type, const uint8_t* body, uint32_t length) {
  return StreamReadOver(body, length, [type](Stream* s) {
    return type == kChunkImageDictionary ? TextureDictionaryStreamReadImages(s) : TextureDictionaryStreamReadNative(s);
  });
}

DataProblem OverrunProblem(const uint8_t* header) {
  return ChunkHeaderIsEngines(header) ? DataProblem::kCutShort : DataProblem::kNotFormat;
}

// The record is fetched only to clear it; its contents are dropped.
void ClearEngineError() {
  ErrorRecord record;
  ErrorGetAndClear(&record);
}

}  // namespace scene_file
