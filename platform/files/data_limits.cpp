// The limits of the data files: one table.
#include "platform/files/data_limits.h"

#include <cctype>
#include <iterator>

namespace platform {
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

struct Limit {
  const char* extension;  // lower case, with its dot; empty: every other kind
  uint64_t bytes;
};

const Limit kLimits[] = {
    {".xml", 16 * kMiB},   // the game's documents: a few kilobytes
    {".txt", 16 * kMiB},   // name lists, one name a line
    {".mee", 64 * kMiB},   // the script program and the strings tables
    {".scn", 256 * kMiB},  // scenes: the town is about 2 MB
    {".mdl", 64 * kMiB},   // models of one clump
    {".tdb", 256 * kMiB},  // texture dictionaries
    {".png", 64 * kMiB},   {".bmp", 64 * kMiB},
    {".flc", 256 * kMiB},  // movies
    {".wav", 256 * kMiB},  {".mp3", 256 * kMiB},
    {"", 1024 * kMiB},
};

}  // namespace

uint64_t DataFileLimit(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t separator = path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return DataKindLimit("");
  return DataKindLimit(path.substr(dot));
}

uint64_t DataKindLimit(const std::string& extension) {
  std::string lower;
  for (char c : extension) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const Limit& limit : kLimits) {
    if (limit.extension == lower || limit.extension[0] == '\0') return limit.bytes;
  }
  return std::prev(std::end(kLimits))->bytes;
}

std::string DataLimitText(uint64_t limit) {
  return limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
}

bool DataFileTooLarge(const std::string& path, uint64_t size) { return size > DataFileLimit(path); }

}  // namespace platform
