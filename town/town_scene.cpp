// The scene walk, the grid cast and the scene's teardown. Every chunk is
// read from its own body, and the walk moves on by the header's length
// whatever its handler did, so a chunk that fails never leaves the walk
// inside it. The tables keep their fixed sizes (1500 records, 10 cameras,
// 1500 objects): what would overflow them is destroyed with a diagnostic.
#include "town/town_scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/data_report.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"
#include "game/game_services.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"
#include "town/model_library.h"
#include "town/scene_user_data.h"
#include "town/scene_file.h"
#include "town/texture_dictionary_utils.h"

// Starts null; nothing in the scene's own load or teardown sets it.
TownScene* g_townScene = nullptr;

namespace {

// The camera manager's slots the town draws through: 13 and 15 over
// worlds 0 and 2, and the optional 17 and 18 beside them.
constexpr int kWorld0Camera = 13, kWorld2Camera = 15, kWorld0Extra = 17, kWorld2Extra = 18;
constexpr uint32_t kHierarchyFlag = 0x1000;

// A zero vector comes back unchanged instead of being divided by zero.
Vector3 Normalised(Vector3 v) {
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return n > 0 ? Vector3{v.x / n, v.y / n, v.z / n} : v;
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Takes a list first, so the caller can remove and destroy clumps without disturbing the world's
// own walk.
std::vector<Clump*> ClumpsOf(World* world) {
  std::vector<Clump*> clumps;
  WorldForAllClumps(
      world, [](Clump* c, void* d) { static_cast<std::vector<Clump*>*>(d)->push_back(c); return c; }, &clumps);
  return clumps;
}

}  // namespace

TownScene::TownScene() = default;

TownScene::~TownScene() { Teardown(); }

// Users go before what they use: lights and cameras leave the worlds, then clumps and worlds are
// destroyed, then animations and UV dictionaries, and the texture dictionaries last. The members
// end up empty, so LoadBytes can start from here and a second call finds nothing to do.
void TownScene::Teardown() {
  // The billboards service holds this scene's billboards only when it gave
  // it some.
  if (g_gameServices.billboards != nullptr && counts_.billboards > 0) g_gameServices.billboards->Clear();
  for (int i = 0; i < 3; ++i) {
    if (worlds_[i] == nullptr) continue;
    if (Light* light = light1_[i]) {
      WorldRemoveLight(worlds_[i], light);
      // The frame was made for this light by MakeLights, so it is remembered, detached and
      // destroyed after the light. The ambient light below was given no frame.
      Frame* frame = light->object.frame;
      LightSetFrame(light, nullptr);
      LightDestroy(light);
      if (frame != nullptr) FrameDestroy(frame);
    }
    if (Light* light = light2_[i]) {
      WorldRemoveLight(worlds_[i], light);
      LightDestroy(light);
    }
  }
  // Must run while worlds and camera clumps are both alive: the manager's cameras outlive the
  // scene, and the scene's own cameras sit in clumps destroyed just below.
  DetachCameras();
  // Clumps that never reached a world (a load without world 0) are the
  // scene's own; those in a world go with it.
  for (SceneRecord& record : records_)
    if (record.clump != nullptr && ClumpGetWorld(record.clump) == nullptr) ClumpDestroy(record.clump);
  for (int i = 2; i >= 0; --i) {
    if (worlds_[i] == nullptr) continue;
    // Takes whatever the world holds, not just the scene's records, so car and pick-box clumps
    // added to world 2 are destroyed here too.
    for (Clump* clump : ClumpsOf(worlds_[i])) {
      WorldRemoveClump(worlds_[i], clump);
      ClumpDestroy(clump);
    }
    // The model library was pointed at world 2 by Finish and must let go before that world is
    // destroyed.
    if (g_modelLibrary.GetWorld() == worlds_[i]) g_modelLibrary.SetWorld(nullptr);
    WorldDestroy(worlds_[i]);
    worlds_[i] = nullptr;
  }
  // These are borrowed pointers to materials of the clumps and worlds just destroyed.
  uvMaterials_.clear();
  // The hierarchies that played these animations went with their clumps above.
  for (CameraRecord& camera : cameras_)
    if (camera.animation != nullptr) AnimationDestroy(camera.animation);
  for (UVAnimDictionary* dictionary : uvDictionaries_) {
    // The engine's current dictionary is cleared first, so it is not left naming one that is
    // destroyed.
    if (UVAnimDictionaryGetCurrent(&UVAnimDictSchema) == dictionary) UVAnimDictionarySetCurrent(&UVAnimDictSchema, nullptr);
    UVAnimDictionaryDestroy(dictionary);
  }
  objects_.clear();
  for (TextureDictionary* dictionary : dictionaries_) {
    if (TextureDictionaryGetCurrent() == dictionary) TextureDictionarySetCurrent(nullptr);
    TextureDictionaryDestroyWithTextures(dictionary);
  }
  dictionaries_.clear();
  for (int i = 0; i < 3; ++i) light1_[i] = light2_[i] = nullptr;
  light1Made_ = light2Made_ = 0;
  records_.clear();
  cameras_.clear();
  uvDictionaries_.clear();
  grid_.Clear();
  surfaceCodes_.clear();
  sceneTime_ = 0.0f;
  counts_ = LoadCounts{};
}

void TownScene::DetachCameras() {
  for (int i = 0; i < 3; ++i) {
    if (worlds_[i] == nullptr) continue;
    for (int slot : {kWorld0Camera, kWorld2Camera, kWorld0Extra, kWorld2Extra}) {
      Camera* camera = g_cameraManager.GetCamera(slot);
      // Compared with the camera's actual world, so a slot that was not attached, or is now in
      // another world, is left alone.
      if (camera != nullptr && CameraGetWorld(camera) == worlds_[i]) WorldRemoveCamera(worlds_[i], camera);
    }
    for (CameraRecord& record : cameras_)
      if (record.camera != nullptr && CameraGetWorld(record.camera) == worlds_[i])
        WorldRemoveCamera(worlds_[i], record.camera);
  }
}

void TownScene::AddClumpToWorld(Clump* clump, int32_t slot) {
  if (clump != nullptr && slot >= 0 && slot < 3 && worlds_[slot] != nullptr) WorldAddClump(worlds_[slot], clump);
}

void TownScene::AddClumpToWorldPtr(Clump* clump, World* world) {
  // A null world means world 0 here, whereas AddClumpToWorld does nothing for a slot it cannot
  // use.
  if (world == nullptr) world = worlds_[0];
  if (clump != nullptr && world != nullptr) WorldAddClump(world, clump);
}

void TownScene::Refuse(const char* what, DataProblem kind) {
  ++counts_.skipped;
  // The first refusal is the one reported, except that a cut-short file outranks other kinds.
  // After "a clump does not read", a cut-short refusal replaces it; a second cut-short one does
  // not replace the first.
  if (refusal_.empty() || (kind == DataProblem::kCutShort && refusalKind_ != DataProblem::kCutShort)) {
    refusal_ = what;
    refusalKind_ = kind;
  }
  // The refusal is on record now, so the engine's error is cleared and cannot be taken for a later
  // chunk's.
  scene_file::ClearEngineError();
}

std::string TownScene::RefusalDetail() const {
  // Names one refusal and counts the rest: with three skipped the text is the kept refusal
  // followed by "; 2 other parts refused".
  std::string detail = counts_.skipped == 0 ? "it holds no world" : refusal_;
  if (counts_.skipped == 2) detail += "; 1 other part refused";
  if (counts_.skipped > 2) detail += "; " + std::to_string(counts_.skipped - 1) + " other parts refused";
  return detail;
}

DataProblem TownScene::Load(const char* folder, const char* name) {
  if (folder == nullptr) folder = "";
  if (name == nullptr) name = "";
  // Set before any chunk is read, so the settings are in force when the scene's textures are made.
  TextureSetMipmapping(1);
  TextureSetAutoMipmapping(1);
  ImageSetPath(folder);
  char path[512];
  // Nothing is put between folder and name, so the folder must bring its own trailing separator.
  std::snprintf(path, sizeof path, "%s%s.SCN", folder, name);
  std::vector<uint8_t> bytes;
  static const char kBare[] = "no ground, no roads, no cars, and nobody walks";
  if (!scene_file::ReadAll(path, &bytes)) {
    scene_file::ClearEngineError();
    const DataProblem kind = OpenProblem(path);
    ReportDataProblem(path, kind, nullptr, kBare);
    // Loading nothing still tears down the previous scene, so a missing file does not leave the
    // old town standing.
    LoadBytes(nullptr, 0);
    return kind;
  }
  scene_file::ClearEngineError();
  const DataProblem kind = LoadBytes(bytes.data(), bytes.size());
  ReportDataProblem(path, kind, RefusalDetail().c_str(), worlds_[0] != nullptr ? "what it refused is left out" : kBare);
  return kind;
}

// Walks the chunks in file order, which matters: instances name earlier records, an animation
// belongs to the camera before it, and dictionaries become current as they are read. Worlds,
// lights and cameras are joined up only afterwards, in Finish.
DataProblem TownScene::LoadBytes(const uint8_t* data, size_t size) {
  Teardown();
  refusal_.clear();
  refusalKind_ = DataProblem::kNone;
  size_t at = 0;
  // The position never passes the size, so the unsigned subtraction cannot wrap.
  while (data != nullptr && size - at >= kChunkHeaderSize) {
    const uint32_t type = GetU32(data + at);
    const uint32_t length = GetU32(data + at + 4);
    // Compared with the bytes left rather than by adding to the position, so a huge length cannot
    // overflow. With 28 bytes left after the header, a length of 40 is refused and one of 28 is
    // accepted.
    if (length > size - at - kChunkHeaderSize) {
      Refuse("a chunk runs past the end of the file; the walk stops there", scene_file::OverrunProblem(data + at));
      break;
    }
    Chunk(type, data + at + kChunkHeaderSize, length);
    scene_file::ClearEngineError();
    at += kChunkHeaderSize + length;
  }
  // Catches a tail too short for a header. A walk stopped by an overlong chunk does not land here
  // as well, because there a whole header was still left.
  if (data != nullptr && at < size && size - at < kChunkHeaderSize)
    Refuse("the file ends inside a chunk header", DataProblem::kCutShort);
  // Finish runs even after refusals, so the parts that did read still make a town. "Not the
  // format" is returned only when there is no world and no refusal that would explain it.
  if (!Finish() && counts_.skipped == 0) return DataProblem::kNotFormat;  // it holds no world
  return counts_.skipped == 0 ? DataProblem::kNone : refusalKind_;
}

void TownScene::Chunk(uint32_t type, const uint8_t* body, uint32_t length) {
  switch (type) {
    case kChunkWorld: {
      // The world already read stays; the second one's body is not even parsed.
      if (worlds_[0] != nullptr) return Refuse("a second world is skipped");
      worlds_[0] = StreamReadOver(body, length, WorldStreamRead);
      if (worlds_[0] == nullptr) Refuse("the world does not read");
      return;
    }
    case kChunkClump: {
      Clump* clump = StreamReadOver(body, length, ClumpStreamRead);
      if (clump == nullptr) return Refuse("a clump does not read");
      // One camera is enough to send the whole clump to the camera table; its record kind later
      // keeps it out of world 2.
      if (ClumpCountCameras(clump) > 0)
        OnCameraClump(clump);
      else
        OnClump(clump);
      return;
    }
    case kChunkTextureDictionary:
    case kChunkImageDictionary: {
      TextureDictionary* dictionary = scene_file::ReadDictionary(type, body, length);
      if (dictionary == nullptr) return Refuse("a texture dictionary does not read");
      dictionaries_.push_back(dictionary);
      // Current at once, so that lookups through the current dictionary made by later chunks find
      // it. With several dictionaries the last one read stays current.
      TextureDictionarySetCurrent(dictionary);
      return;
    }
    case kChunkAnimation: {
      Animation* animation = StreamReadOver(body, length, AnimationStreamRead);
      std::fprintf(stderr, "Found Animation, assuming its for the previous camera %p\n", static_cast<void*>(animation));
      if (animation == nullptr) return Refuse("an animation does not read");
      OnAnimation(animation);
      return;
    }
    case kChunkUVAnimDictionary: {
      // Tested before reading, so there is no dictionary to destroy when the table is full.
      if (int32_t(uvDictionaries_.size()) >= kMaxUvDictionaries)
        return Refuse("the scene holds 32 UV-animation dictionaries; one beyond them is skipped");
      UVAnimDictionary* dictionary =
          StreamReadOver(body, length, [](Stream* s) { return UVAnimDictionaryStreamRead(&UVAnimDictSchema, s); });
      if (dictionary == nullptr) return Refuse("a UV-animation dictionary does not read");
      uvDictionaries_.push_back(dictionary);
      UVAnimDictionarySetCurrent(&UVAnimDictSchema, dictionary);
      return;
    }
    case kInstanceChunk:
      return OnInstance(body, length);
    default:
      return;  // 0x0C, 0x29, 0x2A and anything unknown: skipped by length
  }
}

// Stores the clump with its first atomic. The place in this table is the number instance chunks
// use, and camera clumps and instances take numbers too. A refused clump is not destroyed here, so
// the callers test for room beforehand.
bool TownScene::AddRecord(Clump* clump, uint32_t kind) {
  if (int32_t(records_.size()) >= kMaxRecords) {
    Refuse("the scene holds 1500 records; a clump beyond them is destroyed");
    return false;
  }
  records_.push_back(SceneRecord{clump, g_modelLibrary.GetAtomic(clump, 0), kind});
  return true;
}

bool TownScene::HasUserData(Clump* clump, std::vector<std::string>* strings) {
  return strings != nullptr && CollectUserStrings(clump, 8, strings) > 0;
}

void TownScene::OnClump(Clump* clump) {
  // Checked first, before an object or the billboards service can take hold of a clump that would
  // then be destroyed.
  if (int32_t(records_.size()) >= kMaxRecords) {
    Refuse("the scene holds 1500 records; a clump beyond them is destroyed");
    ClumpDestroy(clump);
    return;
  }
  std::vector<std::string> strings;
  if (HasUserData(clump, &strings)) {
    if (int32_t(objects_.size()) >= kMaxObjects) {
      // Only the object is refused: the clump still gets its record and is drawn, but cannot be
      // found as an object.
      Refuse("the scene holds 1500 objects; the clump stays without one");
    } else {
      auto object = std::make_unique<WorldObject>();
      object->SetClump(clump);
      // The first user string is the object's name; the others are not used here.
      if (!object->SetName(strings[0].c_str()))
        std::fprintf(stderr, "scene: the object name \"%s\" is cut to 31 characters\n", strings[0].c_str());
      object->UpdateGridCell();
      // A prefix test without regard to case, so "billboard07" counts, while the floor below must
      // match its whole name.
      if (strncasecmp(object->name, "Billboard", 9) == 0) {
        object->id = WorldObject::kBillboard;
        // Counted even without a service; Teardown asks for both the count and the service before
        // it clears.
        ++counts_.billboards;
        if (g_gameServices.billboards != nullptr) g_gameServices.billboards->AddClump(clump);
      } else if (strcasecmp(object->name, "3_floor_flat") == 0) {
        object->id = WorldObject::kFloor;
        g_modelLibrary.OrAtomicFlags(clump, 1);
      }
      objects_.push_back(std::move(object));
    }
  }
  AddRecord(clump, kRecordClump);
}

void TownScene::OnCameraClump(Clump* clump) {
  // Both tables are tested together, since the clump needs a place in each: a camera entry without
  // a record would be missed by Teardown's search for clumps in no world.
  if (int32_t(cameras_.size()) >= kMaxCameraRecords || int32_t(records_.size()) >= kMaxRecords) {
    Refuse("the scene holds 10 cameras; a camera clump beyond them is destroyed");
    ClumpDestroy(clump);
    return;
  }
  CameraRecord record{};
  record.clump = clump;
  record.camera = g_modelLibrary.GetFirstCamera(clump);
  // Without a position the record keeps the zeroes it was initialised with.
  if (const Vector3* p = g_modelLibrary.GetModelPosition(clump)) record.position = *p;
  record.viewValue = record.viewValueAgain = record.camera != nullptr ? record.camera->viewWindow.x : 0.0f;
  // The screen slot is the screen's camera; without one (a tool, a test) the
  // scene's cameras keep their own rasters.
  if (Camera* screen = g_cameraManager.GetCamera(kCameraSlotScreen); screen != nullptr && record.camera != nullptr) {
    // The buffers are shared with the screen's camera, not copied, so a scene camera draws to the
    // same surface.
    record.camera->frameBuffer = screen->frameBuffer;
    record.camera->zBuffer = screen->zBuffer;
  }
  cameras_.push_back(record);
  AddRecord(clump, kRecordCamera);
}

// Ownership passes to this method: the animation ends up in the last camera's record or is
// destroyed on the way out.
void TownScene::OnAnimation(Animation* animation) {
  if (cameras_.empty()) {
    Refuse("an animation with no camera before it is dropped");
    AnimationDestroy(animation);
    return;
  }
  CameraRecord& record = cameras_.back();
  AnimHierarchy* hierarchy = g_modelLibrary.FindAnimHierarchy(record.clump);
  if (hierarchy == nullptr || hierarchy->interpolator == nullptr ||
      !AnimInterpolatorSetAnimation(hierarchy->interpolator, animation)) {
    Refuse("the camera before an animation has no hierarchy it fits; the animation is dropped");
    AnimationDestroy(animation);
    return;
  }
  // The flag goes on before the frames are attached; the matrices are then updated once, so the
  // camera starts in the animation's pose.
  hierarchy->flags |= kHierarchyFlag;
  AnimHierarchyAttachFrames(hierarchy);
  AnimHierarchyUpdateMatrices(hierarchy);
  // The interpolator already plays the new animation at this point, so destroying the one it
  // replaces leaves no pointer to it there.
  if (record.animation != nullptr) AnimationDestroy(record.animation);
  record.animation = animation;
  record.hierarchy = hierarchy;
}

void TownScene::OnInstance(const uint8_t* body, uint32_t length) {
  // The record number is at the start of the body and the matrix begins at byte 16, which leaves
  // 64 of the 80 bytes for it.
  if (length < uint32_t(kInstanceBodySize)) return Refuse("an instance shorter than 80 bytes is skipped");
  const uint32_t index = GetU32(body);
  // Only records already read can be copied. An instance gets a record of its own, so a later
  // instance may name it in turn.
  if (index >= records_.size()) return Refuse("an instance of a record not read is skipped");
  if (records_[index].kind != kRecordClump) return Refuse("an instance of a camera is skipped");
  // Tested before the copy is made, so AddRecord at the end has room and no copy is left without
  // an owner.
  if (int32_t(records_.size()) >= kMaxRecords) return Refuse("the scene holds 1500 records; an instance is skipped");
  Clump* copy = ClumpClone(records_[index].clump);
  if (copy == nullptr) return Refuse("an instance cannot be copied");
  if (copy->frame != nullptr) {
    std::memcpy(&copy->frame->modelling, body + 16, sizeof(Matrix));
    // The same matrix goes into both places, so the world matrix is already right before the dirty
    // frame is next synchronised.
    std::memcpy(&copy->frame->world, body + 16, sizeof(Matrix));
    FrameMarkDirty(copy->frame);
  }
  ++counts_.instances;
  AddRecord(copy, kRecordClump);
}

// Joins up what the chunks left: world 0 keeps the ground and the camera clumps, and a new world 2
// of the same bounds takes the other clumps. Without world 0 nothing is built, and the clumps stay
// in no world until Teardown destroys them.
bool TownScene::Finish() {
  if (worlds_[0] == nullptr) return false;
  worlds_[2] = WorldCreate(&worlds_[0]->boundingBox);
  // Cast against world 0, before the camera clumps are added to it.
  BuildGrid();
  for (const SceneRecord& record : records_)
    if (record.kind == kRecordClump) AddClumpToWorld(record.clump, 2);
  MakeLights();
  AttachCameras();
  g_modelLibrary.SetWorld(worlds_[2]);
  std::fprintf(stderr, "Total Cameras Loaded is %d\n", int(cameras_.size()));
  for (CameraRecord& record : cameras_) {
    Frame* frame = record.clump->frame;
    // A camera without an animation is turned to the plain axes, looking along +z from the
    // position it was read with; an animated one is left to its hierarchy.
    if (record.animation == nullptr && frame != nullptr) {
      frame->modelling.right = Vector3{1, 0, 0};
      frame->modelling.up = Vector3{0, 1, 0};
      frame->modelling.at = Vector3{0, 0, 1};
      FrameMarkDirty(frame);
    }
    WorldAddClump(worlds_[0], record.clump);
    if (record.camera != nullptr) WorldAddCamera(worlds_[0], record.camera);
  }
  // Needs the clumps to be in world 2, and is pointless when no UV animation was read.
  if (!uvDictionaries_.empty()) RegisterUvMaterials();
  return true;
}

// Gathers the materials AdvanceTime will move, from world 2's own list and from the geometry of
// each record. Materials beyond kMaxUvMaterials are left out without a message and stay still.
void TownScene::RegisterUvMaterials() {
  // A material shared by several atomics (instances share their geometry)
  // is registered once, so that every tick advances it once.
  auto add = [this](Material* material) {
    if (material == nullptr || UVAnimMaterialHasAnims(material) == 0) return;
    for (const Material* known : uvMaterials_)
      if (known == material) return;
    if (int32_t(uvMaterials_.size()) < kMaxUvMaterials) uvMaterials_.push_back(material);
  };
  WorldForAllMaterials(
      worlds_[2],
      [](Material* m, void* d) -> Material* {
        (*static_cast<decltype(add)*>(d))(m);
        return m;
      },
      &add);
  for (const SceneRecord& record : records_) {
    // The ring's head lies in the clump itself, so the walk ends on coming back to it, and an
    // empty clump gives no steps.
    for (RingLink* l = record.clump->atomics.next; l != &record.clump->atomics; l = l->next) {
      const Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
      if (atomic->geometry == nullptr) continue;
      const MaterialList& list = atomic->geometry->materials;
      for (int32_t i = 0; i < list.count; ++i) add(list.materials[i]);
    }
  }
}

void TownScene::MakeLights() {
  // The file's own lights give way to the town's.
  for (int i : {0, 2}) {
    if (worlds_[i] == nullptr) continue;
    // Collected first, because removing a light changes the list that the walk is following.
    std::vector<Light*> lights;
    WorldForAllLights(
        worlds_[i], [](Light* l, void* d) { static_cast<std::vector<Light*>*>(d)->push_back(l); return l; },
        &lights);
    for (Light* light : lights) WorldRemoveLight(worlds_[i], light);
  }
  // Down and back at 45 degrees: at is about (0, -0.707, -0.707), right comes out as (-1, 0, 0)
  // and up as (0, 0.707, -0.707). The raw cross product for right has length 0.707, hence its
  // normalising; up needs none, being made of two unit vectors at right angles.
  const Vector3 at = Normalised(Vector3{0, -1, -1});
  const Vector3 right = Normalised(Cross(Vector3{0, 1, 0}, at));
  const Vector3 up = Cross(at, right);
  for (int i = 0; i < 3; ++i) {
    if (worlds_[i] == nullptr) continue;
    Light* light = LightCreate(kLightDirectional);
    Frame* frame = FrameCreate();
    // Both or neither: a light without its frame, or a frame without its light, is destroyed so
    // that Teardown finds complete pairs.
    if (light != nullptr && frame != nullptr) {
      frame->modelling.right = right;
      frame->modelling.up = up;
      frame->modelling.at = at;
      frame->modelling.pos = Vector3{0, 0, 0};
      FrameMarkDirty(frame);
      LightSetFrame(light, frame);
      LightSetColor(light, 0.6f, 0.6f, 0.6f, 1.0f);
      WorldAddLight(worlds_[i], light);
      light1_[i] = light;
    } else {
      if (light != nullptr) LightDestroy(light);
      if (frame != nullptr) FrameDestroy(frame);
    }
    if (Light* ambient = LightCreate(kLightAmbient)) {
      LightSetColor(ambient, 0.6f, 0.6f, 0.6f, 1.0f);
      WorldAddLight(worlds_[i], ambient);
      // Stored only once made, so a null entry tells Teardown and ApplyLighting that there is no
      // light.
      light2_[i] = ambient;
    }
  }
  light1Made_ = light2Made_ = 1;
}

void TownScene::AttachCameras() {
  if (Camera* c = g_cameraManager.GetCamera(kWorld0Camera)) WorldAddCamera(worlds_[0], c);
  if (Camera* c = g_cameraManager.GetCamera(kWorld2Camera)) WorldAddCamera(worlds_[2], c);
  if (Camera* c = g_cameraManager.GetCamera(kWorld0Extra)) {
    WorldAddCamera(worlds_[0], c);
    // Slot 18 is looked at only when slot 17 has a camera; by itself it is not attached.
    if (Camera* c2 = g_cameraManager.GetCamera(kWorld2Extra)) WorldAddCamera(worlds_[2], c2);
  }
}

// Drops a vertical line through the middle of each cell and gives the cell the surface code of the
// topmost triangle it meets. Along the way it lists the distinct codes, each with the texture name
// of the first material that carried it.
void TownScene::BuildGrid() {
  grid_.Clear();
  surfaceCodes_.clear();
  World* world = worlds_[0];
  if (world == nullptr) return;
  struct Nearest {
    WorldSector* sector;
    int32_t triangle;
    float distance;
  };
  int32_t outOfRange = 0;
  for (int32_t z = 0; z < TownGrid::kSize; ++z) {
    for (int32_t x = 0; x < TownGrid::kSize; ++x) {
      // Cells are 4 units wide and the line goes through the centre: cell 3 spans 12 to 16 and is
      // tested at 14.
      const float cx = float(4 * x + 2), cz = float(4 * z + 2);
      CollisionPrimitive line = CollisionPrimitiveLine(Vector3{cx, 50.0f, cz}, Vector3{cx, -50.0f, cz});
      // The 2.0 is the distance to beat; a null sector afterwards means no triangle did.
      Nearest nearest{nullptr, -1, 2.0f};
      WorldForAllTriangleIntersections(
          world, &line,
          [](CollisionPrimitive*, WorldSector* sector, CollisionTriangle* triangle, float distance,
             void* data) -> CollisionTriangle* {
            auto* n = static_cast<Nearest*>(data);
            // The line runs from y = 50 down to -50, so the smallest distance is the highest
            // surface. The triangle is returned in either case to keep the walk going.
            if (distance < n->distance) *n = Nearest{sector, triangle->index, distance};
            return triangle;
          },
          &nearest);
      if (nearest.sector == nullptr) continue;  // no ground: 255
      const GeometryTriangle& t = nearest.sector->triangles[nearest.triangle];
      const Material* material = nullptr;
      if (t.matIndex != kGeometryNoMaterial) {
        // A triangle's material index counts from its sector's window into the world's list: index
        // 2 in a sector with base 10 is material 12.
        const int32_t m = int32_t(t.matIndex) + nearest.sector->matListWindowBase;
        if (m < world->materials.count) material = world->materials.materials[m];
      }
      int32_t code = -1;
      // 255 marks a cell without ground, so usable codes end at 254. A material with code 300 is
      // counted for the message below and its cell is treated as having none.
      if (material != nullptr && ReadMaterialCode(material, &code) && (code < 0 || code > 254)) {
        ++outOfRange;
        code = -1;
      }
      grid_.SetCode(x, z, code);
      if (code < 0) continue;
      bool known = false;
      for (const SurfaceCode& entry : surfaceCodes_) known = known || entry.code == code;
      // When the table is full the cell keeps its code in the grid; just the name entry is left
      // out.
      if (!known && int32_t(surfaceCodes_.size()) < kMaxSurfaceCodes) {
        SurfaceCode entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s",
                      material->texture != nullptr ? material->texture->name : "no name");
        entry.code = code;
        surfaceCodes_.push_back(entry);
      }
    }
  }
  if (outOfRange > 0)
    std::fprintf(stderr, "scene: %d cells have a surface code outside 0..254 and count as no ground\n", outOfRange);
  scene_file::ClearEngineError();
  // Comes last, since it works on top of the codes from the cast and would be lost if the grid
  // were cleared after it.
  grid_.MarkFixedWalkableCells();
}

// Gives the code as read, without the 0 to 254 limit of BuildGrid; -1 when there is no material or
// no code on it.
int32_t TownScene::GetMaterialCode(const void* material) {
  int32_t code = -1;
  if (material == nullptr || !ReadMaterialCode(static_cast<const Material*>(material), &code)) return -1;
  return code;
}

// Goes through the objects in load order and returns the first match. The scene keeps ownership,
// so the pointer is good until the next load or teardown.
WorldObject* TownScene::FindObjectByAtomic(const Atomic* atomic) const {
  for (const auto& object : objects_)
    if (object->atomic == atomic) return object.get();
  return nullptr;
}

void TownScene::UpdateObjects() {
  for (const auto& object : objects_) object->OnObjectUpdate();
}

void TownScene::MakeDictionaryCurrent() {
  if (TextureDictionary* dictionary = GetTexDictionary()) TextureDictionarySetCurrent(dictionary);
}

// Changes world 0's two lights alone; those of world 2 keep the 0.6 grey from MakeLights.
void TownScene::ApplyLighting(const float directional[4], const float ambient[4]) {
  if (light1_[0] != nullptr)
    LightSetColor(light1_[0], directional[0], directional[1], directional[2], directional[3]);
  if (light2_[0] != nullptr) LightSetColor(light2_[0], ambient[0], ambient[1], ambient[2], ambient[3]);
}

void TownScene::AdvanceTime(float dt) {
  sceneTime_ += dt;
  for (Material* material : uvMaterials_) {
    // Time is added before the update is applied, so the material shows the new moment in this
    // same tick. Each material is in the list once, so dt counts once however many clumps share
    // it.
    UVAnimMaterialAddTime(material, dt);
    UVAnimMaterialApplyUpdate(material);
  }
}
