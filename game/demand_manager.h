// DemandManager: when customers come to the shop and what each one wants.
// Profiles from "data\CustomerDemands.xml" give each product's share of
// the wishes and the customers of each opening hour (8:00 to 17:59); one
// profile is current. At each new hour the hour's arrival minutes are
// drawn; when a customer's minute comes, the wanted product is chosen, a
// roll is drawn against the buying probability, and a customer who passes
// walks in through the customer sink (the shop interior).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/stock_list.h"

class TiXmlElement;

class ICustomerSink {
 public:
  virtual ~ICustomerSink() = default;
  virtual void AddCustomer(int32_t product, float roll) = 0;
};

class DemandManager {
 public:
  static constexpr int32_t kPendingSlots = 50;
  static constexpr int32_t kHours = 10;
  static constexpr int32_t kFirstHour = 8;
  static constexpr uint8_t kEmptySlot = 255;

  struct Profile {
    std::string name;
    std::string text;  // string-table key; empty when none
    std::string movie;  // empty when none
    float percentages[kProductCount] = {};
    float total = 0.0f;
    uint16_t customers[kHours] = {};
    bool HasMovie() const { return !movie.empty(); }
    bool HasText() const { return !text.empty(); }
    // 0 outside 8 to 17.
    uint16_t GetCustomers(int32_t hour) const {
      return (hour >= kFirstHour && hour < kFirstHour + kHours) ? customers[hour - kFirstHour] : 0;
    }
  };

  DemandManager() { ResetPending(); }

  bool LoadXml(const TiXmlElement* root);
  // The data file through the platform; false when it cannot be read or
  // parsed.
  bool Load(const char* path = kDemandsFile);
  static constexpr const char* kDemandsFile = "data\\CustomerDemands.xml";

  void SetProfile(const Profile* profile);
  // First profile with that name (case ignored); nothing when none has it.
  void SetProfileByName(const char* name);
  const Profile* FindProfile(const char* name) const;
  const Profile* GetCurrentProfile() const { return current_; }
  // Offers the current profile's movie once per profile change.
  void PlayProfileMovie();
  // The string-table key of the current profile's text, null when none.
  const char* GetProfileTextKey() const;
  // The interface string table's text for that key; null when the profile
  // has no text or the table lacks the key.
  const char* GetProfileText() const;

  // One frame: hour and minute of the last clock step.
  void Update(int32_t hour, int32_t minute);
  void ResetPending();
  float BuyingProbability(int32_t product) const;
  int32_t ChooseProduct() const;
  // The demand of one townsperson (person >= 0) or of the interviewed town
  // (person -1 with the people's indexes); out sums to 1, or is all 0.
  void GetPersonDemand(float spread, float* out, int32_t person, const int32_t* people = nullptr,
                       int32_t peopleCount = 0) const;
  void ChooseRandomProfile();

  int32_t GetProfileCount() const { return static_cast<int32_t>(profiles_.size()); }
  const Profile* GetProfile(int32_t i) const {
    return (i >= 0 && i < GetProfileCount()) ? &profiles_[size_t(i)] : nullptr;
  }
  uint8_t GetPending(int32_t slot) const { return pending_[slot]; }
  bool WasMoviePlayed() const { return moviePlayed_; }
  void SetCustomerSink(ICustomerSink* sink) { sink_ = sink; }

 private:
  void SendDue(int32_t minute);

  std::vector<Profile> profiles_;
  std::vector<const Profile*> plain_;
  std::vector<const Profile*> movies_;
  const Profile* current_ = nullptr;
  bool moviePlayed_ = false;
  uint32_t lastHour_ = 0;
  uint8_t pending_[kPendingSlots] = {};
  uint32_t plainCount_ = 0;
  ICustomerSink* sink_ = nullptr;
};
