// The people of the shop floor: ZadodorPerson (position, facing, walk
// cycle), ZadodorCustomer (walks in to a counter place, waits, buys or
// leaves) and ZadodorZadodor, the pharmacist, who walks the rails between
// the shelves, the till and the customer places, fetches one unit at a time
// and hands it over.
//
// Stations: 0 to 7 the shelves of products 0 to 7, 8 the till, 9 to 16 the
// customer places 0 to 7, 17 none.
#pragma once

#include <cstdint>

class ZadodorInterior;

constexpr uint32_t kStationTill = 8;
constexpr uint32_t kStationFirstCustomer = 9;
constexpr uint32_t kStationCount = 17;
constexpr uint32_t kNoStation = 17;

class ZadodorPerson {
 public:
  enum Facing : uint32_t { kMinusX = 0, kPlusX = 1, kMinusZ = 2, kPlusZ = 3 };

  virtual ~ZadodorPerson() = default;
  // Walks toward the target at 4 floor units a second, x first, then z.
  virtual void Update(float dt);
  virtual void Reset() = 0;
  // The sprite icon above the person: 0-7 a product, 8 very impatient or
  // leaving unserved, 9 impatient, 10 leaving after buying, 11 none.
  virtual uint32_t GetIcon() const { return 10; }

  void SetTarget(float x, float z) {
    targetX_ = x;
    targetZ_ = z;
  }
  // Exact: movement clamps onto the target.
  bool AtTarget() const { return x_ == targetX_ && z_ == targetZ_; }
  void SetSheet(uint32_t sheet) { sheet_ = sheet; }
  uint32_t GetSheet() const { return sheet_; }
  void StopAnimation() { frame_ = 0; }
  void SetActive(bool active) { active_ = active; }
  bool IsActive() const { return active_; }
  float GetX() const { return x_; }
  float GetZ() const { return z_; }
  uint32_t GetFacing() const { return facing_; }
  uint32_t GetFrame() const { return frame_; }
  // The sprite-sheet frame: base by facing plus the walk frame.
  uint32_t GetSpriteFrame() const;

 protected:
  void SetPosition(float x, float z) {
    x_ = x;
    z_ = z;
  }
  void SetFacing(uint32_t facing) { facing_ = facing; }

 private:
  float x_ = 1.3f;
  float z_ = -4.26f;
  uint32_t facing_ = kMinusX;
  uint32_t sheet_ = 0;
  float targetX_ = 0.0f;
  float targetZ_ = 0.0f;
  float walkTime_ = 0.0f;
  uint32_t frame_ = 0;
  bool active_ = true;
};

class ZadodorCustomer : public ZadodorPerson {
 public:
  enum State : uint32_t { kWalkingIn = 0, kWaiting = 1, kLeavingServed = 2, kImpatient = 3, kVeryImpatient = 4, kGone = 5 };

  ZadodorCustomer(ZadodorInterior* shop, uint32_t place) : shop_(shop), place_(place) { ZadodorCustomer::Reset(); }

  void Update(float dt) override;
  // Gone: facing -z, inactive.
  void Reset() override;
  uint32_t GetIcon() const override;

  void Arrive(uint32_t sheet, int32_t product, float roll);
  bool IsWaiting() const { return IsActive() && (state_ == kWaiting || state_ == kImpatient || state_ == kVeryImpatient); }
  // The roll drawn at arrival, against the buying probability of now.
  bool WillBuy() const;
  void Serve();
  void Leave();
  int32_t GetProduct() const { return product_; }
  uint32_t GetState() const { return state_; }
  uint32_t GetPlace() const { return place_; }
  float GetWaitingTime() const { return waiting_; }
  void SetWaitingTime(float w) { waiting_ = w; }
  void UpdateMood();

  static float DoorX(uint32_t place) { return 0.25f + 0.95f * float(place); }
  static constexpr float kDoorZ = 3.33f;
  static constexpr float kCounterZ = -2.35f;

 private:
  ZadodorInterior* shop_ = nullptr;
  uint32_t place_ = 0;
  int32_t product_ = 0;
  uint32_t state_ = kGone;
  float waiting_ = 0.0f;
  float roll_ = 0.0f;
};

class ZadodorZadodor : public ZadodorPerson {
 public:
  enum WalkState : uint32_t { kApproach = 0, kOntoRail = 1, kAlongRail = 2, kArrived = 3, kAlongTargetRail = 4 };
  static constexpr const char* kFootsteps = "sound\\\\footsteps.wav";

  explicit ZadodorZadodor(ZadodorInterior* shop) : shop_(shop) { SetSheet(0); }

  void Update(float dt) override;
  // At the till, carrying nothing, arrived.
  void Reset() override;

  // Sends him to a station. A station outside 0..16, or one whose end point
  // or rail the shop lacks, is refused (false).
  bool GoTo(uint32_t station);
  int32_t GetCarried() const { return carried_; }
  // The carried unit is lost.
  void DropCarried() { carried_ = -1; }
  void PutBack();
  void TakeUnit(int32_t product);
  bool CarriesFor(const ZadodorCustomer& customer) const {
    return carried_ != -1 && carried_ == customer.GetProduct();
  }
  uint32_t GetStation() const { return station_; }
  uint32_t GetNextStation() const { return nextStation_; }
  uint32_t GetWalkState() const { return walkState_; }
  int32_t GetCurrentRail() const { return currentRail_; }

 private:
  void SetLegTarget();
  void OnLegDone();
  void OnArrival();

  ZadodorInterior* shop_ = nullptr;
  uint32_t station_ = kNoStation;
  uint32_t nextStation_ = kNoStation;
  int32_t endpoint_ = -1;
  int32_t currentRail_ = -1;
  int32_t viaRail_ = -1;
  int32_t targetRail_ = -1;
  uint32_t walkState_ = kArrived;
  int32_t carried_ = -1;
};
