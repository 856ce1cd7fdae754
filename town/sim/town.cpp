/*
 * Builds the town and then steps it frame by frame. Load copies the scene's ground into grid_,
 * makes network_ from that copy, and only then places cars on the roads and creates the people.
 * Tick moves the timer and the clock first, then the people, then the cars, and last sends out new
 * walkers by the new time. The view's input runs inside a tick and can set paused_, so Tick tests
 * that flag twice. selected_ and hovered_ only borrow from people_, which owns the persons.
 */
#include "town/sim/town.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/game_random.h"
#include "game/human_player.h"
#include "game/zadodor_interior.h"
#include "base/platform.h"
#include "town/sim/fountain_list.h"
#include "town/sim/occupation.h"
#include "town/sim/people_waypoints.h"

// The index is the model slot; SpawnCars counts on slot 0 being the one that does not drive.
const char* const Town::kCarModelNames[kCarSlots] = {
    "Ambulance",    "Blue_car",    "Blue_van",     "Bus",      "Darkpink_car", "Darkred_car",
    "Green_lorry",  "Orange_lorry", "Pink_van",    "Police_car", "Purple_car"};

namespace {

constexpr float kOpening = DayClock::kOpeningMinutes;

}  // namespace

Town::Town(const TownContext& context) : context_(context) {
  g_gameServices.clock = this;
  g_gameServices.town = this;
  g_gameServices.advertising = &advertising_;
}

Town::~Town() {
  DeletePopulation();
  // Each service is cleared only while it still points here, so a town that registered itself
  // later keeps its place.
  if (g_gameServices.clock == this) g_gameServices.clock = nullptr;
  if (g_gameServices.town == this) g_gameServices.town = nullptr;
  if (g_gameServices.advertising == &advertising_) g_gameServices.advertising = nullptr;
}

void Town::DeletePopulation() {
  // Both pointers refer to persons that people_ owns, so they are dropped before the list frees
  // them.
  selected_ = hovered_ = nullptr;
  cars_.clear();
  people_.clear();
}

void Town::Update(float dt) {
  // The loading frame does not tick and its dt is dropped; IsLoaded stays false until Load has
  // returned.
  if (loadState_ == 1) {
    Load();
    loadState_ = 2;
  } else if (loadState_ == 2) {
    Tick(dt);
  }
}

void Town::SetCamera(float x, float y, float z, float pitch, float heading) {
  view_.targetPosition[0] = x;
  view_.targetPosition[1] = y;
  view_.targetPosition[2] = z;
  // Position and angles get the target values too, so the camera jumps there instead of
  // travelling.
  for (int i = 0; i < 3; ++i) view_.cameraPosition[i] = view_.targetPosition[i];
  view_.targetAngles[0] = pitch;
  view_.targetAngles[1] = heading;
  view_.targetAngles[2] = 0.0f;
  for (int i = 0; i < 3; ++i) view_.currentAngles[i] = view_.targetAngles[i];
  view_.followRate = 0.05f;
}

void Town::Load() {
  // 1. The scene is the engine side's; its grid is copied here, where the
  // car step marks it. The shop's data follows.
  const TownGrid* sceneGrid = context_.scene != nullptr ? context_.scene->GetGrid() : nullptr;
  if (sceneGrid != nullptr) {
    // Copied by value into the same object because finder_ holds the address of grid_.
    grid_ = *sceneGrid;
  } else {
    grid_.Clear();
    // A scene that gave no ground has named its file in its one line, with
    // what follows for the town; only a town without a scene says it here.
    if (context_.scene == nullptr)
      std::fprintf(stderr, "town: the scene gave no ground; no roads, no cars, and nobody walks\n");
  }
  // The copy also brings the scene grid's revision number, which may equal the one the remembered
  // paths were made under, so the memo is emptied explicitly.
  finder_.ClearMemo();
  if (g_zadodorInterior != nullptr && !g_zadodorInterior->IsLoaded()) {
    if (context_.hooks != nullptr) context_.hooks->LoadShopScene();
    g_zadodorInterior->Load();
  }
  // 2. The probe of "Load problems.txt": opened and closed, nothing read.
  if (g_platform != nullptr) {
    const int handle = g_platform->OpenFile("Load problems.txt", "r");
    if (handle != 0) g_platform->CloseFile(handle);
  }
  // 3, 4.
  if (context_.view != nullptr) context_.view->ResetPointer();
  clock_.SetTimeOfDay(kOpening);
  SetCamera(-75.0f, 46.0f, 0.0f, 315.0f, 0.0f);
  // 5.
  network_.Build(grid_);
  for (const RoadReport::Unresolved& u : network_.Report().unresolved)
    std::fprintf(stderr, "town: the stop line (%d, %d) of code %d has no road at its exit (%d, %d)\n",
                int(network_.Get(u.section).start.x), int(network_.Get(u.section).start.z), int(u.code), int(u.exit.x),
                int(u.exit.z));
  if (context_.scene != nullptr) {
    context_.scene->UpdateObjects();
    context_.scene->MakeDictionaryCurrent();
  }
  if (context_.bodies != nullptr) context_.bodies->LoadCarModels();
  // 6 to 8.
  names_.Load();
  // Needs the roads of network_ and the loaded car models, so it comes after both.
  SpawnCars();
  // Without ground there are no roads, which the scene's line has said.
  if (sceneGrid != nullptr && int32_t(cars_.size()) < carTarget_)
    std::fprintf(stderr, "town: %d of %d cars found a model and a road with room\n", int(cars_.size()), int(carTarget_));
  CreatePeople();
  if (context_.waypoints == nullptr || context_.waypoints->Unnamed().empty())
    std::fprintf(stderr, "town: there are no unnamed sources; nobody is sent out\n");
  uint16_t sx = 0, sz = 0;
  if (context_.waypoints == nullptr || !context_.waypoints->FindSource(&sx, &sz, "School"))
    std::fprintf(stderr, "town: there is no source named \"School\"; no child walks to school\n");
  // 9.
  if (context_.hooks != nullptr) context_.hooks->AttachPeople();
  advertising_.Load();
  // 10.
  StartDay();
  // Set again after StartDay, so the first day begins at kOpening whatever the clock's own start
  // of day left.
  clock_.SetTimeOfDay(kOpening);
}

void Town::SpawnCars() {
  // The loop counts attempts, not cars: an attempt without a model or a place is skipped, and
  // cars_ then ends shorter than carTarget_.
  for (int32_t i = 0; i < carTarget_; ++i) {
    // The model: a slot from 1 to 10 that has a model (the ambulance never
    // drives), at most 100 draws.
    int32_t slot = -1;
    for (int32_t draw = 0; draw < 100 && slot < 0; ++draw) {
      const int32_t s = GameRand() % kCarSlots;
      // Without bodies each slot from 1 up is accepted, so a headless town gets its cars too.
      if (s >= 1 && (context_.bodies == nullptr || context_.bodies->HasCarModel(s))) slot = s;
    }
    if (slot < 0) continue;
    float x = 0.0f, z = 0.0f;
    const int32_t section = network_.PlaceCar(&x, &z);
    if (section < 0) continue;
    // The car's number is the list size before push_back. AddCar and PlaceCar below use the same
    // number, so the car must join the list after them; skipped attempts leave no gaps.
    auto car = std::make_unique<CCar>(int32_t(cars_.size()), slot);
    car->SetPlacement(section, x, z);
    car->SnapToGrid();
    if (context_.bodies != nullptr) {
      // A car waiting from the start would otherwise stand where its
      // model was made until it first moves.
      int32_t fx = 0, fz = 0;
      RoadNetwork::Forward(RoadNetwork::GetDirection(network_.Get(section)), &fx, &fz);
      context_.bodies->AddCar(int32_t(cars_.size()), slot);
      context_.bodies->PlaceCar(int32_t(cars_.size()), x, z, float(fx), float(fz));
    }
    cars_.push_back(std::move(car));
  }
}

void Town::CreatePeople() {
  uint32_t boys = 0, girls = 0;
  for (int32_t i = 0; i < peopleTarget_; ++i) {
    std::string address = names_.MakeAddress();
    // Gives types 1 to 8 from the bits above the lowest nine: a draw of 5632 becomes 11 after the
    // shift, 3 after the remainder, and type 4.
    const uint32_t type = uint32_t((GameRand() >> 9) % 8) + 1;
    const std::string& name = IsMalePersonType(type) ? names_.GetBoyName(boys++) : names_.GetGirlName(girls++);
    // Children are 11 to 15 and adults 18 to 57, so the limit of 18 in SendPeopleOut parts the two
    // groups cleanly.
    const uint8_t age = uint8_t(IsChildPersonType(type) ? GameRand() % 5 + 11 : GameRand() % 40 + 18);
    people_.push_back(std::make_unique<GamePerson>(int32_t(people_.size()), name, std::move(address), type, age));
  }
  for (const auto& person : people_) person->AddToScene(context_.bodies);
}

// Takes ownership and appends, so the list indexes of the persons already there do not change.
// Unlike CreatePeople it does not call AddToScene.
void Town::AddPerson(std::unique_ptr<GamePerson> person) {
  if (person != nullptr) people_.push_back(std::move(person));
}

void Town::GetViewAngles(float* out) const {
  if (out == nullptr) return;
  for (int i = 0; i < 3; ++i) out[i] = view_.currentAngles[i];
}

void Town::MoveAlongHeading(float* x, float* z, float distance) const {
  if (x == nullptr || z == nullptr) return;
  // The heading turns into radians with pi taken as 3.141, as the view's
  // other heading sums do.
  const float h = view_.currentAngles[1] / 360.0f * 2.0f * 3.141f;
  *x += std::sin(h) * distance;
  *z += std::cos(h) * distance;
}

int64_t Town::GetSelectionArea() const {
  const int32_t* r = view_.selection;
  // A rectangle with any corner coordinate unset selects nothing.
  if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0) return 0;
  // Corners may come in either order, and widening to 64 bits keeps the subtraction from
  // overflowing. Corners (3, 5) and (6, 5) give (3 + 1) * (0 + 1) = 4 cells.
  return (std::llabs(int64_t(r[2]) - r[0]) + 1) * (std::llabs(int64_t(r[3]) - r[1]) + 1);
}

void Town::StartDay() {
  clock_.StartDay();
  SetViewMode(0, 0);
  // SetViewMode returns early when the mode is already 0, so the selection is cleared by this
  // direct call.
  ApplyViewMode();
  // Must follow ApplyViewMode, which would otherwise put its own height of 40 and pitch of 270
  // over these values.
  SetCamera(150.0f, 46.0f, 200.0f, 325.0f, 315.0f);
  selected_ = nullptr;
  for (const auto& person : people_) person->ResetInterview();
  selected_ = nullptr;
  clickCount_ = 0;
}

void Town::SetViewMode(int32_t mode, uint8_t snap) {
  // Asking for the current mode does nothing at all, not even the snap.
  if (mode == view_.viewMode) return;
  view_.viewMode = mode;
  ApplyViewMode();
  if (snap != 0) {
    // The roll is left out because Tick copies it from the target on each unpaused tick.
    for (int i = 0; i < 3; ++i) view_.cameraPosition[i] = view_.targetPosition[i];
    view_.currentAngles[0] = view_.targetAngles[0];
    view_.currentAngles[1] = view_.targetAngles[1];
  }
}

void Town::ApplyViewMode() {
  // GetSelectionArea reads -1 as unset, so a change of mode drops the selection. Modes other than
  // 0 and 1 keep their target height and pitch.
  for (int32_t& s : view_.selection) s = -1;
  if (view_.viewMode == 0 || view_.viewMode == 1) {
    view_.targetPosition[1] = view_.viewMode == 0 ? 40.0f : 220.0f;
    view_.targetAngles[0] = 270.0f;
  }
}

void Town::SetCloseUpView(bool on) {
  if (on) {
    // Only targets change here; the current view angle and camera position stay as they are.
    view_.targetViewAngle = 9.0f;
    view_.targetPosition[0] = 122.0f;
    view_.targetPosition[1] = 46.0f;
    view_.targetPosition[2] = 206.0f;
  } else {
    view_.currentViewAngle = view_.targetViewAngle = 27.5f;
    if (context_.view != nullptr) context_.view->SetViewAngleNow(27.5f);
  }
}

void Town::UpdateViewMode(float dt) {
  ITownView* view = context_.view;
  if (view == nullptr) return;
  if (view_.viewMode == 0) view->HandleInput(dt);
  // The mode is read again after HandleInput, so input that switches from 0 to 2 gets its pointer
  // update in the same tick. Mode 1 gets neither call.
  if (view_.viewMode == 2) view->UpdatePointer(dt, true);
}

void Town::GetPointerCell(int32_t* x, int32_t* z) const {
  if (x != nullptr) *x = view_.pointerCell[0];
  if (z != nullptr) *z = view_.pointerCell[1];
}

void Town::ApplyLighting() {
  // The directional light is black and the ambient one an even grey, so the level from
  // GetDaylightLevel plays no part here.
  static const float kDirectional[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static const float kAmbient[4] = {0.7f, 0.7f, 0.7f, 1.0f};
  if (context_.scene != nullptr) context_.scene->ApplyLighting(kDirectional, kAmbient);
}

void Town::Tick(float dt) {
  ITownView* view = context_.view;
  // 1. A paused town stands but for the pointer and, while a person is
  // selected (an interview stops the clock over the view), the close-up
  // of that person that the interview shows.
  if (paused_) {
    if (view != nullptr) view->UpdatePointer(dt, true);
    if (view != nullptr && selected_ != nullptr) view->UpdateCloseUpCamera();
    return;
  }
  // 2 to 5.
  if (g_zadodorInterior != nullptr) g_zadodorInterior->Update(dt);
  if (view != nullptr) {
    view->SelectMainCamera();
    UpdateViewMode(dt);
  }
  ApplyLighting();
  // 6: a click's script may have paused the town.
  if (paused_) {
    // The shop and the input have already run this tick, so only the camera is brought up to date.
    // Mode 2 keeps the view camera even with a person selected.
    if (view_.viewMode == 2 && view != nullptr) view->UpdateViewCamera();
    else if (selected_ != nullptr && view != nullptr) view->UpdateCloseUpCamera();
    return;
  }
  // 7 to 11.
  view_.currentAngles[2] = view_.targetAngles[2];
  if (view != nullptr) view->UpdateViewCamera();
  // The timer goes before the people and cars that are handed it, and the clock before
  // SendPeopleOut, which reads the hour.
  timer_.Update(dt);
  clock_.Advance(dt);
  if (g_humanPlayer != nullptr) g_humanPlayer->UpdateAdverts();
  if (context_.scene != nullptr) context_.scene->AdvanceTime(dt);
  // 12. The selected person halts once at rest, standing facing -x: the
  // view only draws what the tick decided.
  for (const auto& person : people_) {
    // A person selected while moving is still updated until IsAtRest holds, so they do not freeze
    // between two resting places.
    if (person.get() == selected_ && person->IsAtRest()) continue;
    person->Update(dt, grid_, timer_, context_.bodies);
  }
  // Tested after the loop, so a person who came to rest in this very tick is turned at once.
  if (selected_ != nullptr && selected_->IsAtRest()) selected_->SetFacing(0, true);
  // 13.
  grid_.ClearOccupancy();
  network_.ClearOccupancy();
  // All cars mark their cells before the first one drives; in a single pass the first car would
  // not see those behind it in the list.
  for (const auto& car : cars_) car->OccupyCells(&network_, &grid_);
  for (const auto& car : cars_) {
    const int32_t before = car->Section();
    car->Drive(dt, &network_, &grid_, timer_, context_.bodies);
    if (car->Section() != before) ++counters_.sectionChanges;
  }
  // 14, 15.
  SendPeopleOut();
  UpdateFountain();
}

// Tries at most two children and two adults a tick, from the front of the list, which spreads the
// route searches over many ticks.
void Town::SendPeopleOut() {
  const PeopleWaypoints* waypoints = context_.waypoints;
  int32_t hour = 0, minute = 0;
  clock_.GetClock(&hour, &minute);
  const int32_t minutes = hour * 60 + minute;
  uint16_t schoolX = 0, schoolZ = 0;
  // True from 8:00 to 8:29 only. It also implies that waypoints is not null, which the children's
  // loop relies on.
  const bool school = waypoints != nullptr && hour == 8 && minute < 30 && waypoints->FindSource(&schoolX, &schoolZ, "School");
  int32_t sent = 0;
  for (size_t i = 0; school && i < people_.size() && sent < 2; ++i) {
    GamePerson& person = *people_[i];
    if (person.GetAge() >= 18 || person.IsWalking()) continue;
    // Counted before the attempt, so a failed draw or route uses up one of the two places.
    ++sent;
    uint16_t fx = 0, fz = 0;
    if (!waypoints->RandomSource(&fx, &fz)) continue;
    uint8_t employed = person.GetEmployedFlag();
    // ChooseOccupation gets the address of a local copy of the flag, and SetOut then passes the
    // result on to the person.
    const char* occupation = ChooseOccupation(int32_t(person.GetType()), &employed, person.GetAge(), minutes);
    ++counters_.sendings;
    if (person.SetOut(fx, fz, schoolX, schoolZ, occupation, employed, &finder_)) ++counters_.walks;
  }
  sent = 0;
  for (size_t i = 0; i < people_.size() && sent < 2; ++i) {
    GamePerson& person = *people_[i];
    if (person.GetAge() < 18 || person.IsWalking()) continue;
    ++sent;
    uint16_t fx = 0, fz = 0, tx = 0, tz = 0;
    if (waypoints == nullptr || !waypoints->RandomSource(&fx, &fz) || !waypoints->RandomSource(&tx, &tz)) continue;
    uint8_t employed = person.GetEmployedFlag();
    const char* occupation = ChooseOccupation(int32_t(person.GetType()), &employed, person.GetAge(), minutes);
    ++counters_.sendings;
    if (person.SetOut(fx, fz, tx, tz, occupation, employed, &finder_)) ++counters_.walks;
  }
}

void Town::UpdateFountain() {
  float x = 0.0f, z = 0.0f;
  // With no ground under the view's centre the sound keeps its last level.
  if (context_.view == nullptr || !context_.view->GetViewGroundPoint(&x, &z)) return;
  const float d2 = context_.fountains != nullptr ? context_.fountains->NearestDistanceSquared(x, z) : FountainList::kUnset;
  // Falls in a straight line with the squared distance: 1 at the fountain, 0.5 at 1444, and 0 from
  // 2888 on, about 53.7 units away.
  float level = 1.0f - d2 / 2888.0f;
  // Written as a negated test so that a NaN also becomes 0.
  if (!(level > 0.0f)) level = 0.0f;
  // Compared with the last level sent, not the last computed, so slow changes add up: after 0.50,
  // a level of 0.53 is held back and 0.56 goes out.
  if (std::fabs(level - fountainLevel_) > 0.05f) {
    if (context_.fountainVolume != nullptr) context_.fountainVolume->SetVolumePanByName(kFountainSound, level, 0.0f);
    fountainLevel_ = level;
    ++counters_.fountainSends;
  }
}

void Town::GetDaylightLevel(uint32_t* r, uint32_t* g, uint32_t* b) const {
  const float m = clock_.GetTimeOfDay();
  int32_t hour = 0, minute = 0;
  clock_.GetClock(&hour, &minute);
  const float t = float(hour * 60 + minute);
  float level = 0.0f;
  if (m >= 360.0f && m <= 1080.0f) {
    level = 137.0f;
  } else if (m >= 300.0f && m < 360.0f) {
    // Rises over the hour and drops the fraction: 5:30 is minute 330, half of 137 is 68.5, so the
    // level is 68. The evening branch mirrors this, with 68 at 18:30.
    level = float(int32_t((t - 300.0f) / (360.0f - 300.0f) * 137.0f));
  } else if (m > 1080.0f && m <= 1140.0f) {
    level = float(int32_t((1.0f - (t - 1080.0f) / (1140.0f - 1080.0f)) * 137.0f));
  }
  // The value follows the last clock step while the branch follows the
  // time itself, so a time set between steps could leave the range.
  if (level < 0.0f) level = 0.0f;
  if (level > 137.0f) level = 137.0f;
  if (r != nullptr) *r = uint32_t(level);
  if (g != nullptr) *g = uint32_t(level);
  if (b != nullptr) *b = uint32_t(level);
}

// These are the limits written out in GetDaylightLevel, 5:00, 6:00, 18:00 and 19:00 in minutes;
// change both together.
void Town::GetDaylightTimes(int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  if (a != nullptr) *a = 300;
  if (b != nullptr) *b = 360;
  if (c != nullptr) *c = 1080;
  if (d != nullptr) *d = 1140;
}

bool Town::GetInterviewedPerson(InterviewedPerson* out) {
  if (selected_ == nullptr || out == nullptr) return false;
  out->name = selected_->GetName().c_str();
  out->age = selected_->GetAge();
  out->address = selected_->GetAddress().c_str();
  out->occupation = selected_->GetOccupation().c_str();
  return true;
}

void Town::OnPersonClicked(GamePerson* person) {
  selected_ = person;
  // Counts clicks, not persons: someone clicked twice while their state is still 0 counts twice.
  if (person != nullptr && person->GetInterviewState() == 0) ++clickCount_;
}

float Town::GetInterviewInfluence() const {
  float sum = 0.0f;
  for (const auto& person : people_) sum += person->GetInterviewRecency();
  // Each full point of recency is worth 25 percent, capped at 95: a sum of 2 returns 0.5, a sum of
  // 4 returns 0.95.
  float v = 25.0f * sum;
  if (v > 95.0f) v = 95.0f;
  return v / 100.0f;
}

int32_t Town::CollectPeople(int32_t* out, int32_t n) const {
  int32_t count = 0;
  for (size_t i = 0; i < people_.size() && count < n; ++i)
    if (people_[i]->WasInterviewedRecently()) {
      // A null out still yields the count, itself limited to n.
      if (out != nullptr) out[count] = int32_t(i);
      ++count;
    }
  return count;
}

float Town::GetDemandProfile(float* out) const {
  const float v = GetInterviewInfluence();
  if (out == nullptr) return v;
  if (g_zadodorInterior == nullptr) {
    for (int32_t i = 0; i < kProductCount; ++i) out[i] = 0.0f;
    return v;
  }
  int32_t people[20];
  // The limit must match the array size. Beyond 20 persons the later ones are left out here,
  // though the influence above sums over everyone.
  const int32_t count = CollectPeople(people, 20);
  g_zadodorInterior->GetDemandManager()->GetPersonDemand(v, out, -1, people, count);
  return v;
}

float Town::GetPersonDemand(float* out) const {
  if (out == nullptr) return 0.1f;
  // Zeroed first, so the early returns below leave a defined result.
  for (int32_t i = 0; i < kProductCount; ++i) out[i] = 0.0f;
  if (selected_ == nullptr || g_zadodorInterior == nullptr) return 0.1f;
  // The person's place in the list names it to the demand.
  int32_t index = -1;
  for (size_t i = 0; i < people_.size() && index < 0; ++i)
    if (people_[i].get() == selected_) index = int32_t(i);
  // SelectPerson accepts any pointer, so the selected person may not be in the list.
  if (index < 0) return 0.1f;
  g_zadodorInterior->GetDemandManager()->GetPersonDemand(0.1f, out, index);
  // Done before the sum, so the remaining products still share out to 1.
  if (IsMalePersonType(selected_->GetType())) out[2] = out[4] = 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < kProductCount; ++i) sum += out[i];
  // Turns amounts into shares: 1 and 3 with the rest 0 become 0.25 and 0.75. A sum of 0 gives
  // zeros instead of a division by zero.
  for (int32_t i = 0; i < kProductCount; ++i) out[i] = sum > 0.0f ? out[i] / sum : 0.0f;
  return 0.1f;
}
