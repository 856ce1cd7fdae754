// Lights: the grey flag, the cone angle, the chunk reader, and a light
// destroyed while in a world.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/light.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::kStamp;
using testkit::Words;
using worldkit::ReadBody;

// Checks the values a light derives, its chunk reader and its tie to a world. Colours and cone
// values are set in memory or come from chunk bytes, and the tests read the flags and angles
// worked out from them. A world only links to its lights, so the tests destroy the lights
// themselves.
class LightTest : public worldkit::WorldTest {};

TEST_F(LightTest, GreyFlagFollowsEqualRedGreenAndBlue) {
  struct Row {
    float r, g, b;
    uint8_t grey;
  } rows[] = {{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.4f, 0}, {0.4f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}};
  Light* light = LightCreate(kLightPoint);
  EXPECT_EQ(light->object.header.privateFlags, 1);
  EXPECT_EQ(light->object.header.flags, 3);
  // One light takes the colours in turn, so the flag must be cleared as well as set. The middle
  // rows differ in blue only and in red only, which takes both comparisons.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.b);
    LightSetColor(light, row.r, row.g, row.b, 1.0f);
    EXPECT_EQ(light->object.header.privateFlags, row.grey);
  }
  LightDestroy(light);
}

TEST_F(LightTest, ConeAngleIsTheArcCosineOfMinusTheConeValue) {
  const float pi = 3.14159265f;
  struct Row {
    float cone, angle;
  } rows[] = {{-1, 0}, {0, pi / 2}, {1, pi}, {2, pi}, {-2, 0}, {-0.5f, pi / 3}};
  Light* light = LightCreate(kLightSpot);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cone);
    // Values outside -1 to 1 are limited before the arc cosine, which has no result for them: 2
    // gives pi as 1 does. Inside the range, -0.5 gives acos(0.5), which is pi / 3.
    light->coneValue = row.cone;
    EXPECT_NEAR(LightGetConeAngle(light), row.angle, 1e-6);
  }
  LightDestroy(light);
}

TEST_F(LightTest, ChunkKeepsAlphaOneAndTakesTheLowBytes) {
  // radius 2, colour (0.5, 0.5, 0.5), cone 0.25, flags 0x1203, type 0x0381;
  // a struct of 28 bytes whose last word is an alpha the light ignores.
  const Bytes chunk = Words({0x12, 12 + 28 + 12, kStamp, 1, 28, kStamp, 0x40000000, 0x3F000000, 0x3F000000,
                             0x3F000000, 0x3E800000, 0x03811203, 0x3E99999A, 3, 0, kStamp});
  Light* light = ReadBody(chunk, LightStreamRead);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->radius, 2.0f);
  EXPECT_EQ(light->color.alpha, 1.0f);
  EXPECT_EQ(light->coneValue, 0.25f);
  // Only the low byte of each half of 0x03811203 is kept: 0x1203 gives 0x03 and 0x0381 gives 0x81.
  EXPECT_EQ(light->object.header.flags, 0x03);
  EXPECT_EQ(light->object.header.subType, 0x81);
  EXPECT_EQ(light->object.header.privateFlags, 1);
  LightDestroy(light);
  // Twenty bytes hold radius, colour and cone but end before the flags and type word, so the read
  // fails.
  EXPECT_EQ(ReadBody(Words({0x12, 12 + 20 + 12, kStamp, 1, 20, kStamp, 0, 0, 0, 0, 0, 3, 0, kStamp}), LightStreamRead),
            nullptr);
}

TEST_F(LightTest, LightDestroyedInAWorldLeavesItsList) {
  BoundingBox box{{10, 10, 10}, {-10, -10, -10}};
  World* world = WorldCreate(&box);
  Light* kept = LightCreate(kLightAmbient);
  Light* gone = LightCreate(kLightDirectional);
  WorldAddLight(world, kept);
  WorldAddLight(world, gone);
  LightDestroy(gone);
  int count = 0;
  WorldForAllLights(
      world, [](Light* l, void* n) { ++*static_cast<int*>(n); return l; }, &count);
  EXPECT_EQ(count, 1);
  WorldDestroy(world);
  // The world's destruction clears the link but leaves the light alive, for the test to destroy.
  EXPECT_EQ(LightGetWorld(kept), nullptr);
  LightDestroy(kept);
}

}  // namespace
