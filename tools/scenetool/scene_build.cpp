// The builder of scene_build.h.
#include "tools/scenetool/scene_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>

#include "base/named_file.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/texture.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "tools/scenetool/scene_writer.h"
#include "tools/scenetool/world_compiler.h"
#include "tools/tool_kit/headless_engine.h"

namespace scene {

namespace {

// A file the description names: false with what follows its name when it
// does not read.
bool ReadFile(const std::string& path, std::string* out, std::string* reason) {
  return ReadNamedFile(path, platform::kToolInputLimit, out, reason);
}

// Each step is concatenated after those before it, so the order matters: translate 1 0 0 and then
// scale 2 2 2 takes the origin to (2, 0, 0), while the reverse order takes it to (1, 0, 0). The
// fourth value is used by rotate alone, as the angle.
void ApplyTransform(Frame* frame, const Transform& transform) {
  for (const TransformStep& step : transform) {
    const Vector3 v{step.values[0], step.values[1], step.values[2]};
    switch (step.kind) {
      case TransformStep::kTranslate:
        FrameTranslate(frame, &v, kCombinePostConcat);
        break;
      case TransformStep::kRotate:
        FrameRotate(frame, &v, step.values[3], kCombinePostConcat);
        break;
      case TransformStep::kScale:
        FrameScale(frame, &v, kCombinePostConcat);
        break;
    }
  }
}

// Everything the build made, destroyed when it ends.
class Builder {
 public:
  // Keeps a reference and a pointer, so the description and the error must outlive the builder.
  Builder(const Description& d, ParseError* error) : d_(d), error_(error) {}

  // Users go before what they use: clumps and the world, then geometries, materials, UV animations
  // and finally textures. Textures that are only named are in no dictionary and are destroyed one
  // by one; the embedded ones go with `dictionary_`. A failed build is cleaned up here too, which
  // is why new objects are stored in the members as soon as they are made.
  ~Builder() {
    for (Clump* clump : clumps_) ClumpDestroy(clump);
    if (world_ != nullptr) WorldDestroy(world_);
    for (auto& entry : geometries_) GeometryDestroy(entry.second);
    for (auto& entry : materials_) MaterialDestroy(entry.second);
    for (auto& entry : uvAnims_) UVAnimRelease(entry.second);
    for (Texture* texture : named_) TextureDestroy(texture);
    if (dictionary_ != nullptr) TextureDictionaryDestroy(dictionary_);
  }

  // First makes all objects and then writes them, so a bad declaration is found before any output
  // is produced. `out` is only appended to; after a failed write it can hold a partial file, which
  // BuildFromText clears.
  bool Build(Bytes* out) {
    dictionary_ = TextureDictionaryCreate();
    if (dictionary_ == nullptr) return Fail(d_.path, 0, "out of memory");
    // The order is needed: materials look up textures and UV animations by name, and the world and
    // clumps look up materials.
    if (!Textures() || !UVAnims() || !Materials()) return false;
    if (d_.world.present && !MakeWorld()) return false;
    for (const ClumpDecl& clump : d_.clumps)
      if (!MakeClump(clump)) return false;
    // A model gets no texture dictionary even if its description loads images, and a scene gets
    // one only if it has textures with pixels.
    if (!d_.model && !embedded_.empty()) {
      // The dictionary is written in declaration order.
      Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
      // Closing the stream hands over its memory block, which must be freed with EngineFree. The
      // close and the free therefore run before the result is tested, so a failed write frees its
      // block as well.
      const bool ok = stream != nullptr && TextureDictionaryStreamWriteImages(dictionary_, stream) != nullptr;
      StreamMemoryDescriptor bytes{};
      if (stream != nullptr) StreamClose(stream, &bytes);
      if (ok) out->insert(out->end(), bytes.buffer, bytes.buffer + bytes.length);
      if (bytes.buffer != nullptr) EngineFree(bytes.buffer);
      if (!ok) return Fail(d_.path, 0, "cannot write the texture dictionary");
    }
    // Before the world and clumps: their materials look names up in it.
    if (!d_.uvAnims.empty() && !WriteUVDictionary(out)) return Fail(d_.path, 0, "cannot write the UV animations");
    if (world_ != nullptr && !WriteWorld(out, world_)) return Fail(d_.path, d_.world.line, "cannot write the world");
    // `clumps_` has one entry for each declaration in the same order, so one index serves both for
    // the clump and for its line.
    for (size_t i = 0; i < clumps_.size(); ++i)
      if (!WriteClump(out, clumps_[i])) return Fail(d_.path, d_.clumps[i].line, "cannot write the clump");
    for (const InstanceDecl& instance : d_.instances) {
      // An instance refers to its clump by position among the clumps, which are written in
      // declaration order: the third clump declared is record 2.
      uint32_t record = 0;
      for (size_t i = 0; i < d_.clumps.size(); ++i)
        if (d_.clumps[i].name == instance.clump) record = static_cast<uint32_t>(i);
      // A temporary frame turns the steps into a matrix through the same code as the clumps'
      // frames. The matrix is copied out before the frame is destroyed.
      Frame* frame = FrameCreate();
      ApplyTransform(frame, instance.transform);
      Matrix matrix = frame->modelling;
      FrameDestroy(frame);
      MatrixUpdateFlags(&matrix, nullptr);
      WriteInstance(out, record, matrix);
    }
    return true;
  }

 private:
  bool Fail(const std::string& path, int line, const std::string& text) {
    *error_ = ParseError{path, line, text};
    return false;
  }

  // With the folder "scenes/", "box.obj" becomes "scenes/box.obj", while "/data/box.obj" stays as
  // it is. No slash is added, since `folder` already ends in one or is empty.
  std::string PathOf(const std::string& relative) const {
    return !relative.empty() && relative[0] == '/' ? relative : d_.folder + relative;
  }

  // Fills `textures_` from three sources: names without a file, image files, and whole dictionary
  // files. Those with pixels are collected in order and put into `dictionary_` only at the end.
  bool Textures() {
    std::vector<Texture*> inOrder;
    for (const TextureDecl& decl : d_.textures) {
      Texture* texture = nullptr;
      if (decl.file.empty()) {
        texture = TextureCreate(nullptr);
        if (texture == nullptr) return Fail(d_.path, decl.line, "out of memory");
        named_.push_back(texture);
      } else {
        // Found as the game finds its files, and split as found.
        const std::filesystem::path file(platform::InputPath(PathOf(decl.file)));
        std::string folder = file.parent_path().string();
        if (!folder.empty()) folder += '/';
        std::string reason;
        // Checked ahead of the engine's reader, so that a missing or refused file is reported with
        // its path and reason.
        if (!CheckNamedFile(file.string(), platform::DataFileLimit(file.string()), &reason))
          return Fail(d_.path, decl.line, "the image file " + file.string() + " " + reason);
        // The reader gets the folder through the image path and the file's stem as the name, so
        // both are set from the path that was found. The image path and the mipmapping settings
        // are engine-wide state.
        ImageSetPath(folder.c_str());
        // With no current dictionary the new texture joins none, which leaves the loop at the end
        // to place it. BuildFromText puts the caller's dictionary back.
        TextureDictionarySetCurrent(nullptr);
        TextureSetMipmapping(0);
        TextureSetAutoMipmapping(0);
        texture = TextureRead(file.stem().string().c_str(), nullptr);
        if (texture == nullptr)
          return Fail(d_.path, decl.line, "the image file " + file.string() + " " + toolkit::ImageReadProblem());
        inOrder.push_back(texture);
        embedded_.push_back(texture);
      }
      // Replaces the name taken from the file with the declared one, which is what materials refer
      // to and what the output holds.
      TextureSetName(texture, decl.name.c_str());
      texture->filter = static_cast<uint8_t>(decl.filter);
      // U takes the low four bits and V the high four: U 1 and V 3 give 0x31.
      texture->addressing = static_cast<uint8_t>(decl.addressU | decl.addressV << 4);
      textures_[decl.name] = texture;
    }
    for (const auto& [file, line] : d_.dictionaries) {
      std::string bytes, reason;
      if (!ReadFile(PathOf(file), &bytes, &reason)) return Fail(d_.path, line, PathOf(file) + " " + reason);
      // The stream reads straight from `bytes`, which has to stay alive and unchanged until the
      // stream is closed.
      StreamMemoryDescriptor memory{reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
      Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
      uint32_t length = 0;
      TextureDictionary* read = nullptr;
      if (stream != nullptr && StreamFindChunk(stream, kChunkImageDictionary, &length, nullptr))
        read = TextureDictionaryStreamReadImages(stream);
      if (stream != nullptr) StreamClose(stream, nullptr);
      if (read == nullptr) return Fail(d_.path, line, "not a texture dictionary: " + PathOf(file));
      // The textures are listed first and moved afterwards, since removing them during the walk
      // would change the list being walked.
      std::vector<Texture*> moved;
      TextureDictionaryForAllTextures(
          read, [](Texture* t, void* d) { static_cast<std::vector<Texture*>*>(d)->push_back(t); return t; }, &moved);
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        TextureDictionaryRemoveTexture(*it);
        inOrder.push_back(*it);
        embedded_.push_back(*it);
        // On a name clash the texture found first keeps the name for lookups, so a declared
        // texture wins over one from a dictionary file. The other is still embedded in the output.
        if (textures_.count((*it)->name) == 0) textures_[(*it)->name] = *it;
      }
      // Destroyed only once it is empty, so that the moved textures survive it.
      TextureDictionaryDestroy(read);
    }
    // Added last first, so that the dictionary holds them in order.
    for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it) TextureDictionaryAddTexture(dictionary_, *it);
    return true;
  }

  // Adds one array for each declaration, in order. Only the vector of the declared type is filled,
  // and `values` points into it. The vectors end with each round of the loop, and the string
  // pointers lead into the description itself.
  bool AddUserData(UserDataOwner owner, void* object, const std::vector<UserDataDecl>& arrays) {
    for (const UserDataDecl& decl : arrays) {
      const auto n = static_cast<int32_t>(decl.values.size());
      std::vector<int32_t> ints;
      std::vector<float> floats;
      std::vector<const char*> strings;
      const void* values = nullptr;
      for (const std::string& v : decl.values) {
        // Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, while "010" is
        // octal and gives 8.
        if (decl.type == kUserDataInt) ints.push_back(static_cast<int32_t>(std::strtoll(v.c_str(), nullptr, 0)));
        else if (decl.type == kUserDataFloat) floats.push_back(std::strtof(v.c_str(), nullptr));
        else strings.push_back(v.c_str());
      }
      if (decl.type == kUserDataInt) values = ints.data();
      else if (decl.type == kUserDataFloat) values = floats.data();
      else values = strings.data();
      if (UserDataObjectAddArray(owner, object, decl.name.c_str(), decl.type, n, values) == nullptr)
        return Fail(d_.path, decl.line, "cannot add the user data");
    }
    return true;
  }

  // Each animation's keys in the order the interpolator walks them: every
  // node's first keys, then every node's second keys, then the rest by
  // the time of the key each follows.
  bool UVAnims() {
    for (const UVAnimDecl& decl : d_.uvAnims) {
      struct Place {
        size_t node, key;
        float after;
      };
      std::vector<Place> order;
      // Places keys 0 and 1 of each node without looking at the count, so each node must have at
      // least two keys.
      for (size_t k = 0; k < 2; ++k)
        for (size_t n = 0; n < decl.nodes.size(); ++n) order.push_back({n, k, 0});
      std::vector<Place> rest;
      // Take node 0 with keys at 0, 1, 3 and node 1 with keys at 0, 2, 4. Their third keys follow
      // keys at times 1 and 2, so node 0's comes first. What counts is when the preceding key is
      // reached, not the key's own time.
      for (size_t n = 0; n < decl.nodes.size(); ++n)
        for (size_t k = 2; k < decl.nodes[n].keys.size(); ++k) rest.push_back({n, k, decl.nodes[n].keys[k - 1].time});
      // The sort must be stable: on equal times nodes stay in declaration order, and a node's own
      // keys stay in sequence, which the `previous` links below rely on.
      std::stable_sort(rest.begin(), rest.end(), [](const Place& a, const Place& b) { return a.after < b.after; });
      order.insert(order.end(), rest.begin(), rest.end());
      Animation* a = AnimationCreate(decl.param ? kUVAnimParamScheme : kUVAnimAffineScheme,
                                     static_cast<int32_t>(order.size()), 0, decl.duration);
      if (a == nullptr) return Fail(d_.path, decl.line, "cannot make the UV animation");
      // Constructs the custom data in place, in storage that belongs to the animation.
      auto* custom = new (a->customData) UVAnimCustomData();
      std::strncpy(custom->name, decl.name.c_str(), kUVAnimNameLength);
      // Nodes that are not declared get 2, the value for no matrix. A single node driving matrix 1
      // gives 1, 2 and then 2 for the rest.
      for (int32_t i = 0; i < kUVAnimMaxNodes; ++i)
        custom->nodeToUVMatrix[i] = i < static_cast<int32_t>(decl.nodes.size()) ? decl.nodes[i].matrix : 2;
      // This one reference is the builder's and is given back in the destructor. The animation
      // enters the map before its keys are filled in, so a failure further down still releases it.
      custom->refCount = 1;
      uvAnims_[decl.name] = a;
      std::vector<std::vector<int32_t>> at(decl.nodes.size());  // key index of each node's keys
      for (size_t i = 0; i < order.size(); ++i) {
        const UVKeyDecl& k = decl.nodes[order[i].node].keys[order[i].key];
        auto* key = reinterpret_cast<UVAnimKeyFrame*>(AnimationKeyFrame(a, static_cast<int32_t>(i)));
        key->head.time = k.time;
        std::copy(k.values, k.values + 6, key->uv);
        std::vector<int32_t>& chain = at[order[i].node];
        // Links each key to the one before it on the same node; a node's first key links to
        // itself. If a node's keys sit at indices 0, 2 and 4, their links lead to 0, 0 and 2.
        key->head.previous = AnimationKeyFrame(a, chain.empty() ? static_cast<int32_t>(i) : chain.back());
        chain.push_back(static_cast<int32_t>(i));
      }
      // A last check of the finished order by the engine itself, so that an unplayable set of keys
      // stops the build at the declaration's line.
      if (!AnimationKeysValid(a)) return Fail(d_.path, decl.line, "the keys cannot be played in order");
    }
    return true;
  }

  // The dictionary chunk holds a struct chunk with the number of animations, followed by the
  // animations in declaration order. Its length has to be known before the header is put, so the
  // sizes are summed first and must match what AnimationStreamWrite produces.
  bool WriteUVDictionary(Bytes* out) {
    // Starts with the inner struct chunk, its header and one 4-byte word; the dictionary's own
    // header is not counted. The sum is 64 bits wide so that a total too large for the length
    // field is refused and does not wrap.
    uint64_t length = kChunkHeaderSize + 4;
    for (const UVAnimDecl& decl : d_.uvAnims)
      length += kChunkHeaderSize + static_cast<uint64_t>(AnimationStreamGetSize(uvAnims_[decl.name]));
    if (length > UINT32_MAX) return false;
    PutChunkHeader(out, kChunkUVAnimDictionary, static_cast<uint32_t>(length));
    PutChunkHeader(out, kChunkStruct, 4);
    PutWord(out, static_cast<uint32_t>(d_.uvAnims.size()));
    for (const UVAnimDecl& decl : d_.uvAnims) {
      Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
      const bool ok = stream != nullptr && AnimationStreamWrite(uvAnims_[decl.name], stream);
      StreamMemoryDescriptor bytes{};
      if (stream != nullptr) StreamClose(stream, &bytes);
      if (ok) out->insert(out->end(), bytes.buffer, bytes.buffer + bytes.length);
      if (bytes.buffer != nullptr) EngineFree(bytes.buffer);
      if (!ok) return false;
    }
    return true;
  }

  // The order within a material matters: the effect is chosen first because the dual, bump and
  // environment settings belong to it, and the base texture is set before the bump that is
  // combined with it.
  bool Materials() {
    for (const MaterialDecl& decl : d_.materials) {
      Material* material = MaterialCreate();
      if (material == nullptr) return Fail(d_.path, decl.line, "out of memory");
      material->color = MaterialColor{decl.color[0], decl.color[1], decl.color[2], decl.color[3]};
      material->surfaceProperties = SurfaceProperties{decl.surface[0], decl.surface[1], decl.surface[2]};
      // Stored at once, so that the destructor takes care of the material if a later step fails.
      materials_[decl.name] = material;
      if (!AddUserData(kUserDataMaterial, material, decl.userData)) return false;
      if (decl.effect != 0) {
        bool ok = MaterialEffectsSetEffect(material, static_cast<uint32_t>(decl.effect)) != nullptr;
        // The blend modes and second texture apply only to the two dual effects. The texture may
        // be left out, but a name that is given must be known.
        if (ok && (decl.effect == kEffectDualTexture || decl.effect == kEffectDualUvTransform)) {
          ok = MaterialEffectsSetDualBlendModes(material, static_cast<uint32_t>(decl.dualSource),
                                                static_cast<uint32_t>(decl.dualDestination)) != nullptr;
          if (ok && !decl.dualTexture.empty()) {
            auto found = textures_.find(decl.dualTexture);
            if (found == textures_.end()) return Fail(d_.path, decl.line, "no texture named " + decl.dualTexture);
            ok = MaterialEffectsSetDualTexture(material, found->second) != nullptr;
          }
        }
        if (!ok) return Fail(d_.path, decl.line, "cannot set the material effect");
      }
      // The position in the list is the slot, so the first `uvanim` option goes to slot 0.
      for (size_t slot = 0; slot < decl.uvAnims.size(); ++slot)
        if (UVAnimMaterialSetAnimation(material, static_cast<int32_t>(slot), uvAnims_[decl.uvAnims[slot]]) == nullptr)
          return Fail(d_.path, decl.line, "cannot play the UV animation");
      if (!decl.texture.empty()) {
        auto found = textures_.find(decl.texture);
        if (found == textures_.end()) return Fail(d_.path, decl.line, "no texture named " + decl.texture);
        MaterialSetTexture(material, found->second);
      }
      if (!BumpAndEnvironment(decl, material)) return false;
    }
    return true;
  }

  // Each OBJ is read and parsed once for a build, under its full path. The returned pointer stays
  // valid while more files are added, because a std::map does not move its elements. On null the
  // error is already set.
  const ObjMesh* Obj(const std::string& relative, int line) {
    const std::string path = PathOf(relative);
    auto found = objs_.find(path);
    if (found != objs_.end()) return &found->second;
    std::string text, reason;
    if (!ReadFile(path, &text, &reason)) {
      // An unreadable file is blamed on the description's line that names it, whereas a fault
      // inside the file is reported by ParseObj with the OBJ's own path and line.
      Fail(d_.path, line, path + " " + reason);
      return nullptr;
    }
    ObjMesh mesh;
    if (!ParseObj(text, path, &mesh, error_)) return nullptr;
    return &objs_.emplace(path, std::move(mesh)).first->second;
  }

  // The material of an OBJ triangle: its usemtl, else the statement's.
  Material* TriangleMaterial(const ObjTriangle& t, const std::string& fallback, const std::string& objPath) {
    const std::string& name = t.material.empty() ? fallback : t.material;
    auto found = materials_.find(name);
    if (found == materials_.end()) {
      // Reported at the face in the OBJ, since that is where the missing name is used, even when
      // the fallback came from the description.
      Fail(objPath, t.line, name.empty() ? "the triangle has no material" : "no material named " + name);
      return nullptr;
    }
    return found->second;
  }

  // Derives the format bits from what the mesh really holds; the callers add the bits the
  // statements ask for.
  uint32_t FormatOf(const ObjMesh& mesh) {
    return (mesh.hasTexCoords ? kGeometryTextured : 0u) | (mesh.hasColors ? kGeometryPrelit : 0u) |
           (mesh.hasNormals ? kGeometryNormals : 0u);
  }

  // The bump (after the material's texture, which the combined texture is
  // made from) and the environment, with their coefficients.
  bool BumpAndEnvironment(const MaterialDecl& decl, Material* material) {
    // May be null when the material has no effect, so it is tested before use in both branches
    // below.
    MaterialEffectsRecord* record = MaterialEffectsGetRecord(material);
    if (!decl.bumpTexture.empty()) {
      auto found = textures_.find(decl.bumpTexture);
      if (found == textures_.end()) return Fail(d_.path, decl.line, "no texture named " + decl.bumpTexture);
      // The combined texture stays out of the scene's dictionary: the file
      // names it, and the game's loader, not finding it, makes it again
      // from the material's texture and the bump.
      TextureDictionary* current = TextureDictionaryGetCurrent();
      TextureDictionarySetCurrent(nullptr);
      const bool ok = record != nullptr && MaterialEffectsSetBumpTexture(material, found->second) != nullptr;
      TextureDictionarySetCurrent(current);
      if (!ok) return Fail(d_.path, decl.line, "cannot set the bump map");
      // The bump is in pass 0 for both effects that have one.
      record->passes[0].bump.coefficient = decl.bumpCoefficient;
    }
    if (!decl.envTexture.empty()) {
      auto found = textures_.find(decl.envTexture);
      if (found == textures_.end()) return Fail(d_.path, decl.line, "no texture named " + decl.envTexture);
      if (record == nullptr || MaterialEffectsSetEnvironmentTexture(material, found->second) == nullptr)
        return Fail(d_.path, decl.line, "cannot set the environment map");
      // Alone, the environment map uses pass 0; together with a bump, which holds pass 0, it uses
      // pass 1.
      EnvironmentMapPass& pass = record->passes[decl.effect == kEffectEnvironmentMap ? 0 : 1].environment;
      pass.coefficient = decl.envCoefficient;
      pass.frameBufferAlpha = static_cast<uint32_t>(decl.envFrameBufferAlpha);
    }
    return true;
  }

  // Merges the meshes into one vertex and triangle list, compiles that to bytes and reads the
  // bytes back as the world that is written later. The material list has to be released on each
  // way out, hence ReleaseList.
  bool MakeWorld() {
    CompilerInput input;
    input.sectorTriangles = d_.world.sectorTriangles;
    MaterialList list;
    MaterialListInit(&list);
    input.materials = &list;
    for (const MeshDecl& mesh : d_.world.meshes) {
      const ObjMesh* obj = Obj(mesh.obj, mesh.line);
      if (obj == nullptr) return ReleaseList(&list);
      // The world has one format for all its meshes, so it is the union of theirs. A mesh without
      // colours beside a coloured one contributes the default white.
      input.format |= FormatOf(*obj);
      // OBJ indices start at 0 in each mesh and are shifted to the merged list: after a first mesh
      // of 100 vertices, vertex 5 of the second becomes 105.
      const uint32_t offset = static_cast<uint32_t>(input.vertices.size());
      input.vertices.insert(input.vertices.end(), obj->vertices.begin(), obj->vertices.end());
      for (const ObjTriangle& t : obj->triangles) {
        Material* material = TriangleMaterial(t, mesh.material, PathOf(mesh.obj));
        if (material == nullptr) return ReleaseList(&list);
        // Each distinct material gets one entry, so triangles that share a material also share its
        // index.
        int32_t index = MaterialListFind(&list, material);
        if (index < 0) index = MaterialListAppend(&list, material);
        input.triangles.push_back(CompilerTriangle{{t.v[0] + offset, t.v[1] + offset, t.v[2] + offset},
                                                   static_cast<uint16_t>(index)});
      }
    }
    input.format |= d_.world.format;
    Bytes bytes;
    std::string message;
    if (!CompileWorld(input, &bytes, &message)) {
      Fail(d_.path, d_.world.line, message);
      return ReleaseList(&list);
    }
    // The compiled bytes are all that is needed from here on; the materials themselves stay with
    // the builder.
    MaterialListDeinit(&list);
    StreamMemoryDescriptor memory{bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    uint32_t length = 0;
    // The world's materials find their textures by name as they read back.
    TextureDictionary* current = TextureDictionaryGetCurrent();
    // Current only for the read and then put back, whether or not the world was found.
    TextureDictionarySetCurrent(dictionary_);
    if (stream != nullptr && StreamFindChunk(stream, kChunkWorld, &length, nullptr)) world_ = WorldStreamRead(stream);
    TextureDictionarySetCurrent(current);
    if (stream != nullptr) StreamClose(stream, nullptr);
    if (world_ == nullptr) return Fail(d_.path, d_.world.line, "the compiled world does not read back");
    // Done on the world that was read back, before Build writes it out.
    if (d_.world.effects) {
      WorldForAllWorldSectors(
          world_, [](WorldSector* sector, void*) { return MaterialEffectsWorldSectorEnable(sector); }, nullptr);
    }
    return true;
  }

  // Releases the list and returns false in one go. The error must be set before, because nothing
  // is recorded here.
  bool ReleaseList(MaterialList* list) {
    MaterialListDeinit(list);
    return false;
  }

  // Atomics with the same OBJ, material and format share one geometry, for example under
  // "scenes/box.obj|red|0". User data belongs to a single atomic, so the statement's line is added
  // to the key to keep that geometry apart.
  Geometry* MakeGeometry(const AtomicDecl& atomic) {
    std::string key = PathOf(atomic.obj) + "|" + atomic.material + "|" + std::to_string(atomic.format);
    if (!atomic.userData.empty()) key += "|" + std::to_string(atomic.line);
    auto found = geometries_.find(key);
    if (found != geometries_.end()) return found->second;
    const ObjMesh* obj = Obj(atomic.obj, atomic.line);
    if (obj == nullptr) return nullptr;
    // Refused early; past this point there is at least one vertex, which the box below starts
    // from.
    if (obj->triangles.empty()) {
      Fail(PathOf(atomic.obj), 0, "the mesh has no triangles");
      return nullptr;
    }
    const auto v = static_cast<int32_t>(obj->vertices.size());
    Geometry* geometry = GeometryCreate(v, static_cast<int32_t>(obj->triangles.size()), FormatOf(*obj) | atomic.format);
    if (geometry == nullptr) {
      Fail(PathOf(atomic.obj), 0, "too many vertices for one geometry");
      return nullptr;
    }
    // Stored before it is filled, so that the destructor also frees a geometry whose setup fails
    // half way.
    geometries_[key] = geometry;
    if (!AddUserData(kUserDataGeometry, geometry, atomic.userData)) return nullptr;
    Vector3 lo = obj->vertices[0].position, hi = lo;
    for (int32_t i = 0; i < v; ++i) {
      const ObjVertex& vertex = obj->vertices[i];
      geometry->morphTargets[0].vertices[i] = vertex.position;
      // The optional arrays exist only if the format asked for them, so each is tested before it
      // is filled.
      if (geometry->morphTargets[0].normals != nullptr) geometry->morphTargets[0].normals[i] = vertex.normal;
      if (geometry->preLitColors != nullptr)
        geometry->preLitColors[i] = MaterialColor{vertex.color[0], vertex.color[1], vertex.color[2], vertex.color[3]};
      if (geometry->texCoords[0] != nullptr) geometry->texCoords[0][i] = TexCoords{vertex.u, vertex.v};
      const Vector3& p = vertex.position;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // The sphere is centred on the bounding box and reaches the farthest vertex, so it encloses
    // the mesh but need not be the smallest one. Vertices (0, 0, 0), (2, 0, 0) and (0, 2, 0) give
    // the centre (1, 1, 0) and a radius of about 1.414.
    const Vector3 centre = VectorScale(VectorAdd(lo, hi), 0.5f);
    float radius = 0;
    for (const ObjVertex& vertex : obj->vertices) {
      const Vector3 d = VectorSub(vertex.position, centre);
      radius = std::max(radius, std::sqrt(VectorDot(d, d)));
    }
    geometry->morphTargets[0].boundingSphere = Sphere{centre, radius};
    for (size_t t = 0; t < obj->triangles.size(); ++t) {
      const ObjTriangle& tri = obj->triangles[t];
      Material* material = TriangleMaterial(tri, atomic.material, PathOf(atomic.obj));
      if (material == nullptr) return nullptr;
      GeometryTriangle& out = geometry->triangles[t];
      // Narrowing to 16 bits relies on GeometryCreate having refused a mesh with more vertices
      // than one geometry can index.
      for (int k = 0; k < 3; ++k) out.vertIndex[k] = static_cast<uint16_t>(tri.v[k]);
      if (GeometryTriangleSetMaterial(geometry, &out, material) == nullptr) {
        Fail(PathOf(atomic.obj), tri.line, "out of memory");
        return nullptr;
      }
    }
    // Comes last, because the meshes group the triangles by the materials set above.
    if (GeometryBuildMeshes(geometry) == nullptr) {
      Fail(PathOf(atomic.obj), 0, "cannot build the meshes");
      return nullptr;
    }
    return geometry;
  }

  // Makes frames first, then the atomics, lights and cameras that are attached to them by name.
  // The clump joins `clumps_` at once, so a failure later on leaves its destruction to the
  // builder.
  bool MakeClump(const ClumpDecl& decl) {
    Clump* clump = ClumpCreate();
    if (clump == nullptr) return Fail(d_.path, decl.line, "out of memory");
    clumps_.push_back(clump);
    // Frame names are local to this clump; another clump can use the same ones.
    std::map<std::string, Frame*> frames;
    for (const FrameDecl& f : decl.frames) {
      Frame* frame = FrameCreate();
      if (frame == nullptr) return Fail(d_.path, f.line, "out of memory");
      ApplyTransform(frame, f.transform);
      // The frame is not yet part of the clump here, so on failure it has to be destroyed by hand.
      if (!AddUserData(kUserDataFrame, frame, f.userData)) {
        FrameDestroy(frame);
        return false;
      }
      // The first frame declared becomes the clump's root. Later ones hang from their named
      // parent, or from the root if none is given. A parent has to be declared before its
      // children, since the map holds only frames already made.
      if (clump->frame == nullptr) {
        ClumpSetFrame(clump, frame);
      } else {
        FrameAddChild(f.parent.empty() ? clump->frame : frames[f.parent], frame);
      }
      frames[f.name] = frame;
    }
    for (const AtomicDecl& a : decl.atomics) {
      Geometry* geometry = MakeGeometry(a);
      if (geometry == nullptr) return false;
      Atomic* atomic = AtomicCreate();
      if (atomic == nullptr) return Fail(d_.path, a.line, "out of memory");
      AtomicSetGeometry(atomic, geometry, 0);
      AtomicSetFrame(atomic, frames[a.frame]);
      // Replaces the flags set at creation instead of adding to them.
      atomic->object.header.flags = static_cast<uint8_t>(a.flags);
      if (a.effects) MaterialEffectsAtomicEnable(atomic);
      ClumpAddAtomic(clump, atomic);
    }
    for (const LightDecl& l : decl.lights) {
      Light* light = LightCreate(static_cast<uint8_t>(l.type));
      if (light == nullptr) return Fail(d_.path, l.line, "out of memory");
      LightSetColor(light, l.color[0], l.color[1], l.color[2], 1.0f);
      light->radius = l.radius;
      // The cone is stored as the negated cosine of its angle: 60 degrees gives -0.5 and 90
      // degrees gives 0. Without a cone the value from LightCreate stays.
      if (l.hasCone) light->coneValue = -std::cos(l.coneDegrees * 3.14159265358979f / 180.0f);
      light->object.header.flags = static_cast<uint8_t>(l.flags);
      LightSetFrame(light, frames[l.frame]);
      ClumpAddLight(clump, light);
    }
    for (const CameraDecl& c : decl.cameras) {
      Camera* camera = CameraCreate();
      if (camera == nullptr) return Fail(d_.path, c.line, "out of memory");
      // Only what the statement gave is set, which leaves CameraCreate's defaults for the rest;
      // the `has` flags tell a given 0 from a value left out.
      if (c.hasWindow) {
        const Vector2 window{c.window[0], c.window[1]};
        CameraSetViewWindow(camera, &window);
      }
      if (c.hasOffset) {
        const Vector2 offset{c.offset[0], c.offset[1]};
        CameraSetViewOffset(camera, &offset);
      }
      if (c.hasNear) CameraSetNearClip(camera, c.nearClip);
      if (c.hasFar) CameraSetFarClip(camera, c.farClip);
      if (c.hasFog) camera->fogPlane = c.fog;
      if (c.parallel) CameraSetProjection(camera, kCameraParallel);
      ObjectSetFrame(&camera->object, frames[c.frame]);
      ClumpAddCamera(clump, camera);
    }
    return true;
  }

  const Description& d_;
  ParseError* error_;
  TextureDictionary* dictionary_ = nullptr;
  // Lookup by name only; the textures are owned by `named_` or `dictionary_`.
  std::map<std::string, Texture*> textures_;
  // Textures without an image, destroyed singly.
  std::vector<Texture*> named_;
  // Textures with pixels; Build looks only at whether there are any.
  std::vector<Texture*> embedded_;
  std::map<std::string, Material*> materials_;
  std::map<std::string, Animation*> uvAnims_;
  std::map<std::string, ObjMesh> objs_;
  // The key is the one MakeGeometry puts together, not a name from the description.
  std::map<std::string, Geometry*> geometries_;
  ::World* world_ = nullptr;
  // In the order of `d_.clumps`, which the instance records and error lines depend on.
  std::vector<Clump*> clumps_;
};

}  // namespace

// If parsing fails, `out` is left untouched; if building fails, it is emptied, including anything
// it held before the call.
bool BuildFromText(const std::string& text, const std::string& path, std::vector<uint8_t>* out, ParseError* error) {
  Description description;
  if (!ParseDescription(text, path, &description, error)) return false;
  // Saved here because the build changes the engine's current dictionary, and not each of its
  // steps puts it back.
  TextureDictionary* current = TextureDictionaryGetCurrent();
  bool ok;
  {
    // The inner scope ends the builder, and with it all it made, before the caller's dictionary
    // becomes current again. The output bytes are complete by then.
    Builder builder(description, error);
    ok = builder.Build(out);
  }
  TextureDictionarySetCurrent(current);
  if (!ok) out->clear();
  return ok;
}

bool BuildFromFile(const std::string& descriptionPath, std::vector<uint8_t>* out, ParseError* error) {
  std::string text, reason;
  // The error gets no path, since the text names the file itself and there is no line to point at.
  if (!ReadFile(descriptionPath, &text, &reason)) {
    *error = ParseError{"", 0, "the description " + descriptionPath + " " + reason};
    return false;
  }
  return BuildFromText(text, descriptionPath, out, error);
}

}  // namespace scene
