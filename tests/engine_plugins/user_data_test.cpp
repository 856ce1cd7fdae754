// User data: the sub-chunk's bytes, round trips on every object kind, the
// accessors and their bounds, copies on frames, and hostile or truncated
// bodies (with every allocation failing in turn).
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Chunk;
using testkit::TakeError;
using testkit::Words;

// Checks arrays attached to engine objects from both ends: the bytes the plug-in registries write
// for them, and what the accessors return once such bytes are read. Tests add arrays with
// UserDataObjectAddArray or parse them through ReadExtension, then look at the object. Damaged
// bodies go through ReadOnGeometry, which wraps them in their chunks and destroys the geometry
// whether or not the read worked. The pending error and the allocation counter outlive a single
// read, so the loops take the error and disarm the counter before going on. The fixture starts the
// engine with the plug-ins attached before a test body makes its objects.
class UserDataTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

// One object kind: how to make and destroy one, and its registry.
struct Kind {
  UserDataOwner owner;
  // Objects travel as void* so that one loop can serve unrelated types; `destroy` casts back, so
  // it must belong to the same row as the `make` that produced the pointer.
  std::function<void*()> make;
  std::function<void(void*)> destroy;
  // Kept as a getter, not as a registry pointer, so building the table asks the engine for
  // nothing; the call happens when a test uses the row.
  PluginRegistry* (*registry)();
};

std::vector<Kind> Kinds() {
  return {
      {kUserDataGeometry, [] { return static_cast<void*>(GeometryCreate(3, 1, 0)); },
       [](void* o) { GeometryDestroy(static_cast<Geometry*>(o)); }, GeometryGetRegistry},
      {kUserDataFrame, [] { return static_cast<void*>(FrameCreate()); },
       [](void* o) { FrameDestroy(static_cast<Frame*>(o)); }, FrameGetRegistry},
      {kUserDataCamera, [] { return static_cast<void*>(CameraCreate()); },
       [](void* o) { CameraDestroy(static_cast<Camera*>(o)); }, CameraGetRegistry},
      {kUserDataLight, [] { return static_cast<void*>(LightCreate(1)); },
       [](void* o) { LightDestroy(static_cast<Light*>(o)); }, LightGetRegistry},
      {kUserDataMaterial, [] { return static_cast<void*>(MaterialCreate()); },
       [](void* o) { MaterialDestroy(static_cast<Material*>(o)); }, MaterialGetRegistry},
      {kUserDataTexture, [] { return static_cast<void*>(TextureCreate(nullptr)); },
       [](void* o) { TextureDestroy(static_cast<Texture*>(o)); }, TextureGetRegistry},
  };
}

using pluginkit::WriteExtension;

// Runs the registry's own reader over the bytes as a stream, and reduces its result to success or
// failure. On failure the object stays with the caller, who still has to destroy it.
bool ReadExtension(PluginRegistry* registry, const Bytes& bytes, void* object) {
  return pluginkit::ReadBytes(bytes, [&](Stream* s) { return PluginRegistryStreamRead(registry, s, object); }) !=
         nullptr;
}

// The terminating NUL is part of the bytes, so the length word written before a text must count
// it: "name" takes 5.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text) + 1); }

TEST_F(UserDataTest, SurfaceCodeArrayIsWrittenByteForByte) {
  Material* m = MaterialCreate();
  const int32_t code = 9;
  ASSERT_NE(UserDataObjectAddArray(kUserDataMaterial, m, "maxMatID", kUserDataInt, 1, &code), nullptr);
  // The inner length 0x1D is 29: array count 4, name length 4, "maxMatID" with its NUL 9, type 4,
  // element count 4 and one value 4. Spelling the bytes out keeps this check independent of the
  // helpers that build the other expected bodies.
  const Bytes want = Chunk(3, Bytes{0x1F, 0x01, 0, 0, 0x1D, 0, 0, 0, 0x65, 0, 0x02, 0x1C, 1, 0, 0, 0, 9, 0, 0, 0,
                                    'm', 'a', 'x', 'M', 'a', 't', 'I', 'D', 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_EQ(WriteExtension(MaterialGetRegistry(), m), want);
  MaterialDestroy(m);

  // A string array {"Billboard_1", null}: 4 + (4 + 5) + 8 + (4 + 12) + 4.
  Geometry* g = GeometryCreate(3, 1, 0);
  const char* names[] = {"Billboard_1", nullptr};
  ASSERT_NE(UserDataObjectAddArray(kUserDataGeometry, g, "name", kUserDataString, 2, names), nullptr);
  // One array, a 5-byte name, type 3 for strings, two elements. Each string carries its own
  // length, 12 for "Billboard_1" with its NUL, and the null one is a bare length of 0.
  const Bytes body = Words({1, 5}) + Text("name") + Words({3, 2, 12}) + Text("Billboard_1") + Words({0});
  ASSERT_EQ(body.size(), 41u);
  EXPECT_EQ(WriteExtension(GeometryGetRegistry(), g), Chunk(3, Chunk(0x11F, body)));
  GeometryDestroy(g);
}

TEST_F(UserDataTest, EveryKindReadsBackWhatItWrote) {
  const int32_t ints[] = {-7, 0, 2147483647};
  // A NaN never compares equal to itself, so its survival can only be seen in the bits. The low
  // digits 1234 are a payload that a reader or writer rebuilding the NaN would lose.
  uint32_t nanBits = 0x7FC01234u;
  float floats[2] = {1.5f, 0};
  std::memcpy(&floats[1], &nanBits, 4);
  const char* strings[] = {"", nullptr, "shop"};
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(UserDataOwnerName(kind.owner));
    void* object = kind.make();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(UserDataObjectAddArray(kind.owner, object, "ints", kUserDataInt, 3, ints), nullptr);
    ASSERT_NE(UserDataObjectAddArray(kind.owner, object, nullptr, kUserDataFloat, 2, floats), nullptr);
    // Placed third of four on purpose: dropping it on writing moves "s" from index 3 to index 2 in
    // the object read back.
    ASSERT_NE(UserDataObjectAddArray(kind.owner, object, "kept", kUserDataUnstreamed, 0, nullptr), nullptr);
    ASSERT_NE(UserDataObjectAddArray(kind.owner, object, "s", kUserDataString, 3, strings), nullptr);
    const Bytes bytes = WriteExtension(kind.registry(), object);
    // The first object is gone before the second is read, so the strings checked below cannot be
    // borrowed from it.
    kind.destroy(object);

    void* back = kind.make();
    ASSERT_TRUE(ReadExtension(kind.registry(), bytes, back));
    ASSERT_EQ(UserDataObjectGetArrayCount(kind.owner, back), 3);  // the unstreamed one stays behind
    const UserDataArray* a = UserDataObjectGetArray(kind.owner, back, 0);
    EXPECT_STREQ(a->name, "ints");
    EXPECT_EQ(a->format, kUserDataInt);
    EXPECT_EQ(UserDataArrayGetNumElements(a), 3);
    EXPECT_EQ(UserDataArrayGetInt(a, 0), -7);
    EXPECT_EQ(UserDataArrayGetInt(a, 2), 2147483647);
    // The element is the 32-bit pattern widened without its sign: -7 is 2^32 - 7, or 0xFFFFFFF9.
    // Sign extension into a 64-bit uintptr_t would fail here.
    EXPECT_EQ(UserDataArrayGetElement(a, 0), 0xFFFFFFF9u);
    const UserDataArray* f = UserDataObjectGetArray(kind.owner, back, 1);
    EXPECT_EQ(f->name, nullptr);
    EXPECT_EQ(UserDataArrayGetFloat(f, 0), 1.5f);
    EXPECT_EQ(UserDataArrayGetElement(f, 1), 0x7FC01234u);  // NaN bits kept
    const UserDataArray* s = UserDataObjectGetArray(kind.owner, back, 2);
    EXPECT_STREQ(UserDataArrayGetString(s, 0), "");
    EXPECT_EQ(UserDataArrayGetString(s, 1), nullptr);
    EXPECT_STREQ(UserDataArrayGetString(s, 2), "shop");
    // For a string array the raw element is the string's address, the same pointer that GetString
    // returns, not a copy.
    EXPECT_EQ(reinterpret_cast<const char*>(UserDataArrayGetElement(s, 2)), UserDataArrayGetString(s, 2));
    kind.destroy(back);
  }
}

// With no array to stream, even the 0x11F sub-chunk is left out, so the extension has an empty
// body and not a sub-chunk with a count of 0.
TEST_F(UserDataTest, OnlyUnstreamedArraysWriteNothing) {
  Frame* frame = FrameCreate();
  const int32_t v = 1;
  UserDataObjectAddArray(kUserDataFrame, frame, "a", kUserDataUnstreamed, 1, &v);
  UserDataObjectAddArray(kUserDataFrame, frame, "b", kUserDataUnstreamed, 0, nullptr);
  EXPECT_EQ(WriteExtension(FrameGetRegistry(), frame), Chunk(3, {}));
  FrameDestroy(frame);
}

TEST_F(UserDataTest, AccessorsKeepTheirBounds) {
  Material* m = MaterialCreate();
  const int32_t one = 1;
  const float half = 0.5f;
  // An array of 0 elements still takes an index, which puts "one" at 1 and "half" at 2.
  UserDataObjectAddArray(kUserDataMaterial, m, "empty", kUserDataInt, 0, nullptr);
  UserDataObjectAddArray(kUserDataMaterial, m, "one", kUserDataInt, 1, &one);
  UserDataObjectAddArray(kUserDataMaterial, m, "half", kUserDataFloat, 1, &half);
  // Only arrays with data are counted, yet every array is reachable.
  EXPECT_EQ(UserDataMaterialGetNumArrays(m), 2);
  // The valid indices are 0 to 2, although the count above is 2: a loop bounded by that count
  // would stop before "half". Outside the range the result is null.
  EXPECT_NE(UserDataMaterialGetArray(m, 2), nullptr);
  EXPECT_EQ(UserDataMaterialGetArray(m, 3), nullptr);
  EXPECT_EQ(UserDataMaterialGetArray(m, -1), nullptr);
  const UserDataArray* ints = UserDataMaterialGetArray(m, 1);
  const UserDataArray* floats = UserDataMaterialGetArray(m, 2);
  struct Case {
    const char* what;
    const UserDataArray* array;
    int32_t i;
    // The expected raw bits, whatever the format: 0.5f is 0x3F000000. The typed columns beside it
    // hold 0 when the array is of the other format, as no conversion between int and float takes
    // place.
    uintptr_t element;
    int32_t asInt;
    float asFloat;
  };
  const Case cases[] = {
      {"int in range", ints, 0, 1, 1, 0.0f},
      {"past the end", ints, 1, 0, 0, 0.0f},
      {"negative", ints, -1, 0, 0, 0.0f},
      {"float read as float only", floats, 0, 0x3F000000u, 0, 0.5f},
      {"array without data", UserDataMaterialGetArray(m, 0), 0, 0, 0, 0.0f},
      {"no array", nullptr, 0, 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UserDataArrayGetElement(c.array, c.i), c.element);
    EXPECT_EQ(UserDataArrayGetInt(c.array, c.i), c.asInt);
    EXPECT_EQ(UserDataArrayGetFloat(c.array, c.i), c.asFloat);
    // None of the cases is a string array, so the string accessor has to give null for them all,
    // including the two whose index is in range.
    EXPECT_EQ(UserDataArrayGetString(c.array, c.i), nullptr);
  }
  MaterialDestroy(m);
  // Objects of the three accessor kinds without arrays.
  Geometry* g = GeometryCreate(3, 1, 0);
  EXPECT_EQ(UserDataGeometryGetNumArrays(g), 0);
  EXPECT_EQ(UserDataGeometryGetArray(g, 0), nullptr);
  GeometryDestroy(g);
}

TEST_F(UserDataTest, ClonedFramesOwnTheirOwnCopies) {
  Frame* root = FrameCreate();
  const char* strings[] = {"lamp", nullptr};
  UserDataObjectAddArray(kUserDataFrame, root, "name", kUserDataString, 2, strings);
  UserDataObjectAddArray(kUserDataFrame, root, nullptr, kUserDataUnstreamed, 0, nullptr);
  Frame* copy = FrameCloneHierarchy(root);
  FrameUpdateRoot(root);
  ASSERT_NE(copy, nullptr);
  // Cloning keeps the unstreamed array, which writing to a stream would have dropped; hence 2 and
  // not 1.
  ASSERT_EQ(UserDataObjectGetArrayCount(kUserDataFrame, copy), 2);
  const UserDataArray* a = UserDataFrameGetArray(copy, 0);
  const UserDataArray* b = UserDataFrameGetArray(root, 0);
  // Equal text at different addresses shows a deep copy of both the array's name and its strings.
  EXPECT_NE(a->name, b->name);
  EXPECT_STREQ(a->name, "name");
  EXPECT_NE(UserDataArrayGetString(a, 0), UserDataArrayGetString(b, 0));
  EXPECT_STREQ(UserDataArrayGetString(a, 0), "lamp");
  EXPECT_EQ(UserDataArrayGetString(a, 1), nullptr);
  EXPECT_EQ(UserDataFrameGetArray(copy, 1)->name, nullptr);
  // Destroying the source first is the real proof of ownership: the copy's text must still be
  // readable afterwards. From here on `b` points into a destroyed frame and must not be used.
  FrameDestroy(root);
  EXPECT_STREQ(UserDataArrayGetString(a, 0), "lamp");
  FrameDestroy(copy);
}

// A geometry whose extension holds the given user-data body.
bool ReadOnGeometry(const Bytes& body, const std::function<void(Geometry*)>& check = nullptr) {
  Geometry* g = GeometryCreate(3, 1, 0);
  // Both chunk lengths are built from the body given, so a damaged body arrives in well-formed
  // wrappers and the failure has to come from the user-data reader.
  const bool ok = ReadExtension(GeometryGetRegistry(), Chunk(3, Chunk(0x11F, body)), g);
  // The check runs only after a successful read and while the geometry is alive, so arrays and
  // strings taken from it must not be kept beyond the call.
  if (ok && check) check(g);
  GeometryDestroy(g);  // a partial read destroys cleanly too (the sanitizers check)
  return ok;
}

TEST_F(UserDataTest, HostileBodiesFailOrAreMadeSafe) {
  struct Case {
    const char* what;
    Bytes body;
  };
  // Each body breaks one rule. With 2^30 elements of 4 bytes the size is 2^32, which wraps to 0 in
  // 32 bits, so a limit checked after such a product would let it through. Types 0 and 4 lie just
  // outside the accepted 1 to 3. The "second array missing" body holds one complete int array and
  // then ends, though its count says 2.
  const Case refused[] = {
      {"2^30 arrays", Words({0x40000000u, 0, 1, 0})},
      {"name length past the end", Words({1, 100}) + Text("abc")},
      {"2^30 elements", Words({1, 0, 1, 0x40000000u, 1})},
      {"type 0", Words({1, 0, 0, 1, 1})},
      {"type 4", Words({1, 0, 4, 1, 1})},
      {"string length past the end", Words({1, 0, 3, 1, 50, 0x41414141u})},
      {"a second array missing", Words({2, 0, 1, 1, 5})},
      {"no count", Bytes{1, 0}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadOnGeometry(c.body));
    TakeError();
  }
  // Lengths below 1 give null strings; names and strings without a NUL
  // keep their bytes and are ended here.
  EXPECT_TRUE(ReadOnGeometry(Words({1, 3}) + Bytes{'a', 'b', 'c'} + Words({3, 3, 0xFFFFFFFBu, 0x80000000u, 2}) +
                                 Bytes{'x', 'y'},
                             [](Geometry* g) {
                               const UserDataArray* a = UserDataGeometryGetArray(g, 0);
                               // ASSERT_NE returns from this lambda only, so the geometry is still
                               // destroyed by ReadOnGeometry when the array is missing.
                               ASSERT_NE(a, nullptr);
                               EXPECT_STREQ(a->name, "abc");
                               // The lengths are signed: 0xFFFFFFFB is -5 and 0x80000000 is the
                               // lowest 32-bit integer. Neither takes bytes from the body, so the
                               // third string still finds its 2 bytes.
                               EXPECT_EQ(UserDataArrayGetString(a, 0), nullptr);
                               EXPECT_EQ(UserDataArrayGetString(a, 1), nullptr);
                               EXPECT_STREQ(UserDataArrayGetString(a, 2), "xy");
                             }));
}

TEST_F(UserDataTest, TruncationAndAllocationFailuresLeaveNothingBehind) {
  // Two arrays, so that a cut or failure can fall after the first is complete: a string array
  // "name" holding "lamp" and null, then an unnamed float array. The four words after "lamp" are
  // the null string, the empty name length, type 2 and 2 elements.
  const Bytes good = Words({2, 5}) + Text("name") + Words({3, 2, 5}) + Text("lamp") + Words({0, 0, 2, 2}) +
                     pluginkit::Floats({1, 2});
  EXPECT_TRUE(ReadOnGeometry(good));
  // The body has 54 bytes, so the cuts run from 0 to 53 and each must fail, including those that
  // fall exactly between two fields.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(ReadOnGeometry(Bytes(good.begin(), good.begin() + cut)));
    TakeError();
  }
  // Counted before the geometry exists, so that the final comparison covers the object as well as
  // its arrays.
  const size_t before = testkit::CountingMemory::LiveBlocks();
  Geometry* g = GeometryCreate(3, 1, 0);
  const Bytes chunk = Chunk(3, Chunk(0x11F, good));
  // Has no upper bound because the number of allocations isn't known here. If a read makes n of
  // them, tries 1 to n each lose one and try n + 1 completes and leaves the loop.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    const bool ok = ReadExtension(GeometryGetRegistry(), chunk, g);
    // Read before the counter is disarmed, and disarmed before the checks, so that the requested
    // failure can't strike outside the read.
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      EXPECT_TRUE(ok);
      // The same geometry serves all the tries, so exactly 2 also shows that arrays from failed
      // reads haven't piled up on it.
      EXPECT_EQ(UserDataGeometryGetNumArrays(g), 2);
      break;
    }
    EXPECT_FALSE(ok);
  }
  GeometryDestroy(g);
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
}

}  // namespace
