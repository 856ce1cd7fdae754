/*
 * Turns the way point XML into two flat vectors, rails and end points, whose positions are the
 * indexes the rest of the game holds. A load empties both, reads the rails and then resolves each
 * end point's parent by name, so every index from an earlier load is stale afterwards. Lookups
 * scan from the front, and the first of several equal names wins.
 */
#include "game/rail_list.h"

#include <tinyxml.h>

#include "game/xml_read.h"
#include "base/strings.h"

bool ZadodorRailList::LoadXml(const TiXmlElement* root) {
  if (root == nullptr) return false;
  rails_.clear();
  endpoints_.clear();
  struct Kind {
    const char* element;
    const char* coordinate;
    uint32_t vertical;
  };
  static const Kind kKinds[2] = {{"Hrail", "z", 0}, {"Vrail", "x", 1}};
  for (const Kind& kind : kKinds) {
    for (const TiXmlElement* e = root->FirstChildElement(kind.element); e != nullptr;
         e = e->NextSiblingElement(kind.element)) {
      Rail rail;
      const char* name = XmlText(e, "name");
      rail.name = name != nullptr ? name : "";
      rail.coordinate = XmlFloat(e, kind.coordinate);
      rail.vertical = kind.vertical;
      rails_.push_back(rail);
    }
  }
  for (const TiXmlElement* e = root->FirstChildElement("endpoint"); e != nullptr; e = e->NextSiblingElement("endpoint")) {
    Endpoint point;
    const char* name = XmlText(e, "name");
    point.name = name != nullptr ? name : "";
    point.x = XmlFloat(e, "x");
    point.z = XmlFloat(e, "z");
    // An absent parentRail gives null and so -1, just as an unknown name does. The end point is
    // kept either way, and users must test its rail first.
    point.rail = FindRail(XmlText(e, "parentRail"));
    endpoints_.push_back(point);
  }
  return true;
}

int32_t ZadodorRailList::FindRail(const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < rails_.size(); ++i)
    if (StrCompareI(rails_[i].name.c_str(), name) == 0) return int32_t(i);
  return -1;
}

int32_t ZadodorRailList::FindEndpoint(const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < endpoints_.size(); ++i)
    if (StrCompareI(endpoints_[i].name.c_str(), name) == 0) return int32_t(i);
  return -1;
}
