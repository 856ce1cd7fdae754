// ShopStage: the shop interior over a data tree, headless, as the
// interior view draws it: the engine-backed platform on the Direct3D 8
// driver (1024 x 768, the world's plug-ins), the "common" dictionary
// ("producticons"), the start-up's camera slots (2 and 0 on the screen,
// 13 and 16 on its play-area rectangle), the player's stock, the shop's
// data and scene, the people's sprite sheets, and customers waiting at the
// counter. For shopview and the interior's benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EngineScreen;
class HumanPlayer;
class InteriorScene;
class PersonSpriteBatcher;
class ZadodorInterior;

struct ShopStageOptions {
  std::string root;
  int customers = 0;    // waiting at places 0..N-1
  bool full = true;     // 12 units of each product on the shelves
  int carried = -1;     // the product the pharmacist takes from its shelf, or -1
};

class ShopStage {
 public:
  ShopStage();
  ~ShopStage();
  ShopStage(const ShopStage&) = delete;
  ShopStage& operator=(const ShopStage&) = delete;

  // False, with the reason in *error, when the engine does not open or the
  // tree cannot be entered; a missing scene or data only leaves the shop
  // empty or closed (their diagnostics are printed).
  bool Start(const ShopStageOptions& options, std::string* error);
  void Stop();

  // One frame: the screen cleared black through slot 2, then slot 0's pass
  // with the interior view's draw in it, ended and (with show) shown.
  bool Frame(bool show = true);
  // The last frame, RGBA, top row first.
  bool ReadPixels(std::vector<uint8_t>* rgba);
  bool HasScene() const;
  ZadodorInterior* GetInterior() { return interior_.get(); }

 private:
  std::unique_ptr<EngineScreen> screen_;
  std::unique_ptr<HumanPlayer> player_;
  std::unique_ptr<ZadodorInterior> interior_;
  std::unique_ptr<InteriorScene> scene_;
  std::unique_ptr<PersonSpriteBatcher> batcher_;
  std::string home_;
};
