// RecipieDatabase (spelled as its data file is): the ingredients the
// player buys (name, cost) and the products the mixing machine makes from
// them (name, up to three ingredients, making time, and the three price
// thresholds of the price response). A product's index is its position in
// "data\recipies.xml". Only the first 8 products can be stocked, so later
// ones never match a recipe; an ingredient index that names no ingredient
// makes that recipe unmatchable. Both are reported when the file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

class RecipieDatabase {
 public:
  static constexpr int32_t kNoIngredient = -1;

  struct IngredientEntry {
    std::string name;  // also the string-table key of its display text
    uint32_t cost = 0;
    // False when the file gave a negative cost: the ingredient keeps its
    // place (recipes name ingredients by position), costs nothing, and no
    // product can be made from it.
    bool usable = true;
  };

  struct OutputEntry {
    std::string name;
    int32_t ingredients[4] = {kNoIngredient, kNoIngredient, kNoIngredient, kNoIngredient};
    float time = 0.0f;
    uint32_t threshold[3] = {};
    bool matchable = true;
    float GetPriceResponse(uint32_t price) const;
  };

  // Reads every "ingredient" child of the root, then every "output" child,
  // in place of whatever an earlier load read.
  bool LoadXml(const TiXmlElement* root);
  // The data file through the platform; false when it cannot be read or
  // parsed.
  bool Load(const char* path = kRecipiesFile);
  static constexpr const char* kRecipiesFile = "data\\recipies.xml";

  // Ingredient indexes in any order, -1 for none; the product whose recipe
  // lists exactly these in ascending order with empty places last, else -1.
  int32_t FindOutput(int32_t a, int32_t b, int32_t c) const;

  int32_t GetIngredientCount() const { return static_cast<int32_t>(ingredients_.size()); }
  int32_t GetOutputCount() const { return static_cast<int32_t>(outputs_.size()); }
  const IngredientEntry* GetIngredient(int32_t i) const {
    return (i >= 0 && i < GetIngredientCount()) ? &ingredients_[size_t(i)] : nullptr;
  }
  const OutputEntry* GetOutput(int32_t p) const {
    return (p >= 0 && p < GetOutputCount()) ? &outputs_[size_t(p)] : nullptr;
  }
  uint32_t GetIngredientCost(int32_t i) const;
  // Display texts: the interface string table's text keyed by the entry's
  // name, or the name itself when the table lacks it; null for an index
  // the file lacks.
  const char* GetIngredientText(int32_t i) const;
  const char* GetOutputText(int32_t product) const;
  float GetOutputTime(int32_t product) const;
  // The sum of its ingredients' costs; 0 for a product the file lacks.
  uint32_t GetOutputCost(int32_t product) const;
  // 1.0 below threshold 1, falling to 0.5 at threshold 2 and to 0 at
  // threshold 3; 0 for a product the file lacks.
  float GetPriceResponse(int32_t product, uint32_t price) const;

 private:
  std::vector<IngredientEntry> ingredients_;
  std::vector<OutputEntry> outputs_;
};

extern RecipieDatabase* g_recipieDatabase;
