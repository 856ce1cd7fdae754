/*
 * Moves the shop's people and decides what happens when they get where they are going.
 * ZadodorPerson steps toward a target, and the customer and the pharmacist build state machines on
 * AtTarget. The pharmacist walks in straight legs: GoTo plans the route, Update notices a finished
 * leg, OnLegDone picks the next, and OnArrival acts at the station. At a customer place the
 * carried product and the buying roll decide between Serve and Leave.
 */
#include "game/zadodor_people.h"

#include "game/game_services.h"
#include "game/human_player.h"
#include "game/zadodor_interior.h"

// ---- ZadodorPerson --------------------------------------------------------

void ZadodorPerson::Update(float dt) {
  if (!active_) return;
  const float step = 4.0f * dt;
  const float oldX = x_, oldZ = z_;
  // Both axes move in the same call, each by at most 4 * dt. The clamp onto the target is what
  // makes the exact comparison in AtTarget work. When both axes differ, z comes last and decides
  // the facing.
  if (x_ < targetX_) {
    facing_ = kPlusX;
    x_ = x_ + step < targetX_ ? x_ + step : targetX_;
  } else if (x_ > targetX_) {
    facing_ = kMinusX;
    x_ = x_ - step > targetX_ ? x_ - step : targetX_;
  }
  if (z_ > targetZ_) {
    facing_ = kMinusZ;
    z_ = z_ - step > targetZ_ ? z_ - step : targetZ_;
  } else if (z_ < targetZ_) {
    facing_ = kPlusZ;
    z_ = z_ + step < targetZ_ ? z_ + step : targetZ_;
  }
  if (x_ == oldX && z_ == oldZ) return;
  walkTime_ += 1.5f * dt;
  if (walkTime_ >= 0.66f) walkTime_ -= 0.66f;
  // The 0.66 cycle has four parts of 0.165: a walkTime_ of 0.4 gives 2 + 1 = 3. Frame 0 is left to
  // StopAnimation.
  frame_ = static_cast<uint32_t>(walkTime_ / 0.165f) + 1;
}

uint32_t ZadodorPerson::GetSpriteFrame() const {
  static const uint32_t kBase[4] = {0, 14, 7, 21};
  return kBase[facing_ & 3] + frame_;
}

// ---- ZadodorCustomer ------------------------------------------------------

void ZadodorCustomer::Reset() {
  SetFacing(kMinusZ);
  SetActive(false);
  state_ = kGone;
}

void ZadodorCustomer::Arrive(uint32_t sheet, int32_t product, float roll) {
  SetSheet(sheet);
  product_ = product;
  roll_ = roll;
  SetActive(true);
  SetPosition(DoorX(place_), kDoorZ);
  SetTarget(DoorX(place_), kCounterZ);
  state_ = kWalkingIn;
}

void ZadodorCustomer::Update(float dt) {
  ZadodorPerson::Update(dt);
  switch (state_) {
    case kWalkingIn:
      if (AtTarget()) {
        state_ = kWaiting;
        StopAnimation();
        waiting_ = 0.0f;
      }
      break;
    case kWaiting:
    case kImpatient:
    case kVeryImpatient:
      waiting_ += dt;
      UpdateMood();
      break;
    default:  // leaving
      // A leaving customer stays active until the door, because an inactive person does not move.
      if (AtTarget()) {
        SetActive(false);
        waiting_ = 0.0f;
      }
      break;
  }
}

// The state is worked out afresh from the waiting time, so impatience passes: 21 s is impatient,
// 30 s plain waiting again, 61 s very impatient. From 63 s Leave sets kGone, and Update stops
// calling this.
void ZadodorCustomer::UpdateMood() {
  const float w = waiting_;
  if (w < 20.0f)
    state_ = kWaiting;
  else if (w < 23.0f)
    state_ = kImpatient;
  else if (w < 40.0f)
    state_ = kWaiting;
  else if (w < 43.0f)
    state_ = kImpatient;
  else if (w < 60.0f)
    state_ = kWaiting;
  else if (w < 63.0f)
    state_ = kVeryImpatient;
  else
    Leave();
}

// The comparison is strict: a roll of 0.5 against a probability of 0.5 does not buy.
bool ZadodorCustomer::WillBuy() const { return roll_ < shop_->GetDemandManager()->BuyingProbability(product_); }

void ZadodorCustomer::Serve() {
  state_ = kLeavingServed;
  SetTarget(DoorX(place_), kDoorZ);
  if (g_humanPlayer != nullptr) {
    g_humanPlayer->AddSaleIncome(product_);
    g_humanPlayer->CountSold(product_);
  }
  RaiseLessonEvent(8);
}

void ZadodorCustomer::Leave() {
  // Keeps a second call from counting the same lost sale twice.
  if (state_ == kGone) return;
  SetTarget(DoorX(place_), kDoorZ);
  state_ = kGone;
  if (g_humanPlayer != nullptr) g_humanPlayer->CountLost(product_);
}

uint32_t ZadodorCustomer::GetIcon() const {
  // True in the second half of each second: 21.7 s leaves 700 and shows the mood icon, 21.2 s
  // leaves 200 and shows the product.
  const bool blink = (static_cast<int64_t>(waiting_ * 1000.0f) % 1000) >= 501;
  switch (state_) {
    case kWalkingIn:
      return 11;
    case kWaiting:
      return uint32_t(product_);
    case kImpatient:
      return blink ? 9 : uint32_t(product_);
    case kVeryImpatient:
      return blink ? 8 : uint32_t(product_);
    case kGone:
      return 8;
    default:
      return 10;
  }
}

// ---- ZadodorZadodor -------------------------------------------------------

void ZadodorZadodor::Reset() {
  carried_ = -1;
  viaRail_ = -1;
  targetRail_ = -1;
  endpoint_ = shop_->GetStationEndpoint(kStationTill);
  if (endpoint_ >= 0) {
    const ZadodorRailList::Endpoint& till = shop_->GetRails().GetEndpoint(endpoint_);
    currentRail_ = till.rail;
    SetPosition(till.x, till.z);
    SetTarget(till.x, till.z);
  }
  walkState_ = kArrived;
  SetFacing(kPlusZ);
  // With no station set, the first accepted GoTo after a reset plans a walk, even to the till.
  station_ = kNoStation;
  nextStation_ = kNoStation;
  SetSheet(0);
}

void ZadodorZadodor::PutBack() {
  if (carried_ == -1) return;
  if (g_stockList != nullptr) g_stockList->AddUnit(carried_);  // a full shelf loses it
  carried_ = -1;
}

void ZadodorZadodor::TakeUnit(int32_t product) {
  // Already holding one of these: the hands are full, take nothing more.
  if (carried_ == product) return;
  // The old unit goes back before the shelf is tried, so an empty shelf leaves him with nothing.
  PutBack();
  if (g_stockList != nullptr && g_stockList->GetCount(product) != 0) {
    carried_ = product;
    g_stockList->RemoveUnit(product);
  }
}

// A vertical rail fixes x and is walked along z, a horizontal one the reverse. kOntoRail and
// kAlongTargetRail share a formula but not an end point: stepping onto the rail uses the one he is
// leaving, walking along the last rail uses the destination's, so he stops level with it.
void ZadodorZadodor::SetLegTarget() {
  const ZadodorRailList& rails = shop_->GetRails();
  if (endpoint_ < 0 || currentRail_ < 0) return;
  const ZadodorRailList::Endpoint& end = rails.GetEndpoint(endpoint_);
  const ZadodorRailList::Rail& rail = rails.GetRail(currentRail_);
  switch (walkState_) {
    case kApproach:
      SetTarget(end.x, end.z);
      break;
    case kOntoRail:
    case kAlongTargetRail:
      if (rail.vertical != 0)
        SetTarget(rail.coordinate, end.z);
      else
        SetTarget(end.x, rail.coordinate);
      break;
    case kAlongRail: {
      if (viaRail_ < 0) break;
      const float via = rails.GetRail(viaRail_).coordinate;
      if (rail.vertical != 0)
        SetTarget(rail.coordinate, via);
      else
        SetTarget(via, rail.coordinate);
      break;
    }
    default:
      break;
  }
}

void ZadodorZadodor::OnLegDone() {
  switch (walkState_) {
    case kApproach:
      walkState_ = kArrived;
      break;
    case kOntoRail:
      walkState_ = viaRail_ >= 0 ? kAlongRail : kAlongTargetRail;
      break;
    case kAlongRail:
      // The route moves up one place: current 0, via 4, target 2 becomes current 4, via 2, and
      // after the next crossing current 2 with no via.
      currentRail_ = viaRail_;
      viaRail_ = targetRail_;
      targetRail_ = -1;
      walkState_ = viaRail_ >= 0 ? kAlongRail : kAlongTargetRail;
      break;
    case kAlongTargetRail:
      walkState_ = kApproach;
      break;
    default:
      break;
  }
  endpoint_ = shop_->GetStationEndpoint(station_);
  SetLegTarget();
}

bool ZadodorZadodor::GoTo(uint32_t s) {
  if (!shop_->IsLoaded() || s >= kStationCount || shop_->GetStationEndpoint(s) < 0 || shop_->GetStationRail(s) < 0)
    return false;
  uint32_t go = s;
  // A shelf order while he holds another product becomes a detour: holding 2 and sent to 5, he
  // first walks to shelf 2 with 5 kept in nextStation_. If he already stands at shelf 2, the unit
  // goes back at once.
  if (s < uint32_t(kProductCount) && carried_ != -1 && carried_ != int32_t(s)) {
    if (station_ == uint32_t(carried_) && walkState_ == kArrived) {
      PutBack();
      nextStation_ = kNoStation;
    } else {
      nextStation_ = s;
      go = uint32_t(carried_);
    }
  } else if (!(s < uint32_t(kProductCount) && carried_ == int32_t(s))) {
    // An order for the carried product's own shelf does not come here, so it keeps a pending
    // shelf.
    nextStation_ = kNoStation;
  }
  if (go == station_) return true;
  viaRail_ = -1;
  targetRail_ = -1;
  station_ = go;
  const int32_t r = shop_->GetStationRail(go);
  const bool horizontal = currentRail_ >= 0 && shop_->GetRails().GetRail(currentRail_).vertical == 0;
  // Already walking along a rail, he skips the kOntoRail leg, which would lead him back to the old
  // end point.
  const bool onWay = walkState_ == kAlongRail || walkState_ == kAlongTargetRail;
  walkState_ = onWay ? kAlongRail : kOntoRail;
  if (currentRail_ == r) {
    if (onWay) {
      walkState_ = kAlongTargetRail;
      endpoint_ = shop_->GetStationEndpoint(go);
    }
  } else if (horizontal) {
    // Parallel rails do not cross, so a route between two horizontal ones goes over the main
    // vertical rail.
    viaRail_ = shop_->GetMainVRail();
    targetRail_ = r;
  } else {
    viaRail_ = r;
  }
  SetLegTarget();
  return true;
}

void ZadodorZadodor::OnArrival() {
  if (station_ < uint32_t(kProductCount)) {
    if (nextStation_ != kNoStation) {
      const uint32_t next = nextStation_;
      PutBack();
      GoTo(next);
    } else {
      TakeUnit(int32_t(station_));
    }
  } else if (station_ >= kStationFirstCustomer && station_ < kStationCount) {
    ZadodorCustomer* c = shop_->GetCustomerAt(int32_t(station_ - kStationFirstCustomer));
    if (c != nullptr && c->IsWaiting() && CarriesFor(*c)) {
      if (c->WillBuy()) {
        c->Serve();
        carried_ = -1;
      } else {
        // A refusal leaves the unit in his hands.
        c->Leave();
      }
    }
  }
}

void ZadodorZadodor::Update(float dt) {
  // The finished leg is handled before the sound check, so the next target is already set and the
  // footsteps carry on round a corner.
  if (AtTarget() && walkState_ != kArrived) {
    OnLegDone();
    if (walkState_ == kArrived && station_ < kNoStation) OnArrival();
  }
  IGameSounds* sounds = g_gameServices.sounds;
  if (sounds != nullptr) {
    if (!AtTarget()) {
      if (!sounds->SoundEffectIsPlaying(kFootsteps)) sounds->SoundEffectControl(kFootsteps, 1, 70000, true);
    } else if (sounds->IsPlaying(kFootsteps) || sounds->SoundEffectIsPlaying(kFootsteps)) {
      // Either list may hold the sound; stop it whichever reports it.
      sounds->SoundEffectQuery(kFootsteps);
    }
  }
  ZadodorPerson::Update(dt);
}
