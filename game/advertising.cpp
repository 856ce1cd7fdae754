/*
 * Loads the table of campaign types and keeps the record of the player's campaigns.
 * AdvertCampaigns stores only start minutes and finished flags, and asks the table in
 * g_gameServices for cost, duration and customer increase whenever it needs them. Start charges
 * the owner and notes the minute, Expire compares the running campaigns with the clock and hands
 * the overdue ones to End, and TotalCustomerIncrease sums what the running ones bring. Without a
 * table these figures are 0.
 */
#include "game/advertising.h"

#include <tinyxml.h>

#include <cstdio>

#include "game/game_services.h"
#include "game/human_player.h"
#include "game/money.h"
#include "game/xml_read.h"
#include "base/xml_document.h"
#include "base/strings.h"

// The position is the campaign type, under which LoadXml stores the figures, so this order and
// that of kMovieNames must agree.
const char* const AdvertisingData::kTypeNames[kCampaignTypes] = {"Poster", "Newspaper", "Radio", "TV"};
const char* const AdvertCampaigns::kMovieNames[kCampaignTypes] = {"posterad", "paperad", "radioad", "tellyad"};

bool AdvertisingData::LoadXml(const TiXmlElement* root) {
  if (root == nullptr) return false;
  for (const TiXmlElement* e = root->FirstChildElement("Advertising"); e != nullptr;
       e = e->NextSiblingElement("Advertising")) {
    const char* name = XmlText(e, "name");
    int32_t type = -1;
    // A missing name ends the loop at once, so type stays -1 and the element is skipped like one
    // with an unknown name.
    for (int32_t t = 0; t < kCampaignTypes && name != nullptr; ++t)
      if (StrCompareI(name, kTypeNames[t]) == 0) type = t;
    if (type < 0) {
      XmlReportDamage(e, std::string("no campaign type named \"") + (name != nullptr ? name : "") + "\"", "it is skipped");
      continue;
    }
    // A negative cost would pay the player for a campaign, and a negative
    // time would end it before it started.
    const int32_t cost = XmlInt(e, "cost");
    const int32_t time = XmlInt(e, "time");
    if (cost < 0 || time < 0) {
      XmlReportDamage(e, std::string("\"") + name + "\" has a negative " + (cost < 0 ? "cost" : "time"), "it is skipped");
      continue;
    }
    cost_[type] = static_cast<uint32_t>(cost);
    // The file gives a percentage and the table holds a fraction: 15 becomes 0.15.
    increase_[type] = XmlFloat(e, "customerIncrease") / 100.0f;
    duration_[type] = static_cast<uint32_t>(time);
  }
  return true;
}

void AdvertCampaigns::Start(int32_t type) {
  if (!IsCampaignType(type) || g_gameServices.clock == nullptr) return;
  // A restart overwrites the start minute but leaves finished_ set, so a type that has ended once
  // still counts as finished while it runs again.
  start_[type] = g_gameServices.clock->GetAbsoluteMinutes();
  const uint32_t cost = GetCost(type);
  if (owner_ != nullptr) {
    owner_->AddMarketing(cost);
    owner_->AddMoney(MoneyDebit(cost));
  }
  // Only type 0 changes the billboards; End and Reset put them back.
  if (type == 0 && g_gameServices.billboards != nullptr) g_gameServices.billboards->Apply();
  if (g_gameServices.scripts != nullptr) g_gameServices.scripts->PlayMovie(kMovieNames[type]);
}

void AdvertCampaigns::End(int32_t type) {
  if (!IsCampaignType(type)) return;
  start_[type] = kNotRunning;
  finished_[type] = 1;
  if (type == 0 && g_gameServices.billboards != nullptr) g_gameServices.billboards->Restore();
}

void AdvertCampaigns::Expire() {
  if (g_gameServices.clock == nullptr) return;
  const uint32_t now = g_gameServices.clock->GetAbsoluteMinutes();
  const AdvertisingData* table = g_gameServices.advertising;
  for (int32_t t = 0; t < kCampaignTypes; ++t) {
    if (!IsRunning(t)) continue;
    const uint32_t duration = table != nullptr ? table->GetDuration(t) : 0;
    // The sum is taken in 64 bits so that a late start cannot wrap round. The end minute itself
    // still belongs to the campaign: started at 1000 with a duration of 60, it runs through 1060
    // and ends at 1061.
    if (uint64_t(start_[t]) + duration < now) End(t);
  }
}

// The constructor calls this too, and it is the one place where the finished flags are cleared.
void AdvertCampaigns::Reset() {
  for (int32_t t = 0; t < kCampaignTypes; ++t) {
    start_[t] = kNotRunning;
    finished_[t] = 0;
  }
  if (g_gameServices.billboards != nullptr) g_gameServices.billboards->Restore();
}

int32_t AdvertCampaigns::CountRunning() const {
  int32_t n = 0;
  for (int32_t t = 0; t < kCampaignTypes; ++t) n += IsRunning(t) ? 1 : 0;
  return n;
}

int32_t AdvertCampaigns::CountFinished() const {
  int32_t n = 0;
  for (int32_t t = 0; t < kCampaignTypes; ++t) n += finished_[t] != 0 ? 1 : 0;
  return n;
}

float AdvertCampaigns::TotalCustomerIncrease() const {
  const AdvertisingData* table = g_gameServices.advertising;
  float total = 0.0f;
  if (table == nullptr) return total;
  for (int32_t t = 0; t < kCampaignTypes; ++t)
    if (IsRunning(t)) total += table->GetCustomerIncrease(t);
  // Fractions add up: 0.05 and 0.1 give 0.15, which DemandManager turns into a factor of 1.15.
  return total;
}

uint32_t AdvertCampaigns::GetCost(int32_t type) const {
  return g_gameServices.advertising != nullptr ? g_gameServices.advertising->GetCost(type) : 0;
}

void AdvertCampaigns::GetEndTime(int32_t type, uint8_t* day, uint16_t* minute) const {
  const uint32_t duration = g_gameServices.advertising != nullptr ? g_gameServices.advertising->GetDuration(type) : 0;
  // Meant for a running campaign, as kNotRunning would be taken for a start minute. Start 2800
  // with a duration of 200 gives 3000, which is day 2, minute 120.
  const int64_t end = int64_t(GetStart(type)) + duration;
  const int64_t d = end / 1440;
  if (day != nullptr) *day = static_cast<uint8_t>(d);
  if (minute != nullptr) *minute = static_cast<uint16_t>(end - d * 1440);
}

bool AdvertisingData::Load(const char* path) {
  CXmlDocument document;
  // LoadXml runs only after a successful read, so a failed one leaves the earlier figures in
  // place.
  return XmlLoadGameFile(&document, path, "campaigns cost nothing, bring no customers and end at once") && LoadXml(XmlRoot(document));
}
