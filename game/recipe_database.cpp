/*
 * Reads ingredients and products from XML into two vectors and answers questions about recipes,
 * costs, texts and prices by index. Ingredients are read first because each product's recipe is
 * checked against them. Damaged entries are flagged and kept, never dropped, so the positions of
 * later entries hold. The index getters go through GetIngredient or GetOutput, whose null for a
 * bad index becomes 0 or null here.
 */
#include "game/recipe_database.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "game/game_services.h"
#include "game/money.h"
#include "game/stock_list.h"
#include "game/xml_read.h"
#include "base/xml_document.h"

RecipieDatabase* g_recipieDatabase = nullptr;

float RecipieDatabase::OutputEntry::GetPriceResponse(uint32_t p) const {
  const uint32_t t1 = threshold[0], t2 = threshold[1], t3 = threshold[2];
  // Each test relies on the one before it: the second line is reached only with t1 <= p < t2 and
  // the third only with t2 <= p < t3, so neither division can be by zero. With thresholds 10, 20
  // and 30, a price of 15 gives 0.5 + 0.5 * 0.5 = 0.75 and a price of 25 gives 0.5 * 0.5 = 0.25.
  if (p < t1) return 1.0f;
  if (p < t2) return 0.5f + 0.5f * (1.0f - float(p - t1) / float(t2 - t1));
  if (p < t3) return 0.5f * (1.0f - float(p - t2) / float(t3 - t2));
  return 0.0f;
}

bool RecipieDatabase::LoadXml(const TiXmlElement* root) {
  if (root == nullptr) return false;
  // A second load replaces the first: product indexes are file positions.
  ingredients_.clear();
  outputs_.clear();
  for (const TiXmlElement* e = root->FirstChildElement("ingredient"); e != nullptr;
       e = e->NextSiblingElement("ingredient")) {
    IngredientEntry entry;
    const char* name = XmlText(e, "name");
    entry.name = name != nullptr ? name : "";
    const int32_t cost = XmlInt(e, "cost");
    if (cost < 0) {
      XmlReportDamage(e, "ingredient \"" + entry.name + "\" has a negative cost", "no product can be made from it");
      entry.usable = false;
    } else {
      entry.cost = static_cast<uint32_t>(cost);
    }
    ingredients_.push_back(entry);
  }
  static const char* const kPlaces[3] = {"in1", "in2", "in3"};
  for (const TiXmlElement* e = root->FirstChildElement("output"); e != nullptr; e = e->NextSiblingElement("output")) {
    OutputEntry entry;
    const char* name = XmlText(e, "name");
    entry.name = name != nullptr ? name : "";
    for (int i = 0; i < 3; ++i) {
      // Presence is tested apart from the value because XmlInt returns 0 for an absent attribute,
      // and 0 is the index of the first ingredient.
      if (XmlText(e, kPlaces[i]) == nullptr) continue;  // absent: no ingredient
      const int32_t index = XmlInt(e, kPlaces[i]);
      if (index < 0 || index >= GetIngredientCount()) {
        XmlReportDamage(e, "product \"" + entry.name + "\" names ingredient " + std::to_string(index) + ", which does not exist",
                        "it can never be made");
        entry.matchable = false;
        continue;
      }
      entry.ingredients[i] = index;
      if (!ingredients_[size_t(index)].usable) {
        XmlReportDamage(e, "product \"" + entry.name + "\" needs ingredient " + std::to_string(index) + ", whose cost was refused",
                        "it can never be made");
        entry.matchable = false;
      }
    }
    entry.time = XmlFloat(e, "time");
    entry.threshold[0] = static_cast<uint32_t>(XmlInt(e, "priceThreshold1"));
    entry.threshold[1] = static_cast<uint32_t>(XmlInt(e, "priceThreshold2"));
    entry.threshold[2] = static_cast<uint32_t>(XmlInt(e, "priceThreshold3"));
    // The count before the push is this product's own index, so the ninth product, index 8, is the
    // first one refused.
    if (GetOutputCount() >= kProductCount) {
      XmlReportDamage(e, "product \"" + entry.name + "\" is past the " + std::to_string(kProductCount) + " the shop can stock",
                      "it can never be made");
      entry.matchable = false;
    }
    outputs_.push_back(entry);
  }
  return true;
}

// Sorts the three indexes so that the order in which the player adds them does not matter. Writing
// -1 as 65535 moves empty places to the end: (5, -1, 2) becomes 2, 5, 65535 and is looked up as 2,
// 5, -1. Other negative values turn into huge unsigned numbers and fail the range test below.
int32_t RecipieDatabase::FindOutput(int32_t a, int32_t b, int32_t c) const {
  uint32_t v[3] = {a == -1 ? 65535u : uint32_t(a), b == -1 ? 65535u : uint32_t(b), c == -1 ? 65535u : uint32_t(c)};
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 2; ++i) {
      if (v[i] > v[i + 1]) {
        const uint32_t t = v[i];
        v[i] = v[i + 1];
        v[i + 1] = t;
      }
    }
  }
  int32_t wanted[3];
  for (int i = 0; i < 3; ++i) {
    if (v[i] == 65535u) {
      wanted[i] = kNoIngredient;
    } else if (v[i] < uint32_t(GetIngredientCount())) {
      wanted[i] = int32_t(v[i]);
    } else {
      return -1;  // names no ingredient: nothing can match
    }
  }
  // The first matching product wins when two share a recipe.
  for (int32_t p = 0; p < GetOutputCount(); ++p) {
    const OutputEntry& o = outputs_[size_t(p)];
    if (o.matchable && o.ingredients[0] == wanted[0] && o.ingredients[1] == wanted[1] &&
        o.ingredients[2] == wanted[2])
      return p;
  }
  return -1;
}

uint32_t RecipieDatabase::GetIngredientCost(int32_t i) const {
  const IngredientEntry* entry = GetIngredient(i);
  return entry != nullptr ? entry->cost : 0;
}

const char* RecipieDatabase::GetIngredientText(int32_t i) const {
  const IngredientEntry* entry = GetIngredient(i);
  if (entry == nullptr) return nullptr;
  const char* text = LookUpGameText(entry->name.c_str());
  // The fallback points into the entry's own string, so it must not be kept across another load.
  return text != nullptr ? text : entry->name.c_str();
}

const char* RecipieDatabase::GetOutputText(int32_t product) const {
  const OutputEntry* entry = GetOutput(product);
  if (entry == nullptr) return nullptr;
  const char* text = LookUpGameText(entry->name.c_str());
  return text != nullptr ? text : entry->name.c_str();
}

float RecipieDatabase::GetOutputTime(int32_t product) const {
  const OutputEntry* entry = GetOutput(product);
  return entry != nullptr ? entry->time : 0.0f;
}

uint32_t RecipieDatabase::GetOutputCost(int32_t product) const {
  const OutputEntry* entry = GetOutput(product);
  if (entry == nullptr) return 0;
  uint32_t cost = 0;
  // Empty places hold -1, which costs 0, so all four places can be added without a test, including
  // the fourth, which LoadXml leaves empty.
  for (int32_t i : entry->ingredients) cost = MoneySum(cost, GetIngredientCost(i));
  return cost;
}

float RecipieDatabase::GetPriceResponse(int32_t product, uint32_t price) const {
  const OutputEntry* entry = GetOutput(product);
  return entry != nullptr ? entry->GetPriceResponse(price) : 0.0f;
}

bool RecipieDatabase::Load(const char* path) {
  CXmlDocument document;
  // The entries copy their names, so nothing points into the document once it is destroyed on
  // return.
  return XmlLoadGameFile(&document, path, "start-up fails without the recipes") && LoadXml(XmlRoot(document));
}
