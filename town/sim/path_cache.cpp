/*
 * Turns stored routes into little-endian bytes and back, and looks them up by their two end cells.
 * Read and Write move whole files through the platform, while ReadBytes and WriteBytes hold the
 * format, so a change to one needs its match in the other. Reading replaces the stored routes, and
 * a failed read leaves none.
 */
#include "town/sim/path_cache.h"

#include <string>

#include "base/platform.h"

namespace {

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Going through uint16_t and then int16_t keeps negative coordinates: bytes FF FF read back as -1.
GridCell ReadCell(const uint8_t* p) {
  return GridCell{int16_t(uint16_t(p[0] | p[1] << 8)), int16_t(uint16_t(p[2] | p[3] << 8))};
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// ReadCell takes x from the first two bytes, so Packed has to keep x in its low 16 bits.
void PutCell(std::vector<uint8_t>* out, GridCell c) { PutU32(out, c.Packed()); }

}  // namespace

bool PathCache::ReadBytes(const uint8_t* data, size_t size) {
  paths_.clear();
  if (data == nullptr || size < 4) return false;
  const uint32_t count = ReadU32(data);
  size_t pos = 4;
  // Routes gather here and reach paths_ only when all have parsed, so a bad later route leaves no
  // earlier ones behind.
  std::vector<PathData> read;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never passes size, so the subtraction cannot wrap.
    if (size - pos < 12) return false;
    PathData path;
    path.from = ReadCell(data + pos);
    path.to = ReadCell(data + pos + 4);
    const uint32_t n = ReadU32(data + pos + 8);
    pos += 12;
    // Checked before reserve, so a wrong count cannot ask for a huge buffer. A route of 2 cells
    // takes 12 + 8 = 20 bytes.
    if (n > kMaxPoints || size_t(n) * 4 > size - pos) return false;
    path.points.reserve(n);
    for (uint32_t k = 0; k < n; ++k, pos += 4) path.points.push_back(ReadCell(data + pos));
    read.push_back(std::move(path));
  }
  paths_ = std::move(read);
  return true;
}

std::vector<uint8_t> PathCache::WriteBytes() const {
  std::vector<uint8_t> out;
  PutU32(&out, uint32_t(paths_.size()));
  for (const PathData& path : paths_) {
    PutCell(&out, path.from);
    PutCell(&out, path.to);
    PutU32(&out, uint32_t(path.points.size()));
    for (GridCell c : path.points) PutCell(&out, c);
  }
  return out;
}

bool PathCache::Read(const char* name) {
  paths_.clear();
  if (g_platform == nullptr || name == nullptr) return false;
  const int handle = g_platform->OpenFile(name, "rb");
  if (handle == 0) return false;
  const int32_t size = g_platform->GetFileSize(handle);
  std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
  const bool whole = size >= 0 && g_platform->ReadFile(bytes.data(), 1, bytes.size(), handle) == bytes.size();
  g_platform->CloseFile(handle);
  return whole && ReadBytes(bytes.data(), bytes.size());
}

bool PathCache::Write(const char* name) const {
  if (g_platform == nullptr || name == nullptr) return false;
  const int handle = g_platform->OpenFile(name, "wb");
  if (handle == 0) return false;
  const std::vector<uint8_t> bytes = WriteBytes();
  const bool written = g_platform->WriteFile(bytes.data(), 1, bytes.size(), handle) == bytes.size();
  g_platform->CloseFile(handle);
  return written;
}

const PathCache::PathData* PathCache::Find(GridCell from, GridCell to) const {
  for (const PathData& path : paths_)
    if (path.from == from && path.to == to) return &path;
  return nullptr;
}

// An existing route is returned unchanged even if the points differ. The pointer leads into
// paths_, so a later Add, Read or Clear can invalidate it.
const PathCache::PathData* PathCache::Add(GridCell from, GridCell to, const GridCell* points, uint32_t n) {
  if (const PathData* existing = Find(from, to)) return existing;
  PathData path;
  path.from = from;
  path.to = to;
  if (points != nullptr) path.points.assign(points, points + n);
  paths_.push_back(std::move(path));
  return &paths_.back();
}
