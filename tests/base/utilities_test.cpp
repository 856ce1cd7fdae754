// The shell's utilities: CRC-32, MT19937, StrUpper, Brin::Vector growth and
// removal, zero-filled operator new, and the engine's memory table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/crc32.h"
#include "base/memory.h"
#include "base/random.h"
#include "base/strings.h"
#include "base/vector.h"

TEST(Crc32, CheckValues) {
  struct Row {
    std::string bytes;
    uint32_t crc;
  } rows[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(Crc32(row.bytes.data(), row.bytes.size()), row.crc);
  }
}

// The wide paths (sixteen bytes at a time, and carry-less folding for long
// inputs) and the one-byte tail must agree with the plain byte-at-a-time
// definition at every length and alignment.
TEST(Crc32, WideLoopMatchesBytewiseDefinition) {
  uint32_t table[256];
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t v = b;
    for (int i = 0; i < 8; ++i) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    table[b] = v;
  }
  std::vector<unsigned char> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t length = 0; length + offset <= data.size(); length += (length < 600 ? 1 : 97)) {
      uint32_t v = 0xFFFFFFFFu;
      for (size_t i = 0; i < length; ++i) v = (v >> 8) ^ table[(v ^ data[offset + i]) & 0xFF];
      ASSERT_EQ(Crc32(data.data() + offset, length), ~v) << "offset " << offset << " length " << length;
    }
  }
}

TEST(Random, MatchesReferenceGenerator) {
  Random::Seed(5489);
  EXPECT_EQ(Random::Next(), 3499211612u);

  // 10000 draws of the default seed; the 10000th is the published check.
  Random::Seed(5489);
  uint32_t last = 0;
  for (int i = 0; i < 10000; ++i) last = Random::Next();
  EXPECT_EQ(last, 4123659995u);

  for (uint32_t seed : {1u, 19650218u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    std::mt19937 reference(seed);
    Random::Seed(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Random::Next(), reference());
  }
}

TEST(Random, FloatsScaleTheDraw) {
  Random::Seed(5489);
  EXPECT_DOUBLE_EQ(Random::FloatClosed(), 3499211612.0 / 4294967295.0);
  Random::Seed(5489);
  EXPECT_DOUBLE_EQ(Random::FloatHalfOpen(), 3499211612.0 / 4294967296.0);
}

TEST(Strings, StrUpperFollowsTheWesternCodePage) {
  char text[] = "abc\xE9\xF7\xFF\xDF" "Z1{";
  StrUpper(text);
  EXPECT_STREQ(text, "ABC\xC9\xD7\xFF\xDF" "Z1{");
  char lower[] = "MiXeD\xC9";
  EXPECT_STREQ(StrLower(lower), "mixed\xC9");
  EXPECT_EQ(StrCompareI("Hello", "hELLO"), 0);
  EXPECT_LT(StrCompareI("apple", "BANANA"), 0);
}

// The game's texts as a Linux user reads them: every byte of the upper half
// as the C library's own converter reads the code page, and the five bytes
// it leaves unassigned as the control characters of the same number.
TEST(Strings, TheWesternCodePageBecomesUtf8) {
  struct Row {
    std::string text;
    std::string utf8;
  };
  const Row rows[] = {
      {"Espa\xf1ol", "Espa\xc3\xb1ol"},
      {"\x80 5", "\xe2\x82\xac 5"},                  // the euro sign
      {"\x93Pillwick\x94\x99", "\xe2\x80\x9cPillwick\xe2\x80\x9d\xe2\x84\xa2"},
      {"\x8a\x9f\xa0\xff", "\xc5\xa0\xc5\xb8\xc2\xa0\xc3\xbf"},
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
      {std::string("a\0b\x7f", 4), std::string("a\0b\x7f", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Windows1252ToUtf8(row.text.data(), row.text.size()), row.utf8);
  }
  const iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* from = &in;
    char* to = out;
    size_t left = 1, room = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::string mine = Windows1252ToUtf8(&in, 1);
    if (iconv(converter, &from, &left, &to, &room) == static_cast<size_t>(-1)) {
      const std::string control = {static_cast<char>(0xC2), static_cast<char>(byte)};
      EXPECT_EQ(mine, control) << "unassigned";
    } else {
      EXPECT_EQ(mine, std::string(out, to)) << "as the C library reads it";
    }
  }
  iconv_close(converter);
}

TEST(BrinVector, GrowsByFiftyAndKeepsValues) {
  Brin::Vector<int*> v(0);
  EXPECT_EQ(v.Capacity(), 0u);
  std::vector<uint32_t> capacities;
  int values[120];
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(v.PushBack(&values[i]));
    if (capacities.empty() || capacities.back() != v.Capacity()) capacities.push_back(v.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{50, 100, 150}));
  for (uint32_t i = 0; i < v.Size(); ++i) ASSERT_EQ(v[i], &values[i]);

  // Reserve never drops below the size, and may shrink down to it.
  EXPECT_TRUE(v.Reserve(10));
  EXPECT_EQ(v.Capacity(), 120u);
  EXPECT_EQ(*v.At(119), &values[119]);
}

TEST(BrinVector, RemoveTakesOnlyTheFirstMatch) {
  int a, b, c;
  Brin::Vector<int*> v(4);
  for (int* p : {&a, &b, &a, &c}) v.PushBack(p);
  v.Remove(&a);
  ASSERT_EQ(v.Size(), 3u);
  EXPECT_EQ(v[0], &b);
  EXPECT_EQ(v[1], &a);
  EXPECT_EQ(v[2], &c);
  EXPECT_EQ(v.Capacity(), 4u);
  int absent;
  v.Remove(&absent);
  EXPECT_EQ(v.Size(), 3u);
  EXPECT_EQ(v.FindIf([](int* p, int* key) { return p == key; }, &c), 2);
  EXPECT_EQ(v.FindIf([](int* p, int* key) { return p == key; }, &absent), -1);
}

TEST(BrinVector, ImpossibleSizeLeavesItEmptyAndRefusesPushes) {
  struct Big {
    char bytes[1 << 20];
  };
  Brin::Vector<Big> v(1u << 13);  // 8 GiB: past 32 bits of bytes
  EXPECT_EQ(v.Capacity(), 0u);
  EXPECT_EQ(v.Data(), nullptr);

  // Growth by 50 elements of 96 MiB is past 32 bits of bytes too: the push
  // is refused and the vector stays as it was, still usable.
  struct Huge {
    char bytes[96u << 20];
  };
  Brin::Vector<Huge> h(0);
  std::vector<char> one(sizeof(Huge));  // one element, on the heap
  const Huge& value = *reinterpret_cast<const Huge*>(one.data());
  EXPECT_FALSE(h.PushBack(value));
  EXPECT_EQ(h.Size(), 0u);
  EXPECT_EQ(h.Capacity(), 0u);
  EXPECT_EQ(h.Data(), nullptr);
  EXPECT_TRUE(h.Reserve(1));
  EXPECT_TRUE(h.PushBack(value));
  EXPECT_EQ(h.Size(), 1u);
  EXPECT_FALSE(h.PushBack(value));  // full at 1: growing to 51 is refused
  EXPECT_EQ(h.Size(), 1u);
  EXPECT_EQ(h.Capacity(), 1u);
}

TEST(Memory, NewGivesZeroFilledObjects) {
  struct Plain {
    int a;
    double b;
    char c[37];
    Plain() {}  // deliberately sets nothing
  };
  for (int round = 0; round < 2; ++round) {
    // Dirty the heap first so a recycled block would show through.
    char* junk = new char[sizeof(Plain)];
    std::memset(junk, 0xAB, sizeof(Plain));
    delete[] junk;
    Plain* p = new Plain;
    EXPECT_EQ(p->a, 0);
    EXPECT_EQ(p->b, 0.0);
    for (char ch : p->c) ASSERT_EQ(ch, 0);
    delete p;
    int* array = new int[64];
    for (int i = 0; i < 64; ++i) ASSERT_EQ(array[i], 0);
    delete[] array;
  }
}

// No caller of new checks for null, so an exhausted heap ends the program
// with a message instead; the wrappers still answer null to callers that
// check.
TEST(Memory, NewThatCannotBeHadAbortsWithAMessage) {
  // The child re-runs the program, so it can take the sanitizer's "return
  // null" setting; without it the sanitizer itself ends any huge request.
  const char* previous = std::getenv("ASAN_OPTIONS");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static volatile size_t huge = size_t(1) << 62;
  // The wrappers answer null (a block would end the child alive, failing
  // the expectation); new does not return.
  EXPECT_DEATH(
      {
        if (SafeMalloc(huge) != nullptr || SafeCalloc(1, huge) != nullptr || MemAlloc(huge) != nullptr) std::exit(0);
        void* block = ::operator new(huge);
        std::printf("%p\n", block);
      },
      "(^|\n)out of memory\n");
  EXPECT_DEATH(
      {
        int* block = new int[huge / 8];
        std::printf("%p\n", static_cast<void*>(block));
      },
      "(^|\n)out of memory\n");
  if (previous != nullptr)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
}

TEST(Memory, LockedWrappersAcrossThreads) {
  void* block = SafeCalloc(4, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0);
  block = SafeRealloc(block, 4096);
  ASSERT_NE(block, nullptr);
  SafeFree(block);

  const uint64_t before = SafeMallocCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) SafeFree(SafeMalloc(16 + i % 64));
    });
  for (auto& t : threads) t.join();
  EXPECT_GE(SafeMallocCount() - before, 8000u);
}
