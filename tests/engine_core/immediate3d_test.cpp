// Immediate-mode 3D: the batch a transform stores, the render request, the
// errors and their precedence, the pipeline slots and the driver's default
// pipelines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/execution_heap.h"
#include "engine/core/immediate3d.h"
#include "engine/core/pipeline.h"
#include "test_kit.h"

using testkit::TakeError;

namespace {

// What the fake pipelines' single nodes saw.
struct Run {
  // The name from the node's definition, which is how a test tells which pipeline ran.
  std::string pipeline;
  // A copy taken while the node runs. Later calls change the engine's own batch (Immediate3DEnd
  // clears its vertex pointer), so a pointer kept here would show the wrong state.
  Immediate3DBatch batch;
  // Sampled inside the body, so it shows whether the heap was reset before the pipeline started,
  // not what happened to it afterwards.
  bool heapHadAllocations;
};
// Each pipeline here has a single node, so the number of entries is the number of pipeline runs,
// in the order they happened.
std::vector<Run> g_runs;
bool g_bodyFails = false;

// The run is recorded before the result is chosen, so a body told to fail through g_bodyFails
// still leaves its entry in g_runs.
int32_t RecordingBody(PipelineNode* node, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  g_runs.push_back(Run{node->definition->name, *batch, ExecutionHeapHasAllocations(parameters->heap)});
  return g_bodyFails ? 0 : 1;
}

// These have static storage and so outlive the pipelines built from them; the body reads its name
// through the node's definition pointer. SetUp fills them again for each test.
PipelineNodeDefinition g_transformNode, g_renderNode, g_otherNode, g_defaultTransformNode, g_defaultRenderNode;

PipelineNodeDefinition NodeNamed(const char* name) {
  PipelineNodeDefinition d;
  d.name = name;
  d.body = RecordingBody;
  return d;
}

// A pipeline takes nodes only between lock and unlock, so the steps run in this order, and a null
// from one of them makes the whole result null.
Pipeline* OneNodePipeline(PipelineNodeDefinition* definition) {
  Pipeline* p = PipelineCreate();
  if (p == nullptr || PipelineLock(p) == nullptr || PipelineInsertNodes(p, nullptr, definition, nullptr) == nullptr ||
      PipelineUnlock(p) == nullptr)
    return nullptr;
  return p;
}

// Counts attempts, not successes: both factories increment it before they make anything, so a
// failing render factory is counted too.
int g_factoryCalls = 0;
bool g_renderFactoryFails = false;
Pipeline* MakeDefaultTransform() {
  ++g_factoryCalls;
  return OneNodePipeline(&g_defaultTransformNode);
}
Pipeline* MakeDefaultRender() {
  ++g_factoryCalls;
  return g_renderFactoryFails ? nullptr : OneNodePipeline(&g_defaultRenderNode);
}

// The fixture resets the recorder and the fakes, then leaves the start of the engine to the test,
// which picks one of three ways: plain BringUp with empty slots, pipelines set by the caller, or
// driver factories. The choice cannot be made in SetUp because factories must be in place before
// the engine starts.
class Immediate : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_transformNode = NodeNamed("transform");
    g_renderNode = NodeNamed("render");
    g_otherNode = NodeNamed("other");
    g_defaultTransformNode = NodeNamed("default transform");
    g_defaultRenderNode = NodeNamed("default render");
    g_runs.clear();
    g_bodyFails = false;
    g_factoryCalls = 0;
    g_renderFactoryFails = false;
  }
  void TearDown() override {
    // Only pipelines passed to Keep are destroyed here, ahead of the base teardown. Defaults made
    // by the factories belong to the engine module and must not be added to made_, or they would
    // be destroyed twice.
    for (Pipeline* p : made_) PipelineDestroy(p);
    EngineTest::TearDown();
  }
  // The engine with the caller's pipelines in every slot.
  void BringUpWithPipelines() {
    // The engine comes up first here, the reverse of BringUpWithFactories, because the slots are
    // set by ordinary calls on a running engine.
    BringUp();
    transform_ = Keep(OneNodePipeline(&g_transformNode));
    render_ = Keep(OneNodePipeline(&g_renderNode));
    Immediate3DSetTransformPipeline(transform_);
    // Slot 6 is filled as well, so a refusal to draw type 6 in the error table cannot be blamed on
    // a missing pipeline.
    for (int32_t type = 1; type <= 6; ++type) Immediate3DSetRenderPipeline(render_, type);
  }
  // The engine with a driver that makes the default pipelines.
  void BringUpWithFactories() {
    // A copy of the current driver with two entries replaced, so its other functions stay in use.
    // It is installed before BringUp because the factories are called during the start.
    EngineDriver driver = *EngineGetDriver();
    driver.immediate3DTransformPipelineCreate = MakeDefaultTransform;
    driver.immediate3DRenderPipelineCreate = MakeDefaultRender;
    EngineSetDriver(&driver);
    BringUp();
  }
  Pipeline* Keep(Pipeline* p) {
    made_.push_back(p);
    return p;
  }
  Immediate3DVertex vertices_[4];
  Pipeline* transform_ = nullptr;
  Pipeline* render_ = nullptr;
  std::vector<Pipeline*> made_;
};

TEST_F(Immediate, ImmediateTransformStoresTheBatchAndRenderHandsOverTheRequest) {
  BringUpWithPipelines();
  // Just a recognisable address: the recording body copies the pointer and never reads a matrix
  // through it.
  const Matrix* matrix = reinterpret_cast<const Matrix*>(&vertices_[3]);
  ASSERT_EQ(Immediate3DTransform(vertices_, 4, matrix, 1), vertices_);
  ASSERT_EQ(g_runs.size(), 1u);
  // This refers into g_runs, and the next draw appends to that vector and may move its elements,
  // so all checks on it come before the render call.
  const Immediate3DBatch& stored = g_runs[0].batch;
  EXPECT_EQ(g_runs[0].pipeline, "transform");
  EXPECT_EQ(stored.vertexCount, 4);
  EXPECT_EQ(stored.vertices, vertices_);
  EXPECT_EQ(stored.stride, 36);
  EXPECT_EQ(stored.flags, 25u) << "flags 1 are stored with 8 and 16 added";
  EXPECT_EQ(stored.matrix, matrix);

  ASSERT_EQ(Immediate3DRenderPrimitive(kPrimitiveTriangleStrip), 1);
  ASSERT_EQ(g_runs.size(), 2u);
  // The render pipeline receives the same batch type as the transform did, with the request inside
  // it.
  const Immediate3DRenderRequest& request = g_runs[1].batch.request;
  EXPECT_EQ(g_runs[1].pipeline, "render");
  EXPECT_EQ(request.pipeline, render_);
  EXPECT_EQ(request.primitiveType, 4);
  EXPECT_EQ(request.indices, nullptr);
  EXPECT_EQ(request.vertexCount, 4);

  EXPECT_EQ(Immediate3DEnd(), 1);
  EXPECT_EQ(Immediate3DEnd(), 0) << "no batch is open any more";
  EXPECT_EQ(Immediate3DGetBatch()->vertices, nullptr);
}

TEST_F(Immediate, ImmediateErrorsAndTheirPrecedence) {
  BringUpWithPipelines();
  // At the stride of 36 bytes expected above this is 65537 x 36 = 2359332 bytes, too much to put
  // on a stack with confidence. One element more than the limit lets both sides of it be tried.
  static Immediate3DVertex many[65537];
  struct Row {
    const char* what;
    bool openBatchFirst;
    int32_t count;     // > 0: a transform of this many; 0: a render of `type`
    bool nullVertices;
    int32_t type;
    int32_t pluginId;
    uint32_t code;     // 0: succeeds
    size_t runs;       // pipeline runs the call made
  };
  const Row rows[] = {
      {"65536 vertices", false, 65536, false, 0, 0, 0, 1},
      {"65537 vertices", false, 65537, false, 0, 1, kErrorImmediateTooMany, 0},
      {"null vertices", false, 3, true, 0, 0, kErrorNullArgument, 0},
      {"render without a batch", false, 0, false, 3, 1, kErrorImmediateNoBatch, 0},
      {"type 9 without a batch: the batch is checked first", false, 0, false, 9, 1, kErrorImmediateNoBatch, 0},
      {"type 0", true, 0, false, 0, 1, kErrorImmediatePrimitive, 0},
      {"type 6 is never drawn", true, 0, false, 6, 1, kErrorImmediatePrimitive, 0},
      {"type 9", true, 0, false, 9, 1, kErrorImmediatePrimitive, 0},
      {"type 5", true, 0, false, 5, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Closes whatever the previous row left open; the result is ignored because 0 merely means
    // that no batch was open.
    Immediate3DEnd();
    if (row.openBatchFirst) {
      ASSERT_NE(Immediate3DTransform(vertices_, 4, nullptr, 0), nullptr);
    }
    // The transform that opens the batch runs a pipeline of its own, so the recorder is cleared
    // after it and the row counts only the call under test.
    g_runs.clear();
    TakeError();
    bool ok;
    if (row.count > 0)
      ok = Immediate3DTransform(row.nullVertices ? nullptr : many, row.count, nullptr, 0) != nullptr;
    else
      ok = Immediate3DRenderPrimitive(row.type) != 0;
    EXPECT_EQ(ok, row.code == 0);
    const ErrorRecord error = TakeError();
    if (row.code != 0) {
      EXPECT_EQ(error.pluginId, row.pluginId);
      EXPECT_EQ(error.code, row.code);
    }
    EXPECT_EQ(g_runs.size(), row.runs);
  }
}

TEST_F(Immediate, ImmediateTransformResetsTheHeapAndRenderDoesNot) {
  BringUpWithPipelines();
  ExecutionHeap* heap = PipelineGetExecutionHeap();
  // Leaves something on the shared heap for the transform to discard. The second allocation, made
  // after the transform, must still be there when the render body looks.
  ExecutionHeapAlloc(heap, 64);
  ASSERT_NE(Immediate3DTransform(vertices_, 2, nullptr, 0), nullptr);
  EXPECT_FALSE(g_runs.back().heapHadAllocations);
  ExecutionHeapAlloc(heap, 64);
  ASSERT_EQ(Immediate3DRenderPrimitive(kPrimitiveLineList), 1);
  EXPECT_TRUE(g_runs.back().heapHadAllocations);
}

TEST_F(Immediate, ImmediateFailedTransformLeavesTheBatchOpen) {
  BringUpWithPipelines();
  g_bodyFails = true;
  EXPECT_EQ(Immediate3DTransform(vertices_, 2, nullptr, 0), nullptr);
  // Must be cleared before the render, which uses the same body and would otherwise fail for that
  // reason.
  g_bodyFails = false;
  EXPECT_EQ(Immediate3DRenderPrimitive(kPrimitiveLineList), 1) << "the render runs over the stored vertices";
  EXPECT_EQ(Immediate3DEnd(), 1);
}

TEST_F(Immediate, ImmediateWithoutDriverPipelinesDrawingFails) {
  BringUp();
  EXPECT_EQ(Immediate3DGetTransformPipeline(), nullptr);
  EXPECT_EQ(Immediate3DTransform(vertices_, 2, nullptr, 0), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
  EXPECT_EQ(Immediate3DRenderPrimitive(kPrimitiveLineList), 0) << "the batch stayed open, but no render pipeline";
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
}

TEST_F(Immediate, ImmediateDefaultsComeFromTheDriverAndAreRestoredByNull) {
  BringUpWithFactories();
  EXPECT_EQ(g_factoryCalls, 2);
  Pipeline* defaultTransform = Immediate3DGetTransformPipeline();
  Pipeline* defaultRender = Immediate3DGetRenderPipeline(4);
  ASSERT_NE(defaultTransform, nullptr);
  ASSERT_NE(defaultRender, nullptr);
  // The factory was called once for rendering, so types 1 to 5 share a single pipeline, and type 6
  // gets no default at all.
  for (int32_t type = 1; type <= 5; ++type) EXPECT_EQ(Immediate3DGetRenderPipeline(type), defaultRender) << type;
  EXPECT_EQ(Immediate3DGetRenderPipeline(6), nullptr);

  Pipeline* other = Keep(OneNodePipeline(&g_otherNode));
  struct Row {
    Pipeline* set;
    int32_t type;
    Pipeline* answer;
    Pipeline* type4;  // the type-4 slot afterwards
  };
  // The rows build on each other. Row 1 puts `other` in slot 4, row 2 touches only slot 3, row 3
  // passes null and slot 4 returns to the default. For type 6 null empties the slot, and types 0
  // and 7 are out of range, so they answer null and change nothing.
  const Row rows[] = {
      {other, 4, other, other},
      {other, 3, other, other},
      {nullptr, 4, defaultRender, defaultRender},
      {other, 6, other, defaultRender},
      {nullptr, 6, nullptr, defaultRender},
      {other, 0, nullptr, defaultRender},
      {other, 7, nullptr, defaultRender},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(Immediate3DSetRenderPipeline(row.set, row.type), row.answer);
    EXPECT_EQ(Immediate3DGetRenderPipeline(4), row.type4);
  }
  EXPECT_EQ(Immediate3DGetRenderPipeline(3), other) << "each type has a slot of its own";
  EXPECT_EQ(Immediate3DSetTransformPipeline(other), other);
  EXPECT_EQ(Immediate3DSetTransformPipeline(nullptr), defaultTransform);

  ASSERT_NE(Immediate3DTransform(vertices_, 2, nullptr, 0), nullptr);
  ASSERT_EQ(Immediate3DRenderPrimitive(4), 1);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].pipeline, "default transform");
  EXPECT_EQ(g_runs[1].pipeline, "default render");
  // The defaults are destroyed when the module closes: the fixture's
  // teardown finds nothing left.
}

TEST_F(Immediate, ImmediateFailingFactoryFailsTheStartAndLeavesNothing) {
  g_renderFactoryFails = true;
  EngineDriver driver = *EngineGetDriver();
  driver.immediate3DTransformPipelineCreate = MakeDefaultTransform;
  driver.immediate3DRenderPipelineCreate = MakeDefaultRender;
  EngineSetDriver(&driver);
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 0), 0);
  ASSERT_EQ(EngineOpen(&window_), 1);
  EXPECT_EQ(EngineStart(), 0);
  // Both factories ran, so a default transform pipeline existed when the start failed. The test
  // holds no pointer to it, so releasing it is left to the engine.
  EXPECT_EQ(g_factoryCalls, 2);
}

}  // namespace
