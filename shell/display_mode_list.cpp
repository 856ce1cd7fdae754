// The display-mode list: filling it from the engine, sorting, texts.
#include "shell/display_mode_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "base/memory.h"

DisplayModeList g_displayModes;

namespace {

// Compares the keys instead of subtracting them, so large values cannot overflow. The mode index
// comes last because qsort keeps no order among equals: it makes the order definite and decides
// which duplicate SortModes keeps.
int CompareModes(const void* left, const void* right) {
  const DisplayModeRecord& a = *static_cast<const DisplayModeRecord*>(left);
  const DisplayModeRecord& b = *static_cast<const DisplayModeRecord*>(right);
  const int32_t keysA[5] = {a.width, a.height, a.depth, a.refresh, a.modeIndex};
  const int32_t keysB[5] = {b.width, b.height, b.depth, b.refresh, b.modeIndex};
  for (int i = 0; i < 5; ++i) {
    if (keysA[i] != keysB[i]) return keysA[i] < keysB[i] ? -1 : 1;
  }
  return 0;
}

bool SameButIndex(const DisplayModeRecord& a, const DisplayModeRecord& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.refresh == b.refresh;
}

}  // namespace

DisplayModeList::~DisplayModeList() { Clear(); }

// Each slot is reset once its blocks are freed, so a later Clear from Fill or the destructor does
// not free them twice. The desktop mode and the selection are left as they are.
void DisplayModeList::Clear() {
  for (SubSystem& subSystem : subSystems_) {
    MemFree(subSystem.name);
    MemFree(subSystem.modes);
    subSystem = SubSystem{};
  }
  subSystemCount_ = 0;
  largestWidth_ = largestHeight_ = 0;
}

// Compacts in place after sorting; kept never passes i, so no unread record is overwritten. Two
// records of 640x480x16 at 60 with indices 3 and 7, and one of 800x600x16, leave two records, the
// first with index 7.
int32_t DisplayModeList::SortModes(DisplayModeRecord* records, int32_t count) {
  if (records == nullptr || count <= 1) return count < 0 ? 0 : count;
  qsort(records, static_cast<size_t>(count), sizeof(DisplayModeRecord), CompareModes);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Sorted by index within a run of equals: the later record replaces.
    if (kept > 0 && SameButIndex(records[kept - 1], records[i])) {
      records[kept - 1] = records[i];
    } else {
      records[kept++] = records[i];
    }
  }
  return kept;
}

int DisplayModeList::Fill() {
  Clear();
  const int32_t available = EngineGetNumSubSystems();
  // The mode queries below answer for the engine's current sub-system, so the loop has to switch
  // it; the one found here is put back at the end.
  const int32_t previous = EngineGetCurrentSubSystem();
  bool desktopNoted = false;
  for (int32_t s = 0; s < available && s < kMaxSubSystems; ++s) {
    // The slot is taken before anything can fail, so slot numbers match the engine's sub-system
    // numbers. A sub-system without a name or modes still counts, with a null name or a mode count
    // of 0.
    SubSystem& subSystem = subSystems_[subSystemCount_++];
    DeviceSubSystemInfo info;
    if (EngineGetSubSystemInfo(&info, s) != nullptr) {
      // Ends the name within its array whatever the engine wrote, so strlen cannot run past it.
      info.name[sizeof info.name - 1] = '\0';
      const size_t length = strlen(info.name) + 1;
      subSystem.name = static_cast<char*>(MemAlloc(length));
      if (subSystem.name != nullptr) memcpy(subSystem.name, info.name, length);
    }
    EngineSetSubSystem(s);
    const int32_t modes = EngineGetNumVideoModes();
    if (modes <= 0) continue;
    // Room for every mode the engine reports; windowed modes and failed queries leave the tail
    // unused, and modeCount tells how many records are valid.
    subSystem.modes = static_cast<DisplayModeRecord*>(MemAlloc(sizeof(DisplayModeRecord) * static_cast<size_t>(modes)));
    if (subSystem.modes == nullptr) continue;
    for (int32_t m = 0; m < modes; ++m) {
      // The device's description: width, height, depth, flags (bit 0: full
      // screen), refresh rate, then words this does not read.
      uint32_t mode[16] = {};
      if (EngineGetVideoModeInfo(mode, m) == nullptr) continue;
      const DisplayModeRecord record{static_cast<int32_t>(mode[0]), static_cast<int32_t>(mode[1]),
                                     static_cast<int32_t>(mode[2]), m, static_cast<int32_t>(mode[4])};
      // Windowed modes are never listed. Only the first one met across all the sub-systems becomes
      // the desktop mode.
      if ((mode[3] & 1) == 0) {
        if (!desktopNoted) desktop_ = record;
        desktopNoted = true;
        continue;
      }
      // Width and height are tracked apart and may come from different modes: 1920x1080 and
      // 1600x1200 give 1920 and 1200.
      if (record.width > largestWidth_) largestWidth_ = record.width;
      if (record.height > largestHeight_) largestHeight_ = record.height;
      subSystem.modes[subSystem.modeCount++] = record;
    }
    subSystem.modeCount = SortModes(subSystem.modes, subSystem.modeCount);
  }
  if (previous >= 0) EngineSetSubSystem(previous);
  return subSystemCount_;
}

const char* DisplayModeList::GetSubSystemName(int subSystem) const {
  if (subSystem < 0 || subSystem >= subSystemCount_) return nullptr;
  return subSystems_[subSystem].name;
}

int32_t DisplayModeList::GetModeCount(int subSystem) const {
  if (subSystem < 0 || subSystem >= subSystemCount_) return 0;
  return subSystems_[subSystem].modeCount;
}

// GetModeCount answers 0 for a bad sub-system, so this one test refuses both bad numbers. The
// record belongs to the list and lasts until the next Fill or Clear.
const DisplayModeRecord* DisplayModeList::GetMode(int subSystem, int32_t mode) const {
  if (mode < 0 || mode >= GetModeCount(subSystem)) return nullptr;
  return &subSystems_[subSystem].modes[mode];
}

// Answers the caller's own buffer, so the call can stand directly in an expression; a null buffer
// comes back null.
const char* DisplayModeList::DescribeMode(int subSystem, int32_t mode, bool withDepth, char* out,
                                          size_t size) const {
  if (out == nullptr || size == 0) return out;
  const DisplayModeRecord* record = GetMode(subSystem, mode);
  if (record == nullptr) {
    snprintf(out, size, "error");
  } else if (withDepth) {
    snprintf(out, size, "%dx%dx%d", record->width, record->height, record->depth);
  } else {
    snprintf(out, size, "%dx%d", record->width, record->height);
  }
  return out;
}
