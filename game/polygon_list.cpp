/*
 * Loads named floor polygons from XML and answers which one holds a point. The file's z values are
 * stored as the polygon's y, so callers pass z as the second coordinate.
 */
#include "game/polygon_list.h"

#include <tinyxml.h>

#include <climits>

#include "game/xml_read.h"
#include "base/strings.h"

void PolygonList::ClosedPolygon::Offset(float dx, float dy) {
  for (float& x : x_) x += dx;
  for (float& y : y_) y += dy;
}

bool PolygonList::ClosedPolygon::Contains(float px, float py) const {
  if (!enabled_ || x_.empty()) return false;
  bool inside = false;
  const size_t n = x_.size();
  // Casts a ray towards larger x and flips the answer at each edge crossed; j trails i, starting
  // at the last vertex to close the outline. For a square from 0 to 4 and point (1, 1), only the
  // edge at x = 4 counts, so it is inside.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    // Skips edges that do not span the point's height, which also rules out level edges and so a
    // division by zero below.
    if ((y_[i] > py) == (y_[j] > py)) continue;
    const float cross = x_[i] + (py - y_[i]) * (x_[j] - x_[i]) / (y_[j] - y_[i]);
    if (cross > px) inside = !inside;
  }
  return inside;
}

bool PolygonList::LoadXml(const TiXmlElement* root) {
  // Without a root the polygons already loaded are kept.
  if (root == nullptr) return false;
  polygons_.clear();
  for (const TiXmlElement* e = root->FirstChildElement("Polygon"); e != nullptr; e = e->NextSiblingElement("Polygon")) {
    auto polygon = std::make_unique<ClosedPolygon>();
    const std::vector<float> xs = XmlFloatList(e, "x", SIZE_MAX);
    const std::vector<float> zs = XmlFloatList(e, "z", SIZE_MAX);
    for (size_t i = 0; i < xs.size() && i < zs.size(); ++i) polygon->AddVertex(xs[i], zs[i]);
    polygon->SetName(XmlText(e, "name"));
    polygons_.push_back(std::move(polygon));
  }
  return true;
}

const PolygonList::ClosedPolygon* PolygonList::FindAt(float x, float y) const {
  // Where polygons overlap, the earliest in the file is returned.
  for (const auto& p : polygons_)
    if (p->Contains(x, y)) return p.get();
  return nullptr;
}

PolygonList::ClosedPolygon* PolygonList::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& p : polygons_)
    if (StrCompareI(p->GetName(), name) == 0) return p.get();
  return nullptr;
}
