/*
 * Runs the shop interior: it ties rails, click areas, customers, Zadodor and the demand together
 * and advances them step by step. A load binds station names to end points, clones the template
 * polygons and only then sets loaded_, without which opening, updating, clicking and adding
 * customers do nothing. Update moves the people, finds the area under the pointer and feeds the
 * clock to the demand. A click then becomes either a menu event or a walk to the station whose
 * number is the polygon's id.
 */
#include "game/zadodor_interior.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "game/game_random.h"
#include "game/game_services.h"
#include "game/mixing_machine.h"
#include "game/xml_read.h"
#include "base/strings.h"
#include "base/xml_document.h"

ZadodorInterior* g_zadodorInterior = nullptr;

// The screen anchors of the shelf clones' first vertices.
const float ZadodorInterior::kShelfX[kProductCount] = {247, 306, 364, 422, 381, 439, 495, 554};
const float ZadodorInterior::kShelfY[kProductCount] = {333, 310, 280, 250, 403, 373, 347, 315};

namespace {
// The position in this table is the station number, used for stationEndpoint_ and for polygon ids
// alike. The shelves must stay at 0 to 7, because their clones get those ids.
const char* const kStationNames[kStationCount] = {"Shelf0", "Shelf1", "Shelf2", "Shelf3", "Shelf4", "Shelf5",
                                                  "Shelf6", "Shelf7", "Till", "Customer0", "Customer1",
                                                  "Customer2", "Customer3", "Customer4", "Customer5",
                                                  "Customer6", "Customer7"};
// Without any one of its files the shop stays closed and nobody comes in.
constexpr char kClosed[] = "the shop stays closed and no customer comes";
}

// The customers and the demand are handed this object's address, so it must stay where it was
// built.
ZadodorInterior::ZadodorInterior() {
  for (int32_t& e : stationEndpoint_) e = -1;
  for (int32_t i = 0; i < kCustomerCount; ++i) customers_.push_back(std::make_unique<ZadodorCustomer>(this, uint32_t(i)));
  demand_.SetCustomerSink(this);
}

ZadodorInterior::~ZadodorInterior() = default;

// Goes on after a failure so that each absent rail or end point is passed to the damage report,
// not just the first. A station needs both its end point and that end point's rail.
bool ZadodorInterior::BindRails(const TiXmlElement* railsRoot) {
  bool ok = true;
  backRail_ = rails_.FindRail("BackShelvesRail");
  frontRail_ = rails_.FindRail("FrontShelvesRail");
  mainVRail_ = rails_.FindRail("MainVRail");
  const char* railNames[3] = {"BackShelvesRail", "FrontShelvesRail", "MainVRail"};
  const int32_t railIndexes[3] = {backRail_, frontRail_, mainVRail_};
  for (int i = 0; i < 3; ++i) {
    if (railIndexes[i] < 0) {
      XmlReportDamage(railsRoot, std::string("the rail \"") + railNames[i] + "\" is missing", kClosed);
      ok = false;
    }
  }
  for (uint32_t s = 0; s < kStationCount; ++s) {
    stationEndpoint_[s] = rails_.FindEndpoint(kStationNames[s]);
    if (stationEndpoint_[s] < 0) {
      XmlReportDamage(railsRoot, std::string("the end point \"") + kStationNames[s] + "\" is missing", kClosed);
      ok = false;
    } else if (rails_.GetEndpoint(stationEndpoint_[s]).rail < 0) {
      XmlReportDamage(railsRoot, std::string("the end point \"") + kStationNames[s] + "\" names no known rail", kClosed);
      ok = false;
    }
  }
  return ok;
}

bool ZadodorInterior::ClonePolygons(const TiXmlElement* polygonsRoot) {
  struct Template {
    const char* name;
    const char* cloneName;  // null: the clone keeps the template's name
    float x0, dx, y0, dy;
    uint32_t firstId;
    bool enabled;
  };
  // Shelves use the anchor tables; the two kinds of customer place step
  // along the counter.
  static const Template kTemplates[3] = {
      {"ShelvesTemplate", nullptr, 0, 0, 0, 0, 0, true},
      {"AdultTemplate", "AdultCustomerPoly%d", 579.0f, 44.0f, 617.0f, -22.0f, kStationFirstCustomer, true},
      {"ChildTemplate", "ChildCustomerPoly%d", 583.0f, 48.5f, 558.0f, -23.9f, kStationFirstCustomer, false},
  };
  // Makes eight clones of each template. Adult and child clones of the same place share an id, so
  // either one leads to the same customer station; the child ones start disabled.
  for (int k = 0; k < 3; ++k) {
    const Template& t = kTemplates[k];
    PolygonList::ClosedPolygon* source = polygons_.FindByName(t.name);
    if (source == nullptr || source->GetVertexCount() == 0) {
      XmlReportDamage(polygonsRoot, std::string("the polygon \"") + t.name + "\" is missing or has no vertices", kClosed);
      return false;
    }
    // The template's first vertex is the reference: each clone is shifted so that this vertex
    // lands on its anchor. For adult place 2 the anchor is 579 + 2 * 44 = 667 across and 617 - 2 *
    // 22 = 573 down.
    const float tx = source->GetX(0), ty = source->GetY(0);
    std::vector<std::unique_ptr<PolygonList::ClosedPolygon>> clones;
    for (int32_t i = 0; i < kProductCount; ++i) {
      auto clone = source->Clone();
      const float ax = k == 0 ? kShelfX[i] : t.x0 + t.dx * float(i);
      const float ay = k == 0 ? kShelfY[i] : t.y0 + t.dy * float(i);
      clone->Offset(ax - tx, ay - ty);
      clone->SetId(t.firstId + uint32_t(i));
      if (t.cloneName != nullptr) {
        char name[32];
        std::snprintf(name, sizeof name, t.cloneName, int(i));
        clone->SetName(name);
      }
      clone->SetEnabled(t.enabled);
      clones.push_back(std::move(clone));
    }
    // The template stands before its clones in the list, so if left enabled it could take clicks
    // meant for them and answer with its own id.
    source->SetEnabled(false);
    // Appended behind the polygons from the file, which therefore win in FindAt wherever they
    // overlap a clone.
    for (auto& c : clones) polygons_.Add(std::move(c));
  }
  return true;
}

bool ZadodorInterior::LoadXml(const TiXmlElement* railsRoot, const TiXmlElement* polygonsRoot,
                              const TiXmlElement* demandRoot) {
  // Cleared before anything else, so every early return leaves the shop closed and hovered_ never
  // points at a polygon that the load replaces.
  loaded_ = false;
  hovered_ = nullptr;
  if (!rails_.LoadXml(railsRoot)) {
    XmlReportDamage(railsRoot, "no way points", kClosed);
    return false;
  }
  if (!polygons_.LoadXml(polygonsRoot)) {
    XmlReportDamage(polygonsRoot, "no polygon list", kClosed);
    return false;
  }
  if (!BindRails(railsRoot) || !ClonePolygons(polygonsRoot)) return false;
  for (auto& c : customers_) c->Reset();
  zadodor_.Reset();
  if (!demand_.LoadXml(demandRoot)) {
    XmlReportDamage(demandRoot, "no customer demands", kClosed);
    return false;
  }
  // A lack of this profile is reported but does not fail the load: the shop still opens.
  demand_.SetProfileByName("standard1");
  if (demand_.GetCurrentProfile() == nullptr)
    XmlReportDamage(demandRoot, "no demand profile \"standard1\"", "no customer comes");
  loaded_ = true;
  return true;
}

// The roots belong to the three local documents and are valid only during the LoadXml call. The
// first file that fails stops the reading of the others.
bool ZadodorInterior::Load(const char* rails, const char* polygons, const char* demands) {
  CXmlDocument railsDocument, polygonsDocument, demandsDocument;
  if (!XmlLoadGameFile(&railsDocument, rails, kClosed) || !XmlLoadGameFile(&polygonsDocument, polygons, kClosed) ||
      !XmlLoadGameFile(&demandsDocument, demands, kClosed)) {
    loaded_ = false;
    hovered_ = nullptr;
    return false;
  }
  return LoadXml(XmlRoot(railsDocument), XmlRoot(polygonsDocument), XmlRoot(demandsDocument));
}

// Stations 0 to 3 are on the back rail; the other shelves, the till and all customer places use
// the front rail.
int32_t ZadodorInterior::GetStationRail(uint32_t station) const {
  if (station < 4) return backRail_;
  if (station < kStationCount) return frontRail_;
  return -1;
}

void ZadodorInterior::OpenStore() {
  if (!loaded_) return;
  for (auto& c : customers_) c->Reset();
  zadodor_.Reset();
  // A new game (and every lesson starts one) opens with nobody on the way
  // from the hour the game before was in.
  demand_.ResetPending();
  demand_.SetProfileByName("StoreOpens");
  if (machine_ != nullptr) machine_->ResetRecord();
}

// A place whose customer is inactive reads as null, just like an index out of range.
ZadodorCustomer* ZadodorInterior::GetCustomerAt(int32_t place) {
  if (place < 0 || place >= kCustomerCount) return nullptr;
  ZadodorCustomer* c = customers_[size_t(place)].get();
  return c->IsActive() ? c : nullptr;
}

void ZadodorInterior::AddCustomer(int32_t product, float roll) {
  if (!loaded_) return;
  bool room = false;
  for (auto& c : customers_) room = room || !c->IsActive();
  if (!room) return;  // all eight places busy: this one goes elsewhere
  ZadodorCustomer* c = nullptr;
  // Draws until a free place turns up. The room test above is what lets this end, since with every
  // place active no draw could succeed.
  do {
    c = customers_[size_t(GameRand() % kCustomerCount)].get();
  } while (c->IsActive());
  // Product 4 draws from sheets 1 to 3, the others from 1 to 6: a random 10 gives sheet 2 for
  // product 4 and sheet 5 otherwise.
  const uint32_t sheet = product == 4 ? uint32_t(GameRand() % 3 + 1) : uint32_t(GameRand() % 6 + 1);
  c->Arrive(sheet, product, roll);
}

void ZadodorInterior::SendAllCustomersOut() {
  for (auto& c : customers_) {
    // Customers who bought, or are already gone, are not lost sales.
    if (!c->IsActive() || c->GetState() == ZadodorCustomer::kLeavingServed) continue;
    c->Leave();
  }
}

void ZadodorInterior::Update(float dt) {
  if (!loaded_) return;
  for (auto& c : customers_) c->Update(dt);
  zadodor_.Update(dt);

  hovered_ = AreaUnderPointer();

  // Without a clock the time stays 0:00, so the closing test below never holds.
  int32_t hour = 0, minute = 0;
  if (g_gameServices.clock != nullptr) g_gameServices.clock->GetClock(&hour, &minute);
  demand_.Update(hour, minute);
  if (machine_ != nullptr) machine_->UpdateTimer(dt);
  // 1080 is 18:00 in minutes, and the test is strict: at 18:00 customers may stay, at 18:01 (1081)
  // they are sent out. It follows the demand's update, so someone added in this step is covered
  // too.
  if (hour * 60 + minute > 1080) SendAllCustomersOut();
}

// The click area under the pointer: the mixing machine and the door count
// only while the scripts offer them.
const PolygonList::ClosedPolygon* ZadodorInterior::AreaUnderPointer() const {
  IShopFrontEnd* frontEnd = g_gameServices.frontEnd;
  float px = 0.0f, py = 0.0f;
  if (frontEnd == nullptr || !frontEnd->GetPointerPosition(&px, &py)) return nullptr;
  // FindAt settles on one polygon before the two tests below, so an unavailable machine or door
  // gives null rather than the area beneath it.
  const PolygonList::ClosedPolygon* p = polygons_.FindAt(px, py);
  if (p != nullptr && StrCompareI(p->GetName(), "MIXINGMACHINE") == 0 && frontEnd->GetAvailableFunction(2) == 0.0f)
    return nullptr;
  if (p != nullptr && StrCompareI(p->GetName(), "DOOR") == 0 && frontEnd->GetAvailableFunction(0) == 0.0f) return nullptr;
  return p;
}

void ZadodorInterior::OnClick() {
  if (!loaded_) return;
  // What the press is on, not what the last step saw: the pointer has
  // moved to the press since (a tap moves and presses at once).
  hovered_ = AreaUnderPointer();
  if (hovered_ == nullptr) return;
  const char* name = hovered_->GetName();
  if (StrCompareI(name, "MIXINGMACHINE") == 0) {
    if (g_gameServices.frontEnd != nullptr) g_gameServices.frontEnd->FireMainMenuClick("LABVIEWCLICKAREA");
  } else if (StrCompareI(name, "DOOR") == 0) {
    if (g_gameServices.frontEnd != nullptr) g_gameServices.frontEnd->FireMainMenuClick("TOWNVIEWCLICKAREA");
  } else {
    // Every other area counts as a station: a click on the clone for shelf 3 sends Zadodor to
    // station 3.
    zadodor_.GoTo(hovered_->GetId());
  }
}
