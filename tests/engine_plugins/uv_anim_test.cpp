// UV animation: the two key schemes' maths, the key stream, dictionaries
// and their chunk, the material extension's bytes and reading (with names
// no dictionary holds), shared animations, the matrix update, and hostile
// or truncated input with every allocation failing in turn.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Chunk;
using pluginkit::Floats;
using testkit::TakeError;
using testkit::Words;

// Builds animation, dictionary and material chunks by hand, feeds them to the plug-in's readers
// and checks the objects, matrices and bytes that come out. Scroll and UVAnimation make
// animations, Dictionary gathers them, and MaterialBody refers to them by name. UVAnimDictSchema
// is global state: reading links a dictionary into it, but materials look names up only in the one
// set as current, so that call has to come before the material is read. Animations are counted by
// reference and shared between dictionary and materials, which is why many tests check refCount or
// the order of destruction.
class UVAnimTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

// The fixed name field is padded with zeros. A name of 32 characters fills it and leaves no NUL,
// which one test relies on; anything longer is cut.
Bytes Name32(const std::string& name) {
  Bytes out(32, 0);
  std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 32));
  return out;
}

// One key as it goes into the chunk. `v` holds the scheme's six values, with the translation in
// v[4] and v[5] for both schemes. `previous` is the index of a key in the same list, which for a
// node's later keys is its preceding key.
struct Key {
  float time;
  float v[6];
  uint32_t previous;
};

// An animation chunk of a UV scheme, written by hand.
Bytes UVAnimation(const std::string& name, uint32_t scheme, float duration, std::initializer_list<uint32_t> map,
                  std::initializer_list<Key> keys) {
  // The parts before the keys take 16 + 4 + 4 + 32 bytes and then 32 for the map; each key adds 7
  // floats and an index, 32 bytes. Two keys therefore give 152. The key count comes from the list,
  // but the links are written unchecked so that tests can break them.
  Bytes body = Words({0x100, scheme, static_cast<uint32_t>(keys.size()), 0}) + Floats({duration}) + Words({0}) +
               Name32(name);
  std::vector<uint32_t> m(map);
  // The map always has 8 words, one for each possible node. Nodes the caller doesn't mention are
  // filled with 0 and so drive matrix 0.
  m.resize(8, 0);
  for (uint32_t w : m) body = body + Words({w});
  for (const Key& k : keys)
    body = body + Floats({k.time, k.v[0], k.v[1], k.v[2], k.v[3], k.v[4], k.v[5]}) + Words({k.previous});
  return Chunk(0x1B, body);
}

// A scroll along u from tx 0 to `to` in one second, driving matrix `matrix`.
Bytes Scroll(const std::string& name, float to, uint32_t matrix = 0) {
  // Both keys have an identity 2 x 2 part and differ only in v[4], so after t seconds within the
  // first the shift is `to` times t. The second key links back to key 0, making a single node.
  return UVAnimation(name, 0x1C0, 1.0f, {matrix},
                     {{0, {1, 0, 0, 1, 0, 0}, 0}, {1, {1, 0, 0, 1, to, 0}, 0}});
}

// The count is separate from the entries so that a test can claim more than it supplies. The stamp
// applies to the struct chunk alone; the entries keep their own.
Bytes Dictionary(std::initializer_list<Bytes> entries, uint32_t count, uint32_t stamp = testkit::kStamp) {
  Bytes body = Chunk(1, Words({count}), stamp);
  for (const Bytes& e : entries) body = body + e;
  return body;  // the 0x2B chunk's body
}

UVAnimDictionary* ReadDictionary(const Bytes& body) {
  return pluginkit::ReadBytes(body, [](Stream* s) -> UVAnimDictionary* {
    // The stream can be null, which the allocation-failure loop must see as a failed read and not
    // as a crash.
    if (s == nullptr) return nullptr;
    // The bytes have no 0x2B header round them, so the limit stands in for its length and keeps
    // the reader inside this body. The earlier limit is put back whether or not the read succeeds.
    const uint64_t previous = StreamLimit(s, StreamRemaining(s));
    UVAnimDictionary* d = UVAnimDictionaryStreamRead(&UVAnimDictSchema, s);
    StreamRestoreLimit(s, previous);
    return d;
  });
}

// A material whose extension chunk holds the UV sub-chunk body given.
Material* ReadMaterialExtension(const Bytes& body) {
  // Returns a material the caller must destroy, or null when creation or reading fails. With
  // allocations failing on purpose either can happen, and a half-read material is destroyed here
  // so that its animation references go back.
  Material* m = MaterialCreate();
  if (m == nullptr) return nullptr;
  const Bytes chunk = Chunk(3, Chunk(0x135, body));
  const bool ok = pluginkit::ReadBytes(chunk, [&](Stream* s) {
                    return s != nullptr ? PluginRegistryStreamRead(MaterialGetRegistry(), s, m) : nullptr;
                  }) != nullptr;
  if (!ok) {
    MaterialDestroy(m);
    return nullptr;
  }
  return m;
}

// Bit n of the mask stands for slot n, and the names follow for the set bits from the lowest up.
// Mask and list aren't compared, so a test can make them disagree.
Bytes MaterialBody(uint32_t mask, std::initializer_list<std::string> names) {
  Bytes body = Words({mask});
  for (const std::string& n : names) body = body + Name32(n);
  return Chunk(1, body);
}

Bytes WriteExtension(const Material* m) { return pluginkit::WriteExtension(MaterialGetRegistry(), m); }

TEST_F(UVAnimTest, AngleTakesTheShorterWayRoundThroughPi) {
  struct Case {
    const char* what;
    float a, b, time, want;
  };
  // From 3 to -3 the difference -6 is beyond pi, so a full turn is added and the way is 0.283
  // upwards; half of it gives 3.1416. The end value is 3.283 and not -3: the result isn't brought
  // back into the range of the keys. From 0.5 to -1.5 the difference is only -2, and half way is
  // plainly -0.5.
  const Case cases[] = {
      // -3 - 3 = -6 becomes 0.28318548 in float arithmetic.
      {"3 to -3, half way", 3.0f, -3.0f, 0.5f, 3.1415927f},
      {"3 to -3, all the way", 3.0f, -3.0f, 1.0f, 3.0f + 0.28318548f},
      {"-3 to 3, half way", -3.0f, 3.0f, 0.5f, -3.1415927f},
      {"no wrap within pi", 0.5f, -1.5f, 0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UVAnimKeyFrame a{}, b{};
    a.uv[0] = c.a;
    b.uv[0] = c.b;
    // The first key's time stays 0, so `c.time` is at once the time and the fraction of the way.
    b.head.time = 1.0f;
    a.uv[4] = 0.0f;
    // Only the angle in uv[0] wraps; the shift goes straight from 0 to 2 and is 1 half way.
    b.uv[4] = 2.0f;
    UVAnimInterpFrame out{};
    UVAnimParamInterpolate(&out, &a, &b, c.time, nullptr);
    EXPECT_NEAR(out.uv[0], c.want, 3e-7f);
    EXPECT_FLOAT_EQ(out.uv[4], 2.0f * c.time);
    // The affine scheme blends every value straight.
    UVAnimAffineInterpolate(&out, &a, &b, c.time, nullptr);
    // The same inputs tell the schemes apart: half way from 3 to -3 is 0 here, where the
    // parametric scheme gives pi.
    EXPECT_FLOAT_EQ(out.uv[0], c.a + (c.b - c.a) * c.time);
  }
}

// Takes a point through the matrix as a row vector: u times right, plus v times up, plus pos. For
// the shear case, (0, 1) picks out the up row and gives (0.5, 1).
Vector3 Map(const Matrix& m, float u, float v) {
  return Vector3{u * m.right.x + v * m.up.x + m.pos.x, u * m.right.y + v * m.up.y + m.pos.y, 0};
}

TEST_F(UVAnimTest, KeysBecomeMatricesNeverFlaggedIdentity) {
  const float halfPi = 1.5707964f;
  struct Case {
    const char* what;
    bool affine;
    float v[6];
    float u, vIn;
    Vector3 want;
  };
  // Affine values are right.x, right.y, up.x, up.y and the shift; parametric ones are angle, two
  // scales, skew and the shift. The turn goes about (0.5, 0.5): the point (1, 0.5) lies 0.5 to the
  // right of it and ends 0.5 along v, at (0.5, 1). The scale goes about (0, 0): (1, 1) becomes (2,
  // 3), and the shift makes it (2.1, 3.2).
  const Case cases[] = {
      {"affine scroll", true, {1, 0, 0, 1, 0.25f, 0}, 0, 0, {0.25f, 0, 0}},
      {"affine identity", true, {1, 0, 0, 1, 0, 0}, 0.5f, 0.25f, {0.5f, 0.25f, 0}},
      {"affine shear", true, {1, 0, 0.5f, 1, 0, 0}, 0, 1, {0.5f, 1, 0}},
      {"quarter turn about the centre", false, {halfPi, 1, 1, 0, 0, 0}, 1, 0.5f, {0.5f, 1.0f, 0}},
      {"the centre stays", false, {halfPi, 1, 1, 0, 0, 0}, 0.5f, 0.5f, {0.5f, 0.5f, 0}},
      {"scale about the corner, then shifted", false, {0, 2, 3, 0, 0.1f, 0.2f}, 1, 1, {2.1f, 3.2f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UVAnimInterpFrame r{};
    std::copy(c.v, c.v + 6, r.uv);
    Matrix m;
    m.flags = kMatrixNew;
    (c.affine ? UVAnimAffineApply : UVAnimParamApply)(&m, &r);
    // Must hold even for the exact identity case. Code that sees the flag may skip the matrix, and
    // a very small scroll would then never show.
    EXPECT_EQ(m.flags & kMatrixIdentity, 0u);
    pluginkit::ExpectNear(Map(m, c.u, c.vIn), c.want, 1e-6f);
  }
}

TEST_F(UVAnimTest, KeysFromMatricesGiveTheKeysBack) {
  struct Case {
    const char* what;
    int32_t scheme;
    float v[6];
  };
  const Case cases[] = {
      {"affine", 0x1C0, {0.5f, 0.25f, -1.0f, 2.0f, 0.3f, -0.7f}},
      {"parametric, turned and scaled", 0x1C1, {0.3f, 1.5f, 1.5f, 0.0f, 0.1f, -0.2f}},
      {"parametric, upright with skew", 0x1C1, {0.0f, 2.0f, 0.5f, 0.25f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UVAnimInterpFrame r{};
    std::copy(c.v, c.v + 6, r.uv);
    Matrix m;
    (c.scheme == 0x1C0 ? UVAnimAffineApply : UVAnimParamApply)(&m, &r);
    float back[6];
    // Turns a key into a matrix and back, so both directions must agree on the order of the six
    // values. In the parametric cases the turned key has equal scales and no skew, and the skewed
    // one has no angle.
    ASSERT_TRUE(UVAnimKeyFromMatrix(c.scheme, back, &m));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], c.v[k], 1e-6f) << k;
  }
}

TEST_F(UVAnimTest, SubtractUndoesAdd) {
  UVAnimInterpFrame a{}, b{}, sum{};
  const float va[6] = {1, 0.5f, -0.25f, 2, 0.1f, 0.2f}, vb[6] = {0.5f, 0, 0.25f, 1, 1, -1};
  std::copy(va, va + 6, a.uv);
  std::copy(vb, vb + 6, b.uv);
  // The 2 x 2 parts are multiplied but the shifts are simply added: 0.1 + 1 is 1.1 and 0.2 - 1 is
  // -0.8. The order matters, as b x a would give another product.
  UVAnimAffineAdd(&sum, &a, &b);
  // The 2 x 2 product a x b by hand: [[1, .5], [-.25, 2]] x [[.5, 0], [.25, 1]].
  const float product[6] = {0.625f, 0.5f, 0.375f, 2.0f, 1.1f, -0.8f};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(sum.uv[k], product[k], 1e-6f) << k;
  // Works in place and undoes the product by the inverse of b's 2 x 2 part, whose determinant is
  // 0.5, so `sum` is back at `a` for the next step.
  UVAnimAffineSubtract(&sum, &b);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(sum.uv[k], va[k], 1e-6f) << k;
  // A singular key leaves the 2 x 2 part alone.
  UVAnimInterpFrame singular{};
  // All zeros but for one shift, so the 2 x 2 part has no inverse. The shift is still taken off:
  // 0.1 - 0.5 is -0.4.
  singular.uv[4] = 0.5f;
  UVAnimAffineSubtract(&sum, &singular);
  EXPECT_NEAR(sum.uv[0], va[0], 1e-6f);
  EXPECT_NEAR(sum.uv[4], va[4] - 0.5f, 1e-6f);
}

TEST_F(UVAnimTest, DictionaryChunkReadsWritesAndFindsByExactName) {
  const Bytes scroll = Scroll("scroll", 1.0f);
  ASSERT_EQ(scroll.size(), 12u + 152u);  // a two-key animation's body is 152 bytes
  UVAnimDictionary* d = ReadDictionary(Dictionary({scroll, Scroll("Spin", 0.5f)}, 2));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->numAnimations, 2);
  // Reading puts the dictionary into the schema's list but doesn't make it current; that takes a
  // separate call.
  EXPECT_EQ(UVAnimDictSchema.dictionaries, d);
  EXPECT_EQ(UVAnimDictionaryGetCurrent(&UVAnimDictSchema), nullptr);
  Animation* found = UVAnimDictionaryFindByName(d, "scroll");
  ASSERT_NE(found, nullptr);
  // Names differ by case: "Scroll" must not find "scroll", nor "spin" find "Spin".
  EXPECT_EQ(UVAnimDictionaryFindByName(d, "Scroll"), nullptr);
  EXPECT_EQ(UVAnimDictionaryFindByName(d, "spin"), nullptr);
  EXPECT_NE(UVAnimDictionaryFindByName(d, "Spin"), nullptr);
  // The single reference is the dictionary's own; looking an animation up doesn't add one.
  EXPECT_EQ(UVAnimGetCustomData(found)->refCount, 1u);
  // The animation goes out as it came in.
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  ASSERT_TRUE(AnimationStreamWrite(found, out));
  // Closing the memory stream hands its buffer over through the descriptor, so the test has to
  // release it with EngineFree once the bytes are compared.
  StreamMemoryDescriptor written{};
  StreamClose(out, &written);
  EXPECT_EQ(Bytes(written.buffer, written.buffer + written.length), scroll);
  EngineFree(written.buffer);
  // Made current only so that destroying it has both schema pointers to clear; otherwise `current`
  // would be left pointing at freed memory.
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, d);
  EXPECT_EQ(UVAnimDictionaryDestroy(d), 1);
  EXPECT_EQ(UVAnimDictSchema.dictionaries, nullptr);
  EXPECT_EQ(UVAnimDictSchema.current, nullptr);
}

TEST_F(UVAnimTest, MaterialExtensionBytes) {
  Material* m = MaterialCreate();
  EXPECT_EQ(WriteExtension(m), Chunk(3, {}));  // mask 0: nothing
  Animation* a = UVAnimCreateDefault("scroll");
  Animation* b = UVAnimCreateDefault("spin");
  ASSERT_NE(UVAnimMaterialSetAnimation(m, 0, a), nullptr);
  ASSERT_NE(UVAnimMaterialSetAnimation(m, 2, b), nullptr);
  // The material took references of its own when the animations were set, so the creator's can be
  // given up at once. The names written below show that the animations are still alive.
  UVAnimRelease(a);
  UVAnimRelease(b);
  // The outer length 0x50 is 80: a 12-byte struct header and its 0x44, or 68, bytes of mask and
  // two names. Slots 0 and 2 give mask 5, and the unused slot 1 leaves no gap between the names.
  const Bytes want = Bytes{0x35, 0x01, 0, 0, 0x50, 0, 0, 0, 0x65, 0, 0x02, 0x1C, 0x01, 0, 0, 0, 0x44, 0, 0, 0,
                           0x65, 0, 0x02, 0x1C, 0x05, 0, 0, 0} +
                     Name32("scroll") + Name32("spin");
  EXPECT_EQ(WriteExtension(m), Chunk(3, want));
  MaterialDestroy(m);
}

TEST_F(UVAnimTest, MaterialsLookNamesUpInTheCurrentDictionary) {
  // Before any dictionary: identity stand-ins of the names.
  Material* early = ReadMaterialExtension(MaterialBody(0x01, {"scroll"}));
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(UVAnimMaterialHasAnims(early), 1);
  UVAnimMaterialAddTime(early, 0.5f);
  UVAnimMaterialApplyUpdate(early);
  // A name that can't be found doesn't fail the read: the slot still has an animation and a
  // matrix, which stays at identity however much time is added.
  ASSERT_NE(UVAnimMaterialGetMatrix(early, 0), nullptr);
  pluginkit::ExpectEqual(UVAnimMaterialGetMatrix(early, 0)->pos, Vector3{0, 0, 0});
  pluginkit::ExpectEqual(UVAnimMaterialGetMatrix(early, 0)->right, Vector3{1, 0, 0});
  pluginkit::ExpectEqual(UVAnimMaterialGetMatrix(early, 0)->up, Vector3{0, 1, 0});

  UVAnimDictionary* d =
      ReadDictionary(Dictionary({Scroll("scroll", 1.0f), Scroll("small", 0.1f), Scroll("second", 0.5f, 1)}, 3));
  ASSERT_NE(d, nullptr);
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, d);
  Material* one = ReadMaterialExtension(MaterialBody(0x01, {"scroll"}));
  // Mask 0x80 is slot 7. The slot only says where the animation sits on the material; the matrix
  // comes from the animation's own map, and so is still matrix 0.
  Material* two = ReadMaterialExtension(MaterialBody(0x80, {"scroll"}));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  Animation* shared = UVAnimDictionaryFindByName(d, "scroll");
  EXPECT_EQ(UVAnimMaterialGetInterpolator(one, 0)->currentAnimation, shared);
  EXPECT_EQ(UVAnimMaterialGetInterpolator(two, 7)->currentAnimation, shared);
  EXPECT_EQ(UVAnimGetCustomData(shared)->refCount, 3u);
  // Half way through the scroll: matrix 0 moved by 0.5, not flagged identity.
  UVAnimMaterialAddTime(one, 0.5f);
  UVAnimMaterialApplyUpdate(one);
  const Matrix* moved = UVAnimMaterialGetMatrix(one, 0);
  pluginkit::ExpectNear(moved->pos, Vector3{0.5f, 0, 0}, 1e-6f);
  EXPECT_EQ(moved->flags & kMatrixIdentity, 0u);
  EXPECT_EQ(UVAnimMaterialGetMatrix(one, 1), nullptr);

  // The dictionary and one material gone, the other still plays it.
  UVAnimDictionaryDestroy(d);
  MaterialDestroy(one);
  // The count falls from 3 to 1, and that last reference, held by `two`, is what keeps `shared`
  // valid after its dictionary is gone.
  EXPECT_EQ(UVAnimGetCustomData(shared)->refCount, 1u);
  UVAnimMaterialAddTime(two, 0.25f);
  UVAnimMaterialApplyUpdate(two);
  // Only a quarter second was added to this material, so 0.25 also shows that time is kept per
  // material, though the animation is shared and `one` had run for half a second.
  pluginkit::ExpectNear(UVAnimMaterialGetMatrix(two, 0)->pos, Vector3{0.25f, 0, 0}, 1e-6f);
  MaterialDestroy(two);
  MaterialDestroy(early);
}

TEST_F(UVAnimTest, MatricesExistExactlyWhereNodesDriveThem) {
  UVAnimDictionary* d = ReadDictionary(Dictionary(
      {Scroll("zero", 0.05f, 0), Scroll("one", 0.25f, 1), Scroll("none", 0.5f, 2)}, 3));
  ASSERT_NE(d, nullptr);
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, d);
  struct Case {
    const char* what;
    uint32_t mask;
    // An initializer_list only refers to its strings. They live as long as `cases`, which is
    // braced in place, so a Case must not be copied out to outlive that array.
    std::initializer_list<std::string> names;
    bool has0, has1;
    float tx0, tx1;  // after a quarter second
  };
  // After a quarter second each shift is a quarter of the scroll's: 0.05 gives 0.0125 and 0.25
  // gives 0.0625. Two slots on matrix 0 give 2 x 0.0125, or 0.025. "none" drives matrix 2, so
  // neither 0 nor 1 may exist.
  const Case cases[] = {
      // A 0.0125 shift is below the tolerance that flag updates call
      // identity; the update must still apply it.
      {"matrix 0 only", 0x01, {"zero"}, true, false, 0.0125f, 0},
      {"matrix 1 only", 0x01, {"one"}, false, true, 0, 0.0625f},
      {"neither", 0x01, {"none"}, false, false, 0, 0},
      {"both, two slots", 0x03, {"zero", "one"}, true, true, 0.0125f, 0.0625f},
      {"two slots on one matrix add up", 0x05, {"zero", "zero"}, true, false, 0.025f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material* m = ReadMaterialExtension(MaterialBody(c.mask, c.names));
    ASSERT_NE(m, nullptr);
    UVAnimMaterialAddTime(m, 0.25f);
    UVAnimMaterialApplyUpdate(m);
    const Matrix* m0 = UVAnimMaterialGetMatrix(m, 0);
    const Matrix* m1 = UVAnimMaterialGetMatrix(m, 1);
    // An undriven matrix has to be null rather than identity, so callers must test the pointer
    // before they use it.
    ASSERT_EQ(m0 != nullptr, c.has0);
    ASSERT_EQ(m1 != nullptr, c.has1);
    if (m0 != nullptr) {
      EXPECT_NEAR(m0->pos.x, c.tx0, 1e-6f);
    }
    if (m1 != nullptr) {
      EXPECT_NEAR(m1->pos.x, c.tx1, 1e-6f);
    }
    // A copy plays the same animations with the same matrices.
    Material* copy = MaterialCreate();
    PluginRegistryCopyObject(MaterialGetRegistry(), copy, m);
    EXPECT_EQ(UVAnimMaterialGetMatrix(copy, 0) != nullptr, c.has0);
    EXPECT_EQ(UVAnimMaterialGetMatrix(copy, 1) != nullptr, c.has1);
    // Each mask above has bit 0 set, so slot 0 has an interpolator on both sides. A new case
    // without that bit would need another slot here.
    EXPECT_EQ(UVAnimMaterialGetInterpolator(copy, 0)->currentAnimation,
              UVAnimMaterialGetInterpolator(m, 0)->currentAnimation);
    MaterialDestroy(copy);
    MaterialDestroy(m);
  }
  UVAnimDictionaryDestroy(d);
}

TEST_F(UVAnimTest, HostileDictionariesAreRefused) {
  // Nine keys at time 0 and nine at time 1, which link back to keys 0 to 8. That makes one node
  // more than the 8 entries of the map can describe.
  const Bytes nineNodes = UVAnimation(
      "nine", 0x1C0, 1.0f, {},
      {{0, {1, 0, 0, 1, 0, 0}, 0}, {0, {1, 0, 0, 1, 0, 0}, 1}, {0, {1, 0, 0, 1, 0, 0}, 2}, {0, {1, 0, 0, 1, 0, 0}, 3},
       {0, {1, 0, 0, 1, 0, 0}, 4}, {0, {1, 0, 0, 1, 0, 0}, 5}, {0, {1, 0, 0, 1, 0, 0}, 6}, {0, {1, 0, 0, 1, 0, 0}, 7},
       {0, {1, 0, 0, 1, 0, 0}, 8}, {1, {1, 0, 0, 1, 0, 0}, 0}, {1, {1, 0, 0, 1, 0, 0}, 1}, {1, {1, 0, 0, 1, 0, 0}, 2},
       {1, {1, 0, 0, 1, 0, 0}, 3}, {1, {1, 0, 0, 1, 0, 0}, 4}, {1, {1, 0, 0, 1, 0, 0}, 5}, {1, {1, 0, 0, 1, 0, 0}, 6},
       {1, {1, 0, 0, 1, 0, 0}, 7}, {1, {1, 0, 0, 1, 0, 0}, 8}});
  // Key 0 names key 1 as the one before it, though links may not point to a later key.
  const Bytes forward =
      UVAnimation("fwd", 0x1C0, 1.0f, {}, {{0, {1, 0, 0, 1, 0, 0}, 1}, {1, {1, 0, 0, 1, 0, 0}, 0}, {1, {}, 2}});
  const Bytes pastTheKeys = UVAnimation("past", 0x1C0, 1.0f, {}, {{0, {}, 0}, {1, {}, 5}});
  // A two-key animation of scheme 1, without the name and node map that UV animations carry. It
  // has to be refused for its scheme, before those fields are looked for.
  const Bytes schemeOne = Chunk(0x1B, Words({0x100, 1, 2, 0}) + Floats({1.0f}) + Floats({0, 0, 0, 0, 1, 0, 0, 0}) +
                                          Words({0}) + Floats({1, 0, 0, 0, 1, 0, 0, 0}) + Words({0}));
  struct Case {
    const char* what;
    Bytes body;
  };
  const Case cases[] = {
      {"nine nodes", Dictionary({nineNodes}, 1)},
      {"a link forward", Dictionary({forward}, 1)},
      {"a link past the keys", Dictionary({pastTheKeys}, 1)},
      {"a hierarchy animation", Dictionary({schemeOne}, 1)},
      {"three entries, one there", Dictionary({Scroll("a", 1)}, 3)},
      {"the older form", Dictionary({Scroll("a", 1)}, 1, LibraryStampMake(0x35000, 0x65))},
      {"a million entries", Dictionary({Scroll("a", 1)}, 1000000)},
      {"no struct chunk", Scroll("a", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadDictionary(c.body), nullptr);
    // Null alone isn't enough: a refusal must also report an error, and a dictionary begun before
    // the fault must not stay linked in the schema.
    EXPECT_NE(TakeError().code, uint32_t(kErrorNone));
    EXPECT_EQ(UVAnimDictSchema.dictionaries, nullptr);
  }
}

TEST_F(UVAnimTest, HostileMaterialBodiesAreRefused) {
  struct Case {
    const char* what;
    Bytes body;
  };
  // The struct must be exactly 4 bytes plus 32 for each set bit. Mask 3 asks for 68 and gets 36;
  // mask 1 asks for 36 and gets 68. Bit 8 is past the last slot, 7.
  const Case cases[] = {
      {"mask bit 8", MaterialBody(0x100, {"a"})},
      {"length unlike the mask", MaterialBody(0x03, {"a"})},
      {"a name too many", MaterialBody(0x01, {"a", "b"})},
      {"no struct chunk", Chunk(2, Words({1}))},
      {"a short struct", Chunk(1, Bytes{1, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadMaterialExtension(c.body), nullptr);
    TakeError();
  }
  // A 32-character name without its NUL keeps all 32 characters.
  const std::string full(32, 'n');
  Material* m = ReadMaterialExtension(MaterialBody(0x01, {full}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(UVAnimGetCustomData(UVAnimMaterialGetInterpolator(m, 0)->currentAnimation)->name), full);
  MaterialDestroy(m);
}

TEST_F(UVAnimTest, TruncationAndAllocationFailuresLeaveNothingBehind) {
  const Bytes good = Dictionary({Scroll("scroll", 1.0f), Scroll("other", 0.5f, 1)}, 2);
  UVAnimDictionary* d = ReadDictionary(good);
  ASSERT_NE(d, nullptr);
  UVAnimDictionaryDestroy(d);
  // The body has 344 bytes: 16 for the struct chunk and 164 for each entry. The cuts at 16 and 180
  // fall between whole chunks, where only the entry count reveals that something is missing.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(ReadDictionary(Bytes(good.begin(), good.begin() + cut)), nullptr);
    TakeError();
    EXPECT_EQ(UVAnimDictSchema.dictionaries, nullptr);
  }
  // Taken while no dictionary is alive, so it serves as the baseline after each failed read and
  // again at the end.
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // Fails the first allocation, then the second and so on, until a read gets through without
  // reaching the failing one. That last dictionary is kept for the loop over materials.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    d = ReadDictionary(good);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      ASSERT_NE(d, nullptr);
      break;
    }
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
  }
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, d);
  const Bytes material = MaterialBody(0x03, {"scroll", "missing"});
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    Material* m = ReadMaterialExtension(material);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (m != nullptr) MaterialDestroy(m);
    if (!failed) {
      EXPECT_NE(m, nullptr);
      break;
    }
    EXPECT_EQ(m, nullptr);
    // Back to the dictionary's own reference: a read that fails after finding "scroll" has to
    // return the one it took.
    EXPECT_EQ(UVAnimGetCustomData(UVAnimDictionaryFindByName(d, "scroll"))->refCount, 1u);
  }
  // The dictionary was read after the baseline was taken, so it must go before the final count can
  // match.
  UVAnimDictionaryDestroy(d);
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
}

}  // namespace
