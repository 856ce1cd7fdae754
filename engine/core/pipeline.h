// Pipelines: ordered sets of nodes, each an instance of a node definition
// that the device or a plug-in supplies, wired by output links. A pipeline
// is edited while locked (insert, remove) and compiled by unlocking: the
// nodes are put in order from the entry node, the clusters their
// definitions name are given packet slots, and the definitions and nodes
// are initialised. Executing runs the entry node's body, which hands work
// on to the nodes its outputs name, with the execution heap for
// temporary blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExecutionHeap;
struct Pipeline;
struct PipelineNode;
struct PipelineNodeDefinition;
struct PipelineClusterList;

// What a node body is handed: the caller's data and the execution heap.
struct PipelineExecutionParameters {
  void* data = nullptr;
  ExecutionHeap* heap = nullptr;
};

typedef int32_t (*PipelineNodeBody)(PipelineNode* node, const PipelineExecutionParameters* parameters);
typedef int32_t (*PipelineDefinitionInit)(PipelineNodeDefinition* definition);
typedef void (*PipelineDefinitionTerm)(PipelineNodeDefinition* definition);
typedef int32_t (*PipelineNodeInit)(PipelineNode* node);
typedef void (*PipelineNodeTerm)(PipelineNode* node);
typedef int32_t (*PipelineNodeConfigure)(PipelineNode* node, Pipeline* pipeline);

// A cluster definition: its address is the cluster's id. The core reads
// only `attributes`, which it copies into the compiled cluster records.
struct PipelineClusterDefinition {
  const char* name = nullptr;
  uint32_t reserved = 0;
  uint32_t attributes = 0;
};

// One cluster a node definition deals in; a non-zero `produce` says the
// node makes the cluster itself.
struct PipelineClusterEntry {
  const PipelineClusterDefinition* cluster = nullptr;
  uint32_t produce = 0;
  void* reserved = nullptr;
};

// How a node takes a cluster from its input.
enum : uint32_t {
  kPipelineInputUnused = 0,
  kPipelineInputRequired = 1,
  kPipelineInputOptional = 2,
};

// What an output does with a cluster.
enum : uint32_t {
  kPipelinePassOn = 0,    // passes on the cluster that came in
  kPipelineDeliver = 1,   // delivers the cluster
  kPipelineDrop = 2,      // drops it
};

// One output: a pass mode per cluster entry of the definition, and the
// mode for clusters the definition does not name.
struct PipelineOutputDescriptor {
  void* reserved = nullptr;
  const uint32_t* passModes = nullptr;
  uint32_t defaultMode = kPipelinePassOn;
};

struct PipelineNodeDefinition {
  const char* name = nullptr;
  PipelineNodeBody body = nullptr;
  PipelineDefinitionInit definitionInit = nullptr;  // when its first node is compiled
  PipelineDefinitionTerm definitionTerm = nullptr;  // when its last compiled node goes
  PipelineNodeInit nodeInit = nullptr;              // at compile
  PipelineNodeTerm nodeTerm = nullptr;              // when a compiled node is locked again or removed
  PipelineNodeConfigure configure = nullptr;        // at the end of a compile
  void* reserved = nullptr;
  uint32_t clusterCount = 0;  // at most 32
  const PipelineClusterEntry* clusters = nullptr;
  const uint32_t* inputUse = nullptr;  // one per cluster entry
  uint32_t outputCount = 0;            // at most 32
  const PipelineOutputDescriptor* outputs = nullptr;
  uint32_t privateDataSize = 0;
  // Non-zero: the definition is given to the memory free function when its
  // last node is removed.
  uint32_t freeWhenUnused = 0;
  int32_t referenceCount = 0;  // compiled nodes using it
};

// A compiled cluster: the cluster and its definition's attributes.
struct PipelineCompiledCluster {
  const PipelineClusterDefinition* cluster = nullptr;
  uint32_t attributes = 0;
};

// While a pipeline is locked or compiling: references from other nodes'
// outputs, the references the ordering met, the node's clusters.
struct PipelineNodeLink {
  int32_t incoming = 0;
  int32_t seen = 0;
  PipelineClusterList* clusters = nullptr;
};

struct PipelineNode {
  PipelineNodeDefinition* definition = nullptr;
  int32_t outputCount = 0;
  int32_t* outputs = nullptr;  // node indices, -1 where not connected
  // Compiled: per packet slot the cluster the node holds there, or null.
  PipelineCompiledCluster** slotMap = nullptr;
  // Compiled: slot count + 1 words; the first is the AND of the others (-1
  // when the node holds no cluster), then per slot the outputs through
  // which the node passes that slot's cluster on.
  uint32_t* outputMasks = nullptr;
  void* privateData = nullptr;   // zeroed, for the definition's own use
  int32_t* entrySlots = nullptr; // per cluster entry of the definition: its slot or -1
  PipelineNodeLink* link = nullptr;  // only while locked
  void* data = nullptr;          // the node's own block, freed with the node
  uint32_t dataSize = 0;
};

struct PipelinePacketSlot {
  uint32_t flags = 0;  // kPipelineSlotNotOwned: the data is not the packet's to free
  void* data = nullptr;
  uint32_t word2 = 0;
  uint32_t word3 = 0;
  uint32_t word4 = 0;
  uint32_t inUse = 0;
  uint32_t word6 = 0;
};
enum : uint32_t { kPipelineSlotNotOwned = 2 };

struct PipelinePacket {
  uint16_t word0 = 0;
  uint16_t slotCount = 0;
  Pipeline* pipeline = nullptr;
  uint32_t words[3] = {};
  PipelinePacketSlot* slots = nullptr;
};

// A cluster the entry node takes from its input.
struct PipelineEntryCluster {
  const PipelineClusterDefinition* cluster = nullptr;
  uint32_t inputUse = 0;  // required or optional
  int32_t slot = 0;
};

struct PipelineStore;

struct Pipeline {
  int32_t locked = 0;
  int32_t nodeCount = 0;
  PipelineNode* nodes = nullptr;
  int32_t slotCount = 0;
  int32_t packetState = 0;
  PipelinePacket* packet = nullptr;
  int32_t entryClusterCount = 0;
  PipelineEntryCluster* entryClusters = nullptr;  // sorted by cluster address
  PipelineStore* store = nullptr;  // the nodes, their arrays and the compiled results
  int32_t entryNode = 0;
  // The plug-in that made the pipeline and a word of its own: objects
  // drawn through a pipeline with a non-zero id carry both into files, so
  // that the plug-in can give them its pipeline back when they are read.
  uint32_t pluginId = 0;
  uint32_t pluginData = 0;
};

enum : int32_t {
  kPipelineMaxNodes = 64,
  kPipelineMaxOutputs = 32,
  kPipelineMaxClusters = 32,
};

// Pipeline error codes (plug-in id 1).
enum : uint32_t {
  kErrorPipelineOrder = 28,      // the graph cannot be ordered from the entry node
  kErrorPipelineDropped = 29,    // a required cluster is dropped on the way to its node
  kErrorPipelineTwice = 30,      // a definition names one cluster twice
  kErrorPipelineNoCluster = 31,  // a cluster entry names no cluster
  kErrorPipelineScratch = 32,    // more packet slots than a node can tell apart
  kErrorPipelineNoInput = 34,    // a node other than the entry that nothing feeds
  kErrorPipelineEntry = 36,      // no entry node, or an entry node with an input
  kErrorPipelineClusters = 40,   // more than 32 cluster entries
  kErrorPipelineOutputs = 41,    // more than 32 outputs
  kErrorPipelineNodes = 42,      // more than 64 nodes
  kErrorPipelineNotLocked = 52,
};

Pipeline* PipelineCreate();
int32_t PipelineDestroy(Pipeline* pipeline);
Pipeline* PipelineLock(Pipeline* pipeline);
Pipeline* PipelineUnlock(Pipeline* pipeline);
// Appends nodes of the null-terminated definitions; each new node feeds the
// next through its output 0. `firstIndex` receives the first new node's
// index.
Pipeline* PipelineInsertNodes(Pipeline* pipeline, int32_t* firstIndex, PipelineNodeDefinition* definition, ...);
// Names compared exactly; the search starts after `after` when given.
PipelineNode* PipelineFindNode(Pipeline* pipeline, const char* name, PipelineNode* after, int32_t* index);
// Only from a locked pipeline: the later nodes move down one place.
PipelineNode* PipelineRemoveNode(PipelineNode* node, Pipeline* pipeline);
// Runs the entry node with {data, execution heap}; `resetHeap` empties the
// execution heap first (never while another run is active).
Pipeline* PipelineExecute(Pipeline* pipeline, void* data, int32_t resetHeap);
ExecutionHeap* PipelineGetExecutionHeap();

// The module's settings block: eleven words that nothing in the system
// reads. In engine state 3 the module's block is copied into `block`;
// before that only the module's own block may be given (it gets the
// defaults).
int32_t* PipelineSettingsFill(int32_t* block);
int32_t* PipelineGetSettingsBlock();

// Module 0x409.
struct PipelineModuleArea;
void* PipelineModuleOpen(void* instance, int32_t offset, int32_t size);
void* PipelineModuleClose(void* instance, int32_t offset, int32_t size);
size_t PipelineModuleAreaSize();
