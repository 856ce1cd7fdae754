// Every game data loader over one arbitrary document, then a short run of
// the shop floor on whatever loaded: nothing a data file says may crash the
// rules. The first byte chooses which loader reads the document as the
// shop's rails, polygons or demands; the others read it as what they are.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/advertising.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/mixing_machine.h"
#include "game/path_list.h"
#include "game/recipe_database.h"
#include "game/xml_read.h"
#include "game/zadodor_interior.h"
#include "town/sim/day_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  TiXmlDocument document;
  if (!XmlParseText(&document, text.c_str())) return 0;
  const TiXmlElement* root = XmlRoot(document);

  RecipieDatabase recipes;
  AdvertisingData advertising;
  recipes.LoadXml(root);
  advertising.LoadXml(root);
  ZadodorPathList paths;
  paths.LoadXml(root);
  for (int32_t i = 0; i < paths.GetCount(); ++i) paths.Find(paths.Get(i).name.c_str());
  DayClock clock;
  g_gameServices = GameServices{};
  g_gameServices.clock = &clock;
  g_gameServices.advertising = &advertising;
  g_recipieDatabase = &recipes;
  HumanPlayer player;
  g_humanPlayer = &player;
  g_stockList = &player;
  ZadodorInterior interior;
  g_zadodorInterior = &interior;
  MixingMachine machine;
  interior.SetMixingMachine(&machine);
  // The same document stands for all three shop files.
  interior.LoadXml(root, root, root);
  clock.StartDay();
  for (int32_t p = 0; p < kProductCount; ++p) player.AddUnit(p);
  for (int32_t i = 0; i < recipes.GetIngredientCount() && i < 3; ++i) machine.ToggleIngredient(i);
  machine.Start();
  for (uint32_t station = 0; station < 18; ++station) interior.GetZadodor()->GoTo((station * 7 + data[0]) % 18);
  for (int frame = 0; frame < 400; ++frame) {
    interior.Update(0.1f);
    clock.Advance(0.1f);
    player.UpdateAdverts();
    if (frame % 50 == 0) player.GetCampaigns()->Start(frame / 50 % 5);
  }
  g_zadodorInterior = nullptr;
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  g_recipieDatabase = nullptr;
  g_gameServices = GameServices{};
  return 0;
}
