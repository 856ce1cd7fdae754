// Particle emitters: the generator, property tables and their ids, shared
// classes, the emitter defaults, the atomic sub-chunk's bytes both ways
// (with a texture, an older version, hostile and cut streams, failing
// allocations), the update's packing and drawing arrays, the time step,
// emission, the render step's slots by flags, and copies.
#include <cmath>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "tests/engine_plugins/particle_bytes.h"

namespace {

using namespace particlebytes;
using testkit::TakeError;

// The generator answers its own new state, so one sequence pins both the returned value and the
// word left behind. A caller can therefore continue from the stored state alone.
TEST(ParticleRandom, GeneratorStartingAtZero) {
  const uint32_t expected[] = {0x3619636B, 0x9D6F2492, 0xF50D3DA5, 0xF6FF3A94};
  uint32_t state = 0;
  for (uint32_t want : expected) {
    SCOPED_TRACE(want);
    EXPECT_EQ(ParticleRandomNext(&state), want);
    EXPECT_EQ(state, want);
  }
  // 0x3619636B is 907,633,515, and dividing it by 2^32 gives 0.2113249. The emission test further
  // down uses the same draw.
  EXPECT_NEAR(ParticleRandomUnit(0x3619636B), 0.2113249f, 1e-7f);
  EXPECT_EQ(ParticleRandomUnit(0), 0.0f);
  // As a float, 0xFFFFFFFF rounds up to 2^32, so the unit value may come out as exactly 1. The
  // bound leaves room for that, and callers must not count on a result strictly below 1.
  EXPECT_LT(ParticleRandomUnit(0xFFFFFFFFu), 1.0f + 1e-6f);
}

class ParticleTest : public pluginkit::PluginTest {
 protected:
  // The base set-up runs first, then the engine starts with the plug-ins attached. Tests that
  // override or repeat this must keep the attach function, since atomics here are expected to
  // carry emitter and quad batch data.
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

// Wraps `body` in chunk 0x130 inside chunk 3 and lets the plug-in registry read it into a new
// atomic, the way an atomic's extension is read. The caller owns a non-null result and destroys
// it. A null result leaves nothing to release, whether the creation or the read failed.
Atomic* ReadAtomic(const Bytes& body) {
  Atomic* atomic = AtomicCreate();
  if (atomic == nullptr) return nullptr;
  const Bytes chunk = Chunk(3, Chunk(0x130, body));
  const bool ok = pluginkit::ReadBytes(chunk, [&](Stream* s) {
                    // A null stream counts as a failed read, so a stream that could not be opened
                    // ends in the same clean-up as bad bytes. The allocation failure test depends
                    // on this path.
                    return s != nullptr ? PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic) : nullptr;
                  }) != nullptr;
  // Part of the emitters may already hang on the atomic when a read fails. Destroying it here is
  // what lets the refusal tests compare live blocks straight after the call.
  if (!ok) {
    AtomicDestroy(atomic);
    return nullptr;
  }
  return atomic;
}

// The standard emitter and particle classes of the fixture bytes.
struct Classes {
  // These are the fixture's own references. Emitters made from the classes add theirs on top,
  // which is why the tests see a count of 2 with one emitter alive.
  ParticlePropertyTable* emitterTable = nullptr;
  ParticlePropertyTable* particleTable = nullptr;
  ParticleEmitterClass* emitterClass = nullptr;
  ParticleClass* particleClass = nullptr;
  // The counts 7 and 4 are written by hand and must match the lengths of the id and size lists,
  // because the create call gets bare pointers.
  Classes() {
    emitterTable = ParticlePropertyTableCreate(7, kEmitterIds.data(), kEmitterSizes.data());
    particleTable = ParticlePropertyTableCreate(4, kParticleIds.data(), kParticleSizes.data());
    emitterClass = ParticleEmitterClassCreate(0x77, emitterTable);
    particleClass = ParticleClassCreate(0x66, particleTable);
  }
  // Drops one reference for each create call. A test destroys its emitters before this object
  // leaves scope, so these are then the last references.
  ~Classes() {
    ParticleEmitterClassDestroy(emitterClass);
    ParticleClassDestroy(particleClass);
    ParticlePropertyTableDestroy(emitterTable);
    ParticlePropertyTableDestroy(particleTable);
  }
};

// Shared by the tests that draw, so a test sets g_draws back to 0 before it counts.
Atomic* g_drawn = nullptr;
int g_draws = 0;
// Answering the atomic means success; a render callback that answers null, as FailDraw does, makes
// the emitter's render fail.
Atomic* CountDraw(Atomic* atomic) {
  g_drawn = atomic;
  ++g_draws;
  return atomic;
}
Atomic* FailDraw(Atomic*) { return nullptr; }

// An atomic on its own frame, drawn by CountDraw, with a quad batch record
// of `items` items of the format.
Atomic* DrawingAtomic(int32_t items = 5, uint32_t format = 0) {
  // The tests pass the result to ParticleEmitterSetDrawing and do not destroy it afterwards, with
  // or without a failed draw. `items` bounds how many particles can be written to it, apart from
  // the emitter's own maximum.
  Atomic* atomic = AtomicCreate();
  AtomicSetFrame(atomic, FrameCreate());
  atomic->renderCallback = CountDraw;
  QuadBatchAtomicSetRecord(atomic, QuadBatchRecordCreate(items, format));
  return atomic;
}

// An id packs the rounded total and the entry count: total << 10, plus 16 x (count + 1). Files
// name tables by it, so a change in the packing or the rounding would stop ids from matching those
// already written.
TEST_F(ParticleTest, TableIdsComeFromTheCountAndTheTotal) {
  struct Case {
    const char* what;
    std::vector<uint32_t> ids, sizes;
    uint32_t id;
  };
  // One block of 172 gives 172 << 10 = 0x2B000 plus 2 x 16 = 0x20, so 0x2B020. The empty table
  // still gets 0x10 from its count term. In the last row 65536 << 10 is 0x4000000, one entry adds
  // 0x20, and the remaining 0x40 equals 65536 >> 10.
  const Case cases[] = {
      {"one block of 172", {1}, {172}, 0x2B020},
      {"170 rounds up to 172", {1}, {170}, 0x2B020},
      {"empty", {}, {}, 0x10},
      {"the fixture's particles: 64 bytes", kParticleIds, kParticleSizes, 0x10050},
      {"the standard emitter: 484 bytes", kEmitterIds, kEmitterSizes, 0x79080},
      {"64 KiB: the total's high bits too", {9}, {65536}, 0x4000060},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticlePropertyTable* t =
        ParticlePropertyTableCreate(static_cast<int32_t>(c.ids.size()), c.ids.data(), c.sizes.data());
    // The empty row passes the data pointers of empty vectors, which may be null. A count of zero
    // must still give a table.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, c.id);
    ParticlePropertyTableDestroy(t);
  }
  const uint32_t ids[] = {1, 5, 6};
  // Sizes round up to whole words before they are summed: 10, 24 and 13 become 12, 24 and 16. That
  // puts the blocks at 0, 12 and 36 with a total of 52.
  const uint32_t sizes[] = {10, 24, 13};
  ParticlePropertyTable* t = ParticlePropertyTableCreate(3, ids, sizes);
  ASSERT_NE(t, nullptr);
  const uint32_t offsets[] = {0, 12, 36};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->offsets[i], offsets[i]) << i;
  EXPECT_EQ(t->total, 52u);
  ParticlePropertyTableDestroy(t);
}

// Create calls here mean "find or make". An equal request returns the existing object with its
// count raised, so each successful create needs its own destroy even when two pointers are equal.
TEST_F(ParticleTest, TablesAreSharedByContentAndClassesByIdAndTable) {
  const uint32_t idsA[] = {1, 2}, sizesA[] = {172, 64};
  // The same id and size pairs as A in the other order. Sharing goes by the pairs and not by their
  // order, so a table's entries may be stored in another order than a later caller asked for.
  const uint32_t idsB[] = {2, 1}, sizesB[] = {64, 172};
  // One size differs by a single word, which is enough for a table of its own.
  const uint32_t sizesC[] = {172, 68};
  ParticlePropertyTable* a = ParticlePropertyTableCreate(2, idsA, sizesA);
  ParticlePropertyTable* b = ParticlePropertyTableCreate(2, idsB, sizesB);
  ParticlePropertyTable* c = ParticlePropertyTableCreate(2, idsA, sizesC);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_NE(c, a);

  ParticleEmitterClass* one = ParticleEmitterClassCreate(5, a);
  ParticleEmitterClass* same = ParticleEmitterClassCreate(5, a);
  // Id 5 again with another table makes a second class. The id alone does not identify a class, so
  // code that shares classes has to compare the table as well.
  ParticleEmitterClass* otherTable = ParticleEmitterClassCreate(5, c);
  ParticleEmitterClass* otherId = ParticleEmitterClassCreate(6, a);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(same, one);
  EXPECT_EQ(one->refCount, 2);
  EXPECT_NE(otherTable, one);
  EXPECT_NE(otherId, one);
  // The repeated ask for class 5 raised the class's count and not the table's, because a class
  // takes its table reference once, when it is made.
  EXPECT_EQ(a->refCount, 4);  // two asks, two classes
  EXPECT_EQ(one->callbackCount, 1);
  EXPECT_EQ(one->callbacks->create, ParticleStandardEmitterCallbacks()->create);
  // Particle classes and emitter classes are looked up apart, so both kinds can use id 5 at the
  // same time.
  ParticleClass* particles = ParticleClassCreate(5, a);
  ASSERT_NE(particles, nullptr);
  EXPECT_EQ(particles->callbacks->update, ParticleStandardUpdate);
  EXPECT_EQ(ParticleClassFind(5), particles);
  EXPECT_EQ(ParticleClassFind(6), nullptr);

  // `one` and `same` are the same object, and the loop releases it twice, once for each create.
  for (ParticleEmitterClass* x : {one, same, otherTable, otherId}) ParticleEmitterClassDestroy(x);
  ParticleClassDestroy(particles);
  EXPECT_EQ(ParticleEmitterClassFind(5), nullptr);
  // The classes have given back their table references and the two asks remain. The id looked up
  // next is 236 << 10 plus 3 x 16, which is 0x3B030.
  EXPECT_EQ(a->refCount, 2);
  // Two blocks, 236 bytes.
  EXPECT_EQ(ParticlePropertyTableFindById(0x3B030), a);
  // `a` and `b` are one table released twice. It stays findable until the second release.
  for (ParticlePropertyTable* x : {a, b, c}) ParticlePropertyTableDestroy(x);
  EXPECT_EQ(ParticlePropertyTableFindById(0x3B030), nullptr);
}

// The standard sizes are lower bounds and not exact values: block 1 passes at 172 and at 4096
// bytes but not at 168. Ids without a standard layout, such as 0 and 7, may have any size tried
// here.
TEST_F(ParticleTest, EmitterTablesDeclaringLessThanAStandardBlockAreRefused) {
  struct Case {
    uint32_t id, size;
    bool accepted;
  };
  const Case cases[] = {
      {1, 168, false}, {1, 172, true}, {2, 60, false}, {2, 64, true},  {3, 60, false},  {3, 64, true},
      {4, 12, false},  {4, 16, true},  {5, 28, false}, {5, 32, true},  {6, 16, false},  {6, 20, true},
      {8, 112, false}, {8, 116, true}, {7, 4, true},   {0, 4, true},   {1, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.id << " of " << c.size);
    ParticlePropertyTable* t = ParticlePropertyTableCreate(1, &c.id, &c.size);
    // The table itself is accepted even when a block is too small. The refusal comes from
    // ParticleEmitterClassCreate, as the same table could still serve a particle class, where the
    // ids mean other things.
    ASSERT_NE(t, nullptr);
    ParticleEmitterClass* ec = ParticleEmitterClassCreate(1, t);
    EXPECT_EQ(ec != nullptr, c.accepted);
    if (ec == nullptr) {
      EXPECT_EQ(TakeError().code, kErrorBadChunk);
    }
    // Refused rows pass null here, so the destroy call has to accept it.
    ParticleEmitterClassDestroy(ec);
    ParticlePropertyTableDestroy(t);
  }
}

// A class has two layouts: the file's, kept in the table, and the one in memory, kept in dataSize
// and memoryOffsets. Mixing them up would either change what is written back or let a callback run
// past a block.
TEST_F(ParticleTest, BlocksHaveRoomForWhatTheStandardCallbacksTouch) {
  // A particle property the update touches gets its full layout in memory
  // whatever the file declares: life 16 bytes, position 12, size 24.
  struct Case {
    const char* what;
    std::vector<uint32_t> ids, sizes;
    uint32_t dataSize;
  };
  // Life and size declared as 4 bytes still take 16 + 24 = 40 in memory. Property 4 has no fixed
  // layout here, so its 6 bytes only round up to 8, and unknown id 9 turns 10 bytes into 12,
  // giving 16 + 12 = 28.
  const Case cases[] = {
      {"the standard sizes", {0, 1, 5, 6}, {16, 12, 24, 12}, 64},
      {"life and size declared as 4 bytes", {0, 5}, {4, 4}, 40},
      {"property 4 as declared, rounded", {4}, {6}, 8},
      {"an id the update does not know", {0, 9}, {16, 10}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticlePropertyTable* t =
        ParticlePropertyTableCreate(static_cast<int32_t>(c.ids.size()), c.ids.data(), c.sizes.data());
    ParticleClass* pc = ParticleClassCreate(1, t);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->dataSize, c.dataSize);
    // The table keeps what the file declared, for its id and for writing.
    EXPECT_EQ(t->sizes[0], (c.sizes[0] + 3) / 4 * 4);
    ParticleClassDestroy(pc);
    ParticlePropertyTableDestroy(t);
  }
  // Emitter blocks 1 and 6 hold pointers: their memory is our block's.
  const uint32_t ids[] = {1, 6}, sizes[] = {172, 20};
  ParticlePropertyTable* t = ParticlePropertyTableCreate(2, ids, sizes);
  ParticleEmitterClass* ec = ParticleEmitterClassCreate(1, t);
  ASSERT_NE(ec, nullptr);
  // The test asks for at least the two structures, since alignment between them may add padding.
  EXPECT_GE(ec->dataSize, sizeof(ParticleEmitterStandard) + sizeof(ParticleDrawBlock));
  // The index follows the table's entries and is not a block id: entry 1 is block 6. Its memory
  // holds a pointer, so the offset must suit the structure's alignment, which the word rounding of
  // the file layout would not ensure.
  EXPECT_EQ(ec->memoryOffsets[1] % alignof(ParticleDrawBlock), 0u);
  ParticleEmitterClassDestroy(ec);
  ParticlePropertyTableDestroy(t);
}

// These values are what an emitter built in code starts from; the other tests set just the fields
// they need and lean on the rest.
TEST_F(ParticleTest, CreateSetsTheDefaults) {
  Classes classes;
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->flags, 0x7Fu);
  // One reference is the fixture's and one the emitter's; destroying the emitter gives its own
  // back.
  EXPECT_EQ(classes.emitterClass->refCount, 2);
  const ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->randomState, 1u);
  EXPECT_EQ(s->flags, 0u);
  EXPECT_EQ(s->scale[0], 1.0f);
  EXPECT_EQ(s->scale[1], 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->colour[i], 255) << i;
  // The defaults fill the first two corner pairs with (0, 0) and (1, 1) and leave the last two at
  // zero.
  const float corners[8] = {0, 0, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s->texCoords[i], corners[i]) << i;
  EXPECT_EQ(s->texture, nullptr);
  EXPECT_EQ(s->force[1], 0.0f);
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->reserved[0], -1);
  EXPECT_EQ(d->reserved[1], -1);
  EXPECT_EQ(d->sourceBlend, 2u);
  EXPECT_EQ(d->destinationBlend, 2u);
  EXPECT_EQ(d->active, 1u);
  EXPECT_EQ(d->flags, 0u);
  EXPECT_EQ(d->drawing, nullptr);
  // Blocks the class lacks are not there.
  EXPECT_EQ(ParticleEmitterGetBlock(e, 7), nullptr);
  ParticleEmitterDestroy(e);
  EXPECT_EQ(classes.emitterClass->refCount, 1);
}

// Reads one full record, checks a field from each block, then writes it back and compares whole
// byte strings. The input values differ from the defaults in most places, so a block that was
// skipped or shifted shows up.
TEST_F(ParticleTest, TheSubChunkReadsAndWritesBackTheSame) {
  const Bytes body = SubChunk(3, FullRecord(), 1);
  // The terms follow the stream: header word, record head, particle table, emitter table, two
  // class chunks, then blocks 1, 2, 3, 8, 5, 4 and 6. They add up to 672 bytes, and block 1's 156
  // include the rotation speed.
  ASSERT_EQ(body.size(), 4u + 20 + 52 + 76 + 40 + 156 + 64 + 64 + 128 + 32 + 16 + 20);
  Atomic* atomic = ReadAtomic(body);
  ASSERT_NE(atomic, nullptr);
  EXPECT_EQ(atomic->renderCallback, ParticleEmitterAtomicRender);
  ParticleEmitter* e = ParticleEmitterAtomicGetEmitters(atomic);
  ASSERT_NE(e, nullptr);
  // An atomic's emitters form a ring, so a single one is its own successor. Loops over them must
  // stop on coming back to the first, not on null.
  EXPECT_EQ(e->next, e);
  EXPECT_EQ(e->atomic, atomic);
  EXPECT_EQ(e->flags, 0x242u);
  EXPECT_EQ(e->maxParticles, 100u);
  EXPECT_EQ(e->emitterClass->id, 0x77u);
  EXPECT_EQ(e->emitterClass->table->id, kEmitterTableId);
  EXPECT_EQ(e->particleClass->id, 0x66u);
  EXPECT_EQ(e->particleClass->table->id, kParticleTableId);
  const ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
  EXPECT_EQ(s->randomState, 0x1234u);
  EXPECT_EQ(s->flags, 5u);
  EXPECT_EQ(s->force[1], -9.5f);
  EXPECT_EQ(s->position[2], 3.0f);
  EXPECT_EQ(s->period, 0.25f);
  EXPECT_EQ(s->periodVariation, 0.125f);
  EXPECT_EQ(s->perEmission, 3);
  EXPECT_EQ(s->countVariation, 1);
  EXPECT_EQ(s->lifetime, 1.5f);
  EXPECT_EQ(s->direction[1], 1.0f);
  EXPECT_EQ(s->scale[1], 0.75f);
  const uint8_t colour[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(s->colour, colour, 4), 0);
  EXPECT_EQ(s->texCoords[7], 1.0f);
  EXPECT_EQ(s->rotationSpeed, 1.5f);
  // Blocks are fetched by id, whatever their place in the stream, where block 8 comes before 5, 4
  // and 6.
  const auto* frame = static_cast<const ParticleEmitterFrameBlock*>(ParticleEmitterGetBlock(e, 8));
  EXPECT_EQ(frame->matrix.pos.y, 6.0f);
  EXPECT_EQ(frame->matrix.flags, 3u);
  // Four vectors of three floats hold 1 to 12, so the last component of the last vector is 12.
  EXPECT_EQ(frame->vectors[3][2], 12.0f);
  EXPECT_EQ(frame->word, 99u);
  EXPECT_EQ(static_cast<const float*>(ParticleEmitterGetBlock(e, 2))[15], 115.0f);
  EXPECT_EQ(static_cast<const float*>(ParticleEmitterGetBlock(e, 3))[0], 200.0f);
  EXPECT_EQ(static_cast<const uint32_t*>(ParticleEmitterGetBlock(e, 4))[3], 14u);
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  EXPECT_EQ(d->sourceBlend, 5u);
  EXPECT_EQ(d->destinationBlend, 6u);
  EXPECT_EQ(d->active, 1u);
  EXPECT_EQ(d->flags, 0x20000u);
  // This is the last word of the record. If an earlier block were read too long or too short, it
  // would not come out as 0x85.
  EXPECT_EQ(d->arrayFlags, 0x85u);
  EXPECT_EQ(d->drawing, nullptr);

  const Bytes written = pluginkit::WriteExtension(AtomicGetRegistry(), atomic);
  EXPECT_EQ(written, Chunk(3, Chunk(0x130, body)));
  // The packed colour: R in the top byte, so (1, 2, 3, 4) is 04 03 02 01,
  // 112 bytes into block 1's part (192 bytes into the sub-chunk).
  ASSERT_GT(written.size(), 24u + 192 + 116);
  // The 24 bytes are the headers of chunk 3 and chunk 0x130, 12 each. The 192 are 4 + 20 + 52 + 76
  // + 40, which is what stands before block 1's part.
  EXPECT_EQ(Bytes(written.begin() + 24 + 192 + 112, written.begin() + 24 + 192 + 116), (Bytes{4, 3, 2, 1}));
  AtomicDestroy(atomic);
}

TEST_F(ParticleTest, EmittersReadAgainShareTheirClasses) {
  const Bytes body = SubChunk(3, FullRecord() + FullRecord(), 2);
  Atomic* first = ReadAtomic(body);
  Atomic* second = ReadAtomic(body);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ParticleEmitter* a = ParticleEmitterAtomicGetEmitters(first);
  ParticleEmitter* b = ParticleEmitterAtomicGetEmitters(second);
  ASSERT_NE(a->next, a);
  EXPECT_EQ(a->next->next, a);
  EXPECT_EQ(b->emitterClass, a->emitterClass);
  EXPECT_EQ(b->particleClass, a->particleClass);
  // Two atomics with two emitters each make four references to one class, though the class chunks
  // were read four times.
  EXPECT_EQ(a->emitterClass->refCount, 4);
  EXPECT_EQ(a->particleClass->refCount, 4);
  // The class alone holds the table now, so the reader has let go of the references it took while
  // reading the chunks.
  EXPECT_EQ(a->emitterClass->table->refCount, 1);
  // Written back: both emitters, classes inline each time.
  EXPECT_EQ(pluginkit::WriteExtension(AtomicGetRegistry(), second), Chunk(3, Chunk(0x130, body)));
  // Without the inline chunks, the emitter finds its classes by id.
  const Bytes byId = SubChunk(3, Words({0x77, 2, 0x66, 7, 0}) + StandardPart() + Rotation() + OtherParts(), 1);
  // The fifth word of this record is 0, so no tables or classes follow the head. The read works
  // only because the first two atomics still keep both classes alive.
  Atomic* third = ReadAtomic(byId);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(ParticleEmitterAtomicGetEmitters(third)->emitterClass, a->emitterClass);
  EXPECT_EQ(a->emitterClass->refCount, 5);
  AtomicDestroy(first);
  AtomicDestroy(second);
  AtomicDestroy(third);
  // The last emitter gone, so are the classes.
  EXPECT_EQ(ParticleEmitterClassFind(0x77), nullptr);
  EXPECT_EQ(ParticleClassFind(0x66), nullptr);
  EXPECT_EQ(ParticlePropertyTableFindById(kEmitterTableId), nullptr);
}

// Version 2 streams go from block 1's part straight to block 2. Reading a rotation speed anyway
// would shift everything after it by four bytes, which the check of arrayFlags would catch.
TEST_F(ParticleTest, OlderVersionsHaveNoRotationSpeed) {
  Atomic* atomic = ReadAtomic(SubChunk(2, Record(StandardPart() + OtherParts()), 1));
  ASSERT_NE(atomic, nullptr);
  const ParticleEmitter* e = ParticleEmitterAtomicGetEmitters(atomic);
  EXPECT_EQ(ParticleEmitterGetStandard(e)->rotationSpeed, 0.0f);
  EXPECT_EQ(ParticleEmitterGetDraw(e)->arrayFlags, 0x85u);
  // The version of the stream just read does not stay in force afterwards. A leftover 2 would make
  // later code expect the short layout.
  EXPECT_EQ(ParticleStreamReadVersion(), 3u);
  // Written as version 3, with the rotation speed.
  EXPECT_EQ(pluginkit::WriteExtension(AtomicGetRegistry(), atomic),
            Chunk(3, Chunk(0x130, SubChunk(3, Record(StandardPart() + Floats({0}) + OtherParts()), 1))));
  AtomicDestroy(atomic);
}

// The stream carries a texture's name and not a shared object, so reading looks the name up in the
// current dictionary. A miss is not an error: the emitter is kept and its texture stays null.
TEST_F(ParticleTest, TheTextureComesFromTheDictionaryOrStaysEmpty) {
  TextureDictionary* dictionary = TextureDictionaryCreate();
  Texture* spark = TextureCreate(nullptr);
  TextureSetName(spark, "spark");
  TextureDictionaryAddTexture(dictionary, spark);
  TextureDictionarySetCurrent(dictionary);
  // Writes a throwaway texture with the real writer, so the bytes hold the name without adding
  // anything to the dictionary. That way "nowhere" is certain to be missing there.
  auto textureChunk = [](const char* name) {
    Texture* t = TextureCreate(nullptr);
    TextureSetName(t, name);
    const Bytes bytes = pluginkit::WriteBytes([&](Stream* out) { return TextureStreamWrite(t, out); });
    TextureDestroy(t);
    return bytes;
  };
  const Bytes body = SubChunk(3, Record(StandardPart(true) + textureChunk("spark") + Rotation() + OtherParts()), 1);
  Atomic* atomic = ReadAtomic(body);
  ASSERT_NE(atomic, nullptr);
  ParticleEmitter* e = ParticleEmitterAtomicGetEmitters(atomic);
  EXPECT_EQ(ParticleEmitterGetStandard(e)->texture, spark);
  // One reference belongs to the dictionary's side and one to the emitter. A cloned atomic takes a
  // further one, and the count is back at 1 once both atomics are gone.
  EXPECT_EQ(spark->refCount, 2);
  EXPECT_EQ(ParticleEmitterGetStandard(e)->rotationSpeed, 1.5f);
  // 168 bytes and the texture's body, which the header says.
  EXPECT_EQ(pluginkit::WriteExtension(AtomicGetRegistry(), atomic), Chunk(3, Chunk(0x130, body)));
  Atomic* copy = AtomicClone(atomic);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(spark->refCount, 3);
  AtomicDestroy(copy);
  AtomicDestroy(atomic);
  EXPECT_EQ(spark->refCount, 1);

  // A texture the dictionary lacks leaves the emitter without one.
  atomic = ReadAtomic(SubChunk(3, Record(StandardPart(true) + textureChunk("nowhere") + Rotation() + OtherParts()), 1));
  ASSERT_NE(atomic, nullptr);
  EXPECT_EQ(ParticleEmitterGetStandard(ParticleEmitterAtomicGetEmitters(atomic))->texture, nullptr);
  EXPECT_EQ(TakeError().code, kErrorNone);
  AtomicDestroy(atomic);
  // The current dictionary is a global setting, so it is cleared before the dictionary is
  // destroyed and does not point at freed memory.
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(dictionary);
}

// Each row breaks one rule in an otherwise valid stream. The read must then fail with an error
// set, give back its memory and leave class 0x77 unregistered, even where the fault comes after
// the classes were built.
TEST_F(ParticleTest, HostileSubChunksAreRefused) {
  const Bytes parts = StandardPart() + Rotation() + OtherParts();
  const Bytes head = Words({0x77, 0x242, 0x66, 100, 1});
  const Bytes tables = Table(kParticleTableId, kParticleIds, kParticleSizes) +
                       Table(kEmitterTableId, kEmitterIds, kEmitterSizes);
  const Bytes classes = Class(0x66, kParticleTableId) + Class(0x77, kEmitterTableId);
  // The ids are distinct and the sizes add up to just 16,388 bytes, so the number of entries is
  // the one limit this table exceeds.
  std::vector<uint32_t> bigIds(4097), bigSizes(4097, 4);
  for (uint32_t i = 0; i < 4097; ++i) bigIds[i] = 100 + i;
  std::vector<uint32_t> small = kEmitterSizes;
  small[0] = 4;
  // The matrix values stand in a chunk of type 1 directly, where block 8 has to open with a chunk
  // of type 0x0D.
  const Bytes badMatrix = Sixteen(100) + Sixteen(200) + Chunk(1, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}) +
                                                                   Words({3})) +
                          Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + Words({99});
  // Emitters of a 512 KiB class, one inline and 69 more by id: more than
  // one atomic's emitters may take.
  auto many = [](uint32_t count) {
    Bytes b = Words({0x77, 2, 0x66, 1, 1}) + Table(kParticleTableId, kParticleIds, kParticleSizes) +
              Table(0x4242, {10, 11, 12, 13, 14, 15, 16, 17}, std::vector<uint32_t>(8, 65536)) +
              Class(0x66, kParticleTableId) + Class(0x77, 0x4242);
    for (uint32_t i = 1; i < count; ++i) b = b + Words({0x77, 2, 0x66, 1, 0});
    return SubChunk(3, b, count);
  };
  // The smaller stream must be accepted. Otherwise the refusal of 70 emitters could come from the
  // shape of the stream and not from its total.
  Atomic* fits = ReadAtomic(many(60));
  EXPECT_NE(fits, nullptr);
  if (fits != nullptr) AtomicDestroy(fits);
  struct Case {
    const char* what;
    Bytes body;
  };
  // Several rows sit just past a limit. 17 properties of 65,536 bytes make 1,114,112, above 1 MiB,
  // though each is allowed alone. After the header word 668 bytes remain, room for 33 heads of 20
  // bytes and not 34. The table claiming 3 entries would need six words after its count and has
  // two.
  const Case cases[] = {
      {"emitters beyond the memory of one atomic", many(70)},
      {"a table over 1 MiB",
       SubChunk(3, head + Table(kParticleTableId, std::vector<uint32_t>(17, 9), std::vector<uint32_t>(17, 65536)) +
                       Table(kEmitterTableId, kEmitterIds, kEmitterSizes) + classes + parts, 1)},
      {"version 4", SubChunk(4, FullRecord(), 1)},
      {"count 0xFFFFFF", SubChunk(3, FullRecord(), 0xFFFFFF)},
      {"more emitters than 20-byte records fit", SubChunk(3, FullRecord(), 34)},
      {"65,537 particles", SubChunk(3, Record(parts, 65537), 1)},
      {"2^31 particles", SubChunk(3, Record(parts, 0x80000000u), 1)},
      {"block 1 declared as 4 bytes",
       SubChunk(3, head + Table(kParticleTableId, kParticleIds, kParticleSizes) + Table(0x5555, kEmitterIds, small) +
                       Class(0x66, kParticleTableId) + Class(0x77, 0x5555) + parts, 1)},
      {"4,097 table entries",
       SubChunk(3, head + Table(kParticleTableId, bigIds, bigSizes) + Table(kEmitterTableId, kEmitterIds, kEmitterSizes) + classes +
                       parts, 1)},
      {"a property over 64 KiB",
       SubChunk(3, head + Table(kParticleTableId, {0, 1}, {16, 65540}) +
                       Table(kEmitterTableId, kEmitterIds, kEmitterSizes) + classes + parts, 1)},
      {"a table count beyond its chunk",
       SubChunk(3, head + Chunk(0x25, Words({kParticleTableId, 3, 0, 1})) + tables + classes + parts, 1)},
      {"an unknown class without inline chunks", SubChunk(3, Words({0x999, 2, 0x66, 7, 0}) + parts, 1)},
      {"inline classes other than the record's",
       SubChunk(3, head + tables + Class(0x65, kParticleTableId) + Class(0x77, kEmitterTableId) + parts, 1)},
      {"a class naming no table", SubChunk(3, head + tables + Class(0x66, 0x1234) + Class(0x77, kEmitterTableId) + parts, 1)},
      {"a table chunk of another type",
       SubChunk(3, head + Chunk(0x24, Words({1, 0})) + tables + classes + parts, 1)},
      {"block 8 without its matrix chunk", SubChunk(3, Record(StandardPart() + Rotation() + badMatrix + Floats({1, 2, 3, 4, 5, 6, 7, 8}) + Words({11, 12, 13, 14, 5, 6, 1, 0, 0})), 1)},
      {"a texture flag without a texture chunk",
       SubChunk(3, Record(StandardPart(true) + Rotation() + OtherParts()), 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, so a leak is reported under the row that caused it.
    const size_t before = testkit::CountingMemory::LiveBlocks();
    Atomic* atomic = ReadAtomic(c.body);
    EXPECT_EQ(atomic, nullptr);
    if (atomic != nullptr) AtomicDestroy(atomic);
    EXPECT_NE(TakeError().code, kErrorNone);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    EXPECT_EQ(ParticleEmitterClassFind(0x77), nullptr);
  }
}

// Tries a read cut at each length below the full one, then with one allocation failing at each
// position in turn. Both ways the number of live blocks must return to where it began.
TEST_F(ParticleTest, CutStreamsAndFailedAllocationsLeaveNothingBehind) {
  const Bytes good = SubChunk(3, FullRecord() + FullRecord(), 2);
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // The header promises two emitters, so even a cut right after the first complete record has to
  // fail.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    Atomic* atomic = ReadAtomic(Bytes(good.begin(), good.begin() + cut));
    EXPECT_EQ(atomic, nullptr);
    if (atomic != nullptr) AtomicDestroy(atomic);
    TakeError();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
  }
  // The first allocation fails in round 1, the second in round 2, and so on. The loop ends at the
  // first round whose read finishes without reaching the failing one, so it adapts when the reader
  // allocates more or less.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    Atomic* atomic = ReadAtomic(good);
    // The flag is read before the failure is disarmed, and the disarming comes before the
    // clean-up, so that the checks run with normal memory.
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    // An atomic that survives a failed allocation is tolerated; what counts is that nothing leaks.
    // A round without a failure must deliver one.
    if (atomic != nullptr) AtomicDestroy(atomic);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    EXPECT_EQ(ParticleEmitterClassFind(0x77), nullptr);
    if (!failed) {
      EXPECT_NE(atomic, nullptr);
      break;
    }
  }
}

TEST_F(ParticleTest, EachEngineCycleHasItsOwnClassesAndScratch) {
  // What is left at the close (a class nobody released, a table) goes
  // with it; the next cycle reads with scratch arrays of its own.
  Atomic* atomic = ReadAtomic(SubChunk(3, FullRecord(), 1));
  ASSERT_NE(atomic, nullptr);
  AtomicDestroy(atomic);
  const uint32_t id = 3, size = 8;
  ParticlePropertyTable* table = ParticlePropertyTableCreate(1, &id, &size);
  // Neither the class nor the table is released, on purpose: closing the engine has to free both,
  // which the count of zero blocks confirms.
  ASSERT_NE(ParticleClassCreate(9, table), nullptr);
  testkit::ShutDownEngine();
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), 0u);
  Start(EngineAttachPlugins);
  EXPECT_EQ(ParticleClassFind(9), nullptr);
  // A table of more entries than the scratch arrays start with.
  std::vector<uint32_t> ids(300), sizes(300, 4);
  for (uint32_t i = 0; i < 300; ++i) ids[i] = 100 + i;
  // The table id in a file only has to link a class chunk to its table chunk. These 300 entries go
  // under 0x10050, although their content would give another id.
  atomic = ReadAtomic(SubChunk(3, Words({0x77, 2, 0x66, 1, 1}) + Table(kParticleTableId, ids, sizes) +
                                      Table(kEmitterTableId, kEmitterIds, kEmitterSizes) +
                                      Class(0x66, kParticleTableId) + Class(0x77, kEmitterTableId) +
                                      StandardPart() + Rotation() + OtherParts(), 1));
  ASSERT_NE(atomic, nullptr);
  EXPECT_EQ(ParticleEmitterAtomicGetEmitters(atomic)->particleClass->table->count, 300);
  AtomicDestroy(atomic);
}

// A particle of the fixture's particle class: life block, position, size
// (start, delta, current pairs), velocity.
struct Particle {
  // Life block: `inverse` is 1 / lifetime, kept so that age x inverse gives the particle's
  // progress without a division.
  float word, age, lifetime, inverse;
  float position[3];
  // Width and height at birth, then their change over the lifetime, then the values for the
  // current age, which the update recomputes.
  float size[6];
  float velocity[3];
};
// The tests cast batch memory to this structure, so its members must follow the order and sizes of
// kParticleIds and kParticleSizes: 16 + 12 + 24 + 12.
static_assert(sizeof(Particle) == 64, "the fixture's particle class");

// Expiry is tested on the age before the step and survivors move up in order, in place. The force
// changes the velocity first and the new velocity moves the particle: -2 x 0.5 gives -1, then -1 x
// 0.5 gives the height -0.5.
TEST_F(ParticleTest, TheUpdateDropsExpiredParticlesAndPacksTheRest) {
  Classes classes;
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 5);
  ASSERT_NE(e, nullptr);
  ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
  s->force[1] = -2.0f;
  Atomic* drawing = DrawingAtomic(5, kQuadBatchItemSizes);
  // The wanted arrays have to be set before the drawing atomic is given, because that call chooses
  // the array pointers.
  ParticleEmitterGetDraw(e)->arrayFlags = kParticleArrayPositions | kParticleArraySizes;
  ASSERT_NE(ParticleEmitterSetDrawing(e, drawing), nullptr);
  ParticleBatch* batch = ParticleEmitterTakeBatch(e);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->stride, 64);
  auto* p = reinterpret_cast<Particle*>(ParticleBatchGetData(batch));
  // Particle i at (10 i, 0, 0) moving (i, 0, 2), half a second into two;
  // 1 has reached its lifetime, 3 passed it; 4 reaches t = 1.125, held to 1.
  const float ages[5] = {0.5f, 2.0f, 0.5f, 3.0f, 1.75f};
  // Particle 1 has age 2 of 2 and goes, so reaching the lifetime is enough. Particle 4 starts the
  // step at 1.75 of 2, so it survives even though it ends at 2.25.
  const float lifetimes[5] = {2, 2, 2, 1, 2};
  for (int i = 0; i < 5; ++i)
    p[i] = Particle{0, ages[i], lifetimes[i], 1.0f / lifetimes[i], {10.0f * i, 0, 0}, {1, 1, 2, 4, 0, 0},
                    {float(i), 0, 2}};
  batch->live = 5;
  float dt = 0.5f;
  EXPECT_EQ(ParticleStandardUpdate(batch, e, &dt), batch);
  ASSERT_EQ(batch->live, 3);
  struct Kept {
    float x, age, vx, width, height;
  };
  // Particles 0, 2 and 4 move to indices 0, 1 and 2. At half life the size is 1 + 2 x 0.5 = 2 by 1
  // + 4 x 0.5 = 3. Particle 4's progress is held at 1, so it is 3 by 5 and does not grow beyond
  // its end size.
  const Kept kept[3] = {{0, 1.0f, 0, 2, 3}, {21, 1.0f, 2, 2, 3}, {42, 2.25f, 4, 3, 5}};
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  const auto* positions = reinterpret_cast<const float*>(d->arrays[0].base);
  const auto* sizes = reinterpret_cast<const float*>(d->arrays[2].base);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p[i].age, kept[i].age);
    EXPECT_EQ(p[i].position[0], kept[i].x);
    EXPECT_EQ(p[i].position[1], -0.5f);
    EXPECT_EQ(p[i].position[2], 1.0f);
    EXPECT_EQ(p[i].velocity[0], kept[i].vx);
    EXPECT_EQ(p[i].velocity[1], -1.0f);
    EXPECT_EQ(p[i].size[4], kept[i].width);
    EXPECT_EQ(p[i].size[5], kept[i].height);
    EXPECT_EQ(positions[3 * i], kept[i].x);
    EXPECT_EQ(positions[3 * i + 1], -0.5f);
    EXPECT_EQ(sizes[2 * i], kept[i].width);
    EXPECT_EQ(sizes[2 * i + 1], kept[i].height);
  }
  EXPECT_EQ(d->count, 3);
  EXPECT_EQ(d->arrays[3].base, nullptr);  // colours were not asked for
  // The farthest, (42, -0.5, 1) from the emitter at the origin.
  EXPECT_NEAR(drawing->boundingSphere.radius, 42.014878f, 1e-4f);
  const QuadBatchRecord* record = QuadBatchAtomicGetRecord(drawing);
  EXPECT_EQ(record->numItems, 3);
  // The batch is told that its contents changed; without the flag it could go on drawing the
  // previous step.
  EXPECT_NE(record->flags & kQuadBatchChanged, 0u);
  // A second step drops the particle that reached its lifetime.
  EXPECT_EQ(ParticleStandardUpdate(batch, e, &dt), batch);
  // Only now does the particle with age 2.25 go. Former particle 2, at index 1, moves on from 21
  // to 22.
  EXPECT_EQ(batch->live, 2);
  EXPECT_EQ(p[1].position[0], 22.0f);
  EXPECT_EQ(record->numItems, 2);
  ParticleEmitterDestroy(e);
}

// An array is written when the emitter asks for it and the batch's format has it in the matching
// form. Either side missing leaves the pointer null, and the update must skip that array.
TEST_F(ParticleTest, TheUpdateWritesTheBatchsArraysOfItsOwnForm) {
  struct Case {
    const char* what;
    uint32_t format, arrayFlags;
    bool positions, matrices, sizes, colours;
  };
  const uint32_t all = kParticleArrayPositions | kParticleArrayMatrices | kParticleArraySizes | kParticleArrayColours;
  // Centres go either to the positions or, in a format with axes, into the matrices, but not to
  // both. The last row uses the richest format and still gets positions alone, as the emitter asks
  // for nothing more.
  const Case cases[] = {
      {"positions, sizes and byte colours", kQuadBatchItemSizes | kQuadBatchItemColours, all, true, false, true, true},
      {"float colours are not bytes", kQuadBatchFloatColours, all, true, false, false, false},
      {"axes hold the centres", kQuadBatchItemAxes, all, false, true, false, false},
      {"only what the emitter asks for", kQuadBatchItemSizes | kQuadBatchItemColours, kParticleArrayPositions, true,
       false, false, false},
  };
  Classes classes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 4);
    ParticleEmitterGetDraw(e)->arrayFlags = c.arrayFlags;
    Atomic* drawing = DrawingAtomic(4, c.format);
    ASSERT_EQ(ParticleEmitterSetDrawing(e, drawing), e);
    const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
    // The capacity comes from the batch's item count, which equals the emitter's maximum here; the
    // next test makes them differ.
    EXPECT_EQ(d->capacity, 4);
    EXPECT_EQ(d->arrays[0].base != nullptr, c.positions);
    EXPECT_EQ(d->arrays[1].base != nullptr, c.matrices);
    EXPECT_EQ(d->arrays[2].base != nullptr, c.sizes);
    EXPECT_EQ(d->arrays[3].base != nullptr, c.colours);
    // Block 6's blend functions (one, one) are the batch's.
    EXPECT_EQ(QuadBatchAtomicGetRecord(drawing)->sourceBlend, 2);
    EXPECT_EQ(QuadBatchAtomicGetRecord(drawing)->destinationBlend, 2);
    ParticleBatch* batch = ParticleEmitterTakeBatch(e);
    auto* p = reinterpret_cast<Particle*>(ParticleBatchGetData(batch));
    p[0] = Particle{0, 0, 1, 1, {1, 2, 3}, {1, 1, 0, 0, 0, 0}, {0, 0, 0}};
    batch->live = 1;
    float dt = 0.25f;
    ParticleStandardUpdate(batch, e, &dt);
    // With axes each item takes a full matrix: unit axes and the particle's centre as position.
    // The particle has no velocity and no force acts, so (1, 2, 3) is unchanged after the step.
    if (c.matrices) {
      const auto* m = reinterpret_cast<const Matrix*>(d->arrays[1].base);
      EXPECT_EQ(m->right.x, 1.0f);
      EXPECT_EQ(m->up.y, 1.0f);
      EXPECT_EQ(m->at.z, 1.0f);
      EXPECT_EQ(m->pos.x, 1.0f);
      EXPECT_EQ(m->pos.z, 3.0f);
    }
    if (c.positions) {
      EXPECT_EQ(reinterpret_cast<const float*>(d->arrays[0].base)[1], 2.0f);
    }
    EXPECT_EQ(QuadBatchAtomicGetRecord(drawing)->numItems, 1);
    ParticleEmitterDestroy(e);
  }
}

// The emitter may hold 4 particles and the batch 2. The update still simulates the third but stops
// writing at the batch's capacity, which is what keeps it inside the batch's arrays.
TEST_F(ParticleTest, ParticlesBeyondTheBatchsRoomAreKeptButNotWritten) {
  Classes classes;
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 4);
  ParticleEmitterGetDraw(e)->arrayFlags = kParticleArrayPositions;
  Atomic* drawing = DrawingAtomic(2);
  ASSERT_EQ(ParticleEmitterSetDrawing(e, drawing), e);
  ParticleBatch* batch = ParticleEmitterTakeBatch(e);
  auto* p = reinterpret_cast<Particle*>(ParticleBatchGetData(batch));
  // At x 3, 4 and 100: only the first two have room in the batch.
  const float xs[3] = {3, 4, 100};
  for (int i = 0; i < 3; ++i) p[i] = Particle{0, 0, 1, 1, {xs[i], 0, 0}, {}, {0, 0, 0}};
  batch->live = 3;
  // A zero step moves nothing, so the test sees just the copying and the bounds.
  float dt = 0.0f;
  ParticleStandardUpdate(batch, e, &dt);
  EXPECT_EQ(batch->live, 3);
  EXPECT_EQ(ParticleEmitterGetDraw(e)->count, 2);
  EXPECT_EQ(QuadBatchAtomicGetRecord(drawing)->numItems, 2);
  const auto* positions = reinterpret_cast<const float*>(ParticleEmitterGetDraw(e)->arrays[0].base);
  EXPECT_EQ(positions[3], 4.0f);
  // The radius covers the written particles alone; the one at x 100 would have made it 100.
  EXPECT_EQ(drawing->boundingSphere.radius, 4.0f);
  ParticleEmitterDestroy(e);
}

// Calls two emitter slots directly, without a running scene: timeStep advances the clock and the
// sprite angle, and nextEmission plans the next burst.
TEST_F(ParticleTest, TimeStepTurnsTheSpritesAndNextEmissionDraws) {
  struct Case {
    float rotation, speed, dt;
    uint32_t drawFlags;
    float expected;
  };
  // The angle stays within pi either way: 3 + 1 x 0.5 = 3.5 passes it, and 3.5 - 6.2831855 gives
  // -2.7831855; the third row mirrors this. In the last row the flag is off, so angle and batch
  // stay untouched while the clock still runs.
  const Case cases[] = {
      {1.0f, 2.0f, 0.25f, kParticleDrawRotateSprites, 1.5f},
      {3.0f, 1.0f, 0.5f, kParticleDrawRotateSprites, -2.7831855f},
      {-3.0f, -1.0f, 0.5f, kParticleDrawRotateSprites, 2.7831855f},
      {3.0f, 1.0f, 0.5f, 0, 3.0f},
  };
  Classes classes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 5);
    Atomic* drawing = DrawingAtomic();
    ParticleEmitterSetDrawing(e, drawing);
    ParticleEmitterGetDraw(e)->flags = c.drawFlags;
    QuadBatchRecord* record = QuadBatchAtomicGetRecord(drawing);
    record->rotation = c.rotation;
    ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
    s->rotationSpeed = c.speed;
    s->time = 1.0f;
    float dt = c.dt;
    EXPECT_EQ(e->emitterClass->callbacks->timeStep(e, &dt), e);
    EXPECT_FLOAT_EQ(record->rotation, c.expected);
    EXPECT_EQ((record->flags & kQuadBatchChanged) != 0, c.drawFlags != 0);
    EXPECT_EQ(s->time, 1.0f + c.dt);
    ParticleEmitterDestroy(e);
  }
  // Next emission: 1.0 + 0.25 + (2 x 0.2113249 - 1) x 0.125 from state 0.
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 5);
  ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
  // State 0 makes the first draw the one checked in the generator test.
  s->randomState = 0;
  s->time = 1.0f;
  // The planned time lies behind the clock, so a new one is due. It is counted from the clock at
  // 1.0; counting from the old 0.5 would give about 0.678, which would be due again at once.
  s->nextEmission = 0.5f;
  s->period = 0.25f;
  s->periodVariation = 0.125f;
  EXPECT_EQ(e->emitterClass->callbacks->nextEmission(e, nullptr), e);
  EXPECT_NEAR(s->nextEmission, 1.1778312f, 1e-6f);
  EXPECT_EQ(s->randomState, 0x3619636Bu);
  // Not yet due: nothing drawn.
  EXPECT_EQ(e->emitterClass->callbacks->nextEmission(e, nullptr), e);
  EXPECT_EQ(s->randomState, 0x3619636Bu);
  ParticleEmitterDestroy(e);
}

// The burst is cut to the room left: 3 are asked for and 2 fit. Variations stay at their defaults,
// so the particles can be compared exactly with the emitter's settings.
TEST_F(ParticleTest, EmissionFillsAtMostTheMaximum) {
  Classes classes;
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 2);
  ParticleEmitterStandard* s = ParticleEmitterGetStandard(e);
  s->perEmission = 3;
  s->lifetime = 2.0f;
  s->direction[2] = 1.0f;
  s->speed = 4.0f;
  s->position[0] = 1.0f;
  s->position[1] = 2.0f;
  s->position[2] = 3.0f;
  s->scale[0] = 0.5f;
  // The clock has not reached this time at the first call, which must succeed without creating a
  // batch.
  s->nextEmission = 1.0f;
  // Not due yet.
  EXPECT_EQ(e->emitterClass->callbacks->emit(e, nullptr), e);
  EXPECT_EQ(e->batches, nullptr);
  s->time = 1.0f;
  EXPECT_EQ(e->emitterClass->callbacks->emit(e, nullptr), e);
  ASSERT_NE(e->batches, nullptr);
  ASSERT_EQ(e->batches->live, 2);
  const auto* p = reinterpret_cast<const Particle*>(ParticleBatchGetData(e->batches));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p[i].age, 0.0f);
    EXPECT_EQ(p[i].lifetime, 2.0f);
    EXPECT_EQ(p[i].inverse, 0.5f);
    // Velocity is direction times speed, (0, 0, 1) x 4.
    EXPECT_EQ(p[i].velocity[2], 4.0f);
    EXPECT_EQ(p[i].velocity[0], 0.0f);
    EXPECT_EQ(p[i].position[0], 1.0f);
    EXPECT_EQ(p[i].position[2], 3.0f);
    EXPECT_EQ(p[i].size[0], 0.5f);
    // Newborn particles get their current size at once, so they can be drawn before any update.
    // Width 0.5 was set above and height 1 is the default scale.
    EXPECT_EQ(p[i].size[4], 0.5f);
    EXPECT_EQ(p[i].size[5], 1.0f);
  }
  EXPECT_EQ(s->lastEmission, 1.0f);
  // Full: nothing more.
  EXPECT_EQ(e->emitterClass->callbacks->emit(e, nullptr), e);
  EXPECT_EQ(ParticleEmitterCountParticles(e), 2);
  // A full emitter must not take a second batch that would stay empty.
  EXPECT_EQ(e->batches->next, nullptr);
  ParticleEmitterDestroy(e);
}

// Counters for the three replaced slots, reset for each row of the test below.
int g_before = 0, g_after = 0, g_perBatch = 0;
ParticleEmitter* Before(ParticleEmitter* e, void*) {
  ++g_before;
  return e;
}
ParticleEmitter* After(ParticleEmitter* e, void*) {
  ++g_after;
  return e;
}
ParticleEmitter* Refuse(ParticleEmitter*, void*) { return nullptr; }
// Like the emitter slots, this one answers its first argument to report success.
ParticleBatch* PerBatch(ParticleBatch* b, ParticleEmitter*, void*) {
  ++g_perBatch;
  return b;
}

// The enabled bit gates everything. Under it, one flag turns on the emitter class's slots and
// another the particle class's, independently of each other.
TEST_F(ParticleTest, TheRenderStepRunsTheSlotsItsFlagsAskFor) {
  Classes classes;
  classes.emitterClass->callbacks->beforeRender = Before;
  classes.emitterClass->callbacks->afterRender = After;
  classes.particleClass->callbacks->perBatch = PerBatch;
  struct Case {
    uint32_t flags;
    int before, after, perBatch;
  };
  const uint32_t on = kParticleEmitterEnabled, cls = kParticleEmitterClassCallbacks,
                 prt = kParticleEmitterParticleCallbacks;
  // Two batches make perBatch run twice while the emitter slots run once. Without the enabled bit
  // nothing runs, and the render still answers its atomic, so a disabled emitter is not a failure.
  const Case cases[] = {
      {0, 0, 0, 0},         {on, 0, 0, 0},          {on | cls, 1, 1, 0},
      {on | prt, 0, 0, 2},  {on | cls | prt, 1, 1, 2}, {cls | prt, 0, 0, 0},
  };
  Atomic* atomic = AtomicCreate();
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 4);
  // The atomic owns the emitter from here on; the test destroys just the atomic.
  ParticleEmitterAtomicAdd(atomic, e);
  ParticleEmitterTakeBatch(e);
  ParticleEmitterTakeBatch(e);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_before = g_after = g_perBatch = 0;
    e->flags = c.flags;
    EXPECT_EQ(ParticleEmitterAtomicRender(atomic), atomic);
    EXPECT_EQ(g_before, c.before);
    EXPECT_EQ(g_after, c.after);
    EXPECT_EQ(g_perBatch, c.perBatch);
  }
  // A slot that does not answer its emitter fails the render.
  classes.emitterClass->callbacks->afterRender = Refuse;
  // The slot was swapped after the emitter was made and still takes effect, because slots are
  // reached through the class at each render.
  e->flags = on | cls;
  EXPECT_EQ(ParticleEmitterAtomicRender(atomic), nullptr);
  AtomicDestroy(atomic);
}

// Three things must hold for a draw: live particles, an active draw block and the class callback
// flag. Where the first or second is missing, the render succeeds without drawing.
TEST_F(ParticleTest, BeforeRenderDrawsTheDrawingAtomicWhenThereAreParticles) {
  Classes classes;
  Atomic* atomic = AtomicCreate();
  ParticleEmitter* e = ParticleEmitterCreate(classes.emitterClass, classes.particleClass, 4);
  ParticleEmitterAtomicAdd(atomic, e);
  Atomic* drawing = DrawingAtomic();
  ParticleEmitterSetDrawing(e, drawing);
  e->flags = kParticleEmitterEnabled | kParticleEmitterClassCallbacks;
  g_draws = 0;
  EXPECT_EQ(ParticleEmitterAtomicRender(atomic), atomic);
  EXPECT_EQ(g_draws, 0);  // no particles
  // The count alone decides whether to draw, so the particle's contents are left unset.
  ParticleEmitterTakeBatch(e)->live = 1;
  EXPECT_EQ(ParticleEmitterAtomicRender(atomic), atomic);
  EXPECT_EQ(g_draws, 1);
  EXPECT_EQ(g_drawn, drawing);
  ParticleEmitterGetDraw(e)->active = 0;
  EXPECT_EQ(ParticleEmitterAtomicRender(atomic), atomic);
  EXPECT_EQ(g_draws, 1);
  ParticleEmitterGetDraw(e)->active = 1;
  drawing->renderCallback = FailDraw;
  // A failed draw travels up through the beforeRender slot and fails the whole render.
  EXPECT_EQ(ParticleEmitterAtomicRender(atomic), nullptr);
  AtomicDestroy(atomic);
}

// A copy shares the classes and takes over the settings, but not what belongs to the running
// source: its particles, its drawing atomic and the array pointers into that atomic's batch.
// Sharing those would let two emitters write and release the same memory.
TEST_F(ParticleTest, ACopiedAtomicHasItsOwnEmittersWithoutADrawing) {
  Atomic* atomic = ReadAtomic(SubChunk(3, FullRecord(), 1));
  ASSERT_NE(atomic, nullptr);
  ParticleEmitter* e = ParticleEmitterAtomicGetEmitters(atomic);
  // The source gets a drawing and a live particle first, so that their absence in the copy means
  // something.
  ParticleEmitterSetDrawing(e, DrawingAtomic());
  ParticleEmitterTakeBatch(e)->live = 1;
  Atomic* copy = AtomicClone(atomic);
  ASSERT_NE(copy, nullptr);
  ParticleEmitter* c = ParticleEmitterAtomicGetEmitters(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, e);
  EXPECT_EQ(c->atomic, copy);
  EXPECT_EQ(c->emitterClass, e->emitterClass);
  EXPECT_EQ(e->emitterClass->refCount, 2);
  EXPECT_EQ(c->flags, e->flags);
  EXPECT_EQ(c->maxParticles, 100u);
  // The whole block is compared, so the random state and the emission clock are copied too, and
  // both emitters would go on from the same point.
  EXPECT_EQ(std::memcmp(ParticleEmitterGetStandard(c), ParticleEmitterGetStandard(e),
                        sizeof(ParticleEmitterStandard)),
            0);
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(c);
  EXPECT_EQ(d->drawing, nullptr);
  EXPECT_EQ(d->arrays[0].base, nullptr);
  // The request for arrays is kept although the pointers are cleared, so a drawing given to the
  // copy later can choose its arrays by the same flags.
  EXPECT_EQ(d->arrayFlags, 0x85u);
  EXPECT_EQ(d->sourceBlend, 5u);
  EXPECT_EQ(c->batches, nullptr);
  EXPECT_EQ(copy->renderCallback, ParticleEmitterAtomicRender);
  // The copy writes as the source would (but for what a copy never has).
  EXPECT_EQ(pluginkit::WriteExtension(AtomicGetRegistry(), copy), pluginkit::WriteExtension(AtomicGetRegistry(), atomic));
  AtomicDestroy(copy);
  // The copy released its own reference and the source can still use the class.
  EXPECT_EQ(e->emitterClass->refCount, 1);
  AtomicDestroy(atomic);
}

}  // namespace
