/*
 * Decides how many customers come in each hour, at which minute, and what they want. LoadXml
 * builds the profiles, and SetProfile makes one current, by name or by ChooseRandomProfile's draw.
 * Update draws arrival minutes into pending_ when the hour changes; SendDue then gives each due
 * customer a product, tests it against the buying probability and hands buyers to sink_. The lists
 * plain_ and movies_ and the current profile point into profiles_, so a new LoadXml ends the life
 * of every such pointer.
 */
#include "game/demand_manager.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "game/game_random.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/recipe_database.h"
#include "game/xml_read.h"
#include "base/xml_document.h"
#include "base/random.h"
#include "base/strings.h"

bool DemandManager::LoadXml(const TiXmlElement* root) {
  if (root == nullptr) return false;
  profiles_.clear();
  plain_.clear();
  movies_.clear();
  // The old profile went with profiles_, so nobody comes until a profile is set again.
  current_ = nullptr;
  for (const TiXmlElement* e = root->FirstChildElement("Profile"); e != nullptr; e = e->NextSiblingElement("Profile")) {
    Profile profile;
    const char* name = XmlText(e, "name");
    const char* text = XmlText(e, "text");
    const char* movie = XmlText(e, "movie");
    profile.name = name != nullptr ? name : "";
    profile.text = text != nullptr ? text : "";
    profile.movie = movie != nullptr ? movie : "";
    const std::vector<int32_t> pct = XmlIntList(e, "Percentages", kProductCount);
    float sum = 0.0f;
    for (size_t i = 0; i < pct.size(); ++i) {
      int32_t v = pct[i];
      if (v < 0) {
        XmlReportDamage(e, "profile \"" + profile.name + "\" has a negative share for product " + std::to_string(i),
                        "that share is read as 0");
        v = 0;
      }
      profile.percentages[i] = float(v);
      sum += float(v);
    }
    if (sum > 0.0f) {
      // Shares need not add up to 100 in the file: 2, 1 and 1 become 0.5, 0.25 and 0.25.
      for (float& p : profile.percentages) p /= sum;
      profile.total = 1.0f;
    } else {
      // Every wish then falls back to product 0.
      XmlReportDamage(e, "profile \"" + profile.name + "\" wants no product at all", "its customers want the first product");
      profile.total = 0.0f;
    }
    const std::vector<int32_t> customers = XmlIntList(e, "Customers", kHours);
    for (size_t h = 0; h < customers.size(); ++h) {
      int32_t n = customers[h];
      if (n < 0 || n > kPendingSlots) {
        XmlReportDamage(e, "profile \"" + profile.name + "\" sends " + std::to_string(n) + " customers in hour " +
                               std::to_string(h + kFirstHour) + ", not 0 to " + std::to_string(kPendingSlots),
                        "as many come as the shop takes, or none");
        // pending_ has one slot per customer of the hour, so a larger number could not be held.
        n = n < 0 ? 0 : kPendingSlots;
      }
      profile.customers[h] = static_cast<uint16_t>(n);
    }
    profiles_.push_back(profile);
  }
  // Pointers are taken only once every profile is in place, since a growing vector may move its
  // elements and leave earlier pointers dangling.
  for (const Profile& p : profiles_) (p.HasMovie() ? movies_ : plain_).push_back(&p);
  return true;
}

// plainCount_ counts the profiles set since the last one with a movie, a null profile included;
// ChooseRandomProfile goes by it. Clearing moviePlayed_ lets PlayProfileMovie play once for the
// new profile.
void DemandManager::SetProfile(const Profile* profile) {
  current_ = profile;
  if (profile != nullptr && profile->HasMovie())
    plainCount_ = 0;
  else
    ++plainCount_;
  moviePlayed_ = false;
}

// With duplicate names the first in the file wins. The result points into profiles_ and lasts
// until the next LoadXml.
const DemandManager::Profile* DemandManager::FindProfile(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const Profile& p : profiles_)
    if (StrCompareI(p.name.c_str(), name) == 0) return &p;
  return nullptr;
}

void DemandManager::SetProfileByName(const char* name) {
  const Profile* profile = FindProfile(name);
  if (profile == nullptr) return;
  SetProfile(profile);
  // Counts once more after SetProfile, so even a movie profile set by name leaves the count at 1,
  // and the next random choice may take a movie profile.
  ++plainCount_;
}

void DemandManager::PlayProfileMovie() {
  if (moviePlayed_) return;
  if (current_ != nullptr && current_->HasMovie() && g_gameServices.scripts != nullptr)
    g_gameServices.scripts->PlayMovie(current_->movie.c_str());
  // Set even when there was nothing to play, so there is one attempt for each SetProfile.
  moviePlayed_ = true;
}

const char* DemandManager::GetProfileText() const { return LookUpGameText(GetProfileTextKey()); }

const char* DemandManager::GetProfileTextKey() const {
  return (current_ != nullptr && current_->HasText()) ? current_->text.c_str() : nullptr;
}

// With lastHour_ at 0, the first Update in any other hour draws new arrivals.
void DemandManager::ResetPending() {
  lastHour_ = 0;
  for (uint8_t& slot : pending_) slot = kEmptySlot;
}

float DemandManager::BuyingProbability(int32_t product) const {
  if (g_humanPlayer == nullptr || g_recipieDatabase == nullptr) return 0.0f;
  const float increase = g_humanPlayer->GetCampaigns()->TotalCustomerIncrease();
  // A campaign increase of 0.15 and a price response of 0.5 give 0.575. The product is not capped
  // at 1.
  return (1.0f + increase) * g_recipieDatabase->GetPriceResponse(product, g_humanPlayer->GetPrice(product));
}

int32_t DemandManager::ChooseProduct() const {
  if (current_ == nullptr) return 0;
  // Walks the running sum until it passes r: with shares 0.5, 0.25 and 0.25, an r of 0.6 passes
  // 0.5 and stops at 0.75, product 1. A profile with total 0 makes r 0, which no sum exceeds, so
  // product 0 is returned.
  const double r = Random::FloatHalfOpen() * double(current_->total);
  float sum = 0.0f;
  for (int32_t p = 0; p < kProductCount; ++p) {
    sum += current_->percentages[p];
    if (double(sum) > r) return p;
  }
  return 0;
}

void DemandManager::SendDue(int32_t minute) {
  for (uint8_t& slot : pending_) {
    if (slot == kEmptySlot || int32_t(slot) > minute) continue;
    const int32_t product = ChooseProduct();
    const float p = BuyingProbability(product);
    const float r = static_cast<float>(Random::FloatClosed());
    // The sink gets the same draw that was tested, so it is below the buying probability. The slot
    // is emptied whether or not the customer buys.
    if (p > r && sink_ != nullptr) sink_->AddCustomer(product, r);
    slot = kEmptySlot;
  }
}

void DemandManager::Update(int32_t hour, int32_t minute) {
  if (current_ == nullptr) return;  // no profile: nobody comes
  if (uint32_t(hour) == lastHour_) {
    SendDue(minute);
    return;
  }
  // A frame that crossed the hour: the old hour's customers still to come
  // are sent first, where dropping them would lose every customer whose
  // minute a long frame (or a fast clock) stepped over. A new game empties
  // the slots before its first hour (ResetPending), so only the running
  // game's customers are sent here.
  SendDue(59);
  const uint16_t n = current_->GetCustomers(hour);
  // SendDue(59) has emptied every slot, as minutes run from 0 to 59, so nobody is overwritten. The
  // new arrivals are first looked at in the next Update of the same hour.
  for (int32_t i = 0; i < n && i < kPendingSlots; ++i) pending_[i] = static_cast<uint8_t>(GameRand() % 60);
  lastHour_ = uint32_t(hour);
}

void DemandManager::GetPersonDemand(float spread, float* out, int32_t person, const int32_t* people,
                                    int32_t peopleCount) const {
  if (out == nullptr) return;
  // The generator is seeded from the person below, so that the same person gets the same wishes
  // under the same profile. This draw seeds it again at the end; otherwise later random numbers
  // would follow from the person asked about.
  const uint32_t saved = static_cast<uint32_t>(GameRand());
  uint32_t seed;
  if (person == -1) {
    if (spread == 0.0f || people == nullptr || peopleCount <= 0) {
      for (int32_t i = 0; i < kProductCount; ++i) out[i] = 0.0f;
      return;
    }
    seed = 0xAAAAAAAAu;
    const int32_t count = peopleCount < 20 ? peopleCount : 20;
    // A group is mixed from its first 20 people at most, each shifted by its place, so the order
    // of the list matters and the shift stays below 32.
    for (int32_t i = 0; i < count; ++i) seed ^= static_cast<uint32_t>(people[i]) << (i + 1);
  } else {
    seed = (static_cast<uint32_t>(person) << 1) ^ 0xAAAAAAAAu;
  }
  GameSrand(seed);
  float sum = 0.0f;
  for (int32_t i = 0; i < kProductCount; ++i) {
    const int32_t v = GameRand() % 1024;
    const float pct = current_ != nullptr ? current_->percentages[i] : 0.0f;
    // The random part runs from -0.15 to just under 0.15 at spread 0 and vanishes at spread 1. A
    // share of 0.2 with spread 0.5 and v 768 gives 0.2 + 0.5 * 0.15 * 0.5 = 0.2375.
    float value = pct + (1.0f - spread) * 0.15f * (float(v - 512) / 512.0f);
    if (value < 0.0f) value = 0.0f;
    out[i] = value;
    sum += value;
  }
  // Scales the values to add up to 1 again after the random part and the cut at 0; if all were cut
  // to 0 they stay 0, without a division by zero.
  for (int32_t i = 0; i < kProductCount; ++i) out[i] = sum > 0.0f ? out[i] / sum : 0.0f;
  GameSrand(saved);
}

void DemandManager::ChooseRandomProfile() {
  // A movie profile is due once a profile without one has been set since the last; right after a
  // movie the plain list is used. If the chosen list is empty, the current profile stays.
  const std::vector<const Profile*>& list = (plainCount_ != 0 && !movies_.empty()) ? movies_ : plain_;
  if (list.empty()) return;
  SetProfile(list[size_t(GameRand()) % list.size()]);
}

bool DemandManager::Load(const char* path) {
  CXmlDocument document;
  // The profiles copy their texts, so they outlive the document. A failed read leaves the earlier
  // profiles and the current one as they were.
  return XmlLoadGameFile(&document, path) && LoadXml(XmlRoot(document));
}
