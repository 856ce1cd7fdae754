// TownScene: the town's 3D scene. It walks the scene file chunk by chunk
// (world 0, clumps, cameras and their animations, texture dictionaries,
// instances), makes world 2 for the scene's clumps and the town's moving
// bodies, gives both worlds their lights and the camera manager's town
// cameras, keeps the named clumps as WorldObjects, and casts the 200 x 200
// walking and driving grid from world 0's ground. It is the simulation's
// scene seam. The worlds own every clump in them; teardown takes the
// cameras out of the worlds before destroying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/data_report.h"
#include "engine/core/vector.h"
#include "town/sim/town_grid.h"
#include "town/sim/town_seams.h"
#include "town/world_object.h"

struct AnimHierarchy;
struct Animation;
struct Atomic;
struct Camera;
struct Clump;
struct Light;
struct Material;
struct TextureDictionary;
struct UVAnimDictionary;
struct World;

class CameraManager;

class TownScene : public ITownScene {
 public:
  static constexpr int32_t kMaxRecords = 1500;
  static constexpr int32_t kMaxCameraRecords = 10;
  static constexpr int32_t kMaxUvDictionaries = 32;
  static constexpr int32_t kMaxUvMaterials = 64;
  static constexpr int32_t kMaxObjects = 1500;
  static constexpr int32_t kMaxSurfaceCodes = 50;
  static constexpr uint32_t kInstanceChunk = 0x10000;
  static constexpr int32_t kInstanceBodySize = 80;

  enum : uint32_t { kRecordClump = 0, kRecordCamera = 2 };
  struct SceneRecord {
    Clump* clump;
    Atomic* atomic;
    uint32_t kind;
  };
  struct CameraRecord {
    Vector3 position;
    float viewValue;
    Clump* clump;
    Camera* camera;
    Animation* animation;
    AnimHierarchy* hierarchy;
    float viewValueAgain;
  };
  struct SurfaceCode {
    char name[128];
    int32_t code;
  };
  // What the last load met.
  struct LoadCounts {
    int32_t instances = 0;
    int32_t billboards = 0;
    int32_t skipped = 0;  // parts of the file refused
  };

  TownScene();
  ~TownScene() override;
  TownScene(const TownScene&) = delete;
  TownScene& operator=(const TownScene&) = delete;

  // Reads "FOLDERNAME.SCN": kNone when the whole file read, with a world
  // in it; else the kind of damage the load found (the kind its data
  // report line names), whatever it kept: with a world (GetWorld(0)) the
  // town stands without what was refused, without one it is bare.
  // Anything an earlier load made is let go first.
  DataProblem Load(const char* folder, const char* name);
  // The same walk over a file's bytes, without the report line.
  DataProblem LoadBytes(const uint8_t* data, size_t size);

  World* GetWorld(int32_t i) const { return i >= 0 && i < 3 ? worlds_[i] : nullptr; }
  Light* GetLight1() const { return light1_[0]; }
  Light* GetLight2() const { return light2_[0]; }
  TextureDictionary* GetTexDictionary() const { return dictionaries_.empty() ? nullptr : dictionaries_.back(); }
  int32_t TexDictionaryCount() const { return int32_t(dictionaries_.size()); }
  void AddClumpToWorld(Clump* clump, int32_t slot);
  void AddClumpToWorldPtr(Clump* clump, World* world);

  // Casts the grid from world 0's ground (all 255 without a world 0).
  void BuildGrid();
  const TownGrid& Grid() const { return grid_; }
  // The surface code of a material: the first value of its first user-data
  // array when that is an integer array named "maxMatID", else -1.
  static int32_t GetMaterialCode(const void* material);
  // True when the clump carries user strings, which it collects (up to 8
  // of up to 127 characters, its geometries' first, then its frames').
  static bool HasUserData(Clump* clump, std::vector<std::string>* strings);

  WorldObject* FindObjectByAtomic(const Atomic* atomic) const;
  void ClearOccupancy() { grid_.ClearOccupancy(); }
  bool IsCellOccupied(int32_t x, int32_t z) const { return grid_.IsOccupied(x, z); }
  void SetCellOccupied(int32_t x, int32_t z) { grid_.SetOccupied(x, z); }

  const std::vector<SceneRecord>& Records() const { return records_; }
  const std::vector<CameraRecord>& CameraRecords() const { return cameras_; }
  const std::vector<std::unique_ptr<WorldObject>>& Objects() const { return objects_; }
  const std::vector<SurfaceCode>& SurfaceCodes() const { return surfaceCodes_; }
  const LoadCounts& Counts() const { return counts_; }
  int32_t UvMaterialCount() const { return int32_t(uvMaterials_.size()); }
  int32_t UvDictionaryCount() const { return int32_t(uvDictionaries_.size()); }
  // The registered UV-animated materials.
  const std::vector<Material*>& UvMaterials() const { return uvMaterials_; }
  float SceneTime() const { return sceneTime_; }

  // The simulation's scene seam.
  const TownGrid* GetGrid() override { return worlds_[0] != nullptr ? &grid_ : nullptr; }
  void UpdateObjects() override;
  void MakeDictionaryCurrent() override;
  void ApplyLighting(const float directional[4], const float ambient[4]) override;
  void AdvanceTime(float dt) override;

  // Draws the ground (world 0) through camera 13 and the objects, cars and
  // pick boxes (world 2) through camera 15 (town_scene_render.cpp). The
  // current camera's z raster is cleared first, unless the caller has just
  // cleared it.
  void Render(CameraManager* cameras, bool depthCleared = false);

 private:
  void Chunk(uint32_t type, const uint8_t* body, uint32_t length);
  void OnClump(Clump* clump);
  void OnCameraClump(Clump* clump);
  void OnAnimation(Animation* animation);
  void OnInstance(const uint8_t* body, uint32_t length);
  bool AddRecord(Clump* clump, uint32_t kind);
  // Counts a part of the file left out and keeps why, for the one line
  // Load says of the file: the first refusal, unless a later one finds the
  // file cut short, which is then the truer reason.
  void Refuse(const char* what, DataProblem kind = DataProblem::kNotFormat);
  // What the line says of the refusals: the first, and how many others.
  std::string RefusalDetail() const;
  bool Finish();
  // Lets go of everything a load made.
  void Teardown();
  void MakeLights();
  void AttachCameras();
  void DetachCameras();
  void RegisterUvMaterials();

  World* worlds_[3] = {};
  Light* light1_[3] = {};
  Light* light2_[3] = {};
  std::vector<TextureDictionary*> dictionaries_;
  uint8_t light2Made_ = 0;
  uint8_t light1Made_ = 0;
  std::vector<SceneRecord> records_;
  std::vector<CameraRecord> cameras_;
  std::vector<SurfaceCode> surfaceCodes_;
  TownGrid grid_;
  std::vector<std::unique_ptr<WorldObject>> objects_;
  float sceneTime_ = 0.0f;
  std::vector<UVAnimDictionary*> uvDictionaries_;
  std::vector<Material*> uvMaterials_;
  LoadCounts counts_;
  std::string refusal_;                           // while a load walks
  DataProblem refusalKind_ = DataProblem::kNone;  // of refusal_
};

// The application's town scene (null until the application makes it);
// the business sub-page draws the town with it.
extern TownScene* g_townScene;
