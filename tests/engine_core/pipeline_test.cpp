// Pipelines: the editing and compile errors with the state each leaves, the
// compiled order, definition and node initialisation by reference count,
// cluster slots, executing with packet release, the execution heap and the
// settings block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/execution_heap.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "test_kit.h"

using testkit::TakeError;

namespace {

// What the fake definitions' callbacks did, in order, and which of them
// are told to fail ("nodeinit B", "configure C", ...).
std::vector<std::string> g_log;
// Holds the exact event texts that Answer builds, so a name here must match a callback prefix and
// a definition name.
std::set<std::string> g_failing;

// Logs the event before deciding the answer, so a callback told to fail still shows up in the log.
// 0 means failure and 1 success.
int32_t Answer(const std::string& event) {
  g_log.push_back(event);
  return g_failing.count(event) != 0 ? 0 : 1;
}

int32_t DefinitionInit(PipelineNodeDefinition* d) { return Answer(std::string("definit ") + d->name); }
// The two term callbacks return nothing and so cannot fail; they only leave their mark in the log.
void DefinitionTerm(PipelineNodeDefinition* d) { g_log.push_back(std::string("defterm ") + d->name); }
int32_t NodeInit(PipelineNode* n) { return Answer(std::string("nodeinit ") + n->definition->name); }
void NodeTerm(PipelineNode* n) { g_log.push_back(std::string("nodeterm ") + n->definition->name); }
int32_t Configure(PipelineNode* n, Pipeline*) { return Answer(std::string("configure ") + n->definition->name); }
int32_t Body(PipelineNode* n, const PipelineExecutionParameters*) {
  return Answer(std::string("body ") + n->definition->name);
}

// Output descriptors that pass everything on.
const PipelineOutputDescriptor kPassOn[kPipelineMaxOutputs + 1] = {};

// Builds a definition with all callbacks logging. Fields not set here keep the defaults of the
// type, and tests change them on the copy they receive. That copy must outlive the compiled
// pipelines that refer to it.
PipelineNodeDefinition Definition(const char* name, uint32_t outputs) {
  PipelineNodeDefinition d;
  d.name = name;
  d.body = Body;
  d.definitionInit = DefinitionInit;
  d.definitionTerm = DefinitionTerm;
  d.nodeInit = NodeInit;
  d.nodeTerm = NodeTerm;
  d.configure = Configure;
  d.outputCount = outputs;
  // The shared array has one descriptor more than the largest output count.
  d.outputs = kPassOn;
  return d;
}

// Brings the engine up for each test and owns the pipelines obtained through Make or Locked.
// Pipelines a test creates directly must be destroyed by that test.
class Pipelines : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
    g_log.clear();
    g_failing.clear();
  }
  void TearDown() override {
    // The pipelines go first, while the engine they were created in is still running.
    DestroyMade();
    EngineTest::TearDown();
  }
  // Compiled pipelines reach their definitions when destroyed: tests whose
  // definitions live on their stack destroy them before returning.
  void DestroyMade() {
    for (Pipeline* p : made_) PipelineDestroy(p);
    // Emptying the list lets a test call this itself and the teardown call it again without
    // destroying a pipeline twice.
    made_.clear();
  }
  Pipeline* Make() {
    Pipeline* p = PipelineCreate();
    // Recorded at once, so the pipeline is destroyed even if the test stops early at a failed
    // ASSERT.
    made_.push_back(p);
    return p;
  }
  // A locked pipeline holding one node per definition, each node feeding
  // the next through output 0 when it has outputs.
  Pipeline* Locked(std::vector<PipelineNodeDefinition*> definitions) {
    Pipeline* p = Make();
    EXPECT_EQ(PipelineLock(p), p);
    // One call per definition leaves the new nodes unlinked, since an insert links only the nodes
    // of its own call. The loop below then sets the links: three nodes give 0 to 1 and 1 to 2, and
    // the last keeps -1.
    for (PipelineNodeDefinition* d : definitions) EXPECT_EQ(PipelineInsertNodes(p, nullptr, d, nullptr), p);
    for (int32_t n = 0; n + 1 < p->nodeCount; ++n)
      if (p->nodes[n].outputCount > 0) p->nodes[n].outputs[0] = n + 1;
    return p;
  }
  // Reads the names in array order. Unlocking rearranges that array, so afterwards this is the
  // compiled order.
  std::vector<std::string> Order(Pipeline* p) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < p->nodeCount; ++i) names.push_back(p->nodes[i].definition->name);
    return names;
  }
  std::vector<Pipeline*> made_;
};

// ---------------------------------------------------------------------------
// Errors and the state they leave

TEST_F(Pipelines, PipelineEditingErrorsLeaveThePipelineAsItWas) {
  PipelineNodeDefinition one = Definition("one", 1);
  PipelineNodeDefinition wide = Definition("wide", 33);
  PipelineNodeDefinition crowded = Definition("crowded", 0);
  // No cluster array is set, so the count alone has to be enough for the refusal.
  crowded.clusterCount = 33;

  Pipeline* unlocked = Make();
  Pipeline* p = Locked({&one});
  // With the one node already in p, these 64 bring the total to 65.
  std::vector<PipelineNodeDefinition*> many(64, &one);

  struct Row {
    const char* what;
    Pipeline* pipeline;
    std::vector<PipelineNodeDefinition*> definitions;
    // The null pipeline is reported under id 0, while the errors about a pipeline's contents or
    // state carry id 1.
    int32_t pluginId;
    uint32_t code;
  };
  const Row rows[] = {
      {"null pipeline", nullptr, {&one}, 0, kErrorNullArgument},
      {"not locked", unlocked, {&one}, 1, kErrorPipelineNotLocked},
      {"65 nodes", p, many, 1, kErrorPipelineNodes},
      {"33 outputs after a good node", p, {&one, &wide}, 1, kErrorPipelineOutputs},
      {"33 cluster entries", p, {&crowded}, 1, kErrorPipelineClusters},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<PipelineNodeDefinition*> list = row.definitions;
    list.push_back(nullptr);
    Pipeline* answer = nullptr;
    // The insert takes its definitions as variable arguments closed by a null pointer, so each
    // count needs a call written out in full.
    switch (row.definitions.size()) {
      case 1:
        answer = PipelineInsertNodes(row.pipeline, nullptr, list[0], nullptr);
        break;
      case 2:
        answer = PipelineInsertNodes(row.pipeline, nullptr, list[0], list[1], nullptr);
        break;
      default:
        // 64 more through one call, beyond the one node already there.
        answer = PipelineInsertNodes(
            row.pipeline, nullptr, list[0], list[1], list[2], list[3], list[4], list[5], list[6], list[7], list[8],
            list[9], list[10], list[11], list[12], list[13], list[14], list[15], list[16], list[17], list[18],
            list[19], list[20], list[21], list[22], list[23], list[24], list[25], list[26], list[27], list[28],
            list[29], list[30], list[31], list[32], list[33], list[34], list[35], list[36], list[37], list[38],
            list[39], list[40], list[41], list[42], list[43], list[44], list[45], list[46], list[47], list[48],
            list[49], list[50], list[51], list[52], list[53], list[54], list[55], list[56], list[57], list[58],
            list[59], list[60], list[61], list[62], list[63], nullptr);
        break;
    }
    EXPECT_EQ(answer, nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, row.pluginId);
    EXPECT_EQ(error.code, row.code);
    // In the row with a good node before the wide one, the good node has to be taken out again.
    // The count is therefore 1 after each row, and the next row can use the same pipeline.
    EXPECT_EQ(p->nodeCount, 1);
    EXPECT_EQ(p->nodes[0].outputs[0], -1) << "a failed insert leaves no link to a removed node";
  }
}

TEST_F(Pipelines, PipelineUnlockErrorsKeepThePipelineLocked) {
  PipelineNodeDefinition e = Definition("E", 2), a = Definition("A", 1), b = Definition("B", 1),
                         c = Definition("C", 1);
  // Each row is one graph that must be refused. The outputs list the targets by node index, with
  // -1 for an unused output.
  struct Row {
    const char* what;
    std::vector<PipelineNodeDefinition*> nodes;
    std::vector<std::vector<int32_t>> outputs;  // per node
    int32_t entry;
    uint32_t code;
  };
  const Row rows[] = {
      {"entry index names no node", {&e, &a}, {{1, -1}, {-1}}, 2, kErrorPipelineEntry},
      {"negative entry index", {&e, &a}, {{1, -1}, {-1}}, -1, kErrorPipelineEntry},
      {"entry with an input", {&e, &a}, {{1, -1}, {0}}, 0, kErrorPipelineEntry},
      {"node without input", {&e, &a, &b}, {{1, -1}, {-1}, {-1}}, 0, kErrorPipelineNoInput},
      {"cycle E->B, B->C, C->B", {&e, &b, &c}, {{1, -1}, {2}, {1}}, 0, kErrorPipelineOrder},
      {"output naming no node", {&e, &a}, {{1, 7}, {-1}}, 0, kErrorPipelineOrder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Pipeline* p = Make();
    PipelineLock(p);
    // Inserted one by one, so that the only links are those the row sets afterwards.
    for (PipelineNodeDefinition* d : row.nodes) PipelineInsertNodes(p, nullptr, d, nullptr);
    for (size_t n = 0; n < row.outputs.size(); ++n)
      for (size_t o = 0; o < row.outputs[n].size(); ++o) p->nodes[n].outputs[o] = row.outputs[n][o];
    p->entryNode = row.entry;
    // Emptied just before the unlock, so any entry found later must come from the compile itself.
    g_log.clear();
    EXPECT_EQ(PipelineUnlock(p), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, 1);
    EXPECT_EQ(error.code, row.code);
    // The caller can mend the graph and unlock again without locking first.
    EXPECT_EQ(p->locked, 1);
    EXPECT_TRUE(g_log.empty()) << "nothing was initialised";
    // Still editable: a node can be added and removed.
    EXPECT_EQ(PipelineInsertNodes(p, nullptr, &a, nullptr), p);
    // The node just added is the last one, so removing it moves no other node and disturbs no
    // link.
    EXPECT_NE(PipelineRemoveNode(&p->nodes[p->nodeCount - 1], p), nullptr);
  }
}

TEST_F(Pipelines, PipelineOrderingThatFailsLeavesTheEntryNamedAtItsNewPlace) {
  PipelineNodeDefinition e = Definition("E", 1), b = Definition("B", 1), c = Definition("C", 1);
  // The helper links the nodes as a chain in the order given. The three assignments below replace
  // those links.
  Pipeline* p = Locked({&b, &c, &e});
  p->nodes[0].outputs[0] = 1;  // B -> C
  p->nodes[1].outputs[0] = 0;  // C -> B
  p->nodes[2].outputs[0] = 0;  // E -> B
  p->entryNode = 2;
  EXPECT_EQ(PipelineUnlock(p), nullptr);
  EXPECT_EQ(TakeError().code, kErrorPipelineOrder);
  // Placing E first swaps it with B, so indexes 0 and 2 change places before the cycle between B
  // and C is noticed.
  EXPECT_EQ(Order(p), (std::vector<std::string>{"E", "C", "B"})) << "the ordering had begun";
  EXPECT_EQ(p->entryNode, 0);
  EXPECT_EQ(p->nodes[1].outputs[0], 2) << "C still feeds B at its new index";
  // B is at index 2 now and still feeds C at index 1. With this link gone, E, B and C form a plain
  // chain.
  p->nodes[1].outputs[0] = -1;  // the cycle mended
  ASSERT_EQ(PipelineUnlock(p), p);
  EXPECT_EQ(Order(p), (std::vector<std::string>{"E", "B", "C"}));
  // The definitions are local variables and the pipeline is compiled, so it must be destroyed
  // before they go out of scope.
  DestroyMade();
}

TEST_F(Pipelines, PipelineWithoutNodesUnlocksAtOnceAndIsRefusedWhereStateMatters) {
  Pipeline* p = Make();
  EXPECT_EQ(p->locked, 0);
  // A new pipeline starts unlocked, so there is nothing to compile yet and the call is an error
  // rather than an empty success.
  EXPECT_EQ(PipelineUnlock(p), nullptr);
  EXPECT_EQ(TakeError().code, kErrorPipelineNotLocked);
  EXPECT_EQ(PipelineLock(p), p);
  EXPECT_EQ(PipelineLock(p), p) << "locking a locked pipeline changes nothing";
  EXPECT_EQ(PipelineUnlock(p), p);
  EXPECT_EQ(p->locked, 0);
  // An empty pipeline may be unlocked, but running it fails because there is no node to start
  // from.
  EXPECT_EQ(PipelineExecute(p, nullptr, 0), nullptr) << "no entry node to run";
  EXPECT_EQ(TakeError().code, kErrorPipelineEntry);

  PipelineNodeDefinition a = Definition("A", 0);
  Pipeline* q = Locked({&a});
  ASSERT_EQ(PipelineUnlock(q), q);
  // Nodes may be removed only while the pipeline is locked. The compiled pipeline must stay whole
  // after the refusal, which the run below confirms.
  EXPECT_EQ(PipelineRemoveNode(&q->nodes[0], q), nullptr);
  EXPECT_EQ(TakeError().code, kErrorPipelineNotLocked);
  EXPECT_EQ(q->nodeCount, 1);
  EXPECT_EQ(PipelineExecute(q, nullptr, 0), q) << "the node a refused remove left in place still runs";
  DestroyMade();
}

// ---------------------------------------------------------------------------
// Order

TEST_F(Pipelines, PipelineCompiledOrderRunsFromTheEntryDepthFirst) {
  PipelineNodeDefinition e = Definition("E", 2), a = Definition("A", 1), b = Definition("B", 1),
                         c = Definition("C", 1), x = Definition("X", 1), y = Definition("Y", 1),
                         z = Definition("Z", 1);
  // compiledOutputs uses the new indexes. In the second row E feeds nodes 1 and 0, B and A; after
  // compiling they sit at 1 and 2, so E's outputs read 1 and 2.
  struct Row {
    const char* what;
    std::vector<PipelineNodeDefinition*> nodes;
    std::vector<std::vector<int32_t>> outputs;  // set after insertion; empty: as inserted
    int32_t entry;
    // In the third row C is fed by both A and B, so placing A does not release it; it follows B.
    // In the last row C has A as its only source and is placed right after A, ahead of B.
    std::vector<std::string> order;
    std::vector<std::vector<int32_t>> compiledOutputs;
  };
  const Row rows[] = {
      {"a chain linked by insertion", {&x, &y, &z}, {}, 0, {"X", "Y", "Z"}, {{1}, {2}, {-1}}},
      {"the entry is the last node",
       {&a, &b, &e},
       {{-1}, {-1}, {1, 0}},
       2,
       {"E", "B", "A"},
       {{1, 2}, {-1}, {-1}}},
      {"a node waits for its last input",
       {&c, &b, &a, &e},
       {{-1}, {0}, {0}, {2, 1}},
       3,
       {"E", "A", "B", "C"},
       {{1, 2}, {3}, {3}, {-1}}},
      {"a target is placed at once, before the entry's next output",
       {&e, &b, &a, &c},
       {{2, 1}, {-1}, {3}, {-1}},
       0,
       {"E", "A", "C", "B"},
       {{1, 3}, {2}, {-1}, {-1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Pipeline* p = Make();
    PipelineLock(p);
    for (PipelineNodeDefinition* d : row.nodes) PipelineInsertNodes(p, nullptr, d, nullptr);
    if (row.outputs.empty()) {
      // One call: the nodes are linked through output 0.
      PipelineRemoveNode(&p->nodes[2], p);
      // Removal goes from the last node to the first, because removing a node moves the later ones
      // down and would shift the indexes still to be used.
      PipelineRemoveNode(&p->nodes[1], p);
      PipelineRemoveNode(&p->nodes[0], p);
      int32_t first = -1;
      // The three nodes go in again through one call, which sets the links 0 to 1 and 1 to 2 that
      // this row expects.
      ASSERT_EQ(PipelineInsertNodes(p, &first, row.nodes[0], row.nodes[1], row.nodes[2], nullptr), p);
      EXPECT_EQ(first, 0);
    } else {
      for (size_t n = 0; n < row.outputs.size(); ++n)
        for (size_t o = 0; o < row.outputs[n].size(); ++o) p->nodes[n].outputs[o] = row.outputs[n][o];
    }
    p->entryNode = row.entry;
    ASSERT_EQ(PipelineUnlock(p), p);
    EXPECT_EQ(Order(p), row.order);
    // Wherever the entry stood before, compiling moves it to the front and rewrites the index to
    // match.
    EXPECT_EQ(p->entryNode, 0);
    struct Relock {
      Pipeline* p;
      // Locks the pipeline at the end of the row, which releases its nodes' hold on the
      // definitions before the next row compiles the same ones again.
      ~Relock() { PipelineLock(p); }
    } relock{p};
    for (int32_t n = 0; n < p->nodeCount; ++n) {
      // Only the first outputCount outputs are compared, since those are the ones the node has.
      std::vector<int32_t> outputs(p->nodes[n].outputs, p->nodes[n].outputs + p->nodes[n].outputCount);
      EXPECT_EQ(outputs, row.compiledOutputs[static_cast<size_t>(n)]) << "node " << n;
      EXPECT_EQ(p->nodes[n].link, nullptr);
    }
  }
  DestroyMade();
}

TEST_F(Pipelines, PipelineInsertLinksOnlyNodesThatHaveOutputs) {
  PipelineNodeDefinition sink = Definition("sink", 0), b = Definition("B", 1), c = Definition("C", 1);
  // The node already present shows that linking starts with the nodes of the call and does not
  // reach back to earlier ones.
  Pipeline* p = Locked({&c});
  int32_t first = -1;
  ASSERT_EQ(PipelineInsertNodes(p, &first, &sink, &b, &c, nullptr), p);
  // The index of the first node added by the call: C holds 0, so the sink is 1, B is 2 and the new
  // C is 3.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(p->nodes[0].outputs[0], -1) << "a node from an earlier call is not linked";
  EXPECT_EQ(p->nodes[1].outputs[0], -1) << "a node without outputs feeds nothing";
  EXPECT_EQ(p->nodes[2].outputs[0], 3);
  EXPECT_EQ(p->nodes[3].outputs[0], -1);
}

TEST_F(Pipelines, PipelineRemoveFromALockedPipelineMovesLaterNodesDown) {
  PipelineNodeDefinition a = Definition("A", 2), b = Definition("B", 1), c = Definition("C", 1);
  Pipeline* p = Locked({&a, &b, &c});
  p->nodes[0].outputs[0] = 1;
  p->nodes[0].outputs[1] = 2;
  p->nodes[1].outputs[0] = 2;
  // Each of the two nodes gets a block of its own, so the test can tell whether the removal frees
  // the right one and carries the other along.
  p->nodes[2].data = EngineMalloc(16, 0);
  p->nodes[1].data = EngineMalloc(16, 0);
  PipelineNode* removed = &p->nodes[1];
  // The answer is the pointer passed in. Node C has moved into that place by now, so the pointer
  // must not be taken for the removed node any more.
  EXPECT_EQ(PipelineRemoveNode(removed, p), removed);
  EXPECT_EQ(Order(p), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(p->nodes[0].outputs[0], -1) << "the output to the removed node";
  EXPECT_EQ(p->nodes[0].outputs[1], 1) << "the output to the node that moved down";
  EXPECT_NE(p->nodes[1].data, nullptr) << "C kept its own block; B's was freed (the fixture counts blocks)";
  int32_t index = -1;
  // A null start searches from the first node, and the index comes back along with the node.
  EXPECT_EQ(PipelineFindNode(p, "C", nullptr, &index), &p->nodes[1]);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(PipelineFindNode(p, "B", nullptr, nullptr), nullptr);
  EXPECT_EQ(PipelineFindNode(p, "c", nullptr, nullptr), nullptr) << "names compare exactly";
  EXPECT_EQ(PipelineFindNode(p, "A", &p->nodes[0], nullptr), nullptr) << "the search starts after the given node";
}

// ---------------------------------------------------------------------------
// Initialisation by reference count

TEST_F(Pipelines, PipelineDefinitionsInitialiseOnceLastNodeFirst) {
  PipelineNodeDefinition shared = Definition("S", 1), last = Definition("L", 0);
  Pipeline* p = Locked({&shared, &shared, &last});
  ASSERT_EQ(PipelineUnlock(p), p);
  // Nodes are initialised from the last to the first. The definition's own init runs before its
  // first node only, so the second S node adds just a nodeinit. Configuring starts once all nodes
  // are initialised, again from the last.
  EXPECT_EQ(g_log, (std::vector<std::string>{"definit L", "nodeinit L", "definit S", "nodeinit S", "nodeinit S",
                                             "configure L", "configure S", "configure S"}));
  // The count goes up per node, not per pipeline: two S nodes in one pipeline make 2.
  EXPECT_EQ(shared.referenceCount, 2);
  EXPECT_EQ(last.referenceCount, 1);

  // A second pipeline of the same definition does not initialise it again.
  g_log.clear();
  Pipeline* q = Locked({&shared});
  q->nodes[0].outputs[0] = -1;
  ASSERT_EQ(PipelineUnlock(q), q);
  EXPECT_EQ(g_log, (std::vector<std::string>{"nodeinit S", "configure S"}));
  // The two nodes of p and the one of q.
  EXPECT_EQ(shared.referenceCount, 3);

  g_log.clear();
  EXPECT_EQ(PipelineLock(p), p);
  // Locking takes the nodes down from first to last, the reverse of their initialisation. S falls
  // from 3 to 1 and stays initialised for q, while L falls to 0 and is terminated.
  EXPECT_EQ(g_log, (std::vector<std::string>{"nodeterm S", "nodeterm S", "nodeterm L", "defterm L"}));
  EXPECT_EQ(shared.referenceCount, 1);
  EXPECT_EQ(p->nodes[0].slotMap, nullptr);
  // The editable arrays are back, which is how a locked pipeline can be told from a compiled one
  // by its nodes.
  EXPECT_NE(p->nodes[0].link, nullptr);
  EXPECT_EQ(p->nodes[0].outputs[0], 1) << "the compiled links come back to the editable arrays";
  DestroyMade();
}

TEST_F(Pipelines, PipelineFailedInitialisationRollsBackTheNodesAlreadyInitialised) {
  struct Row {
    const char* failing;
    std::vector<std::string> log;
  };
  // A step that failed is not undone itself. If nodeinit fails, the definition is terminated but
  // that node is not; if definit fails, neither is. A failing configure finds all nodes
  // initialised, so all three are taken down, first to last.
  const Row rows[] = {
      {"nodeinit B", {"definit C", "nodeinit C", "definit B", "nodeinit B", "defterm B", "nodeterm C", "defterm C"}},
      {"definit B", {"definit C", "nodeinit C", "definit B", "nodeterm C", "defterm C"}},
      {"configure B",
       {"definit C", "nodeinit C", "definit B", "nodeinit B", "definit A", "nodeinit A", "configure C",
        "configure B", "nodeterm A", "defterm A", "nodeterm B", "defterm B", "nodeterm C", "defterm C"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing);
    PipelineNodeDefinition a = Definition("A", 1), b = Definition("B", 1), c = Definition("C", 0);
    Pipeline* p = Locked({&a, &b, &c});
    g_failing = {row.failing};
    g_log.clear();
    EXPECT_EQ(PipelineUnlock(p), nullptr);
    EXPECT_EQ(g_log, row.log);
    EXPECT_EQ(p->locked, 1);
    // The sum must be zero, so no definition believes it is still in use by a pipeline that did
    // not compile.
    EXPECT_EQ(a.referenceCount + b.referenceCount + c.referenceCount, 0);
    EXPECT_EQ(p->nodes[0].outputs[0], 1) << "back in the editable layout";
    EXPECT_NE(p->nodes[0].link, nullptr);
    g_failing.clear();
    g_log.clear();
    EXPECT_EQ(PipelineUnlock(p), p) << "the same pipeline compiles once nothing fails";
    // Left locked, the pipeline holds no reference to this row's definitions, which end with the
    // row, while the pipeline itself lives until teardown.
    PipelineLock(p);
  }
}

TEST_F(Pipelines, PipelineDestroyReleasesDefinitionsAndFreesTheFlaggedOne) {
  // Allocated from the engine, because freeWhenUnused makes the engine free the definition when
  // its last reference goes. A local variable could not be used here.
  auto* owned = static_cast<PipelineNodeDefinition*>(EngineMalloc(sizeof(PipelineNodeDefinition), 0));
  *owned = Definition("owned", 0);
  owned->freeWhenUnused = 1;
  // Created directly rather than through Make, since the test destroys it and the teardown would
  // do so a second time.
  Pipeline* p = PipelineCreate();
  PipelineLock(p);
  PipelineInsertNodes(p, nullptr, owned, nullptr);
  p->nodes[0].data = EngineMalloc(8, 0);
  ASSERT_EQ(PipelineUnlock(p), p);
  g_log.clear();
  EXPECT_EQ(PipelineDestroy(p), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"nodeterm owned", "defterm owned"}));
  // The fixture's teardown finds the definition and the node's block freed.
}

// ---------------------------------------------------------------------------
// Clusters

class PipelineClusters : public Pipelines {
 protected:
  // Two clusters whose addresses are in this order.
  PipelineClusterDefinition clusters_[2] = {{"c", 0, 0xC0}, {"d", 0, 0xD0}};
  // Both pointers lead into one array, so a test can turn a cluster pointer back into an index by
  // subtraction: c is 0 and d is 1.
  const PipelineClusterDefinition* c_ = &clusters_[0];
  const PipelineClusterDefinition* d_ = &clusters_[1];
};

TEST_F(PipelineClusters, PipelineNodeWithoutClustersCompilesToNoSlots) {
  PipelineNodeDefinition a = Definition("A", 0);
  a.privateDataSize = 6;
  Pipeline* p = Locked({&a});
  ASSERT_EQ(PipelineUnlock(p), p);
  EXPECT_EQ(p->slotCount, 0);
  // A packet exists even when no slots are needed, with a null slot array, so code reading it must
  // go by slotCount.
  ASSERT_NE(p->packet, nullptr);
  EXPECT_EQ(p->packet->slotCount, 0);
  EXPECT_EQ(p->packet->slots, nullptr);
  EXPECT_EQ(p->packet->pipeline, p);
  EXPECT_EQ(p->nodes[0].slotMap, nullptr);
  ASSERT_NE(p->nodes[0].outputMasks, nullptr);
  // Without slots the mask array still has one element, and here all its bits are set.
  EXPECT_EQ(p->nodes[0].outputMasks[0], 0xFFFFFFFFu);
  EXPECT_EQ(p->entryClusterCount, 0);
  ASSERT_NE(p->nodes[0].privateData, nullptr);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(p->nodes[0].privateData, zeros, 8), 0) << "6 bytes rounded up to 8, zeroed";
  DestroyMade();
}

TEST_F(PipelineClusters, PipelineClusterSlotsFollowTheOutputsPassModes) {
  // A (entry) feeds B through output 0; B takes c and d as told; A names c
  // (with the given pass mode on output 0) and passes anything else on.
  struct Row {
    const char* what;
    uint32_t useC, useD;  // B's input use
    uint32_t modeC;       // A's output 0 for c
    uint32_t produceC;    // A makes c itself
    uint32_t code;        // 0: compiles
    int32_t slots;
    std::vector<uint32_t> masksA;
    std::vector<int32_t> entrySlotsB;  // c, d
    // Empty where A makes c itself, because then nothing has to be present when the pipeline
    // starts.
    std::vector<std::vector<uint32_t>> entryList;  // {cluster index, use, slot}
  };
  const Row rows[] = {
      {"B requires c, A passes it on", 1, 0, kPipelinePassOn, 0, 0, 1, {1, 1}, {0, -1}, {{0, 1, 0}}},
      {"A drops the c that B requires", 1, 0, kPipelineDrop, 0, kErrorPipelineDropped, 0, {}, {}, {}},
      {"A drops the c that B would take", 2, 0, kPipelineDrop, 0, 0, 0, {0xFFFFFFFF}, {-1, -1}, {}},
      {"A makes c and delivers it", 1, 0, kPipelineDeliver, 1, 0, 1, {1, 1}, {0, -1}, {}},
      // A's list holds c then d; new groups go to the front, so d's group
      // takes slot 0 first.
      {"B requires c and d", 1, 1, kPipelinePassOn, 0, 0, 2, {1, 1, 1}, {1, 0}, {{0, 1, 1}, {1, 1, 0}}},
      {"B requires c, takes d when it comes", 1, 2, kPipelinePassOn, 0, 0, 2, {1, 1, 1}, {1, 0},
       {{0, 1, 1}, {1, 2, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PipelineClusterEntry entriesA[1] = {{c_, row.produceC, nullptr}};
    const uint32_t modesA[1] = {row.modeC};
    // The mode array covers the one cluster A names. The last member is the mode for clusters A
    // does not name, which is how d gets through to B.
    const PipelineOutputDescriptor outputsA[1] = {{nullptr, modesA, kPipelinePassOn}};
    PipelineNodeDefinition a = Definition("A", 1);
    a.clusterCount = 1;
    a.clusters = entriesA;
    a.outputs = outputsA;
    const PipelineClusterEntry entriesB[2] = {{c_, 0, nullptr}, {d_, 0, nullptr}};
    // Runs parallel to entriesB: position 0 is the use of c and position 1 the use of d.
    const uint32_t useB[2] = {row.useC, row.useD};
    PipelineNodeDefinition b = Definition("B", 0);
    b.clusterCount = 2;
    b.clusters = entriesB;
    b.inputUse = useB;

    Pipeline* p = Locked({&a, &b});
    if (row.code != 0) {
      EXPECT_EQ(PipelineUnlock(p), nullptr);
      const ErrorRecord error = TakeError();
      EXPECT_EQ(error.pluginId, 1);
      EXPECT_EQ(error.code, row.code);
      EXPECT_EQ(p->locked, 1);
      EXPECT_EQ(p->packet, nullptr);
      // The pipeline is still locked after the failed unlock, so it does not hold on to this row's
      // definitions and needs no Relock.
      continue;
    }
    // Locked again before the row's definitions go.
    struct Relock {
      // Declared after the definitions and so destroyed before them, also when an ASSERT leaves
      // early. If the unlock itself failed, locking again changes nothing.
      Pipeline* p;
      ~Relock() { PipelineLock(p); }
    } relock{p};
    ASSERT_EQ(PipelineUnlock(p), p);
    EXPECT_EQ(p->slotCount, row.slots);
    EXPECT_EQ(p->packet->slotCount, row.slots);
    // A node has one mask more than there are slots, so the copy takes slots + 1 elements.
    std::vector<uint32_t> masksA(p->nodes[0].outputMasks, p->nodes[0].outputMasks + row.slots + 1);
    EXPECT_EQ(masksA, row.masksA);
    std::vector<int32_t> entrySlotsB(p->nodes[1].entrySlots, p->nodes[1].entrySlots + 2);
    EXPECT_EQ(entrySlotsB, row.entrySlotsB);
    std::vector<std::vector<uint32_t>> entryList;
    for (int32_t i = 0; i < p->entryClusterCount; ++i) {
      const PipelineEntryCluster& e = p->entryClusters[i];
      // Index, use and slot in that order. In the row that requires both clusters, c gives {0, 1,
      // 1}, since it sits in slot 1, and d gives {1, 1, 0}.
      entryList.push_back({static_cast<uint32_t>(e.cluster - clusters_), e.inputUse, static_cast<uint32_t>(e.slot)});
    }
    EXPECT_EQ(entryList, row.entryList);
    // Both nodes see the same compiled record in every slot they hold, with
    // the cluster's attributes copied in.
    for (int32_t s = 0; s < row.slots; ++s) {
      ASSERT_NE(p->nodes[0].slotMap[s], nullptr);
      EXPECT_EQ(p->nodes[0].slotMap[s], p->nodes[1].slotMap[s]);
      EXPECT_EQ(p->nodes[0].slotMap[s]->attributes, p->nodes[0].slotMap[s]->cluster == c_ ? 0xC0u : 0xD0u);
    }
  }
}

TEST_F(PipelineClusters, PipelineThreeNodeChainSharesOneSlot) {
  // Only C names the cluster. A and B must still hold the slot, because the data has to pass
  // through them to reach C.
  const PipelineClusterEntry entries[1] = {{c_, 0, nullptr}};
  const uint32_t required[1] = {kPipelineInputRequired};
  PipelineNodeDefinition a = Definition("A", 1), b = Definition("B", 1), c = Definition("C", 0);
  c.clusterCount = 1;
  c.clusters = entries;
  c.inputUse = required;
  Pipeline* p = Locked({&a, &b, &c});
  ASSERT_EQ(PipelineUnlock(p), p);
  EXPECT_EQ(p->slotCount, 1);
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(p->nodes[n].slotMap, nullptr);
    EXPECT_EQ(p->nodes[n].slotMap[0]->cluster, c_);
  }
  // Bit 0 stands for output 0, the one output of A and of B, through which the slot's data goes
  // on.
  EXPECT_EQ(p->nodes[0].outputMasks[1], 1u);
  EXPECT_EQ(p->nodes[1].outputMasks[1], 1u);
  EXPECT_EQ(p->nodes[2].outputMasks[0], 0u) << "C holds c and passes it nowhere";
  EXPECT_EQ(p->nodes[2].entrySlots[0], 0);
  ASSERT_EQ(p->entryClusterCount, 1);
  // C's requirement travels back through B and A and becomes a demand on whatever is present at
  // the entry.
  EXPECT_EQ(p->entryClusters[0].inputUse, kPipelineInputRequired);
  DestroyMade();
}

TEST_F(PipelineClusters, PipelineClusterDroppedOnOnePathStillArrivesByTheOther) {
  // E feeds A (output 0) and B (output 1); both feed C, which takes c when
  // it comes. E drops c on the outputs given.
  struct Row {
    const char* what;
    uint32_t modeToA, modeToB;
    int32_t slots;
    // Listed in compiled order, which equals the insertion order here and is checked before the
    // loop relies on it.
    std::vector<bool> holds;  // E, A, B, C hold c
    // One bit per output: dropping c towards A and passing it to B leaves only bit 1 set, which is
    // 2.
    uint32_t masksE0;
    int32_t entrySlotC;
  };
  const Row rows[] = {
      {"dropped towards A only", kPipelineDrop, kPipelinePassOn, 1, {true, false, true, true}, 2, 0},
      {"dropped on both paths", kPipelineDrop, kPipelineDrop, 0, {false, false, false, false}, 0xFFFFFFFF, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PipelineClusterEntry namesC[1] = {{c_, 0, nullptr}};
    const uint32_t toA[1] = {row.modeToA}, toB[1] = {row.modeToB};
    const PipelineOutputDescriptor outputsE[2] = {{nullptr, toA, kPipelinePassOn}, {nullptr, toB, kPipelinePassOn}};
    PipelineNodeDefinition e = Definition("E", 2), a = Definition("A", 1), b = Definition("B", 1),
                           c = Definition("C", 0);
    // E names the same cluster as C does, so that its output descriptors can state a mode for it.
    e.clusterCount = 1;
    e.clusters = namesC;
    e.outputs = outputsE;
    const uint32_t optional[1] = {kPipelineInputOptional};
    c.clusterCount = 1;
    c.clusters = namesC;
    c.inputUse = optional;
    Pipeline* p = Locked({&e, &a, &b, &c});
    // Locked has made the chain E, A, B, C. E gets B as its second target, and A is turned from B
    // to C, which gives C two inputs.
    p->nodes[0].outputs[1] = 2;
    p->nodes[1].outputs[0] = 3;
    ASSERT_EQ(PipelineUnlock(p), p);
    struct Relock {
      Pipeline* p;
      ~Relock() { PipelineLock(p); }
    } relock{p};
    EXPECT_EQ(Order(p), (std::vector<std::string>{"E", "A", "B", "C"}));
    EXPECT_EQ(p->slotCount, row.slots);
    for (int32_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      // With no slots the map may be null, so the count is tested first. A null entry means the
      // node does not hold the slot.
      const bool holds = p->slotCount > 0 && p->nodes[n].slotMap[0] != nullptr;
      EXPECT_EQ(holds, row.holds[static_cast<size_t>(n)]);
    }
    EXPECT_EQ(p->nodes[0].outputMasks[0], row.masksE0);
    // In the first row C still finds c in slot 0 through B, although A, its other source, holds
    // nothing there.
    EXPECT_EQ(p->nodes[3].entrySlots[0], row.entrySlotC);
    EXPECT_EQ(p->entryClusterCount, row.slots) << "E takes c when it comes, in slot 0";
  }
}

TEST_F(PipelineClusters, PipelineBadClusterEntriesAreRefused) {
  // An entry with a null cluster pointer, against an array that names one real cluster in two
  // entries.
  const PipelineClusterEntry none[1] = {{nullptr, 0, nullptr}};
  const PipelineClusterEntry twice[2] = {{c_, 0, nullptr}, {c_, 0, nullptr}};
  struct Row {
    const char* what;
    const PipelineClusterEntry* entries;
    uint32_t count;
    uint32_t code;
  };
  const Row rows[] = {
      {"an entry naming no cluster", none, 1, kErrorPipelineNoCluster},
      {"one cluster named twice", twice, 2, kErrorPipelineTwice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PipelineNodeDefinition a = Definition("A", 0);
    a.clusterCount = row.count;
    a.clusters = row.entries;
    Pipeline* p = Locked({&a});
    // The helper's insert has accepted the node already; cluster entries are looked at only when
    // the pipeline is compiled.
    EXPECT_EQ(PipelineUnlock(p), nullptr);
    EXPECT_EQ(TakeError().code, row.code);
    EXPECT_EQ(p->locked, 1);
  }
}

// ---------------------------------------------------------------------------
// Execute

Pipeline* g_running = nullptr;
// A body receives just its node and the run's parameters, so the tests hand over the pipelines it
// works on through these globals.
Pipeline* g_inner = nullptr;
std::vector<void*> g_blocks;
// A copy, so that the test can look at the parameters after the run has ended.
PipelineExecutionParameters g_seen;

// Fills slot 0 with a heap block, slot 1 with one the packet does not own,
// and asks for the packet to be released.
int32_t FillingBody(PipelineNode*, const PipelineExecutionParameters* parameters) {
  g_seen = *parameters;
  PipelinePacket* packet = g_running->packet;
  void* owned = ExecutionHeapAlloc(parameters->heap, 64);
  void* foreign = ExecutionHeapAlloc(parameters->heap, 64);
  // Remembered for the test, which has to free the second block itself.
  g_blocks = {owned, foreign};
  packet->slots[0].data = owned;
  packet->slots[0].inUse = 1;
  // The nonzero values here and in word0 are marks: the test finds them zeroed once the packet has
  // been released.
  packet->slots[0].word3 = 7;
  packet->slots[1].data = foreign;
  packet->slots[1].flags = kPipelineSlotNotOwned;
  packet->slots[1].inUse = 1;
  packet->word0 = 3;
  // The run itself does the release after the body returns, and leaves the state at 1.
  g_running->packetState = 2;
  return 1;
}

// Keeps a block while a nested run asks for a reset.
int32_t NestingBody(PipelineNode*, const PipelineExecutionParameters* parameters) {
  void* kept = ExecutionHeapAlloc(parameters->heap, 32);
  std::memset(kept, 0x5A, 32);
  // The last argument is 1 here as well. The nested run must not clear the heap, because the outer
  // run still has a block in it.
  const bool inner = PipelineExecute(g_inner, nullptr, 1) != nullptr;
  // Byte 31 is the last of the 32, so the pattern is checked at the far end of the block.
  const bool intact = ExecutionHeapHasAllocations(parameters->heap) && static_cast<uint8_t*>(kept)[31] == 0x5A;
  // Read after the nested run on purpose: if that run had overwritten the outer parameters, the
  // copy would show it.
  g_seen = *parameters;
  return inner && intact ? 1 : 0;
}

TEST_F(PipelineClusters, PipelineExecuteHandsOverDataAndReleasesThePacket) {
  // The 1 in each entry says that A makes the cluster itself, so both get a slot without anything
  // being supplied at the entry.
  const PipelineClusterEntry entries[2] = {{c_, 1, nullptr}, {d_, 1, nullptr}};
  PipelineNodeDefinition a = Definition("A", 0);
  a.clusterCount = 2;
  a.clusters = entries;
  a.body = FillingBody;
  Pipeline* p = Locked({&a});
  ASSERT_EQ(PipelineUnlock(p), p);
  // An ASSERT, because the body writes to slots 0 and 1 without checking the count.
  ASSERT_EQ(p->slotCount, 2);
  // Must be set before the run, since the body reaches the packet through it.
  g_running = p;
  int data = 0;
  ASSERT_EQ(PipelineExecute(p, &data, 1), p);
  EXPECT_EQ(g_seen.data, &data);
  EXPECT_EQ(g_seen.heap, PipelineGetExecutionHeap());
  EXPECT_EQ(p->packetState, 1);
  EXPECT_EQ(p->packet->word0, 0);
  EXPECT_EQ(p->packet->slots[0].data, nullptr);
  EXPECT_EQ(p->packet->slots[0].word3, 0u);
  EXPECT_EQ(p->packet->slots[0].inUse, 0u);
  // The pointer is cleared in this slot too; the flag decides only whether the block behind it is
  // freed.
  EXPECT_EQ(p->packet->slots[1].data, nullptr);
  EXPECT_EQ(PipelineGetExecutionHeap()->usedCount, 1) << "the slot that did not own its block left it in use";
  // Nothing else refers to this block any more, so the copy kept by the body is the only way to
  // free it.
  ExecutionHeapFree(PipelineGetExecutionHeap(), g_blocks[1]);
  DestroyMade();
}

TEST_F(Pipelines, PipelineExecuteReportsTheBodysAnswerAndKeepsTheOuterRunsBlocks) {
  PipelineNodeDefinition a = Definition("A", 0);
  Pipeline* p = Locked({&a});
  ASSERT_EQ(PipelineUnlock(p), p);
  g_failing = {"body A"};
  // A body answering 0 turns the whole run into a null result. The pipeline is not damaged by it
  // and runs again at once.
  EXPECT_EQ(PipelineExecute(p, nullptr, 0), nullptr);
  g_failing.clear();
  EXPECT_EQ(PipelineExecute(p, nullptr, 0), p);

  PipelineNodeDefinition outer = Definition("outer", 0);
  outer.body = NestingBody;
  Pipeline* o = Locked({&outer});
  ASSERT_EQ(PipelineUnlock(o), o);
  // The nested run uses the simple pipeline from above, which has to be compiled and no longer
  // told to fail.
  g_inner = p;
  int data = 0;
  EXPECT_EQ(PipelineExecute(o, &data, 1), o);
  EXPECT_EQ(g_seen.data, &data) << "the outer run's parameters survive the nested run";

  Pipeline* locked = Locked({&a});
  EXPECT_EQ(PipelineExecute(locked, nullptr, 0), nullptr);
  // Running a pipeline that is still being edited is a different error from running a compiled one
  // without nodes.
  EXPECT_EQ(TakeError().code, kErrorWrongState);
  DestroyMade();
}

TEST_F(Pipelines, PipelineFromTheFreeListRunsAndGoesBack) {
  // The fixture has started the engine already, so it is shut down and brought up again with 0. No
  // pipeline has been made yet that could be left behind.
  testkit::ShutDownEngine();
  BringUp(0);
  PipelineNodeDefinition a = Definition("A", 0);
  std::vector<Pipeline*> pipelines;
  // All seventy are alive at the same time and share one definition, so its count rises to 70 and
  // must come back to 0.
  for (int i = 0; i < 70; ++i) {
    Pipeline* p = PipelineCreate();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(PipelineLock(p), p);
    ASSERT_EQ(PipelineInsertNodes(p, nullptr, &a, nullptr), p);
    ASSERT_EQ(PipelineUnlock(p), p);
    pipelines.push_back(p);
  }
  EXPECT_EQ(a.referenceCount, 70);
  EXPECT_EQ(PipelineExecute(pipelines.back(), nullptr, 1), pipelines.back());
  // These pipelines were not made through the fixture, so each is destroyed here and not again at
  // teardown.
  for (Pipeline* p : pipelines) EXPECT_EQ(PipelineDestroy(p), 1);
  EXPECT_EQ(a.referenceCount, 0);
}

// ---------------------------------------------------------------------------
// Execution heap

TEST_F(Pipelines, PipelineExecutionHeapSizesMergesAndResets) {
  struct SizeRow {
    size_t asked;
    size_t blockSize;
  };
  // Sizes below 1024 are raised to it and larger ones are rounded up to a multiple of 32: 1025
  // becomes 33 * 32 = 1056, and 5000 becomes 157 * 32 = 5024.
  const SizeRow sizes[] = {{0, 1024}, {100, 1024}, {1024, 1024}, {1025, 1056}, {5000, 5024}};
  for (const SizeRow& row : sizes) {
    SCOPED_TRACE(row.asked);
    ExecutionHeap* heap = ExecutionHeapCreate(row.asked);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->blockSize, row.blockSize);
    EXPECT_EQ(heap->freeCount, 1);
    ExecutionHeapDestroy(heap);
  }

  ExecutionHeap* heap = ExecutionHeapCreate(1024);
  void* a = ExecutionHeapAlloc(heap, 100);
  void* b = ExecutionHeapAlloc(heap, 100);
  void* c = ExecutionHeapAlloc(heap, 100);
  EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 128 + 32) << "100 rounds to 128, behind a header";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  // The three blocks were cut one after another from the same free block, so only the remainder is
  // free.
  EXPECT_EQ(heap->freeCount, 1);
  ExecutionHeapFree(heap, b);
  // b lies between a and c, both in use, so it cannot merge and counts beside the remainder.
  EXPECT_EQ(heap->freeCount, 2);
  ExecutionHeapFree(heap, a);
  EXPECT_EQ(heap->freeCount, 2) << "a merged with b";
  ExecutionHeapFree(heap, c);
  // c has free memory on both sides, the joined a and b below and the remainder above, so this
  // free closes both gaps.
  EXPECT_EQ(heap->freeCount, 1) << "everything merged back into one block";
  EXPECT_FALSE(ExecutionHeapHasAllocations(heap));
  // One 32-byte header stays in front of the block, which leaves 992 of the 1024 bytes.
  EXPECT_EQ(heap->freeBlocks[0].size, 1024u - 32u);

  // Rounding up to a multiple of 32 would wrap round to a small number, so the request has to be
  // refused before any memory is sought.
  EXPECT_EQ(ExecutionHeapAlloc(heap, SIZE_MAX), nullptr) << "a size that cannot be rounded";
  EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
  void* big = ExecutionHeapAlloc(heap, 4000);
  ASSERT_NE(big, nullptr) << "a block larger than a chunk gets a chunk of its own";
  std::memset(big, 1, 4000);
  // Leaves a second block in use, this one small enough for the first chunk, so the reset has two
  // live blocks to clear.
  ExecutionHeapAlloc(heap, 500);
  ExecutionHeapReset(heap);
  EXPECT_FALSE(ExecutionHeapHasAllocations(heap));
  // The reset keeps the extra chunk for later use, and blocks of different chunks do not merge.
  EXPECT_EQ(heap->freeCount, 2) << "one free block per chunk";
  ExecutionHeapDestroy(heap);
}

// ---------------------------------------------------------------------------
// Settings block

TEST_F(Pipelines, PipelineSettingsBlockHoldsTheDefaultsAndIsCopiedOut) {
  const int32_t defaults[11] = {7, 2, 5, 6, 0, 1, 1, 2, -1, 0, -1};
  ASSERT_NE(PipelineGetSettingsBlock(), nullptr);
  // Compares all eleven values as raw bytes, so their order and width are part of what is fixed
  // here.
  EXPECT_EQ(std::memcmp(PipelineGetSettingsBlock(), defaults, sizeof defaults), 0);
  // Starts out zeroed, so the comparison below can succeed only if the fill wrote the values.
  int32_t copy[11] = {};
  EXPECT_EQ(PipelineSettingsFill(copy), copy);
  EXPECT_EQ(std::memcmp(copy, defaults, sizeof defaults), 0);
  EXPECT_EQ(PipelineSettingsFill(nullptr), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
  // The same buffer was filled a moment ago, so stopping the engine is the only thing that has
  // changed when the next call refuses it.
  ASSERT_EQ(EngineStop(), 1);
  EXPECT_EQ(PipelineSettingsFill(copy), nullptr) << "outside state 3 only the module's own block is filled";
  EXPECT_EQ(TakeError().code, kErrorSettingsBlock);
}

}  // namespace
