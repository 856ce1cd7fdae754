// Advert campaigns. AdvertisingData is the table of the four campaign types
// (0 poster, 1 newspaper, 2 radio, 3 TV: cost in hundredths, customer
// increase as a fraction, duration in game minutes), read from
// "data\advertisingData.xml" and held by the town. AdvertCampaigns is the
// player's record of running campaigns in absolute minutes
// ((day * 24 + hour) * 60 + minute; 0xFFFFFFFF when not running).
#pragma once

#include <cstdint>

class HumanPlayer;
class TiXmlElement;

constexpr int32_t kCampaignTypes = 4;
constexpr uint32_t kNotRunning = 0xFFFFFFFFu;

inline bool IsCampaignType(int32_t type) { return type >= 0 && type < kCampaignTypes; }

class AdvertisingData {
 public:
  // Reads the "Advertising" children of the document's root; a later
  // element of a type overwrites an earlier one, and a name that is none of
  // "Poster", "Newspaper", "Radio", "TV" is skipped with a diagnostic.
  bool LoadXml(const TiXmlElement* root);
  // The data file through the platform; false when it cannot be read or
  // parsed.
  bool Load(const char* path = kAdvertisingFile);
  static constexpr const char* kAdvertisingFile = "data\\advertisingData.xml";

  uint32_t GetCost(int32_t type) const { return IsCampaignType(type) ? cost_[type] : 0; }
  float GetCustomerIncrease(int32_t type) const { return IsCampaignType(type) ? increase_[type] : 0.0f; }
  uint32_t GetDuration(int32_t type) const { return IsCampaignType(type) ? duration_[type] : 0; }

  static const char* const kTypeNames[kCampaignTypes];

 private:
  uint32_t cost_[kCampaignTypes] = {};
  float increase_[kCampaignTypes] = {};
  uint32_t duration_[kCampaignTypes] = {};
};

class AdvertCampaigns {
 public:
  explicit AdvertCampaigns(HumanPlayer* owner) : owner_(owner) { Reset(); }

  // Starts (or restarts, charging again) a campaign at the current minute.
  // Without a town there is no clock, and nothing happens; a type outside
  // 0..3 is ignored.
  void Start(int32_t type);
  void End(int32_t type);
  // Ends every running campaign whose start + duration is below now.
  void Expire();
  void Reset();

  bool IsRunning(int32_t type) const { return IsCampaignType(type) && start_[type] != kNotRunning; }
  int32_t CountRunning() const;
  int32_t CountFinished() const;
  bool AllFinished() const { return CountFinished() == kCampaignTypes; }
  float TotalCustomerIncrease() const;
  uint32_t GetCost(int32_t type) const;
  uint32_t GetStart(int32_t type) const { return IsCampaignType(type) ? start_[type] : kNotRunning; }
  // end = start + duration as day (wrapping after 255, display only) and
  // minute of that day.
  void GetEndTime(int32_t type, uint8_t* day, uint16_t* minute) const;

  static const char* const kMovieNames[kCampaignTypes];

 private:
  HumanPlayer* owner_ = nullptr;
  uint32_t start_[kCampaignTypes] = {};
  uint8_t finished_[kCampaignTypes] = {};
};
