// Particle emitters: an atomic may carry a list of emitters, each an
// instance of a shared emitter class naming a shared particle class. Both
// classes are described by property tables (which blocks, by property id,
// an emitter or a particle carries) and hold callback records; every new
// class gets the standard record. Emitters come from the atomic's stream;
// an atomic with emitters is drawn by running its emitters' callbacks, and
// the particles themselves are drawn through another atomic (the drawing
// block's), a quad batch.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/world/clump.h"
#include "engine/world/ring.h"

struct Texture;
struct ParticleEmitter;
struct ParticleBatch;

enum : uint32_t {
  kPluginIdParticles = 0x130,
  kParticleMemoryHint = 0x30130,
  kParticleStreamVersion = 3,

  // Emitter flags.
  kParticleEmitterEnabled = 1u << 1,
  kParticleEmitterClassCallbacks = 1u << 6,
  kParticleEmitterFromStream = 1u << 9,
  kParticleEmitterParticleCallbacks = 1u << 31,
  kParticleEmitterCreateFlags = 0x7F,  // what the standard create sets

  // Arrays of the drawing atomic the update writes (drawing block's array
  // flags), and the drawing flag asking for turning sprites.
  kParticleArrayPositions = 0x1,
  kParticleArrayColours = 0x2,
  kParticleArraySizes = 0x4,
  kParticleArrayMatrices = 0x8,
  kParticleArrayData = 0x20,
  kParticleArrayTexCoords = 0x80,
  kParticleDrawRotateSprites = 1u << 17,
};

// Limits on what a stream may ask for.
enum : int32_t {
  kParticleMaxTableEntries = 4096,
  kParticleMaxPropertySize = 65536,
  kParticleMaxTableTotal = 1 << 20,
  kParticleMaxParticles = 65536,
  // What one atomic's emitters read from a file may take in memory, and
  // what one particle batch may.
  kParticleMaxReadMemory = 32 << 20,
  kParticleMaxBatchMemory = 64 << 20,
  kParticleDrawArrayKinds = 6,
  kParticleEmitterSlots = 11,
  kParticleSlots = 7,
};

// Emitter property ids the standard callbacks use, and particle property
// ids the standard update and emission use.
enum : uint32_t {
  kParticleBlockStandard = 1,
  kParticleBlockVectors = 2,
  kParticleBlockPairs = 3,
  kParticleBlockWords = 4,
  kParticleBlockSizes = 5,
  kParticleBlockDraw = 6,
  kParticleBlockFrame = 8,

  kParticlePropLife = 0,
  kParticlePropPosition = 1,
  kParticlePropColour = 2,
  kParticlePropTexCoords = 3,
  kParticlePropData = 4,
  kParticlePropSize = 5,
  kParticlePropVelocity = 6,
  kParticlePropOrientation = 7,
};

struct ParticlePropertyTable {
  RingLink link;
  uint32_t id;  // from the count and the total size
  int32_t refCount;
  int32_t count;
  uint32_t* ids;
  uint32_t* sizes;    // as declared, rounded up to 4: what files carry
  uint32_t* offsets;  // running sums of the sizes
  uint32_t total;
};

typedef ParticleEmitter* (*ParticleEmitterCallback)(ParticleEmitter* emitter, void* data);
typedef Stream* (*ParticleEmitterStreamRead)(Stream* stream, int64_t* left, ParticleEmitter* emitter);
typedef Stream* (*ParticleEmitterStreamWrite)(Stream* stream, const ParticleEmitter* emitter);
typedef int32_t (*ParticleEmitterStreamSize)(const ParticleEmitter* emitter);
typedef ParticleEmitter* (*ParticleEmitterCopyCallback)(ParticleEmitter* copy, const ParticleEmitter* source);
typedef ParticleBatch* (*ParticleBatchCallback)(ParticleBatch* batch, ParticleEmitter* emitter, void* data);

// A null slot is skipped. The time-step and update slots take a float*
// (the step in seconds) as their data.
struct ParticleEmitterCallbacks {
  ParticleEmitterCallback emit;          // 0
  ParticleEmitterCallback timeStep;      // 1
  ParticleEmitterCallback nextEmission;  // 2
  ParticleEmitterCallback beforeRender;  // 3
  ParticleEmitterCallback afterRender;   // 4
  ParticleEmitterCallback create;        // 5
  ParticleEmitterCallback destroy;       // 6
  ParticleEmitterStreamRead read;        // 7
  ParticleEmitterStreamWrite write;      // 8
  ParticleEmitterStreamSize size;        // 9
  ParticleEmitterCopyCallback copy;      // 10
};

struct ParticleCallbacks {
  ParticleBatchCallback update;     // 0
  ParticleBatchCallback perBatch;   // 1: for each batch during render
  ParticleBatchCallback batchInit;  // 2: when a batch is taken
  ParticleBatchCallback unused[4];
};

struct ParticleEmitterClass {
  RingLink link;
  uint32_t id;
  int32_t refCount;
  uint32_t dataSize;  // bytes of the blocks in memory
  ParticlePropertyTable* table;
  int32_t callbackCount;
  ParticleEmitterCallbacks* callbacks;
  uint32_t* memoryOffsets;  // each table entry's block in memory
};

struct ParticleClass {
  RingLink link;
  uint32_t id;
  int32_t refCount;
  uint32_t dataSize;  // one particle's bytes in memory
  ParticlePropertyTable* table;
  int32_t callbackCount;
  ParticleCallbacks* callbacks;
  uint32_t* memoryOffsets;
};

struct ParticleEmitter {
  ParticleEmitter* next;  // the atomic's emitters, a ring
  uint32_t flags;
  Atomic* atomic;
  ParticleEmitterClass* emitterClass;
  uint32_t maxParticles;
  ParticleClass* particleClass;
  ParticleBatch* batches;      // newest first
  ParticleBatch* freeBatches;  // emptied, kept for reuse
  // The blocks follow, at the class's memory offsets.
};

struct ParticleBatch {
  ParticleBatch* next;
  ParticleClass* particleClass;
  int32_t live;
  int32_t capacity;
  int32_t dataOffset;  // bytes from the batch to its first particle
  int32_t stride;      // the particle class's data size
};

// Emitter block 1.
struct ParticleEmitterStandard {
  uint32_t randomState;
  uint32_t flags;
  float time;  // seconds
  uint32_t reserved;
  float force[3];  // added to velocities per second
  float position[3];
  float positionVariation[3];
  float period;
  float periodVariation;
  float lastEmission;
  float nextEmission;
  int32_t perEmission;
  int32_t countVariation;
  float speed;
  float speedVariation;
  float lifetime;
  float lifetimeVariation;
  float direction[3];
  float directionVariation[3];
  float scale[2];
  uint8_t colour[4];  // R, G, B, A
  float rotationSpeed;  // radians per second
  float texCoords[8];
  Texture* texture;  // one reference
  Matrix world;      // the atomic frame's, noted at each time step
};

// Emitter block 8.
struct ParticleEmitterFrameBlock {
  Matrix matrix;
  float vectors[4][3];
  uint32_t word;
};

// One array of the drawing atomic's items that the update writes.
struct ParticleDrawArray {
  uint8_t* base;  // null: not written
  int32_t stride;
};

// Emitter block 6: how the particles are drawn. The drawing atomic is a
// quad batch; the arrays are its record's item arrays, those the array
// flags select (the flags are the batch's format flags for the same
// kinds).
struct ParticleDrawBlock {
  int32_t reserved[2];
  uint32_t sourceBlend, destinationBlend;
  uint32_t active;
  uint32_t flags;       // kParticleDrawRotateSprites
  uint32_t arrayFlags;  // the arrays the update writes
  Atomic* drawing;      // owned, with its frame; a copy has none
  int32_t capacity;     // items each array holds
  int32_t count;        // items written by the last update
  ParticleDrawArray arrays[kParticleDrawArrayKinds];  // in the order below
};
// The arrays' order in ParticleDrawBlock::arrays: their array flags, the
// bytes of one item, and the quad batch's array each is.
extern const uint32_t kParticleDrawArrayFlags[kParticleDrawArrayKinds];
extern const int32_t kParticleDrawArrayItemSizes[kParticleDrawArrayKinds];

int32_t ParticleEmitterPluginAttach();

// Property tables: an equal one (same count, every (id, size) pair found
// in the other) is answered with one more reference. Sizes are rounded up
// to 4. Null with an error for a count outside 0..4096, a size over 64 KiB
// or a total over the limit.
ParticlePropertyTable* ParticlePropertyTableCreate(int32_t count, const uint32_t* ids, const uint32_t* sizes);
void ParticlePropertyTableDestroy(ParticlePropertyTable* table);
uint32_t ParticlePropertyTableMakeId(int32_t count, uint32_t total);
bool ParticlePropertyTableEqual(const ParticlePropertyTable* a, const ParticlePropertyTable* b);
// The entry of `id`, or -1.
int32_t ParticlePropertyTableFind(const ParticlePropertyTable* table, uint32_t id);
// The known table of this file id, or null.
ParticlePropertyTable* ParticlePropertyTableFindById(uint32_t id);

// Classes: the class of this id over this table when one is known (one
// more reference), else a new one with the standard callbacks. Each takes
// a reference on its table. An emitter table declaring a standard block
// smaller than its standard layout is refused.
ParticleEmitterClass* ParticleEmitterClassCreate(uint32_t id, ParticlePropertyTable* table);
ParticleEmitterClass* ParticleEmitterClassFind(uint32_t id);
void ParticleEmitterClassDestroy(ParticleEmitterClass* emitterClass);
ParticleClass* ParticleClassCreate(uint32_t id, ParticlePropertyTable* table);
ParticleClass* ParticleClassFind(uint32_t id);
void ParticleClassDestroy(ParticleClass* particleClass);

// Block offsets in memory: emitter blocks by id 0..8, particle properties
// 0..7; -1 for an absent one. Refreshed when the emitter's classes differ
// from the last ones asked about.
struct ParticleOffsets {
  int32_t emitter[9];
  int32_t particle[8];
  int32_t particleSize[8];  // bytes in memory
};
const ParticleOffsets* ParticleGetOffsets(const ParticleEmitter* emitter);

// Emitters: created zero-filled with block 6 set up and every create
// slot run; one reference on each class.
ParticleEmitter* ParticleEmitterCreate(ParticleEmitterClass* emitterClass, ParticleClass* particleClass,
                                       uint32_t maxParticles);
// For an emitter no atomic holds (an atomic destroys its own).
void ParticleEmitterDestroy(ParticleEmitter* emitter);
// The bytes an emitter of the class takes.
size_t ParticleEmitterMemorySize(const ParticleEmitterClass* emitterClass);
// Same classes, flags and maximum; every copy slot run. Null when one fails.
ParticleEmitter* ParticleEmitterCopy(const ParticleEmitter* source);
// The emitter's block of this property id, or null.
void* ParticleEmitterGetBlock(const ParticleEmitter* emitter, uint32_t id);
ParticleEmitterStandard* ParticleEmitterGetStandard(const ParticleEmitter* emitter);
ParticleDrawBlock* ParticleEmitterGetDraw(const ParticleEmitter* emitter);
// A batch from the emitter's free batches or a new one, every batch-init
// slot run, put at the head of the batch list; null when it cannot be had.
ParticleBatch* ParticleEmitterTakeBatch(ParticleEmitter* emitter);
uint8_t* ParticleBatchGetData(const ParticleBatch* batch);
int32_t ParticleEmitterCountParticles(const ParticleEmitter* emitter);
// Gives the emitter its drawing atomic (owned from now on, with its frame;
// null for none; a drawing it had is destroyed). When the atomic carries a
// quad batch record, the update writes the record's item arrays that the
// array flags select and that hold items of the update's form (positions
// 12 bytes, matrices 64, sizes 8, colours 4 bytes R, G, B, A, texture
// rectangles 16, property 4 into the angles, 4), and the batch draws with
// block 6's blend functions. The emitter must have block 6.
ParticleEmitter* ParticleEmitterSetDrawing(ParticleEmitter* emitter, Atomic* drawing);

// The atomic's emitters (the first, the ring goes on through `next`).
ParticleEmitter* ParticleEmitterAtomicGetEmitters(const Atomic* atomic);
// Appends; the atomic then owns the emitter.
Atomic* ParticleEmitterAtomicAdd(Atomic* atomic, ParticleEmitter* emitter);
// The render callback of an atomic with emitters: each emitter's render
// step in list order; the first that fails fails the render.
Atomic* ParticleEmitterAtomicRender(Atomic* atomic);
ParticleEmitter* ParticleEmitterRenderStep(ParticleEmitter* emitter);

// The version of the atomic stream being read (3 outside a read).
uint32_t ParticleStreamReadVersion();

// The emitter's generator: x' = x x 196314165 + 907633515 (32 bits), and
// its value as a number in [0, 1).
uint32_t ParticleRandomNext(uint32_t* state);
float ParticleRandomUnit(uint32_t value);

// The standard callback records.
const ParticleEmitterCallbacks* ParticleStandardEmitterCallbacks();
const ParticleCallbacks* ParticleStandardParticleCallbacks();
// Standard particle update (particle slot 0) of one batch: ages, drops and
// packs, applies force and velocity, sizes, and writes the drawing arrays.
ParticleBatch* ParticleStandardUpdate(ParticleBatch* batch, ParticleEmitter* emitter, void* stepSeconds);
