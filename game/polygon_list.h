// PolygonList: the click areas of the shop interior's view, closed
// polygons in screen coordinates (1024 x 768) read from
// "data\ZadodorPolygonList.xml". A polygon's id is the station the
// pharmacist walks to when it is clicked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

class PolygonList {
 public:
  class ClosedPolygon {
   public:
    std::unique_ptr<ClosedPolygon> Clone() const { return std::make_unique<ClosedPolygon>(*this); }
    void Offset(float dx, float dy);
    // Even-odd rule with a ray toward +x; an edge counts when exactly one of
    // its ends lies above the point, so a ray through a vertex counts once.
    // A disabled polygon contains nothing.
    bool Contains(float x, float y) const;
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }
    void SetId(uint32_t id) { id_ = id; }
    uint32_t GetId() const { return id_; }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
    const char* GetName() const { return name_.c_str(); }
    uint32_t GetVertexCount() const { return uint32_t(x_.size()); }
    float GetX(uint32_t i) const { return x_[i]; }
    float GetY(uint32_t i) const { return y_[i]; }
    void AddVertex(float x, float y) {
      x_.push_back(x);
      y_.push_back(y);
    }

   private:
    std::vector<float> x_;
    std::vector<float> y_;
    bool enabled_ = true;
    uint32_t id_ = 0;
    std::string name_;
  };

  // "Polygon" children with "x" and "z" lists and a "name"; lists of
  // different lengths keep the shorter count.
  bool LoadXml(const TiXmlElement* root);
  void Add(std::unique_ptr<ClosedPolygon> polygon) { polygons_.push_back(std::move(polygon)); }
  // The first enabled polygon in list order holding the point, or null.
  const ClosedPolygon* FindAt(float x, float y) const;
  // Case ignored; null when absent.
  ClosedPolygon* FindByName(const char* name) const;
  size_t GetCount() const { return polygons_.size(); }
  const ClosedPolygon* Get(size_t i) const { return polygons_[i].get(); }

 private:
  std::vector<std::unique_ptr<ClosedPolygon>> polygons_;
};
