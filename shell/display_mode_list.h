// DisplayModeList (g_displayModes): the display modes of each video
// sub-system of the engine's device, sorted, with duplicates dropped, and
// their texts. Only the Windows platform variant fills it; the running
// system constructs and destroys the static list and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

// One mode: 20 bytes, as the list keeps them.
struct DisplayModeRecord {
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t modeIndex;  // the engine's
  int32_t refresh;    // or the device's format word
};
static_assert(sizeof(DisplayModeRecord) == 20, "a mode record is five words");

class DisplayModeList {
 public:
  static constexpr int kMaxSubSystems = 8;

  DisplayModeList() = default;
  ~DisplayModeList();
  DisplayModeList(const DisplayModeList&) = delete;
  DisplayModeList& operator=(const DisplayModeList&) = delete;

  // Every sub-system of the open engine (at most 8) with its full-screen
  // modes; the first windowed mode met is noted as the desktop's. The
  // current sub-system is put back. Answers the number of sub-systems.
  int Fill();
  void Clear();

  // Sorts by width, height, depth, the fifth word, then mode index; of
  // records equal in all but the index only the last stays. Answers the
  // new count.
  static int32_t SortModes(DisplayModeRecord* records, int32_t count);

  int GetSubSystemCount() const { return subSystemCount_; }
  const char* GetSubSystemName(int subSystem) const;
  int32_t GetModeCount(int subSystem) const;
  const DisplayModeRecord* GetMode(int subSystem, int32_t mode) const;
  // "%dx%d", or with the depth "%dx%dx%d"; "error" for a mode that is not
  // there. Never longer than size - 1.
  const char* DescribeMode(int subSystem, int32_t mode, bool withDepth, char* out, size_t size) const;
  int32_t GetLargestWidth() const { return largestWidth_; }
  int32_t GetLargestHeight() const { return largestHeight_; }
  const DisplayModeRecord& GetDesktopMode() const { return desktop_; }
  int GetSelectedSubSystem() const { return selectedSubSystem_; }
  int32_t GetSelectedMode() const { return selectedMode_; }
  void Select(int subSystem, int32_t mode) {
    selectedSubSystem_ = subSystem;
    selectedMode_ = mode;
  }

 private:
  struct SubSystem {
    char* name = nullptr;
    int32_t modeCount = 0;
    DisplayModeRecord* modes = nullptr;
  };

  SubSystem subSystems_[kMaxSubSystems];
  int subSystemCount_ = 0;
  int selectedSubSystem_ = 0;
  int32_t selectedMode_ = 0;
  int32_t largestWidth_ = 0;
  int32_t largestHeight_ = 0;
  DisplayModeRecord desktop_ = {};
};

extern DisplayModeList g_displayModes;
