// Shared by the tests of what a drawing sends to the device: the engine
// started on its headless driver with the immediate-mode 3D pipelines
// swapped for one-node pipelines whose bodies the test gives (so that it
// sees every batch), then the default pipelines put back and the engine
// stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/core/immediate3d.h"
#include "engine/core/pipeline.h"

namespace immediatekit {

class CaptureTest : public ::testing::Test {
 protected:
  // The engine started, with `transform` as the transform pipeline's body
  // and `render` as the body of the render pipeline for `primitive`.
  void StartCapture(PipelineNodeBody transform, PipelineNodeBody render, int32_t primitive) {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    transformNode_.name = "transform";
    transformNode_.body = transform;
    renderNode_.name = "render";
    renderNode_.body = render;
    transform_ = OneNode(&transformNode_);
    render_ = OneNode(&renderNode_);
    ASSERT_NE(transform_, nullptr);
    ASSERT_NE(render_, nullptr);
    primitive_ = primitive;
    Immediate3DSetTransformPipeline(transform_);
    Immediate3DSetRenderPipeline(render_, primitive_);
  }

  // The default pipelines back, ours destroyed, the engine stopped.
  void StopCapture() {
    Immediate3DSetTransformPipeline(nullptr);
    Immediate3DSetRenderPipeline(nullptr, primitive_);
    PipelineDestroy(transform_);
    PipelineDestroy(render_);
    EngineStop();
    EngineClose();
    EngineTerm();
  }

 private:
  static Pipeline* OneNode(PipelineNodeDefinition* definition) {
    Pipeline* p = PipelineCreate();
    if (p == nullptr || PipelineLock(p) == nullptr || PipelineInsertNodes(p, nullptr, definition, nullptr) == nullptr ||
        PipelineUnlock(p) == nullptr)
      return nullptr;
    return p;
  }

  int window_ = 1;
  PipelineNodeDefinition transformNode_, renderNode_;
  Pipeline* transform_ = nullptr;
  Pipeline* render_ = nullptr;
  int32_t primitive_ = 0;
};

}  // namespace immediatekit
