/*
 * Reads three text files into lists and serves names and street addresses from them. Load empties
 * each list and has ReadList fetch the bytes; SplitEntries cuts these into pieces and KeepPiece
 * trims and stores them. Names are picked by a number that wraps round the list, while addresses
 * draw from GameRand.
 */
#include "town/sim/name_lists.h"

#include "game/game_random.h"
#include "base/data_report.h"
#include "base/platform.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Cuts at the NUL before trimming, so blanks just ahead of it go too.
void KeepPiece(std::string piece, std::vector<std::string>* list) {
  const size_t nul = piece.find('\0');
  if (nul != std::string::npos) piece.resize(nul);
  size_t first = 0, last = piece.size();
  while (first < last && IsBlank(piece[first])) ++first;
  while (last > first && IsBlank(piece[last - 1])) --last;
  if (last > first) list->push_back(piece.substr(first, last - first));
}

}  // namespace

void NameLists::SplitEntries(const std::string& bytes, std::vector<std::string>* list) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // One read of at most 78 bytes, through the line feed when it comes
    // first.
    size_t end = pos;
    // The line feed stays in its piece. A line of exactly 78 characters leaves its line feed as a
    // piece of its own, which trims to nothing and is dropped.
    while (end < bytes.size() && end - pos < kPieceBytes) {
      if (bytes[end++] == '\n') break;
    }
    KeepPiece(bytes.substr(pos, end - pos), list);
    pos = end;
  }
}

bool NameLists::ReadList(const char* name, std::vector<std::string>* list) {
  if (g_platform == nullptr || name == nullptr || list == nullptr) return false;
  const int handle = g_platform->OpenFile(name, "r");
  if (handle == 0) return false;
  const int32_t size = g_platform->GetFileSize(handle);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  const size_t read = g_platform->ReadFile(&bytes[0], 1, bytes.size(), handle);
  g_platform->CloseFile(handle);
  // A short read leaves NULs at the end of the buffer; only the bytes read count.
  bytes.resize(read);
  SplitEntries(bytes, list);
  return true;
}

bool NameLists::Load() {
  struct {
    const char* file;
    std::vector<std::string>* list;
  } files[] = {{kBoysFile, &boys_}, {kGirlsFile, &girls_}, {kStreetsFile, &streets_}};
  bool all = true;
  for (const auto& f : files) {
    f.list->clear();
    if (!ReadList(f.file, f.list)) {
      ReportDataProblem(f.file, OpenProblem(f.file), nullptr, "its list is empty");
      all = false;
    } else if (f.list->empty()) {
      // A file without names is reported, yet does not make Load return false, since it was read.
      ReportDataProblem(f.file, DataProblem::kCutShort, "no names", "its list is empty");
    }
  }
  return all;
}

const std::string& NameLists::Pick(const std::vector<std::string>& list, uint32_t i) {
  static const std::string kEmpty;
  return list.empty() ? kEmpty : list[i % list.size()];
}

std::string NameLists::MakeAddress() {
  if (streets_.empty()) return std::string();
  lastStreet_ = uint16_t(uint32_t(GameRand()) % streets_.size());
  lastHouse_ = uint16_t(GameRand() % 100);
  return std::to_string(lastHouse_) + " " + streets_[lastStreet_];
}
