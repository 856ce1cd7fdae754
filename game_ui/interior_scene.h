// InteriorScene: the shop interior's 3D scene, read from
// "world\zadodor_3dbits.scn" (mipmaps and their generation on). The walk takes the first world
// (chunk 0x0B), every clump (0x10) into a list, and the texture
// dictionaries (0x16 native, 0x23 of images, which is measured), each
// kept and made current as it is read; other chunks are skipped by their
// length. The clumps and camera slot 16 then join the world. A file that
// is missing, damaged or has no world leaves no scene (and one line of
// diagnostics): the shop's rules run on, and its view stays empty.
// Teardown takes the camera and the clumps out of the world before the
// world goes, then lets go of the dictionaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_report.h"
#include "town/camera_slots.h"

struct Camera;
struct Clump;
struct TextureDictionary;
struct World;

class InteriorScene {
 public:
  static constexpr const char* kSceneFile = "world\\zadodor_3dbits.scn";
  static constexpr int32_t kCameraSlot = kCameraSlotInterior;

  InteriorScene() = default;
  ~InteriorScene() { Teardown(); }
  InteriorScene(const InteriorScene&) = delete;
  InteriorScene& operator=(const InteriorScene&) = delete;

  // kNone when a world was read, else the kind of damage the load found
  // (the kind its data report line names); anything read before a failure
  // is let go.
  DataProblem Load(const char* path = kSceneFile);
  DataProblem LoadBytes(const uint8_t* data, size_t size);
  void Teardown();

  World* GetWorld() const { return world_; }
  const std::vector<Clump*>& GetClumps() const { return clumps_; }
  const std::vector<TextureDictionary*>& GetDictionaries() const { return dictionaries_; }
  Camera* GetCamera() const { return camera_; }
  // Why the last load gave no scene (empty after a good one).
  const std::string& GetProblem() const { return problem_; }

 private:
  void Chunk(uint32_t type, const uint8_t* body, uint32_t length);
  void Refuse(const char* why, DataProblem kind = DataProblem::kNotFormat);

  World* world_ = nullptr;
  std::vector<Clump*> clumps_;
  std::vector<TextureDictionary*> dictionaries_;
  Camera* camera_ = nullptr;  // the slot's camera while it is in the world
  bool joined_ = false;       // the clumps are in the world
  std::string problem_;
  DataProblem problemKind_ = DataProblem::kNone;  // of problem_, while a load walks
};

// The application's shop scene: made and read by the town's load, just
// before the shop's data; taken down with the town, before the camera
// slots go. Null until then.
extern InteriorScene* g_interiorScene;
