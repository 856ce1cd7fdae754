// The shop interior's scene walk and teardown.
#include "game_ui/interior_scene.h"

#include "base/data_report.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "town/camera_manager.h"
#include "town/scene_file.h"
#include "town/texture_dictionary_utils.h"

// Reads the shop's scene file into a world, its clumps and its texture dictionaries, and takes
// them down again. Load fetches the bytes, LoadBytes walks the chunks and Chunk reads each one by
// type. The clumps and the camera join the world only after the whole file has passed; the first
// failure is kept by Refuse and everything read so far is torn down, so the scene ends up either
// complete or empty.
InteriorScene* g_interiorScene = nullptr;

DataProblem InteriorScene::Load(const char* path) {
  // These settings are global and must be made before the textures are read. LoadBytes does not
  // make them itself.
  TextureSetMipmapping(1);
  TextureSetAutoMipmapping(1);
  std::vector<uint8_t> bytes;
  const bool opened = scene_file::ReadAll(path, &bytes);
  scene_file::ClearEngineError();
  static const char kEmpty[] = "the shop is shown empty";
  if (!opened) {
    Teardown();
    problem_ = std::string("cannot open ") + (path != nullptr ? path : "(no name)");
    const DataProblem kind = OpenProblem(path);
    ReportDataProblem(path, kind, nullptr, kEmpty);
    return kind;
  }
  const DataProblem kind = LoadBytes(bytes.data(), bytes.size());
  ReportDataProblem(path, kind, problem_.c_str(), kEmpty);
  return kind;
}

void InteriorScene::Refuse(const char* why, DataProblem kind) {
  // Keeps the first reason only. A filled problem_ is also what stops the walk in LoadBytes.
  if (!problem_.empty()) return;
  problem_ = why;
  problemKind_ = kind;
}

DataProblem InteriorScene::LoadBytes(const uint8_t* data, size_t size) {
  Teardown();
  problem_.clear();
  problemKind_ = DataProblem::kNone;
  if (size == 0) Refuse("empty", DataProblem::kCutShort);
  size_t at = 0;
  while (data != nullptr && problem_.empty() && size - at >= kChunkHeaderSize) {
    const uint32_t type = GetU32(data + at);
    const uint32_t length = GetU32(data + at + 4);
    // The length is compared with the bytes left, not added to the offset, so a huge value cannot
    // wrap round. It also keeps at within size, which the unsigned subtraction in the loop test
    // relies on.
    if (length > size - at - kChunkHeaderSize) {
      Refuse("a chunk runs past the end of the file", scene_file::OverrunProblem(data + at));
      break;
    }
    Chunk(type, data + at + kChunkHeaderSize, length);
    scene_file::ClearEngineError();
    at += kChunkHeaderSize + length;
  }
  if (problem_.empty() && data != nullptr && at < size)
    Refuse("the file ends inside a chunk header", DataProblem::kCutShort);
  if (problem_.empty() && world_ == nullptr) Refuse("the file holds no world");
  if (!problem_.empty()) {
    Teardown();
    return problemKind_;
  }
  // Joining waits until here because a clump may come before the world in the file.
  for (Clump* clump : clumps_) WorldAddClump(world_, clump);
  joined_ = true;
  camera_ = g_cameraManager.GetCamera(kCameraSlot);
  if (camera_ != nullptr) WorldAddCamera(world_, camera_);
  return DataProblem::kNone;
}

void InteriorScene::Chunk(uint32_t type, const uint8_t* body, uint32_t length) {
  switch (type) {
    case kChunkWorld:
      if (world_ != nullptr) return;  // the first world is the shop's
      world_ = StreamReadOver(body, length, WorldStreamRead);
      if (world_ == nullptr) Refuse("the world does not read");
      return;
    case kChunkClump: {
      Clump* clump = StreamReadOver(body, length, ClumpStreamRead);
      if (clump == nullptr) return Refuse("a clump does not read");
      clumps_.push_back(clump);
      return;
    }
    case kChunkTextureDictionary:
    case kChunkImageDictionary: {
      TextureDictionary* dictionary = scene_file::ReadDictionary(type, body, length);
      if (dictionary == nullptr) return Refuse("a texture dictionary does not read");
      if (type == kChunkImageDictionary) TextureDictionaryMeasure(dictionary);
      dictionaries_.push_back(dictionary);
      // Chunks after this one are read with this dictionary current, so the order of chunks in the
      // file counts.
      TextureDictionarySetCurrent(dictionary);
      return;
    }
    // Other chunk types are passed over; LoadBytes steps past them by their length.
    default:
      return;
  }
}

void InteriorScene::Teardown() {
  // After a failed load the clumps were never added to the world, so there is nothing to take out,
  // only to destroy.
  if (world_ != nullptr && joined_) {
    if (camera_ != nullptr) WorldRemoveCamera(world_, camera_);
    for (Clump* clump : clumps_) WorldRemoveClump(world_, clump);
  }
  joined_ = false;
  camera_ = nullptr;
  for (Clump* clump : clumps_) ClumpDestroy(clump);
  clumps_.clear();
  if (world_ != nullptr) WorldDestroy(world_);
  world_ = nullptr;
  for (TextureDictionary* dictionary : dictionaries_) {
    // The current dictionary must not be left pointing at one that is about to be destroyed.
    if (TextureDictionaryGetCurrent() == dictionary) TextureDictionarySetCurrent(nullptr);
    TextureDictionaryDestroy(dictionary);
  }
  dictionaries_.clear();
}
