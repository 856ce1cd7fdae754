// The preloaded movies: eight slots filled from the engine's file layer.
#include "frontend/flic_preload.h"

#include <cstdio>

#include "base/data_report.h"
#include "engine/core/file_system.h"
#include "frontend/flic_movie.h"
#include "base/memory.h"

namespace {

// Loads a fixed list of movie files whole into a table of heap blocks that lives as long as the
// program. The preload pass fills the empty slots through ReadWhole, then checks each block's size
// and first bytes, only to report problems. A block that fails those checks still stays in its
// slot. The getter lends out pointers into the table, which dangle once the free pass has run.
const char* const kNames[kFlicPreloadedMovies] = {"cough.flc",    "dentist.flc", "hair.flc",      "headlice.flc",
                                                  "holidays.flc", "proms.flc",   "storeopen.flc", "summer.flc"};

struct Slot {
  uint8_t* bytes;
  size_t size;
};
Slot g_slots[kFlicPreloadedMovies];

// The whole file, or null.
uint8_t* ReadWhole(const char* path, size_t* size) {
  // A null result covers a failed open, seek, allocation or read alike.
  FileSystemFile* file = FileOpen(path, "rb");
  if (file == nullptr) return nullptr;
  uint8_t* bytes = nullptr;
  if (FileSeek(file, 0, 2) == 0) {
    const uint64_t length = file->position;
    // After the seek to the end, the position is the length; empty files and those of 0x7FFFFFFF
    // bytes or more are refused.
    if (length > 0 && length < 0x7FFFFFFF && FileSeek(file, 0, 0) == 0) {
      bytes = static_cast<uint8_t*>(SafeMalloc(size_t(length)));
      // A short read drops the block, so a slot never holds half-filled memory.
      if (bytes != nullptr && FileRead(bytes, 1, size_t(length), file) != length) {
        SafeFree(bytes);
        bytes = nullptr;
      }
      *size = size_t(length);
    }
  }
  FileClose(file);
  return bytes;
}

}  // namespace

void FlicPreloadMovies() {
  for (int32_t i = 0; i < kFlicPreloadedMovies; ++i) {
    // Filled slots are skipped, while a failed one is tried and reported again on the next call.
    if (g_slots[i].bytes != nullptr) continue;
    char path[64];
    std::snprintf(path, sizeof path, "movies\\%s", kNames[i]);
    size_t size = 0;
    g_slots[i].bytes = ReadWhole(path, &size);
    // ReadWhole sets size even when its read fails, so an empty slot's size is forced to 0.
    g_slots[i].size = g_slots[i].bytes != nullptr ? size : 0;
    static const char kBlank[] = "its movie shows nothing";
    const uint8_t* bytes = g_slots[i].bytes;
    if (bytes == nullptr) {
      // Not there, not a file that reads, or empty.
      ReportDataProblem(path, OpenProblem(path), nullptr, kBlank);
    } else if (size < FlicMovie::kHeaderBytes) {
      // Must come before the tests below, which index bytes 0 to 5.
      ReportDataProblem(path, DataProblem::kCutShort, "shorter than its header", kBlank);
    } else if (!(bytes[4] == 0x12 || bytes[4] == 0x11) || bytes[5] != 0xAF) {
      // The magic first: a length in bytes that are no movie's says nothing.
      ReportDataProblem(path, DataProblem::kNotFormat, "not a FLIC movie", kBlank);
    } else if (const uint32_t told = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                     uint32_t(bytes[3]) << 24;
               told > size) {
      // Little-endian size field: 00 10 00 00 tells 4096, so a 4000-byte file is reported and a
      // 5000-byte one is not.
      ReportDataProblem(path, DataProblem::kCutShort, "shorter than its header says", kBlank);
    }
  }
}

void FlicFreePreloadedMovies() {
  for (Slot& slot : g_slots) {
    SafeFree(slot.bytes);
    // Clearing the slot lets a later preload fill it again and prevents a double free.
    slot = Slot{nullptr, 0};
  }
}

const uint8_t* FlicGetPreloadedMovie(int32_t slot, size_t* size) {
  // An index out of range returns before *size is written.
  if (slot < 0 || slot >= kFlicPreloadedMovies) return nullptr;
  if (size != nullptr) *size = g_slots[slot].size;
  return g_slots[slot].bytes;
}

const char* FlicPreloadedMovieName(int32_t slot) {
  return slot >= 0 && slot < kFlicPreloadedMovies ? kNames[slot] : nullptr;
}
