// ZadodorPathList: named walking paths of the shop floor, from the "path"
// elements of "data\ZadodorWayPoints.xml" ("name", and "xList" and
// "zList", lists of decimal numbers separated by ','). A path's points pair
// the two lists in order, as many as the shorter list holds. The game
// makes no use of them: nothing loads or queries the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

class ZadodorPathList {
 public:
  static constexpr const char* kFile = "data\\ZadodorWayPoints.xml";

  struct Path {
    std::string name;
    std::vector<float> x;
    std::vector<float> z;
  };

  // Every "path" child of the root, in document order; false without a
  // root. Replaces what was read before.
  bool LoadXml(const TiXmlElement* root);
  // Through the platform's files; false when the file cannot be read or
  // parsed (the list is then empty).
  bool Load(const char* path = kFile);

  // Case ignored; null when absent.
  const Path* Find(const char* name) const;
  int32_t GetCount() const { return int32_t(paths_.size()); }
  const Path& Get(int32_t i) const { return paths_[size_t(i)]; }

 private:
  std::vector<Path> paths_;
};
