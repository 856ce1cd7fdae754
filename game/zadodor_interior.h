// ZadodorInterior: the shop floor. It owns the eight customers (one per
// counter place), the pharmacist, the rails, the click polygons and the
// demand manager, runs them every frame in the town's order, and opens the
// store each trading day. Drawing the interior and reading its scene
// belong to the engine side; this is the part that decides what happens.
//
// A data load that fails, or data that lacks a required rail, end point or
// template, leaves the shop closed: Update, OpenStore and OnClick then do
// nothing, and the reason is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/demand_manager.h"
#include "game/polygon_list.h"
#include "game/rail_list.h"
#include "game/zadodor_people.h"

class MixingMachine;
class TiXmlElement;

class ZadodorInterior : public ICustomerSink {
 public:
  static constexpr int32_t kCustomerCount = 8;

  ZadodorInterior();
  ~ZadodorInterior() override;

  // The data half of the load: rails, polygons (with the shelf and place
  // clones), the people, and the demand profiles with "standard1" current.
  bool LoadXml(const TiXmlElement* railsRoot, const TiXmlElement* polygonsRoot, const TiXmlElement* demandRoot);
  // The same from the data files, read through the platform.
  bool Load(const char* rails = kWayPointsFile, const char* polygons = kPolygonsFile,
            const char* demands = DemandManager::kDemandsFile);
  static constexpr const char* kWayPointsFile = "data\\ZadodorWayPoints.xml";
  static constexpr const char* kPolygonsFile = "data\\ZadodorPolygonList.xml";
  bool IsLoaded() const { return loaded_; }

  // Every person reset, profile "StoreOpens", the machine's record reset.
  void OpenStore();
  void Update(float dt);
  void AddCustomer(int32_t product, float roll) override;
  // Acts on the click area under the pointer as it is now.
  void OnClick();
  bool HasHover() const { return hovered_ != nullptr; }
  const PolygonList::ClosedPolygon* GetHovered() const { return hovered_; }
  void SendAllCustomersOut();

  ZadodorZadodor* GetZadodor() { return &zadodor_; }
  const ZadodorZadodor* GetZadodor() const { return &zadodor_; }
  DemandManager* GetDemandManager() { return &demand_; }
  void SetMixingMachine(MixingMachine* machine) { machine_ = machine; }
  MixingMachine* GetMixingMachine() const { return machine_; }
  // The customer at a place when active, else null.
  ZadodorCustomer* GetCustomerAt(int32_t place);
  ZadodorCustomer* GetCustomer(int32_t place) { return customers_[size_t(place)].get(); }
  const ZadodorCustomer* GetCustomer(int32_t place) const { return customers_[size_t(place)].get(); }
  const ZadodorRailList& GetRails() const { return rails_; }
  const PolygonList& GetPolygons() const { return polygons_; }
  // End point and rail of a station, -1 when the data lacks them.
  int32_t GetStationEndpoint(uint32_t station) const {
    return station < kStationCount ? stationEndpoint_[station] : -1;
  }
  int32_t GetStationRail(uint32_t station) const;
  int32_t GetMainVRail() const { return mainVRail_; }

  static const float kShelfX[kProductCount];
  static const float kShelfY[kProductCount];

 private:
  // Each names the file it finds wanting through the element it was read from.
  bool BindRails(const TiXmlElement* railsRoot);
  bool ClonePolygons(const TiXmlElement* polygonsRoot);
  const PolygonList::ClosedPolygon* AreaUnderPointer() const;

  std::vector<std::unique_ptr<ZadodorCustomer>> customers_;
  ZadodorZadodor zadodor_{this};
  ZadodorRailList rails_;
  PolygonList polygons_;
  const PolygonList::ClosedPolygon* hovered_ = nullptr;
  DemandManager demand_;
  MixingMachine* machine_ = nullptr;
  bool loaded_ = false;
  int32_t stationEndpoint_[kStationCount] = {};
  int32_t backRail_ = -1;
  int32_t frontRail_ = -1;
  int32_t mainVRail_ = -1;
};

extern ZadodorInterior* g_zadodorInterior;
