// Keyframe animation over a toy scheme (one float per key, linear): the
// scheme table, the interpolator's forward walk, wrap, backward step and
// callbacks, refused arguments, and the animation chunk on good and
// hostile bodies.
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/errors.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using testkit::TakeError;
using testkit::Words;

// The header must stay the first member: AnimationKeyFrame hands out KeyFrameHeader pointers, and
// the helpers below cast them straight to ToyKey.
struct ToyKey {
  KeyFrameHeader head;
  float value;
};

// Same layout rule as ToyKey, for the record each interpolator node holds. ToyInterpolate fills in
// value alone and leaves the header as it finds it.
struct ToyRecord {
  InterpFrameHeader head;
  float value;
};

constexpr int32_t kToy = 99;
constexpr int32_t kToyFileKey = 12;  // time, value, index of the previous key

// Values 10 at time 1 and 30 at time 2 give 10 + 20 * 0.5 = 20 at time 1.5. The factor is not
// limited here, so a time outside the two keys extrapolates along the same line.
void ToyInterpolate(void* out, void* a, void* b, float time, void*) {
  auto* ka = static_cast<ToyKey*>(a);
  auto* kb = static_cast<ToyKey*>(b);
  static_cast<ToyRecord*>(out)->value =
      ka->value + (kb->value - ka->value) * KeyFrameFactor(time, ka->head.time, kb->head.time);
}

// Fills the keys of an animation that already has room for numKeyFrames of them. A null result
// means a short read or an index out of range; the animation is not freed here.
Animation* ToyRead(Stream* stream, Animation* animation) {
  for (int32_t i = 0; i < animation->numKeyFrames; ++i) {
    uint8_t b[kToyFileKey];
    if (StreamRead(stream, b, sizeof b) != sizeof b) return nullptr;
    const uint32_t previous = GetU32(b + 8);
    // The unsigned comparison also refuses indices with the top bit set, which would turn negative
    // in the cast below. It checks range alone: in a six-key body, key 4 linking forward to key 5
    // passes here, so link order has to be checked elsewhere.
    if (previous >= static_cast<uint32_t>(animation->numKeyFrames)) return nullptr;
    auto* key = reinterpret_cast<ToyKey*>(AnimationKeyFrame(animation, i));
    key->head.time = GetF32(b);
    key->value = GetF32(b + 4);
    // Storing the address is fine even if that key has not been read yet, since nothing is read
    // through the link here.
    key->head.previous = AnimationKeyFrame(animation, static_cast<int32_t>(previous));
  }
  return animation;
}

bool ToyWrite(const Animation* animation, Stream* stream) {
  for (int32_t i = 0; i < animation->numKeyFrames; ++i) {
    auto* key = reinterpret_cast<ToyKey*>(AnimationKeyFrame(animation, i));
    const KeyFrameHeader* first = AnimationKeyFrame(animation, 0);
    // Turns the link pointer back into the index that ToyRead expects: the byte distance from key
    // 0 divided by the key size, so a link two keys along gives 2. A key without a link is written
    // as linking to itself.
    const auto previous = key->head.previous == nullptr
                              ? static_cast<uint32_t>(i)
                              : static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(key->head.previous) -
                                                       reinterpret_cast<const uint8_t*>(first)) /
                                                      sizeof(ToyKey));
    uint8_t b[kToyFileKey];
    PutF32(b, key->head.time);
    PutF32(b + 4, key->value);
    PutU32(b + 8, previous);
    if (StreamWrite(stream, b, sizeof b) == nullptr) return false;
  }
  return true;
}

// Counts the key bytes alone. For six keys this is 72, while the whole chunk body is 92 with its
// four words and the duration.
int32_t ToySize(const Animation* animation) { return animation->numKeyFrames * kToyFileKey; }

// The id is a parameter so that SchemeTableRules can fill the table with rows that differ in
// nothing else.
InterpolatorScheme ToyScheme(int32_t id = kToy) {
  InterpolatorScheme s;
  s.id = id;
  s.interpolatedKeySize = sizeof(ToyRecord);
  s.keyFrameSize = sizeof(ToyKey);
  s.interpolate = ToyInterpolate;
  s.streamRead = ToyRead;
  s.streamWrite = ToyWrite;
  s.streamGetSize = ToySize;
  s.fileInterpolatedKeySize = 12;
  s.fileKeyFrameSize = kToyFileKey;
  return s;
}

// Keys as {time, value, index of the previous key}.
struct K {
  float time, value;
  int32_t previous;
};

// Builds an animation from literal keys. A node's start key names its own index as previous, so
// two such keys at time 0 make two nodes. The indices are not checked, so they must lie within the
// list. The toy scheme has to be registered first, or AnimationCreate returns null.
Animation* Make(float duration, const std::vector<K>& keys) {
  Animation* a = AnimationCreate(kToy, static_cast<int32_t>(keys.size()), 0, duration);
  if (a == nullptr) return nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto* key = reinterpret_cast<ToyKey*>(AnimationKeyFrame(a, static_cast<int32_t>(i)));
    key->head.time = keys[i].time;
    key->value = keys[i].value;
    key->head.previous = AnimationKeyFrame(a, keys[i].previous);
  }
  return a;
}

// Reads the value the last step left in the node's record; it does not interpolate anew.
float Value(AnimInterpolator* interpolator, int32_t node) {
  return static_cast<ToyRecord*>(AnimInterpolatorNode(interpolator, node))->value;
}

// Returning the interpolator keeps the callback installed, so it counts every step that wraps.
AnimInterpolator* CountLoops(AnimInterpolator* interpolator, void* data) {
  ++*static_cast<int*>(data);
  return interpolator;
}

// Returning null removes the callback after its first call.
AnimInterpolator* OnceOnly(AnimInterpolator*, void* data) {
  ++*static_cast<int*>(data);
  return nullptr;
}

// Owns what the tests create: animations passed to Keep and interpolators put in interpolators_
// are destroyed in TearDown, so tests must not destroy these themselves.
class KeyframeTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Starts from an empty table, so that rows added by another test can neither clash with the
    // toy scheme nor use up its slots.
    InterpolatorSchemeTableReset();
    Start([] { return int32_t(1); });
    const InterpolatorScheme toy = ToyScheme();
    ASSERT_TRUE(InterpolatorSchemeRegister(&toy));
  }
  void TearDown() override {
    // Interpolators go before animations, so none is left pointing at a destroyed
    // currentAnimation.
    for (AnimInterpolator* i : interpolators_) AnimInterpolatorDestroy(i);
    for (Animation* a : animations_) AnimationDestroy(a);
    InterpolatorSchemeTableReset();
    PluginTest::TearDown();
  }
  Animation* Keep(Animation* a) {
    animations_.push_back(a);
    return a;
  }
  AnimInterpolator* Player(Animation* a, int32_t nodes = 1) {
    AnimInterpolator* i = AnimInterpolatorCreate(nodes, sizeof(ToyRecord));
    interpolators_.push_back(i);
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function returning
    // void.
    EXPECT_TRUE(AnimInterpolatorSetAnimation(i, a));
    return i;
  }
  // One node: values 0, 10, 30 at times 0, 1, 2.
  Animation* Golden() { return Keep(Make(2.0f, {{0, 0, 0}, {1, 10, 0}, {2, 30, 1}})); }
  std::vector<Animation*> animations_;
  std::vector<AnimInterpolator*> interpolators_;
};

TEST_F(KeyframeTest, ForwardStepsWalkKeysAndWrap) {
  AnimInterpolator* player = Player(Golden());
  int loops = 0;
  AnimInterpolatorSetLoopCallback(player, CountLoops, &loops);
  struct Step {
    float dt, time, value;
    int loops;
  };
  // Each row continues from the time the row before it reached, so the order matters. The third
  // goes from 1.5 to 2.5, passes the duration 2 and lands on 0.5 with one loop counted.
  const Step steps[] = {
      {0.5f, 0.5f, 5.0f, 0},  {1.0f, 1.5f, 20.0f, 0}, {1.0f, 0.5f, 5.0f, 1},
      {1.5f, 2.0f, 30.0f, 1},  // exactly the duration: no wrap
      {0.25f, 0.25f, 2.5f, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "after +" << s.dt << " at " << s.time);
    ASSERT_TRUE(AnimInterpolatorAddTime(player, s.dt));
    EXPECT_FLOAT_EQ(player->currentTime, s.time);
    EXPECT_FLOAT_EQ(Value(player, 0), s.value);
    EXPECT_EQ(loops, s.loops);
  }
}

TEST_F(KeyframeTest, BackwardStepThenForwardRestarts) {
  AnimInterpolator* player = Player(Golden());
  ASSERT_TRUE(AnimInterpolatorAddTime(player, 1.5f));
  ASSERT_TRUE(AnimInterpolatorSubTime(player, 1.0f));
  EXPECT_FLOAT_EQ(player->currentTime, 0.5f);
  EXPECT_FLOAT_EQ(Value(player, 0), 5.0f);
  // The backward step leaves no next key for the forward walk. The AddTime that follows must still
  // find its place: 0.75 lies between the first two keys, giving 7.5.
  EXPECT_EQ(player->nextFrame, nullptr);
  ASSERT_TRUE(AnimInterpolatorAddTime(player, 0.25f));
  EXPECT_FLOAT_EQ(Value(player, 0), 7.5f);

  // Below 0 wraps round to the end and counts a loop.
  int loops = 0;
  AnimInterpolatorSetLoopCallback(player, CountLoops, &loops);
  ASSERT_TRUE(AnimInterpolatorSubTime(player, 1.25f));  // 0.75 - 1.25 = -0.5 -> 1.5
  EXPECT_FLOAT_EQ(player->currentTime, 1.5f);
  EXPECT_FLOAT_EQ(Value(player, 0), 20.0f);
  EXPECT_EQ(loops, 1);

  // SetCurrentTime picks the direction.
  ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, 0.5f));
  EXPECT_FLOAT_EQ(Value(player, 0), 5.0f);
  // Forward again from 0.5: 1.75 lies between the keys at 1 and 2, so 10 + 20 * 0.75 = 25.
  ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, 1.75f));
  EXPECT_FLOAT_EQ(Value(player, 0), 25.0f);
}

TEST_F(KeyframeTest, BackwardStepStopsAtTheStartKey) {
  // The start key lies at 0.5: stepping back to 0.25 must not follow its link.
  AnimInterpolator* player = Player(Keep(Make(2.0f, {{0.5f, 4, 0}, {1, 10, 0}, {2, 30, 1}})));
  ASSERT_TRUE(AnimInterpolatorAddTime(player, 1.5f));
  ASSERT_TRUE(AnimInterpolatorSubTime(player, 1.25f));
  EXPECT_FLOAT_EQ(player->currentTime, 0.25f);
  InterpFrameHeader* node = static_cast<InterpFrameHeader*>(AnimInterpolatorNode(player, 0));
  // The start key links to itself, so following that link would put the same key at both ends of
  // the interval.
  EXPECT_EQ(node->keyFrame1, AnimationKeyFrame(player->currentAnimation, 0));
  // The node stays between the keys at 0.5 and 1 and extrapolates before the first: the factor is
  // (0.25 - 0.5) / 0.5 = -0.5, and the value 4 - 3 = 1.
  EXPECT_FLOAT_EQ(Value(player, 0), 4.0f + 6.0f * (-0.25f / 0.5f));
}

TEST_F(KeyframeTest, InterleavedNodesEachTakeTheirOwnKeys) {
  // Node 0: 0, 10, 30 at 0, 1, 3. Node 1: 0, 100, 200 at 0, 2, 2.5. Later
  // keys come in the order the walk takes them: by the time of the key
  // each follows.
  Animation* a = Keep(Make(3.0f, {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 2}, {2.5f, 200, 3}}));
  ASSERT_EQ(AnimationGetNumNodes(a), 2);
  ASSERT_TRUE(AnimationKeysValid(a));
  AnimInterpolator* player = Player(a, 2);
  struct Step {
    float time, node0, node1;
  };
  // At 2.2, node 0 is 0.6 of the way from 10 to 30 and node 1 is 0.4 of the way from 100 to 200.
  // At 2.75, node 1 is past its last key at 2.5 and extrapolates with factor 0.75 / 0.5 = 1.5,
  // hence 250.
  const Step steps[] = {{1.2f, 12.0f, 60.0f}, {2.2f, 22.0f, 140.0f}, {2.75f, 27.5f, 250.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, s.time));
    EXPECT_NEAR(Value(player, 0), s.node0, 1e-4f);
    EXPECT_NEAR(Value(player, 1), s.node1, 1e-4f);
  }
}

TEST_F(KeyframeTest, StepsThatChangeNothing) {
  AnimInterpolator* player = Player(Golden());
  ASSERT_TRUE(AnimInterpolatorAddTime(player, 0.5f));
  int loops = 0;
  AnimInterpolatorSetLoopCallback(player, CountLoops, &loops);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // A negative step does not make AddTime run backward. Each of these steps still returns true and
  // leaves time, value and loop count alone.
  for (float dt : {0.0f, -1.0f, nan, inf, -inf}) {
    SCOPED_TRACE(dt);
    ASSERT_TRUE(AnimInterpolatorAddTime(player, dt));
    EXPECT_FLOAT_EQ(player->currentTime, 0.5f);
    EXPECT_FLOAT_EQ(Value(player, 0), 5.0f);
    EXPECT_EQ(loops, 0);
  }
  for (float dt : {-1.0f, nan, inf}) {
    SCOPED_TRACE(dt);
    ASSERT_TRUE(AnimInterpolatorSubTime(player, dt));
    EXPECT_FLOAT_EQ(player->currentTime, 0.5f);
  }
  ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, nan));
  EXPECT_FLOAT_EQ(player->currentTime, 0.5f);
}

TEST_F(KeyframeTest, HugeStepsEndInsideTheAnimation) {
  AnimInterpolator* player = Player(Golden());
  int loops = 0;
  AnimInterpolatorSetLoopCallback(player, CountLoops, &loops);
  for (float dt : {1e6f, 3e38f, 17.5f}) {
    SCOPED_TRACE(dt);
    ASSERT_TRUE(AnimInterpolatorAddTime(player, dt));
    // The lower bound is strict: 1e6 is a whole multiple of the duration 2, so a plain remainder
    // from time 0 would give 0. Such a step has to end at the duration instead.
    EXPECT_GT(player->currentTime, 0.0f);
    EXPECT_LE(player->currentTime, 2.0f);
    EXPECT_TRUE(std::isfinite(Value(player, 0)));
  }
  EXPECT_EQ(loops, 3);  // one loop call per step, however many durations it spans
  ASSERT_TRUE(AnimInterpolatorSubTime(player, 1e7f));
  EXPECT_GE(player->currentTime, 0.0f);
  EXPECT_LE(player->currentTime, 2.0f);
}

TEST_F(KeyframeTest, LoopCallbackAnsweringNullRunsOnce) {
  AnimInterpolator* player = Player(Golden());
  int calls = 0;
  AnimInterpolatorSetLoopCallback(player, OnceOnly, &calls);
  // All three steps pass the end, reaching 0.5, 1.0 and 1.5 after wrapping, yet just the first
  // finds a callback to run.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AnimInterpolatorAddTime(player, 2.5f));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(player->loopCallback, nullptr);
}

TEST_F(KeyframeTest, TwoKeysPerNodePlayBetweenThem) {
  AnimInterpolator* player = Player(Keep(Make(4.0f, {{0, 0, 0}, {4, 8, 0}})));
  for (float t : {1.0f, 3.0f, 4.0f}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, t));
    EXPECT_FLOAT_EQ(Value(player, 0), 2.0f * t);
  }
}

TEST_F(KeyframeTest, KeysOfEqualTimeStepWithoutDividingByZero) {
  struct Case {
    float time, t1, t2, factor;
  };
  // With equal key times the factor is 0 before them and 1 at or after them, with no division. The
  // last row has its times reversed and still gives 0 at 0.5.
  const Case cases[] = {
      {0.5f, 1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f, 1.0f},
      {1.5f, 1.0f, 2.0f, 0.5f}, {0.5f, 2.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " in " << c.t1 << ".." << c.t2);
    EXPECT_EQ(KeyFrameFactor(c.time, c.t1, c.t2), c.factor);
  }
  // A step at a key of equal time plays through.
  AnimInterpolator* player = Player(Keep(Make(2.0f, {{0, 0, 0}, {1, 10, 0}, {1, 20, 1}, {2, 40, 2}})));
  // Two keys share time 1 with values 10 and 20, so the test asks only for a value that is not
  // NaN.
  ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, 1.0f));
  EXPECT_FALSE(std::isnan(Value(player, 0)));
  ASSERT_TRUE(AnimInterpolatorSetCurrentTime(player, 1.5f));
  // Halfway from 20 to 40, which shows that the second of the equal keys is the one in use;
  // starting from 10 would give 25.
  EXPECT_FLOAT_EQ(Value(player, 0), 30.0f);
}

TEST_F(KeyframeTest, SchemeTableRules) {
  const InterpolatorScheme toy = ToyScheme();
  // Registering an identical row succeeds and must not take a second slot, or the fifteen rows
  // added below would not all fit.
  EXPECT_TRUE(InterpolatorSchemeRegister(&toy));  // the same row again
  InterpolatorScheme other = toy;
  // The same id with a different key size is a conflict, not an update.
  other.keyFrameSize += 4;
  EXPECT_FALSE(InterpolatorSchemeRegister(&other));
  ErrorRecord e = TakeError();
  EXPECT_EQ(e.pluginId, 0x1B7);
  EXPECT_EQ(e.code, 0u);
  // Together with the toy row from SetUp these make sixteen, which fills the table.
  for (int32_t id = 1; id < 16; ++id) {
    const InterpolatorScheme s = ToyScheme(1000 + id);
    ASSERT_TRUE(InterpolatorSchemeRegister(&s)) << id;
  }
  const InterpolatorScheme seventeenth = ToyScheme(2000);
  EXPECT_FALSE(InterpolatorSchemeRegister(&seventeenth));
  e = TakeError();
  EXPECT_EQ(e.pluginId, 0x1B7);
  EXPECT_EQ(e.code, 1u);
  EXPECT_EQ(AnimationCreate(77, 2, 0, 1.0f), nullptr);
  EXPECT_EQ(TakeError().code, 2u);
}

TEST_F(KeyframeTest, RefusedAnimationsAndSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float d : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(AnimationCreate(kToy, 2, 0, d), nullptr);
    EXPECT_EQ(TakeError().code, 0x80000003u);
  }
  // Created directly and not through Player, which expects SetAnimation to succeed. Golden has one
  // node, so the first has the wrong node count; the second has room for the header but not for
  // the value.
  AnimInterpolator* two = AnimInterpolatorCreate(2, sizeof(ToyRecord));
  AnimInterpolator* small = AnimInterpolatorCreate(1, sizeof(InterpFrameHeader));
  interpolators_.push_back(two);
  interpolators_.push_back(small);
  Animation* golden = Golden();
  struct Case {
    const char* what;
    AnimInterpolator* player;
    Animation* animation;
  } cases[] = {
      {"no animation", two, nullptr},
      {"another node count", two, golden},
      {"a larger node record", small, golden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(AnimInterpolatorSetAnimation(c.player, c.animation));
    EXPECT_EQ(TakeError().code, 0x80000003u);
    EXPECT_EQ(c.player->currentAnimation, nullptr);
  }
  // An idle interpolator ignores time.
  EXPECT_TRUE(AnimInterpolatorAddTime(two, 1.0f));
  EXPECT_TRUE(AnimInterpolatorSubTime(two, 1.0f));
}

TEST_F(KeyframeTest, CopyNodesTakesTheSmallerCountAndSize) {
  AnimInterpolator* source = Player(Golden());
  ASSERT_TRUE(AnimInterpolatorAddTime(source, 0.5f));
  AnimInterpolator* destination = AnimInterpolatorCreate(3, sizeof(ToyRecord));
  interpolators_.push_back(destination);
  ASSERT_TRUE(AnimInterpolatorCopyNodes(destination, source));
  // The source has one node and the destination three, so just node 0 is copied and node 1 still
  // reads 0.
  EXPECT_FLOAT_EQ(reinterpret_cast<ToyRecord*>(AnimInterpolatorNode(destination, 0))->value, 5.0f);
  EXPECT_FLOAT_EQ(reinterpret_cast<ToyRecord*>(AnimInterpolatorNode(destination, 1))->value, 0.0f);
}

// The chunk: header, five words, keys as {time, value, previous index}.
Bytes ToyChunkBody(float duration, const std::vector<K>& keys, uint32_t version = 0x100, int32_t scheme = kToy,
                   int64_t count = -1) {
  // A negative count stands for the real number of keys. Any other value is written as given while
  // the keys stay the same, which lets a test claim more keys than the body holds. The 64-bit type
  // lets 0x80000000 arrive as a positive number.
  Bytes body = Words({version, static_cast<uint32_t>(scheme),
                      static_cast<uint32_t>(count < 0 ? static_cast<int64_t>(keys.size()) : count), 0}) +
               pluginkit::Floats({duration});
  for (const K& k : keys) body = body + pluginkit::Floats({k.time, k.value}) + Words({uint32_t(k.previous)});
  return body;
}

TEST_F(KeyframeTest, ChunkWritesAndReadsBackByteForByte) {
  Animation* a = Keep(Make(3.0f, {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 2}, {2.5f, 200, 3}}));
  const Bytes body = ToyChunkBody(3.0f, {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 2}, {2.5f, 200, 3}});
  const Bytes expected = pluginkit::Chunk(0x1B, body);
  EXPECT_EQ(AnimationStreamGetSize(a), static_cast<int32_t>(body.size()));
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(AnimationStreamWrite(a, out));
  StreamMemoryDescriptor written;
  StreamClose(out, &written);
  // Copied out first, because the buffer that StreamClose hands over belongs to the caller and is
  // freed on the next line.
  const Bytes bytes(written.buffer, written.buffer + written.length);
  EngineFree(written.buffer);
  EXPECT_EQ(bytes, expected);

  // The reader gets the body without the chunk header, while the writer's output is compared with
  // the header in place.
  Animation* back = pluginkit::ReadBytes(body, AnimationStreamRead);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(AnimationGetNumNodes(back), 2);
  EXPECT_EQ(back->numKeyFrames, 6);
  EXPECT_FLOAT_EQ(back->duration, 3.0f);
  // Destroyed by hand, as it was not passed to Keep.
  AnimationDestroy(back);
}

TEST_F(KeyframeTest, HostileChunksAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<K> good = {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 2}, {2.5f, 200, 3}};
  struct Case {
    const char* what;
    Bytes body;
    bool raises;
  };
  // In the wrong-chain row, keys 4 and 5 both follow key 2, and nothing follows key 3. The row
  // with too few keys has three start keys and one more, four in all where three nodes need six.
  // Another version is refused without raising an error.
  const Case cases[] = {
      {"another version", ToyChunkBody(3, good, 0x101), false},
      {"unknown scheme", ToyChunkBody(3, good, 0x100, 77), true},
      {"zero duration", ToyChunkBody(0, good), true},
      {"negative duration", ToyChunkBody(-1, good), true},
      {"NaN duration", ToyChunkBody(nan, good), true},
      {"count 2^31", ToyChunkBody(3, good, 0x100, kToy, 0x80000000LL), true},
      {"count beyond the body", ToyChunkBody(3, good, 0x100, kToy, 7), true},
      {"one key", ToyChunkBody(3, {{0, 0, 0}}), true},
      {"forward link", ToyChunkBody(3, {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 5}, {2.5f, 200, 3}}),
       true},
      {"link into another node's chain",
       ToyChunkBody(3, {{0, 0, 0}, {0, 0, 1}, {1, 10, 0}, {2, 100, 1}, {3, 30, 2}, {2.5f, 200, 2}}), true},
      {"second key of the wrong node", ToyChunkBody(3, {{0, 0, 0}, {0, 0, 1}, {1, 10, 1}, {2, 100, 0}}), true},
      {"fewer than two keys per node", ToyChunkBody(3, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {1, 10, 0}}), true},
      {"time falls", ToyChunkBody(3, {{0, 0, 0}, {1, 10, 0}, {0.5f, 30, 1}}), true},
      {"no key links to the first", ToyChunkBody(3, {{0, 0, 0}, {1, 10, 1}, {2, 30, 1}}), true},
      {"key time not finite", ToyChunkBody(3, {{0, 0, 0}, {nan, 10, 0}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pluginkit::ReadBytes(c.body, AnimationStreamRead), nullptr);
    // TakeError gives 0x80000000 when nothing was raised, so this compares whether there was an
    // error, not which one.
    EXPECT_EQ(TakeError().code != 0x80000000u, c.raises);
  }
  const Bytes body = ToyChunkBody(3, good);
  // Tries each proper prefix of a good body, from empty to one byte short. The error is taken but
  // not compared, so that it does not carry over into the next round.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(pluginkit::ReadBytes(Bytes(body.begin(), body.begin() + cut), AnimationStreamRead), nullptr);
    TakeError();
  }
  // Fails a later allocation in each round, so every point where the read can run out of memory is
  // visited. The loop ends with the first round whose failure is never reached, and that read must
  // succeed.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    Animation* a = pluginkit::ReadBytes(body, AnimationStreamRead);
    const bool failed = testkit::CountingMemory::Failed();
    // Failure is switched off before anything else runs, so that the checks and the cleanup are
    // not hit by it.
    testkit::CountingMemory::FailAt(0);
    if (!failed) {
      ASSERT_NE(a, nullptr);
      AnimationDestroy(a);
      break;
    }
    EXPECT_EQ(a, nullptr);
    TakeError();
  }
}

}  // namespace
