// The scene walk of scene_info.h.
#include "tools/scenetool/scene_info.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/mesh.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "engine/world/plugins/lod/lod.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/skin/skin.h"
#include "engine/world/plugins/spline/spline.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"
#include "tools/scenetool/scene_writer.h"

namespace scene {

namespace {

// The format attribute lets the compiler check the arguments against the format string. The result
// holds at most 511 characters; vsnprintf cuts off what goes beyond that, so a long list of names
// can end early.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// A texture the walk cannot find anywhere stays a texture of its name
// without a raster, as a loader without the image would leave it.
Texture* NamedOnly(const char* name, const char*) {
  // Installed by WithWalk as the texture read callback for the length of a walk. The texture has a
  // name but no image, so a material line can still print which texture it asks for. A failed
  // creation returns null.
  Texture* texture = TextureCreate(nullptr);
  if (texture != nullptr) TextureSetName(texture, name);
  return texture;
}

// Sums over one walk, printed by Run as its last line. They are 64 bits wide because they add up
// counts from many worlds and clumps.
struct Totals {
  uint64_t chunks = 0, worlds = 0, sectors = 0, clumps = 0, atomics = 0, geometries = 0, triangles = 0, vertices = 0,
           materials = 0, textures = 0, lights = 0, cameras = 0, instances = 0, skipped = 0;
};

// Steps through the top-level chunks of a scene, reads the known kinds with the engine's readers
// and writes one report line per thing found. Objects that later chunks or Pick may need go into
// the member lists as soon as they are read, so the destructor releases them even when a later
// chunk fails. Run comes first; Keep, Unquiet and Pick work on what it has read.
class Walk {
 public:
  Walk(std::string* report, std::string* error, bool quiet = false)
      : report_(report), error_(error), quiet_(quiet) {}

  ~Walk() {
    // Clumps and worlds go before the dictionaries, because their materials were read with those
    // dictionaries current. The clones made for instances are in records_ too and need no loop of
    // their own.
    for (Clump* clump : records_) ClumpDestroy(clump);
    for (::World* world : worlds_) WorldDestroy(world);
    for (TextureDictionary* d : dictionaries_) TextureDictionaryDestroy(d);
    for (UVAnimDictionary* d : uvDictionaries_) UVAnimDictionaryDestroy(d);
  }

  // Hands what was read to `kept` instead of destroying it.
  void Keep(SceneObjects* kept) {
    // The assignments replace whatever `kept` held. The three lists are then cleared so the
    // destructor does not destroy objects the caller now owns; instances_ holds only indices, so
    // it can stay.
    kept->records = records_;
    kept->worlds = worlds_;
    kept->dictionaries = dictionaries_;
    kept->instances = instances_;
    records_.clear();
    worlds_.clear();
    dictionaries_.clear();
  }

  // Returns false at the first chunk that fails, with the reason in the error string; lines
  // already reported stay. Empty input is a valid scene and gives just the totals line, with
  // zeros.
  bool Run(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      // The loop condition keeps `at` below the size, so this subtraction cannot wrap.
      if (bytes.size() - at < kChunkHeaderSize) return Fail(at, "the file ends inside a chunk header");
      const uint32_t type = GetU32(bytes.data() + at);
      const uint32_t length = GetU32(bytes.data() + at + 4);
      // The header is known to fit by now, so the right side cannot wrap either. Comparing with
      // what is left, rather than adding up an end offset, keeps a huge length from overflowing.
      // With 40 bytes left after the header, a length of 40 passes and 41 fails.
      if (length > bytes.size() - at - kChunkHeaderSize) return Fail(at, "the file ends inside the chunk");
      // The engine's readers refuse a chunk stamped outside their version
      // window, so the listing does too: it says what the game would load.
      uint32_t version = 0, build = 0;
      LibraryStampDecode(GetU32(bytes.data() + at + 8), &version, &build);
      if (!ChunkVersionAccepted(version))
        return Fail(at, Format("the chunk's version 0x%X is outside 0x%X-0x%X", version, kChunkVersionMin,
                               kChunkVersionMax));
      ++totals_.chunks;
      const uint8_t* body = bytes.data() + at + kChunkHeaderSize;
      if (!Chunk(type, body, length, at)) return false;
      // The step uses the length in the header, not what a reader consumed, so a chunk that is
      // skipped or read only in part still leads to the next header.
      at += kChunkHeaderSize + length;
    }
    if (quiet_) return true;
    Line(Format("totals chunks=%llu worlds=%llu sectors=%llu clumps=%llu atomics=%llu geometries=%llu triangles=%llu "
                "vertices=%llu materials=%llu textures=%llu lights=%llu cameras=%llu instances=%llu skipped=%llu",
                U(totals_.chunks), U(totals_.worlds), U(totals_.sectors), U(totals_.clumps), U(totals_.atomics),
                U(totals_.geometries), U(totals_.triangles), U(totals_.vertices), U(totals_.materials),
                U(totals_.textures), U(totals_.lights), U(totals_.cameras), U(totals_.instances),
                U(totals_.skipped)));
    return true;
  }

  // The printf format %llu needs exactly unsigned long long, while uint64_t is a different type on
  // some platforms.
  static unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

  // Lets a walk that ran silently start to report, into another string. ScenePick calls it between
  // Run and Pick so that only the hit lines come out.
  void Unquiet(std::string* report) {
    quiet_ = false;
    report_ = report;
  }

  // Hits of the line against every world's triangles, then every record's
  // atomics' triangles, numbered as the report numbers them.
  void Pick(const Vector3& start, const Vector3& end) {
    // Instances had their root frames changed and marked dirty while reading. The sync has to come
    // before the atomics are tested, so that they are tested where they were placed.
    FrameHierarchySyncDirty();
    // The engine takes plain function pointers with one void pointer, so the lambdas cannot
    // capture; what they need travels in this struct.
    struct Context {
      Walk* walk;
      std::vector<WorldSector*> sectors;
      std::string atomic;
      uint64_t hits = 0;
    } context{this, {}, {}, 0};
    CollisionPrimitive line = CollisionPrimitiveLine(start, end);
    for (::World* world : worlds_) {
      // Fetched again for each world, so sector numbers restart at 0 per world, as they do in the
      // report.
      context.sectors = Sectors(world);
      WorldForAllTriangleIntersections(
          world, &line,
          [](CollisionPrimitive*, WorldSector* sector, CollisionTriangle* triangle, float t, void* d) {
            auto* c = static_cast<Context*>(d);
            // The callback gets a sector pointer, and its number is its position in the traversal
            // order that World also uses for its sector lines.
            size_t index = 0;
            while (index < c->sectors.size() && c->sectors[index] != sector) ++index;
            c->walk->Line(Format("hit sector=%zu triangle=%d t=%.7g", index, triangle->index, static_cast<double>(t)));
            ++c->hits;
            return triangle;
          },
          &context);
    }
    for (size_t i = 0; i < records_.size(); ++i) {
      // j advances for every atomic in the ring, including those without geometry, just as in
      // ClumpLines, so the name "2.1" means the same atomic in both outputs. For an instance, i is
      // the number from its instance line.
      int j = 0;
      // The clump's own link is the head of the ring and marks its end. RingOwner gets from the
      // link inside an atomic back to the atomic through the member's offset.
      for (RingLink* l = records_[i]->atomics.next; l != &records_[i]->atomics; l = l->next, ++j) {
        Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
        context.atomic = Format("%zu.%d", i, j);
        AtomicForAllTriangleIntersections(
            atomic, &line,
            [](CollisionPrimitive*, CollisionTriangle* triangle, float t, void* d) {
              auto* c = static_cast<Context*>(d);
              c->walk->Line(Format("hit atomic=%s triangle=%d t=%.7g", c->atomic.c_str(), triangle->index,
                                   static_cast<double>(t)));
              ++c->hits;
              return triangle;
            },
            &context);
      }
    }
    // Written even when nothing was hit, so a pick that ran always ends in a count.
    Line(Format("hits=%llu", U(context.hits)));
  }

 private:
  static std::vector<WorldSector*> Sectors(::World* world) {
    std::vector<WorldSector*> sectors;
    WorldForAllWorldSectors(
        world, [](WorldSector* s, void* d) { static_cast<std::vector<WorldSector*>*>(d)->push_back(s); return s; },
        &sectors);
    return sectors;
  }

  // Prints one line per user data array on the object, and none when it has no arrays. The lines
  // follow the line of the object they belong to.
  void UserData(UserDataOwner owner, const void* object) {
    static const char* const kTypes[] = {"none", "int", "float", "string"};
    const int32_t count = UserDataObjectGetArrayCount(owner, object);
    for (int32_t i = 0; i < count; ++i) {
      const UserDataArray* a = UserDataObjectGetArray(owner, object, i);
      // The format comes from the file, so it is checked before it indexes the table; a value
      // outside the range prints as "?".
      const char* type = a->format >= 0 && a->format <= kUserDataString ? kTypes[a->format] : "?";
      Line(Format("userdata owner=%s name=%s type=%s count=%d", UserDataOwnerName(owner),
                  a->name != nullptr ? a->name : "-", type, a->numElements));
    }
  }

  // Writes one line for the slots that have an animation and nothing when none has. Bit n of the
  // mask stands for slot n, and the names follow in slot order: slots 0 and 2 in use give mask=0x5
  // and two names.
  void UVMaterial(const Material* m) {
    uint32_t mask = 0;
    std::string names;
    for (int32_t slot = 0; slot < kUVAnimSlots; ++slot) {
      const AnimInterpolator* interpolator = UVAnimMaterialGetInterpolator(m, slot);
      if (interpolator == nullptr) continue;
      mask |= 1u << slot;
      names += (names.empty() ? "" : ",") + std::string(UVAnimGetCustomData(interpolator->currentAnimation)->name);
    }
    if (mask != 0) Line(Format("uvmaterial mask=0x%X names=%s", mask, names.c_str()));
  }

  void Collision(const CollisionTree* tree) {
    if (tree != nullptr) Line(Format("collision nodes=%u triangles=%u", tree->numNodes, tree->numTriangles));
  }

  // Every report line passes through here, so the quiet flag alone silences a walk while the
  // totals still count.
  void Line(const std::string& text) {
    if (quiet_) return;
    *report_ += text;
    *report_ += '\n';
  }

  // Writes the error as the byte offset of the chunk's header and the reason, and always returns
  // false so callers can return its result directly.
  bool Fail(size_t at, const std::string& text) {
    ErrorRecord record;
    // Takes the engine's pending error and clears it, so it is not blamed on something later. The
    // record is added to the text only when it holds a code; failures found by the walk itself may
    // have none.
    ErrorGetAndClear(&record);
    *error_ = Format("%zu: %s", at, text.c_str());
    if (record.code != kErrorNone) *error_ += Format(" (error record %d, 0x%08X)", record.pluginId, record.code);
    return false;
  }

  // Reads and reports one chunk. It returns false only through Fail; a type it does not know is
  // counted as skipped and is no error.
  bool Chunk(uint32_t type, const uint8_t* body, uint32_t length, size_t at) {
    switch (type) {
      case kChunkImageDictionary:
      case kChunkTextureDictionary: {
        TextureDictionary* dictionary = StreamReadOver(body, length, [&](Stream* s) {
          return type == kChunkImageDictionary ? TextureDictionaryStreamReadImages(s)
                                                : TextureDictionaryStreamReadNative(s);
        });
        if (dictionary == nullptr) return Fail(at, "the texture dictionary does not read");
        dictionaries_.push_back(dictionary);
        // Textures are looked up in the current dictionary, so a dictionary has to come before the
        // worlds and clumps that use it. A later one takes its place as current, but the earlier
        // one stays alive in the list.
        TextureDictionarySetCurrent(dictionary);
        std::vector<Texture*> textures;
        TextureDictionaryForAllTextures(
            dictionary, [](Texture* t, void* d) { static_cast<std::vector<Texture*>*>(d)->push_back(t); return t; },
            &textures);
        for (Texture* t : textures) {
          // A texture without a raster is listed with width and height 0.
          Line(Format("texture %s width=%d height=%d", t->name, t->raster ? t->raster->width : 0,
                      t->raster ? t->raster->height : 0));
          UserData(kUserDataTexture, t);
          ++totals_.textures;
        }
        return true;
      }
      case kChunkWorld: {
        ::World* world = StreamReadOver(body, length, WorldStreamRead);
        if (world == nullptr) return Fail(at, "the world does not read");
        worlds_.push_back(world);
        ++totals_.worlds;
        World(world);
        return true;
      }
      case kChunkClump: {
        Clump* clump = StreamReadOver(body, length, ClumpStreamRead);
        if (clump == nullptr) return Fail(at, "the clump does not read");
        records_.push_back(clump);
        ++totals_.clumps;
        // The clump was just added, so its number is the last index. Instances take numbers from
        // the same list: a clump, an instance and another clump become 0, 1 and 2.
        ClumpLines(clump, records_.size() - 1, true);
        return true;
      }
      case kChunkInstance: {
        // The record number is in the first four bytes and the matrix starts at byte 16, which
        // leaves 64 of the 80 bytes for it. Bytes 4 to 15 are not read.
        if (length < 80) return Fail(at, "an instance is 80 bytes");
        const uint32_t record = GetU32(body);
        // Only records read earlier can be named, and an earlier instance counts as one. After two
        // clumps and one instance, 0 to 2 are valid and 3 fails.
        if (record >= records_.size()) return Fail(at, Format("instance of record %u, which is not read", record));
        Clump* copy = ClumpClone(records_[record]);
        if (copy == nullptr) return Fail(at, "the instance cannot be made");
        // The clone starts out placed like its source, so the matrix from the file replaces both
        // of the root frame's matrices. The dirty mark leaves the rest of the hierarchy to the
        // sync in Pick. A clump without a frame has nothing to place.
        if (copy->frame != nullptr) {
          std::memcpy(&copy->frame->modelling, body + 16, sizeof(Matrix));
          std::memcpy(&copy->frame->world, body + 16, sizeof(Matrix));
          FrameMarkDirty(copy->frame);
        }
        // The copy is not in the list yet, so the size is the number it is about to get. Its
        // contents are not listed again and do not add to the atomic, light or camera totals.
        Line(Format("instance %zu record=%u", records_.size(), record));
        instances_.push_back(records_.size());
        records_.push_back(copy);
        ++totals_.instances;
        return true;
      }
      case kChunkAnimation: {
        Animation* animation = StreamReadOver(body, length, AnimationStreamRead);
        if (animation == nullptr) return Fail(at, "the animation does not read");
        Line(Format("animation scheme=%d keys=%d nodes=%d duration=%.7g", animation->scheme->id,
                    animation->numKeyFrames, AnimationGetNumNodes(animation),
                    static_cast<double>(animation->duration)));
        // Nothing later in the walk refers to a loose animation, so it is released as soon as its
        // line is written.
        AnimationDestroy(animation);
        return true;
      }
      case kChunkUVAnimDictionary: {
        UVAnimDictionary* dictionary = StreamReadOver(body, length, [&](Stream* s) -> UVAnimDictionary* {
          // This reader runs under a limit of the chunk's own length. The previous limit is put
          // back before returning, whether or not the read succeeded.
          const uint64_t previous = StreamLimit(s, length);
          UVAnimDictionary* d = UVAnimDictionaryStreamRead(&UVAnimDictSchema, s);
          StreamRestoreLimit(s, previous);
          return d;
        });
        if (dictionary == nullptr) return Fail(at, "the UV animation dictionary does not read");
        uvDictionaries_.push_back(dictionary);
        // Materials read from here on look their animations up in it.
        UVAnimDictionarySetCurrent(&UVAnimDictSchema, dictionary);
        Line(Format("uvdict entries=%d", dictionary->numAnimations));
        for (int32_t i = 0; i < dictionary->numAnimations; ++i) {
          const Animation* a = dictionary->animations[i];
          Line(Format("uvanim name=%s scheme=0x%X keys=%d nodes=%d duration=%.7g", UVAnimGetCustomData(a)->name,
                      static_cast<unsigned>(a->scheme->id), a->numKeyFrames, AnimationGetNumNodes(a),
                      static_cast<double>(a->duration)));
        }
        return true;
      }
      case kChunkSpline: {
        Spline* spline = StreamReadOver(body, length, SplineStreamRead);
        if (spline == nullptr) return Fail(at, "the spline does not read");
        Line(Format("spline name=%s kind=%s points=%d", spline->name, spline->kind == kSplineOpen ? "open" : "closed",
                    SplineGetNumControlPoints(spline)));
        SplineDestroy(spline);
        return true;
      }
      default:
        // Run has already counted the chunk, so the chunks total includes the skipped ones.
        ++totals_.skipped;
        return true;
    }
  }

  // `owner` is "world" or an atomic's number such as "0.1". The effect, user data and UV lines
  // carry no material number; they belong to the material line above them.
  void Materials(const std::string& owner, const MaterialList& list) {
    for (int32_t k = 0; k < list.count; ++k) {
      const Material* m = list.materials[k];
      Line(Format("material %s %d color=%d,%d,%d,%d texture=%s", owner.c_str(), k, m->color.red, m->color.green,
                  m->color.blue, m->color.alpha, m->texture != nullptr ? m->texture->name : "-"));
      if (const MaterialEffectsRecord* r = MaterialEffectsGetRecord(m))
        if (r->effectType != kEffectNone)
          Line(Format("matfx type=%u pass0=%u pass1=%u", r->effectType, r->passes[0].kind, r->passes[1].kind));
      UserData(kUserDataMaterial, m);
      UVMaterial(m);
    }
  }

  void World(::World* world) {
    std::vector<WorldSector*> sectors;
    WorldForAllWorldSectors(
        world, [](WorldSector* s, void* d) { static_cast<std::vector<WorldSector*>*>(d)->push_back(s); return s; },
        &sectors);
    uint64_t triangles = 0, vertices = 0, planes = 0;
    for (WorldSector* s : sectors) {
      triangles += s->numTriangles;
      vertices += s->numVertices;
    }
    // Each plane splits one part into two, so n sectors take n - 1 planes: 4 sectors come from 3
    // planes, a single sector from none.
    planes = sectors.size() - 1;
    Line(Format("world sectors=%zu planes=%llu triangles=%llu vertices=%llu materials=%d", sectors.size(), U(planes),
                U(triangles), U(vertices), world->materials.count));
    for (size_t i = 0; i < sectors.size(); ++i) {
      // The number i follows the same traversal as Sectors, which is what lets a hit line from
      // Pick be matched to this line.
      Line(Format("sector %zu triangles=%u vertices=%u meshes=%u", i, sectors[i]->numTriangles,
                  sectors[i]->numVertices, sectors[i]->meshHeader != nullptr ? sectors[i]->meshHeader->numMeshes : 0u));
      UserData(kUserDataWorldSector, sectors[i]);
      Collision(WorldSectorGetCollisionTree(sectors[i]));
    }
    Materials("world", world->materials);
    totals_.sectors += sectors.size();
    totals_.triangles += triangles;
    totals_.vertices += vertices;
    totals_.materials += static_cast<uint64_t>(world->materials.count);
  }

  // Reports a clump in a fixed order: frames, atomics with what is attached to them, lights,
  // cameras. `count` controls only the totals taken from geometries; atomics, lights and cameras
  // are added regardless.
  void ClumpLines(Clump* clump, size_t index, bool count) {
    const int frames = static_cast<int>(FramesInOrder(clump->frame).size());
    Line(Format("clump %zu atomics=%d lights=%d cameras=%d frames=%d", index, ClumpCountAtomics(clump),
                ClumpCountLights(clump), ClumpCountCameras(clump), frames));
    for (Frame* frame : FramesInOrder(clump->frame)) {
      if (const AnimHierarchy* h = FrameGetAnimHierarchy(frame))
        Line(Format("hierarchy nodes=%d flags=0x%X keysize=%d", h->numNodes, static_cast<unsigned>(h->flags),
                    h->fileKeySize));
      UserData(kUserDataFrame, frame);
    }
    int j = 0;
    for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next, ++j) {
      Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
      const Geometry* g = atomic->geometry;
      // An atomic without geometry gets no line and is left out of the atomics total, but it still
      // uses up its number: if 0.1 has none, the next one is 0.2.
      if (g == nullptr) continue;
      Line(Format("atomic %zu.%d triangles=%d vertices=%d morphs=%d materials=%d meshes=%u", index, j, g->numTriangles,
                  g->numVertices, g->numMorphTargets, g->materials.count,
                  g->meshHeader != nullptr ? g->meshHeader->numMeshes : 0u));
      UserData(kUserDataGeometry, g);
      Materials(Format("%zu.%d", index, j), g->materials);
      if (const Skin* skin = SkinGeometryGetSkin(g))
        Line(Format("skin bones=%u used=%u maxweights=%u vertices=%d", skin->boneCount, skin->usedBoneCount,
                    skin->maxWeightsPerVertex, skin->numVertices));
      Collision(GeometryGetCollisionTree(g));
      if (MaterialEffectsAtomicIsEnabled(atomic)) Line(Format("matfx atomic=%zu.%d", index, j));
      if (const LodRecord* lod = LodAtomicGetRecord(atomic)) {
        // Lists the levels that have a geometry, so a gap shows: with level 1 empty, levels 0 and
        // 2 give "0,2".
        std::string levels;
        for (int32_t level = 0; level < kLodLevels; ++level)
          if (lod->geometries[level] != nullptr) levels += (levels.empty() ? "" : ",") + std::to_string(level);
        Line(Format("lod atomic=%zu.%d current=%d levels=%s", index, j, lod->currentLevel, levels.c_str()));
      }
      if (const ParticleEmitter* first = ParticleEmitterAtomicGetEmitters(atomic)) {
        // The emitters form a closed ring with no null at the end, so the loop stops when it is
        // back at the first one. The check above guarantees there is at least one.
        const ParticleEmitter* e = first;
        do {
          Line(Format("emitter atomic=%zu.%d class=%u particleclass=%u max=%u", index, j, e->emitterClass->id,
                      e->particleClass->id, e->maxParticles));
          e = e->next;
        } while (e != first);
      }
      // Atomics can share a geometry, and insert reports true only the first time it sees a
      // pointer. Two atomics sharing 12 triangles each print a line with 12, yet the totals grow
      // by 12 triangles, 1 geometry and 2 atomics.
      if (count && geometries_.insert(g).second) {
        ++totals_.geometries;
        totals_.triangles += static_cast<uint64_t>(g->numTriangles);
        totals_.vertices += static_cast<uint64_t>(g->numVertices);
        totals_.materials += static_cast<uint64_t>(g->materials.count);
      }
      ++totals_.atomics;
    }
    struct Context {
      Walk* walk;
      size_t index;
      int j;
    } context{this, index, 0};
    ClumpForAllLights(
        clump,
        [](Light* light, void* d) {
          auto* c = static_cast<Context*>(d);
          c->walk->Line(Format("light %zu.%d type=%d radius=%.7g", c->index, c->j++, light->object.header.subType,
                               static_cast<double>(light->radius)));
          c->walk->UserData(kUserDataLight, light);
          ++c->walk->totals_.lights;
          return light;
        },
        &context);
    // Lights and cameras are numbered separately, so the counter used by the light callback starts
    // over.
    context.j = 0;
    ClumpForAllCameras(
        clump,
        [](Camera* camera, void* d) {
          auto* c = static_cast<Context*>(d);
          c->walk->Line(Format("camera %zu.%d projection=%s", c->index, c->j++,
                               camera->projection == kCameraParallel ? "parallel" : "perspective"));
          c->walk->UserData(kUserDataCamera, camera);
          ++c->walk->totals_.cameras;
          return camera;
        },
        &context);
  }

  std::string* report_;
  std::string* error_;
  Totals totals_;
  // Clumps and instance clones in file order. The position is the record number used in the
  // report, in instance chunks and by Pick, so entries must not be removed or reordered during a
  // walk.
  std::vector<Clump*> records_;
  std::vector<::World*> worlds_;
  std::vector<TextureDictionary*> dictionaries_;
  std::vector<UVAnimDictionary*> uvDictionaries_;
  // Geometries already in the totals, not owned. Comparing pointers works because their clumps
  // live as long as the walk is reading, so an address is not reused for another geometry.
  std::set<const Geometry*> geometries_;
  // Positions in records_ that are clones made for instances, for callers that need to tell them
  // from clumps read from the file.
  std::vector<size_t> instances_;
  bool quiet_ = false;
};

// Runs `use` on a walk over the bytes with the texture hooks of a walk.
template <typename Use>
bool WithWalk(const std::vector<uint8_t>& bytes, std::string* report, std::string* error, bool quiet, Use use) {
  report->clear();
  // The two current dictionaries and the texture callback are engine-wide settings that a walk
  // changes, so they are saved here and put back at the end on success and failure alike.
  TextureDictionary* current = TextureDictionaryGetCurrent();
  UVAnimDictionary* currentUV = UVAnimDictionaryGetCurrent(&UVAnimDictSchema);
  const TextureReadCallback read = TextureGetReadCallback();
  TextureSetReadCallback(NamedOnly);
  bool ok;
  {
    // The inner block ends the walk's life before the old settings return, so `use` is the last
    // chance to take objects out of it.
    Walk walk(report, error, quiet);
    ok = walk.Run(bytes);
    // After a failed run `use` is not called and the destructor frees what was read up to that
    // point.
    if (ok) use(walk);
  }
  TextureSetReadCallback(read);
  TextureDictionarySetCurrent(current);
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, currentUV);
  return ok;
}

}  // namespace

// Reads the scene silently, then tests the line against it. Hits are gathered in a separate string
// and copied at the end, so the report is empty when the scene does not read.
bool ScenePick(const std::vector<uint8_t>& bytes, const Vector3& start, const Vector3& end, std::string* report,
               std::string* error) {
  std::string hits;
  const bool ok = WithWalk(bytes, report, error, true, [&](Walk& walk) {
    walk.Unquiet(&hits);
    walk.Pick(start, end);
  });
  *report = hits;
  return ok;
}

// `kept` may be null, and then the objects are destroyed with the walk. Otherwise the caller owns
// them on success and releases them with SceneObjectsDestroy; on failure `kept` is left unchanged.
bool SceneInfo(const std::vector<uint8_t>& bytes, std::string* report, std::string* error, SceneObjects* kept) {
  return WithWalk(bytes, report, error, false, [&](Walk& walk) {
    if (kept != nullptr) walk.Keep(kept);
  });
}

void SceneObjectsDestroy(SceneObjects* objects) {
  // Frees in the same order as the walk's destructor, users before dictionaries. The reset that
  // follows empties the lists, so a second call finds nothing to destroy.
  for (Clump* clump : objects->records) ClumpDestroy(clump);
  for (::World* world : objects->worlds) WorldDestroy(world);
  for (TextureDictionary* d : objects->dictionaries) TextureDictionaryDestroy(d);
  *objects = SceneObjects();
}

}  // namespace scene
