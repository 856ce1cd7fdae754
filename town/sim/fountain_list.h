// FountainList: the town's fountains (at most three), read from
// "data\fountainList.xml" as world x and z, which set the fountain sound's
// level by the squared distance to the nearest one. Unset places lie at
// 9e32; a place that is not a finite number is never the nearest.
#pragma once

#include <cstdint>

class TiXmlElement;

class FountainList {
 public:
  static constexpr const char* kFountainsFile = "data\\fountainList.xml";
  static constexpr int32_t kSlots = 3;
  static constexpr float kUnset = 9e32f;

  FountainList() { Clear(); }
  // False when the document does not parse (every place then unset).
  // Elements past the third are ignored, the file (`path`) named once
  // through the data report.
  bool Load(const char* path = kFountainsFile);
  bool LoadXml(const TiXmlElement* root, const char* path = kFountainsFile);
  void Clear();
  float NearestDistanceSquared(float x, float z) const;
  float X(int32_t i) const { return x_[i]; }
  float Z(int32_t i) const { return z_[i]; }
  int32_t Count() const { return count_; }

 private:
  float x_[kSlots];
  float z_[kSlots];
  int32_t count_ = 0;
};
