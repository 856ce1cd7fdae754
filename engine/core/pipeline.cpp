// Pipelines of pipeline.h: editing, compiling (ordering, cluster slots,
// node initialisation), executing, and module 0x409 with its execution
// heap. A pipeline's nodes and arrays live in its store: while locked every
// node has a 32-entry output array and a link record; compiled, the output
// arrays are packed and the store holds the compiled results (packet,
// cluster records, slot maps, masks, entry slots, private data, entry
// cluster list). A failed compile leaves the pipeline locked and editable.
#include "engine/core/pipeline.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/execution_heap.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

// One cluster a node holds while its pipeline compiles.
struct PipelineClusterItem {
  // Identity is the definition's address: lookups compare this pointer, so two definitions with
  // equal contents still count as two clusters.
  const PipelineClusterDefinition* cluster;
  // The strongest use known so far. Add raises it to required but never lowers it, so one required
  // user outweighs optional ones.
  uint32_t inputUse;
  // Starts at the number of references into the holding node in pass 1 and at 1 for entries made
  // in pass 2. Release counts it down and removes the entry when none are left.
  int32_t references;
  int32_t group;      // sharing group, -1 until given
  int32_t usingNode;  // the node that takes the cluster from its input
  uint32_t mask;      // outputs through which the holder passes it on
  // Written by pass 4. Results uses it directly as an index into the node's slot map, so a -1 must
  // not survive until then.
  int32_t slot;       // -1 until given
};

// The clusters one node holds during a compile, with at most one item per cluster. The lists
// belong to ClusterAllocation; a node's link record borrows a pointer for the length of the
// compile.
struct PipelineClusterList {
  std::vector<PipelineClusterItem> items;

  // The result points into the vector, so adding or releasing an entry of the same list can make
  // it stale.
  PipelineClusterItem* Find(const PipelineClusterDefinition* cluster) {
    for (PipelineClusterItem& item : items)
      if (item.cluster == cluster) return &item;
    return nullptr;
  }
};

// Owned by one pipeline and allocated on the heap, where it stays until PipelineDestroy. Nodes,
// slot maps and the packet point into its arrays and vectors, so it must not be copied or moved
// while they are in use.
struct PipelineStore {
  PipelineNode nodes[kPipelineMaxNodes];
  // Unused outputs hold -1. A row is moved along with its node, and the node's outputs pointer is
  // then set to the row of its new index.
  int32_t editOutputs[kPipelineMaxNodes][kPipelineMaxOutputs];
  PipelineNodeLink links[kPipelineMaxNodes];
  // Compiled results.
  std::vector<int32_t> packedOutputs;
  // Slot maps keep pointers to these records, so the vector must not reallocate once Results has
  // begun to fill the maps.
  std::vector<PipelineCompiledCluster> clusters;
  // One row of slotCount pointers per node. With 3 slots, node 2 owns elements 6 to 8; a null
  // element means the node does not hold that slot.
  std::vector<PipelineCompiledCluster*> slotMaps;
  // One row of slotCount + 1 words per node: the first is the AND of the node's cluster masks, the
  // rest are the masks by slot. With 3 slots, node 2 starts at element 8.
  std::vector<uint32_t> masks;
  std::vector<int32_t> entrySlots;
  // Held in units of the strictest standard alignment, so each node's block starts suitably
  // aligned for ordinary types.
  std::vector<std::max_align_t> privateData;
  std::vector<PipelinePacketSlot> packetSlots;
  PipelinePacket packet;
  std::vector<PipelineEntryCluster> entryClusters;
};

// Lives inside the engine instance at g_offset. PipelineModuleOpen clears it with memset, so it
// must stay plain data without constructors.
struct PipelineModuleArea {
  FreeList* pipelines;
  int32_t settings[11];
  int32_t cleared[2];
  int32_t maxNodes;
};

namespace {

// The low 16 bits carry the module id and bits 16 to 23 the duration class: the free list lasts as
// long as the engine is open, a pipeline is object data.
constexpr uint32_t kHintPipelineList = kHintEngine | kModulePipelines;
constexpr uint32_t kHintPipeline = kHintObjectData | kModulePipelines;
// Must keep as many entries as the settings array of the module area, because PipelineSettingsFill
// copies by the size of this table.
constexpr int32_t kSettingsDefaults[11] = {7, 2, 5, 6, 0, 1, 1, 2, -1, 0, -1};

// Set on open and left as it is on close, so it is g_open that tells whether Area() may be used.
int32_t g_offset = -1;
bool g_open = false;
ExecutionHeap* g_heap = nullptr;
// The run in progress: its pipeline and parameters.
Pipeline* g_current = nullptr;
// Nodes receive a pointer to this one object. A nested run overwrites it, which is why
// PipelineExecute saves it and puts it back.
PipelineExecutionParameters g_parameters;
// Above zero while a node body is running; PipelineExecute then leaves the execution heap unreset.
int32_t g_runDepth = 0;

PipelineModuleArea* Area() { return EngineModuleArea<PipelineModuleArea>(g_offset); }

// Raises the error and answers false, so that a compile step can report and leave in one return
// statement.
bool Fail(uint32_t code) {
  ErrorRaise(kPluginIdCore, code);
  return false;
}

// Drops a compiled node's reference on its definition.
void ReleaseDefinition(PipelineNodeDefinition* definition, bool mayFree) {
  // Nodes, also of different pipelines, may share a definition; it is terminated when the last
  // compiled node lets go.
  if (--definition->referenceCount != 0) return;
  if (definition->definitionTerm != nullptr) definition->definitionTerm(definition);
  // Freeing comes after definitionTerm, which still reads the definition. Callers whose nodes stay
  // in the pipeline pass false, since those nodes go on pointing at the definition for the next
  // compile.
  if (mayFree && definition->freeWhenUnused != 0) EngineFree(definition);
}

// Undoes a compiled node's initialisation.
void TermNode(PipelineNode* node, bool mayFreeDefinition) {
  // Kept in a local because nodeTerm runs before the reference is dropped: the node ends first,
  // its definition after it.
  PipelineNodeDefinition* definition = node->definition;
  if (definition->nodeTerm != nullptr) definition->nodeTerm(node);
  ReleaseDefinition(definition, mayFreeDefinition);
}

// Empties the results but leaves nodes and editable outputs alone. Pointers into the vectors
// dangle afterwards, so LayOutForEditing resets the nodes' pointers first. The next compile relies
// on finding clusters and entryClusters empty, as it appends to both.
void ClearCompiled(Pipeline* pipeline) {
  PipelineStore* store = pipeline->store;
  store->packedOutputs.clear();
  store->clusters.clear();
  store->slotMaps.clear();
  store->masks.clear();
  store->entrySlots.clear();
  store->privateData.clear();
  store->packetSlots.clear();
  store->packet = PipelinePacket();
  store->entryClusters.clear();
  pipeline->packet = nullptr;
  pipeline->slotCount = 0;
  pipeline->packetState = 0;
  pipeline->entryClusterCount = 0;
  pipeline->entryClusters = nullptr;
}

// The editable layout: each node on its own output array and a zeroed link
// record, with nothing compiled.
void LayOutForEditing(Pipeline* pipeline) {
  PipelineStore* store = pipeline->store;
  // Runs over the whole array, not just the nodes in use, so that a free place already has its
  // output array and link record.
  for (int32_t i = 0; i < kPipelineMaxNodes; ++i) {
    PipelineNode& node = store->nodes[i];
    // A compiled node's outputs lie in packedOutputs and are copied back before ClearCompiled
    // empties that vector. A node already on its own row is skipped, because the fill would wipe
    // the very values to be copied.
    if (i < pipeline->nodeCount && node.outputs != store->editOutputs[i]) {
      std::fill(std::begin(store->editOutputs[i]), std::end(store->editOutputs[i]), -1);
      std::copy(node.outputs, node.outputs + node.outputCount, store->editOutputs[i]);
    }
    node.outputs = store->editOutputs[i];
    node.link = &store->links[i];
    node.slotMap = nullptr;
    node.outputMasks = nullptr;
    node.privateData = nullptr;
    node.entrySlots = nullptr;
    store->links[i] = PipelineNodeLink();
  }
  // Comes last: the loop above still reads the packed outputs.
  ClearCompiled(pipeline);
  pipeline->nodes = store->nodes;
}

PipelineStore* NewStore() {
  auto* store = new (std::nothrow) PipelineStore();
  if (store == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(PipelineStore)));
    return nullptr;
  }
  // Value initialisation leaves zeros, and 0 would name node 0; -1 marks an output as unconnected.
  for (auto& outputs : store->editOutputs) std::fill(std::begin(outputs), std::end(outputs), -1);
  return store;
}

// Takes a locked pipeline's node out: the later nodes move down one place
// and the outputs that named them follow.
void RemoveFromEditable(Pipeline* pipeline, int32_t index) {
  PipelineStore* store = pipeline->store;
  PipelineNode& removed = store->nodes[index];
  // The node's data block is owned by the node and goes with it. No node or definition terminator
  // runs, since the nodes of a locked pipeline are not initialised.
  if (removed.data != nullptr) EngineFree(removed.data);
  const int32_t count = pipeline->nodeCount;
  for (int32_t i = index; i + 1 < count; ++i) {
    store->nodes[i] = store->nodes[i + 1];
    // The assignment above also copied the pointers of place i + 1, so they are set back to the
    // row and record of place i.
    store->nodes[i].outputs = store->editOutputs[i];
    store->nodes[i].link = &store->links[i];
    std::copy(std::begin(store->editOutputs[i + 1]), std::end(store->editOutputs[i + 1]), store->editOutputs[i]);
    store->links[i] = store->links[i + 1];
  }
  const int32_t last = count - 1;
  // The vacated last place becomes blank again; otherwise it would keep a second pointer to the
  // data of the node that moved down.
  store->nodes[last] = PipelineNode();
  store->nodes[last].outputs = store->editOutputs[last];
  store->nodes[last].link = &store->links[last];
  std::fill(std::begin(store->editOutputs[last]), std::end(store->editOutputs[last]), -1);
  store->links[last] = PipelineNodeLink();
  pipeline->nodeCount = last;
  for (int32_t i = 0; i < last; ++i) {
    int32_t* outputs = store->editOutputs[i];
    // Walks whole rows, unused entries included; -1 is below any index and stays. Taking out node
    // 2 of 5 turns an output 2 into -1 and 4 into 3, while 1 is unchanged.
    for (int32_t o = 0; o < kPipelineMaxOutputs; ++o) {
      if (outputs[o] == index)
        outputs[o] = -1;
      else if (outputs[o] > index)
        --outputs[o];
    }
  }
}

// Exchanges two nodes of the editable layout, and their indices in every
// output of every node.
void SwapNodes(Pipeline* pipeline, int32_t a, int32_t b) {
  if (a == b) return;
  PipelineStore* store = pipeline->store;
  // Swapping the records also swaps their outputs and link pointers, so each node would name the
  // other's row until the loop below sets them again.
  std::swap(store->nodes[a], store->nodes[b]);
  std::swap(store->editOutputs[a], store->editOutputs[b]);
  std::swap(store->links[a], store->links[b]);
  for (int32_t i : {a, b}) {
    store->nodes[i].outputs = store->editOutputs[i];
    store->nodes[i].link = &store->links[i];
  }
  for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
    int32_t* outputs = store->editOutputs[i];
    for (int32_t o = 0; o < kPipelineMaxOutputs; ++o) {
      // The else matters: with two separate tests an output changed from a to b would be changed
      // straight back.
      if (outputs[o] == a)
        outputs[o] = b;
      else if (outputs[o] == b)
        outputs[o] = a;
    }
  }
}

// Puts a node at the next free index, then every target of its outputs
// whose references have all been seen, depth first.
void Place(Pipeline* pipeline, int32_t index, int32_t* next) {
  // Places below the counter are final. The node at index has not been placed, so index is never
  // below at and the swap disturbs no placed node.
  const int32_t at = (*next)++;
  SwapNodes(pipeline, index, at);
  PipelineStore* store = pipeline->store;
  for (int32_t o = 0; o < store->nodes[at].outputCount; ++o) {
    // Read afresh for each output, because a recursive Place swaps nodes and rewrites the indices
    // in this row. For an entry 0 with outputs 1 and 2, and node 1 feeding 2: node 1 is placed at
    // 1, node 2 has then been seen once of twice, and the entry's second output completes it at 2.
    const int32_t target = store->editOutputs[at][o];
    if (target < 0) continue;
    PipelineNodeLink& link = store->links[target];
    // Waiting for the last reference puts each node after all nodes that feed it, which the
    // backward and forward passes of ClusterAllocation depend on.
    if (++link.seen == link.incoming) Place(pipeline, target, next);
  }
}

// Step 4 of the compile: counts the references and orders the nodes from
// the entry.
bool OrderNodes(Pipeline* pipeline) {
  PipelineStore* store = pipeline->store;
  const int32_t count = pipeline->nodeCount;
  // Counts from an earlier failed attempt may remain in the records, so both start from zero.
  for (int32_t i = 0; i < count; ++i) store->links[i].incoming = store->links[i].seen = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t o = 0; o < store->nodes[i].outputCount; ++o) {
      const int32_t target = store->editOutputs[i][o];
      if (target == -1) continue;
      // An output naming no node cannot be ordered.
      if (target < 0 || target >= count) return Fail(kErrorPipelineOrder);
      // Counts outputs, not feeding nodes: two outputs of one node to the same target count twice,
      // and Place sees the target twice as well.
      ++store->links[target].incoming;
    }
  }
  // Nothing may feed the entry, as Place starts there without waiting for any reference.
  if (store->links[pipeline->entryNode].incoming != 0) return Fail(kErrorPipelineEntry);
  for (int32_t i = 0; i < count; ++i)
    if (i != pipeline->entryNode && store->links[i].incoming == 0) return Fail(kErrorPipelineNoInput);
  // The failures above leave the order of the nodes untouched; from here on the nodes may have
  // moved even if the ordering fails.
  int32_t next = 0;
  Place(pipeline, pipeline->entryNode, &next);
  // The entry now lies at index 0, even when the ordering fails below: the
  // index must go on naming it for the next attempt.
  pipeline->entryNode = 0;
  // Nodes on a loop wait for each other and never see all their references. With 1 feeding 2 and 2
  // feeding 1, node 1 has two references counting the entry's, but just one is seen.
  for (int32_t i = 0; i < count; ++i)
    if (store->links[i].seen != store->links[i].incoming) return Fail(kErrorPipelineOrder);
  return true;
}

// The cluster allocation of a compile, over the ordered editable layout.
class ClusterAllocation {
 public:
  explicit ClusterAllocation(Pipeline* pipeline)
      : pipeline_(pipeline), store_(pipeline->store), count_(pipeline->nodeCount), lists_(count_) {
    // The link records point into lists_, which keeps its size for the life of this object.
    for (int32_t i = 0; i < count_; ++i) store_->links[i].clusters = &lists_[i];
  }
  // Runs on failure too, so no link record is left pointing at the lists about to be destroyed.
  ~ClusterAllocation() {
    for (int32_t i = 0; i < count_; ++i) store_->links[i].clusters = nullptr;
  }

  bool Run() {
    // The order is fixed: requirements decide who holds a cluster, masks show which outputs carry
    // it, groups follow the masks, slots are given to groups, and results copy the slots. The
    // first failing pass has already raised its error and stops the rest.
    return Requirements() && OutputMasks() && SharingGroups() && Slots() && Results();
  }

 private:
  // Names an entry by node and position rather than by pointer. Positions are stable by then,
  // because no list gains or loses entries after pass 2.
  struct Member {
    int32_t node;
    int32_t item;
  };
  struct Group {
    std::vector<Member> members;
  };

  // Reads the editable rows, which keep their values while Results moves the nodes on to packed
  // outputs.
  const PipelineNodeDefinition& Definition(int32_t node) const { return *store_->nodes[node].definition; }
  const int32_t* Outputs(int32_t node) const { return store_->editOutputs[node]; }
  int32_t OutputCount(int32_t node) const { return store_->nodes[node].outputCount; }
  int32_t Incoming(int32_t node) const { return store_->links[node].incoming; }

  // What an output does with a cluster. A definition without output descriptors passes everything
  // on; a cluster the definition lists takes its own entry of passModes if there is such a table;
  // all others take the output's default mode.
  uint32_t PassMode(int32_t node, int32_t output, const PipelineClusterDefinition* cluster) const {
    const PipelineNodeDefinition& definition = Definition(node);
    if (definition.outputs == nullptr) return kPipelinePassOn;
    const PipelineOutputDescriptor& descriptor = definition.outputs[output];
    for (uint32_t i = 0; i < definition.clusterCount; ++i)
      if (definition.clusters[i].cluster == cluster)
        return descriptor.passModes != nullptr ? descriptor.passModes[i] : descriptor.defaultMode;
    return descriptor.defaultMode;
  }

  // A definition without a use table takes nothing from its input.
  uint32_t InputUse(int32_t node, uint32_t entry) const {
    const PipelineNodeDefinition& definition = Definition(node);
    return definition.inputUse != nullptr ? definition.inputUse[entry] : kPipelineInputUnused;
  }

  // Finds or makes the node's entry for a cluster. An existing entry keeps its references and
  // mask, and changes only when the new use is required. The pointer returned is good until the
  // list next changes.
  PipelineClusterItem* Add(int32_t node, const PipelineClusterDefinition* cluster, uint32_t inputUse,
                           int32_t references, int32_t usingNode) {
    PipelineClusterList& list = lists_[node];
    if (PipelineClusterItem* item = list.Find(cluster)) {
      if (inputUse == kPipelineInputRequired) {
        item->inputUse = kPipelineInputRequired;
        item->usingNode = usingNode;
      }
      return item;
    }
    list.items.push_back(PipelineClusterItem{cluster, inputUse, references, -1, usingNode, 0, -1});
    return &list.items.back();
  }

  // One reference to the cluster at the node goes; with the last, the node
  // no longer holds it, nor do the nodes it would have passed it on to.
  // Answers whether the node's list lost the entry.
  bool Release(int32_t node, const PipelineClusterDefinition* cluster) {
    // Example: a cluster held at a node with two references survives the first Release, which
    // answers false, and goes with the second, which then releases it at the targets it was passed
    // on to.
    PipelineClusterList& list = lists_[node];
    PipelineClusterItem* item = list.Find(cluster);
    if (item == nullptr) return false;
    if (--item->references > 0) return false;
    *item = list.items.back();
    // The last entry fills the gap, so the order of the list changes and a caller walking it must
    // look at the same position again.
    list.items.pop_back();
    for (int32_t o = 0; o < OutputCount(node); ++o) {
      const int32_t target = Outputs(node)[o];
      if (target >= 0 && PassMode(node, o, cluster) == kPipelinePassOn) Release(target, cluster);
    }
    return true;
  }

  // Pass 1, from the last node to the first: what each node must receive.
  bool Requirements() {
    // Targets have higher indices than the nodes feeding them, so by going backwards each target's
    // needs are complete before they are handed up.
    for (int32_t n = count_ - 1; n >= 0; --n) {
      const PipelineNodeDefinition& definition = Definition(n);
      for (uint32_t i = 0; i < definition.clusterCount; ++i)
        if (definition.clusters[i].cluster == nullptr) return Fail(kErrorPipelineNoCluster);
      // A cluster listed twice would make its pass mode and entry slot ambiguous.
      for (uint32_t i = 0; i < definition.clusterCount; ++i)
        for (uint32_t j = i + 1; j < definition.clusterCount; ++j)
          if (definition.clusters[i].cluster == definition.clusters[j].cluster) return Fail(kErrorPipelineTwice);
      for (int32_t o = 0; o < OutputCount(n); ++o) {
        const int32_t target = Outputs(n)[o];
        if (target < 0) continue;
        std::vector<PipelineClusterItem>& items = lists_[target].items;
        // No increment in the header: after a removal, position k holds a different entry that has
        // not been examined.
        for (size_t k = 0; k < items.size();) {
          // A copy, because Release can overwrite this element while its fields are still needed.
          const PipelineClusterItem x = items[k];
          const uint32_t mode = PassMode(n, o, x.cluster);
          // The need moves up to this node, which must receive the cluster in order to pass it on.
          // In deliver mode it ends here, as this node supplies the cluster itself, and the step
          // is just passed over.
          if (mode == kPipelinePassOn) {
            Add(n, x.cluster, x.inputUse, Incoming(n), x.usingNode);
          } else if (mode == kPipelineDrop) {
            // A node further down insists on a cluster that this output withholds. An optional one
            // merely loses this reference.
            if (x.inputUse == kPipelineInputRequired) return Fail(kErrorPipelineDropped);
            // The entry that took this one's place is looked at next.
            if (Release(target, x.cluster)) continue;
          }
          ++k;
        }
      }
      // The node's own uses come after those of its targets, so a required one makes this node the
      // using node even if the entry came from further down.
      for (uint32_t i = 0; i < definition.clusterCount; ++i) {
        const uint32_t use = InputUse(n, i);
        if (use != kPipelineInputUnused) Add(n, definition.clusters[i].cluster, use, Incoming(n), n);
      }
    }
    return true;
  }

  // Pass 2, from the first node to the last: through which outputs each
  // node hands each cluster on.
  bool OutputMasks() {
    for (int32_t n = 0; n < count_; ++n) {
      const PipelineNodeDefinition& definition = Definition(n);
      // A produced cluster that is also received keeps its existing entry and input use. Otherwise
      // it enters as unused input, so that pass 3 does not join it to a cluster arriving from
      // above.
      for (uint32_t i = 0; i < definition.clusterCount; ++i)
        if (definition.clusters[i].produce != 0) Add(n, definition.clusters[i].cluster, kPipelineInputUnused, 1, n);
      for (int32_t o = 0; o < OutputCount(n); ++o) {
        const int32_t target = Outputs(n)[o];
        if (target < 0) continue;
        // Targets lie ahead and have not been through this pass, so their lists still hold just
        // what pass 1 found they must receive.
        for (size_t k = 0; k < lists_[target].items.size(); ++k) {
          const PipelineClusterDefinition* cluster = lists_[target].items[k].cluster;
          const uint32_t mode = PassMode(n, o, cluster);
          if (mode == kPipelinePassOn) {
            // Bit o stands for output o, and the 32 outputs a node may have fill the word. The
            // entry can be missing here if Release took it from this node while the target kept it
            // through another reference.
            if (PipelineClusterItem* held = lists_[n].Find(cluster)) held->mask |= 1u << o;
          } else if (mode == kPipelineDeliver) {
            // Pass 1 left a delivered cluster out of this node's list, so the entry is made here
            // when the node neither receives nor produces it.
            Add(n, cluster, kPipelineInputUnused, 1, n)->mask |= 1u << o;
          }
        }
      }
    }
    return true;
  }

  void MergeInto(int32_t from, int32_t into) {
    // The entries are told of their new group as they move, since later steps read the group from
    // the entry. The emptied group keeps its place in groups_, so other group numbers stay valid;
    // it is taken out of order_ alone.
    for (const Member& member : groups_[from].members) {
      lists_[member.node].items[member.item].group = into;
      groups_[into].members.push_back(member);
    }
    groups_[from].members.clear();
    order_.erase(std::find(order_.begin(), order_.end(), from));
  }

  // Pass 3, from the first node to the last: entries that hand a cluster
  // to the node taking it share a group, and a group shares one slot.
  bool SharingGroups() {
    for (int32_t n = 0; n < count_; ++n) {
      std::vector<PipelineClusterItem>& items = lists_[n].items;
      for (size_t k = 0; k < items.size(); ++k) {
        // Entries that a feeding node has already drawn into its group are left alone; the others,
        // such as freshly produced clusters, begin one of their own.
        if (items[k].group >= 0) continue;
        items[k].group = static_cast<int32_t>(groups_.size());
        groups_.push_back(Group{{Member{n, static_cast<int32_t>(k)}}});
        // New groups go to the front, so groups made in the order 0, 1, 2 are given slots in the
        // order 2, 1, 0.
        order_.insert(order_.begin(), items[k].group);
      }
      for (int32_t o = 0; o < OutputCount(n); ++o) {
        const int32_t target = Outputs(n)[o];
        if (target < 0) continue;
        std::vector<PipelineClusterItem>& targetItems = lists_[target].items;
        for (size_t k = 0; k < targetItems.size(); ++k) {
          PipelineClusterItem& y = targetItems[k];
          // An entry that takes nothing from its input is the node's own and must not share the
          // slot of the one above.
          if (y.inputUse == kPipelineInputUnused) continue;
          const PipelineClusterItem* x = lists_[n].Find(y.cluster);
          // Joins only along outputs that really carry the cluster, as recorded in the mask by
          // pass 2.
          if (x == nullptr || (x->mask & (1u << o)) == 0) continue;
          if (y.group < 0) {
            y.group = x->group;
            groups_[x->group].members.push_back(Member{target, static_cast<int32_t>(k)});
          } else if (y.group != x->group) {
            // Happens where paths meet: the target was already joined to the group of another
            // feeding node, and both must now use one slot. Members of a group hold the same
            // cluster, since joins are made by cluster.
            MergeInto(x->group, y.group);
          }
        }
      }
    }
    return true;
  }

  // Pass 4: each group, front to back, takes the lowest slot free at every
  // node holding one of its entries.
  bool Slots() {
    // Bit s of a node's word means that slot s is occupied at that node. Groups with no node in
    // common may therefore share a slot number.
    std::vector<uint32_t> used(static_cast<size_t>(count_), 0);
    int32_t highest = -1;
    for (int32_t g : order_) {
      uint32_t taken = 0;
      for (const Member& member : groups_[g].members) taken |= used[static_cast<size_t>(member.node)];
      // Checked before the search below, which would find no free bit among the 32 and not end
      // properly.
      if (taken == ~0u) return Fail(kErrorPipelineScratch);
      // If one member's node has slot 0 taken and another's slot 1, the union is binary 11 and the
      // group takes slot 2 at both.
      int32_t slot = 0;
      while ((taken & (1u << slot)) != 0) ++slot;
      for (const Member& member : groups_[g].members) {
        used[static_cast<size_t>(member.node)] |= 1u << slot;
        lists_[member.node].items[member.item].slot = slot;
      }
      highest = std::max(highest, slot);
    }
    // Without any group the highest slot stays -1 and the pipeline gets zero slots.
    pipeline_->slotCount = highest + 1;
    return true;
  }

  // Pass 5: the packet, the compiled cluster records, every node's slot
  // map, output masks, entry slots and private data, and the entry
  // cluster list.
  bool Results() {
    const int32_t slots = pipeline_->slotCount;
    PipelineStore& s = *store_;
    // The packet slots are sized once, and the packet then points straight at them.
    s.packetSlots.assign(static_cast<size_t>(slots), PipelinePacketSlot());
    s.packet = PipelinePacket();
    s.packet.slotCount = static_cast<uint16_t>(slots);
    s.packet.pipeline = pipeline_;
    s.packet.slots = slots > 0 ? s.packetSlots.data() : nullptr;

    for (int32_t g : order_) {
      // Any member would do, as a group's entries share one cluster. Two groups of the same
      // cluster get separate slots but one common record, which FindRecord sees to.
      const PipelineClusterItem& first = lists_[groups_[g].members.front().node].items[groups_[g].members.front().item];
      if (FindRecord(first.cluster) < 0)
        s.clusters.push_back(PipelineCompiledCluster{first.cluster, first.cluster->attributes});
    }

    // Totals are taken first so that each vector is sized once; the node pointers set below would
    // not survive a later growth.
    size_t outputTotal = 0, entryTotal = 0, privateTotal = 0;
    for (int32_t n = 0; n < count_; ++n) {
      outputTotal += static_cast<size_t>(OutputCount(n));
      entryTotal += Definition(n).clusterCount;
      privateTotal += PrivateUnits(Definition(n).privateDataSize);
    }
    s.packedOutputs.assign(outputTotal, -1);
    s.slotMaps.assign(static_cast<size_t>(slots) * static_cast<size_t>(count_), nullptr);
    s.masks.assign(static_cast<size_t>(slots + 1) * static_cast<size_t>(count_), 0);
    s.entrySlots.assign(entryTotal, -1);
    s.privateData.assign(privateTotal, std::max_align_t());
    // Clears the raw bytes, padding included, so that nodes start with private data that is zero
    // throughout.
    if (privateTotal > 0)
      std::memset(static_cast<void*>(s.privateData.data()), 0, privateTotal * sizeof(std::max_align_t));

    size_t outputAt = 0, entryAt = 0, privateAt = 0;
    for (int32_t n = 0; n < count_; ++n) {
      PipelineNode& node = s.nodes[n];
      const PipelineNodeDefinition& definition = Definition(n);
      PipelineCompiledCluster** map = slots > 0 ? &s.slotMaps[static_cast<size_t>(n) * slots] : nullptr;
      uint32_t* masks = &s.masks[static_cast<size_t>(n) * (slots + 1)];
      // Starts with all bits set and is narrowed by each cluster, which leaves the outputs that
      // carry all clusters of the node. Masks 011 and 110 give 010; a node holding none keeps all
      // bits.
      masks[0] = ~0u;
      for (const PipelineClusterItem& item : lists_[n].items) {
        map[item.slot] = &s.clusters[static_cast<size_t>(FindRecord(item.cluster))];
        masks[1 + item.slot] = item.mask;
        masks[0] &= item.mask;
      }
      // Entry slots follow the order of the definition's cluster table. An entry whose cluster the
      // node does not hold keeps the -1 given by assign.
      int32_t* entrySlots = definition.clusterCount > 0 ? &s.entrySlots[entryAt] : nullptr;
      for (uint32_t i = 0; i < definition.clusterCount; ++i) {
        for (int32_t slot = 0; slot < slots; ++slot) {
          if (map[slot] != nullptr && map[slot]->cluster == definition.clusters[i].cluster) {
            entrySlots[i] = slot;
            break;
          }
        }
      }
      // Must come before node.outputs is turned to the packed array. The indices are already those
      // of the ordered layout.
      std::copy(s.editOutputs[n], s.editOutputs[n] + node.outputCount, s.packedOutputs.begin() + outputAt);
      node.outputs = node.outputCount > 0 ? &s.packedOutputs[outputAt] : nullptr;
      node.slotMap = map;
      node.outputMasks = masks;
      node.entrySlots = entrySlots;
      node.privateData = definition.privateDataSize > 0 ? &s.privateData[privateAt] : nullptr;
      outputAt += static_cast<size_t>(node.outputCount);
      entryAt += definition.clusterCount;
      privateAt += PrivateUnits(definition.privateDataSize);
    }

    // After ordering, node 0 is the entry, so what it takes from its input is what the pipeline as
    // a whole must be given.
    for (const PipelineClusterItem& item : lists_[0].items) {
      if (item.inputUse == kPipelineInputRequired || item.inputUse == kPipelineInputOptional)
        s.entryClusters.push_back(PipelineEntryCluster{item.cluster, item.inputUse, item.slot});
    }
    // Sorted by the address of the definition, through integers because comparing unrelated
    // pointers with < is not defined by the language to give an order.
    std::sort(s.entryClusters.begin(), s.entryClusters.end(),
              [](const PipelineEntryCluster& a, const PipelineEntryCluster& b) {
                return reinterpret_cast<uintptr_t>(a.cluster) < reinterpret_cast<uintptr_t>(b.cluster);
              });
    pipeline_->packet = &s.packet;
    pipeline_->packetState = 0;
    pipeline_->entryClusterCount = static_cast<int32_t>(s.entryClusters.size());
    pipeline_->entryClusters = s.entryClusters.empty() ? nullptr : s.entryClusters.data();
    return true;
  }

  // Rounds up to 4 bytes, then to whole units. With a 32-byte unit, 33 bytes become 36 and take 2
  // units; a size of 0 takes none.
  static size_t PrivateUnits(uint32_t size) {
    const size_t rounded = (static_cast<size_t>(size) + 3) & ~static_cast<size_t>(3);
    return (rounded + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  }

  int32_t FindRecord(const PipelineClusterDefinition* cluster) const {
    for (size_t i = 0; i < store_->clusters.size(); ++i)
      if (store_->clusters[i].cluster == cluster) return static_cast<int32_t>(i);
    return -1;
  }

  Pipeline* pipeline_;
  PipelineStore* store_;
  // Must stay declared before lists_, whose size is taken from it: members are initialised in
  // order of declaration.
  int32_t count_;
  std::vector<PipelineClusterList> lists_;
  std::vector<Group> groups_;
  std::vector<int32_t> order_;  // the group list, front first
};

// Step 6 and the results of the compile; the compiled layout is in place
// when it succeeds.
bool Compile(Pipeline* pipeline) {
  try {
    // Records are pointed at by the slot maps: room for every distinct
    // cluster is made before the first is added.
    size_t distinct = 0;
    // An upper bound, since clusters shared by several nodes are counted again for each; entries
    // come from the definitions' tables alone.
    for (int32_t n = 0; n < pipeline->nodeCount; ++n) distinct += pipeline->store->nodes[n].definition->clusterCount;
    pipeline->store->clusters.reserve(distinct);
    ClusterAllocation allocation(pipeline);
    if (!allocation.Run()) return false;
  } catch (const std::bad_alloc&) {
    // Vectors filled so far stay in the store; PipelineUnlock answers the failure with
    // LayOutForEditing, which clears them.
    return Fail(kErrorOutOfMemory);
  }
  // A compiled node has no link record. LayOutForEditing hands the records out again.
  for (int32_t n = 0; n < pipeline->nodeCount; ++n) pipeline->store->nodes[n].link = nullptr;
  return true;
}

// Undoes the initialisation of nodes first..count-1.
void RollBack(Pipeline* pipeline, int32_t first) {
  // Passes false so that the definitions outlive the failure: the pipeline stays editable and its
  // nodes still use them.
  for (int32_t n = first; n < pipeline->nodeCount; ++n) TermNode(&pipeline->nodes[n], false);
}

// Runs on the compiled layout in two sweeps, each from last to first: all nodes are initialised
// before the first configure is called, so configure can count on initialised neighbours.
bool InitNodes(Pipeline* pipeline) {
  for (int32_t n = pipeline->nodeCount - 1; n >= 0; --n) {
    PipelineNode* node = &pipeline->nodes[n];
    PipelineNodeDefinition* definition = node->definition;
    // The count rises before definitionInit runs, and the call is made for the first user alone.
    // Two nodes sharing a definition bring the count to 2 with one call.
    if (definition->referenceCount++ == 0 && definition->definitionInit != nullptr &&
        definition->definitionInit(definition) == 0) {
      // The definition never came up, so the count is taken back without calling definitionTerm.
      --definition->referenceCount;
      RollBack(pipeline, n + 1);
      return false;
    }
    if (definition->nodeInit != nullptr && definition->nodeInit(node) == 0) {
      // The definition did come up but this node did not: its reference is released without
      // calling nodeTerm, and then the nodes after it are undone.
      ReleaseDefinition(definition, false);
      RollBack(pipeline, n + 1);
      return false;
    }
  }
  for (int32_t n = pipeline->nodeCount - 1; n >= 0; --n) {
    PipelineNode* node = &pipeline->nodes[n];
    if (node->definition->configure != nullptr && node->definition->configure(node, pipeline) == 0) {
      // By now all nodes are initialised, so the whole array is undone, not just the part after n.
      RollBack(pipeline, 0);
      return false;
    }
  }
  return true;
}

// Appends the definitions in order, or adds none of them. Definitions are referenced, not copied,
// and their reference counts are not touched until the pipeline is compiled.
Pipeline* InsertNodes(Pipeline* pipeline, int32_t* firstIndex, const std::vector<PipelineNodeDefinition*>& definitions) {
  if (pipeline == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  if (pipeline->locked == 0) {
    Fail(kErrorPipelineNotLocked);
    return nullptr;
  }
  const int32_t first = pipeline->nodeCount;
  // Checked in size_t before anything is added, so a list that is too long leaves the pipeline as
  // it was.
  if (static_cast<size_t>(first) + definitions.size() > static_cast<size_t>(kPipelineMaxNodes)) {
    Fail(kErrorPipelineNodes);
    return nullptr;
  }
  PipelineStore* store = pipeline->store;
  for (PipelineNodeDefinition* definition : definitions) {
    uint32_t code = 0;
    if (definition->outputCount > static_cast<uint32_t>(kPipelineMaxOutputs))
      code = kErrorPipelineOutputs;
    else if (definition->clusterCount > static_cast<uint32_t>(kPipelineMaxClusters))
      code = kErrorPipelineClusters;
    else if (definition->outputCount >= static_cast<uint32_t>(kPipelineMaxNodes))
      code = kErrorPipelineNodes;
    // Nodes added earlier in this call are taken out from the end, which needs no moves and leaves
    // the older nodes alone.
    if (code != 0) {
      Fail(code);
      while (pipeline->nodeCount > first) RemoveFromEditable(pipeline, pipeline->nodeCount - 1);
      return nullptr;
    }
    const int32_t index = pipeline->nodeCount++;
    PipelineNode& node = store->nodes[index];
    node = PipelineNode();
    node.definition = definition;
    node.outputCount = static_cast<int32_t>(definition->outputCount);
    node.outputs = store->editOutputs[index];
    node.link = &store->links[index];
    std::fill(std::begin(store->editOutputs[index]), std::end(store->editOutputs[index]), -1);
    store->links[index] = PipelineNodeLink();
  }
  // Each new node feeds the next; a node without outputs feeds nothing.
  for (int32_t i = first; i + 1 < pipeline->nodeCount; ++i) {
    PipelineNode& node = store->nodes[i];
    // Three nodes added to a pipeline of two get indices 2, 3 and 4, linked 2 to 3 to 4 by their
    // first outputs. Node 1 is not linked to node 2; that is left to the caller.
    if (node.outputCount > 0 && node.outputs[0] == -1) node.outputs[0] = i + 1;
  }
  if (firstIndex != nullptr) *firstIndex = first;
  return pipeline;
}

}  // namespace

Pipeline* PipelineCreate() {
  // A closed module has no free list to draw from and ends in the same error as an exhausted one.
  void* storage = g_open ? EngineFreeListAlloc(Area()->pipelines, kHintPipeline) : nullptr;
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(Pipeline)));
    return nullptr;
  }
  // Constructed in place in free-list storage, so PipelineDestroy calls the destructor itself and
  // must not use delete.
  return new (storage) Pipeline();
}

int32_t PipelineDestroy(Pipeline* pipeline) {
  if (pipeline == nullptr) {
    Fail(kErrorNullArgument);
    return 0;
  }
  // Pipelines go back to the module's free list, which a closed module no
  // longer has.
  if (!g_open) {
    Fail(kErrorWrongState);
    return 0;
  }
  // A pipeline that was never locked has no store and no nodes to undo.
  if (PipelineStore* store = pipeline->store) {
    for (int32_t n = 0; n < pipeline->nodeCount; ++n) {
      PipelineNode& node = store->nodes[n];
      // Nodes of a locked pipeline were terminated by PipelineLock or never initialised;
      // terminating them here would drop references they do not hold.
      if (pipeline->locked == 0) TermNode(&node, true);
      // Freed after TermNode, so that a node's terminator can still use its data.
      if (node.data != nullptr) EngineFree(node.data);
    }
    delete store;
  }
  pipeline->~Pipeline();
  EngineFreeListFree(Area()->pipelines, pipeline);
  return 1;
}

Pipeline* PipelineLock(Pipeline* pipeline) {
  if (pipeline == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  // Locking twice is harmless and does not nest: one unlock compiles the pipeline.
  if (pipeline->locked != 0) return pipeline;
  if (pipeline->store == nullptr) {
    pipeline->store = NewStore();
    if (pipeline->store == nullptr) return nullptr;
  }
  // The terminators run while slot maps and private data still exist; LayOutForEditing then takes
  // both away. Private data is lost by locking, whereas the node's data block is kept.
  for (int32_t n = 0; n < pipeline->nodeCount; ++n) TermNode(&pipeline->store->nodes[n], false);
  LayOutForEditing(pipeline);
  pipeline->locked = 1;
  return pipeline;
}

Pipeline* PipelineInsertNodes(Pipeline* pipeline, int32_t* firstIndex, PipelineNodeDefinition* definition, ...) {
  std::vector<PipelineNodeDefinition*> definitions;
  va_list arguments;
  va_start(arguments, definition);
  // The argument list must end with a null PipelineNodeDefinition pointer, as nothing else stops
  // the reading. A null first definition inserts nothing.
  for (PipelineNodeDefinition* d = definition; d != nullptr; d = va_arg(arguments, PipelineNodeDefinition*)) {
    // Collects at most one more than a pipeline can hold, which is enough for InsertNodes to
    // refuse the list.
    if (definitions.size() > static_cast<size_t>(kPipelineMaxNodes)) break;  // already too many
    definitions.push_back(d);
  }
  va_end(arguments);
  return InsertNodes(pipeline, firstIndex, definitions);
}

PipelineNode* PipelineFindNode(Pipeline* pipeline, const char* name, PipelineNode* after, int32_t* index) {
  if (pipeline == nullptr || name == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  int32_t start = 0;
  // The search goes on behind the given node, which must belong to this pipeline; passing each
  // result back in visits all nodes of one name. Not finding any raises no error.
  if (after != nullptr) start = static_cast<int32_t>(after - pipeline->nodes) + 1;
  for (int32_t n = start; n >= 0 && n < pipeline->nodeCount; ++n) {
    const char* nodeName = pipeline->nodes[n].definition->name;
    if (nodeName != nullptr && std::strcmp(nodeName, name) == 0) {
      if (index != nullptr) *index = n;
      return &pipeline->nodes[n];
    }
  }
  return nullptr;
}

PipelineNode* PipelineRemoveNode(PipelineNode* node, Pipeline* pipeline) {
  if (pipeline == nullptr || node == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  // A compiled pipeline keeps its nodes: taking one out of the compiled
  // array would leave an execute calling a hole.
  if (pipeline->locked == 0) {
    Fail(kErrorPipelineNotLocked);
    return nullptr;
  }
  const std::ptrdiff_t index = node - pipeline->nodes;
  if (index < 0 || index >= pipeline->nodeCount) {
    Fail(kErrorBadArgument);
    return nullptr;
  }
  RemoveFromEditable(pipeline, static_cast<int32_t>(index));
  // The pointer now stands for a place rather than the removed node: it holds the node that
  // followed, or a blank record if the last one was taken out.
  return node;
}

Pipeline* PipelineUnlock(Pipeline* pipeline) {
  if (pipeline == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  if (pipeline->locked == 0) {
    Fail(kErrorPipelineNotLocked);
    return nullptr;
  }
  // Nothing to compile; PipelineExecute refuses such a pipeline for want of an entry node.
  if (pipeline->nodeCount == 0) {
    pipeline->locked = 0;
    return pipeline;
  }
  if (pipeline->entryNode < 0 || pipeline->entryNode >= pipeline->nodeCount ||
      pipeline->nodes[pipeline->entryNode].definition == nullptr) {
    Fail(kErrorPipelineEntry);
    return nullptr;
  }
  // On failure the editable layout is still in place, so nothing has to be undone here. The nodes
  // may have new indices.
  if (!OrderNodes(pipeline)) return nullptr;
  // InitNodes undoes its own initialisations before it fails, so restoring the layout completes
  // the way back to an editable pipeline.
  if (!Compile(pipeline) || !InitNodes(pipeline)) {
    LayOutForEditing(pipeline);
    return nullptr;
  }
  pipeline->locked = 0;
  pipeline->entryNode = 0;
  return pipeline;
}

Pipeline* PipelineExecute(Pipeline* pipeline, void* data, int32_t resetHeap) {
  if (pipeline == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  // Only a compiled pipeline with an entry node runs.
  if (pipeline->locked != 0 || pipeline->nodeCount == 0) {
    Fail(pipeline->locked != 0 ? static_cast<uint32_t>(kErrorWrongState) : static_cast<uint32_t>(kErrorPipelineEntry));
    return nullptr;
  }
  // A nested run must not take the outer run's blocks away.
  if (resetHeap != 0 && g_runDepth == 0 && ExecutionHeapHasAllocations(g_heap)) ExecutionHeapReset(g_heap);

  // Bodies may execute other pipelines, so the outer run's state is kept on the stack and restored
  // at the end.
  Pipeline* const savedPipeline = g_current;
  const PipelineExecutionParameters savedParameters = g_parameters;
  g_current = pipeline;
  g_parameters = PipelineExecutionParameters{data, g_heap};
  ++g_runDepth;

  pipeline->packetState = 0;
  // The compile put the entry node at index 0. Other bodies are not called from here; they run
  // when a node's body passes control on.
  PipelineNode* entry = &pipeline->nodes[0];
  const PipelineNodeBody body = entry->definition->body;
  // A missing body counts as a failed run and raises no error here.
  const bool succeeded = body != nullptr && body(entry, &g_parameters) != 0;
  // A body has left the packet in use. Its slots are emptied whether or not the run succeeded, so
  // the next one starts with a clean packet.
  if (pipeline->packetState > 1) {
    pipeline->packetState = 2;
    PipelinePacket* packet = pipeline->packet;
    pipeline->packetState = 1;
    for (int32_t s = 0; packet != nullptr && s < packet->slotCount; ++s) {
      PipelinePacketSlot& slot = packet->slots[s];
      if (slot.inUse == 0) continue;
      // Blocks flagged as not owned belong to someone else; the slot just forgets them.
      if (slot.data != nullptr && (slot.flags & kPipelineSlotNotOwned) == 0) ExecutionHeapFree(g_heap, slot.data);
      slot.flags = 0;
      slot.data = nullptr;
      slot.word3 = 0;
      slot.word4 = 0;
      slot.inUse = 0;
    }
    if (packet != nullptr) packet->word0 = 0;
  }

  --g_runDepth;
  g_current = savedPipeline;
  g_parameters = savedParameters;
  return succeeded ? pipeline : nullptr;
}

ExecutionHeap* PipelineGetExecutionHeap() { return g_heap; }

// Points at the live settings in the module area, so the pointer is of no use after the module
// closes.
int32_t* PipelineGetSettingsBlock() { return g_open ? Area()->settings : nullptr; }

int32_t* PipelineSettingsFill(int32_t* block) {
  if (block == nullptr) {
    Fail(kErrorNullArgument);
    return nullptr;
  }
  // The caller's block must have room for all 11 values. In the started state it receives the
  // current settings.
  if (EngineGetState() == kEngineStateStarted && g_open) {
    std::memcpy(block, Area()->settings, sizeof kSettingsDefaults);
    return block;
  }
  // Outside the started state just the module's own block is accepted, and it is set to the
  // defaults.
  if (g_open && block == Area()->settings) {
    std::memcpy(block, kSettingsDefaults, sizeof kSettingsDefaults);
    return block;
  }
  Fail(kErrorSettingsBlock);
  return nullptr;
}

size_t PipelineModuleAreaSize() { return sizeof(PipelineModuleArea); }

void* PipelineModuleOpen(void* instance, int32_t offset, int32_t) {
  // A second open is refused before g_offset changes, so the module already open keeps its area.
  if (g_open) return nullptr;
  g_offset = offset;
  PipelineModuleArea* area = Area();
  std::memset(static_cast<void*>(area), 0, sizeof *area);
  // Both allocations come before g_open is set; if either fails the module stays closed, and the
  // heap is given back if the list was the one to fail.
  g_heap = ExecutionHeapCreate(4096);
  if (g_heap == nullptr) return nullptr;
  area->pipelines = FreeListCreate(sizeof(Pipeline), 64, 0, kHintPipelineList);
  if (area->pipelines == nullptr) {
    ExecutionHeapDestroy(g_heap);
    g_heap = nullptr;
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  area->maxNodes = kPipelineMaxNodes;
  // Must precede PipelineSettingsFill, which does not recognise the module's block while g_open is
  // false.
  g_open = true;
  PipelineSettingsFill(area->settings);
  return instance;
}

void* PipelineModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<PipelineModuleArea>(offset);
  // The list is null if open failed before creating it.
  if (area->pipelines != nullptr) FreeListDestroy(area->pipelines);
  area->pipelines = nullptr;
  ExecutionHeapDestroy(g_heap);
  g_heap = nullptr;
  g_current = nullptr;
  g_parameters = PipelineExecutionParameters();
  g_runDepth = 0;
  // From here on PipelineCreate and PipelineDestroy refuse to work, as the free list they use is
  // gone.
  g_open = false;
  return instance;
}
