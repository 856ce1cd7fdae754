// ZadodorRailList: the walking rails of the shop floor and the end points
// off them, from "data\ZadodorWayPoints.xml". A horizontal rail ("Hrail")
// runs along x at a fixed z, a vertical rail ("Vrail") along z at a fixed
// x; an end point is a station position joined to its parent rail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

class ZadodorRailList {
 public:
  struct Rail {
    std::string name;
    float coordinate = 0.0f;  // z of a horizontal rail, x of a vertical one
    uint32_t vertical = 0;
  };
  struct Endpoint {
    int32_t rail = -1;  // -1 when the parent rail name is unknown
    std::string name;
    float x = 0.0f;
    float z = 0.0f;
  };

  // Every "Hrail", then every "Vrail", then every "endpoint", each in
  // document order, so a parent rail is always known when it is named.
  bool LoadXml(const TiXmlElement* root);

  // Case ignored; -1 when absent.
  int32_t FindRail(const char* name) const;
  int32_t FindEndpoint(const char* name) const;
  const Rail& GetRail(int32_t i) const { return rails_[size_t(i)]; }
  const Endpoint& GetEndpoint(int32_t i) const { return endpoints_[size_t(i)]; }
  int32_t GetRailCount() const { return int32_t(rails_.size()); }
  int32_t GetEndpointCount() const { return int32_t(endpoints_.size()); }

 private:
  std::vector<Rail> rails_;
  std::vector<Endpoint> endpoints_;
};
