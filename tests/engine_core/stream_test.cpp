// Streams over memory, callbacks and files; chunk headers and stamps; the
// chunk search; string and matrix chunks. Expected bytes are written out by
// hand here, never produced by the writer under test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/file_system.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;

using testkit::Bytes;
using testkit::kStamp;
using testkit::Words;

namespace {

// Hand-built byte images go in through a memory, callback or file stream, and the returned value,
// the stream position and the pending error record are compared with known values. The base
// fixture opens read streams over bytes it holds, captures what a writer produced, and closes the
// streams listed in open_ at the end. FileStreams puts a default file system on a temporary
// directory underneath, and Extensions adds a plug-in registry whose callbacks log into the global
// g_rec. An error record stays pending until TakeError takes it, so it is also called between
// steps to keep an old code from being read as a new one.
class Streams : public testkit::EngineTest {
 protected:
  // The engine starts on CountingMemory's table, which lets a test make a chosen allocation fail
  // or look at the allocation hints. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 0), 1);
  }
  // The streams are closed before the base fixture is torn down. A test must not close a stream
  // that is in open_ itself, or it would be closed a second time here.
  void TearDown() override {
    for (Stream* s : open_) StreamClose(s, nullptr);
    EngineTest::TearDown();
  }
  // The descriptor points into held_, so the bytes stay put while the test reads. A second call
  // overwrites held_: a stream from an earlier call must not be read after that and waits in open_
  // just to be closed.
  Stream* Reader(const Bytes& bytes) {
    held_ = bytes;
    StreamMemoryDescriptor memory{held_.data(), held_.size()};
    Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
    open_.push_back(s);
    return s;
  }
  // Runs a writer on a fresh memory stream and returns what it wrote.
  template <typename Writer>
  Bytes Written(Writer writer) {
    Stream* s = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    writer(s);
    StreamMemoryDescriptor out;
    // Closing with a descriptor hands the buffer over to the caller, who has to free it with
    // EngineFree; closing with nullptr frees it inside. The length handed back is the number of
    // bytes written, not the capacity.
    StreamClose(s, &out);
    Bytes bytes(out.buffer, out.buffer + out.length);
    EngineFree(out.buffer);
    return bytes;
  }
  Bytes held_;
  std::vector<Stream*> open_;
};

TEST_F(Streams, WriteChunkHeadersWithTheLibraryStamp) {
  const Bytes header = Written([](Stream* s) { StreamWriteChunkHeader(s, 0x10, 0, 0x37002, 0x65); });
  // The stamp packs version and build into 32 bits. For 0x37002 the 0x7000 part moves up 14 bits
  // to 0x1C000000, the low 2 moves up 16 bits to 0x00020000, and build 0x65 fills the low half:
  // 0x1C020065, stored low byte first.
  EXPECT_EQ(header, (Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x00, 0x02, 0x1C}));
  // There are two stamp forms. With the upper half zero, the version is the stamp shifted left by
  // 8 and the build is 0, so 0x350 gives 0x35000. Otherwise the upper half holds the packed
  // version and the lower half the build: 0x18030001 gives 0x36003 and build 1. The accepted rows
  // run from 0x35000 to 0x37002; 0x34000 lies below that window and 0x37003 just above it.
  struct Row {
    uint32_t stamp, version, build;
    bool accepted;
  } rows[] = {
      {0x1C020065, 0x37002, 0x65, true}, {0x00000350, 0x35000, 0, true},  {0x00000340, 0x34000, 0, false},
      {0x0000FFFF, 0xFFFF00, 0, false},  {0x00010000, 0x30001, 0, false}, {0x14000000, 0x35000, 0, true},
      {0x1C030000, 0x37003, 0, false},   {0x18030001, 0x36003, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stamp);
    Stream* s = Reader(Words({0x10, 4, row.stamp, 0xAABBCCDD}));
    uint32_t type, length, version, build;
    ASSERT_EQ(StreamReadChunkHeader(s, &type, &length, &version, &build), 1);
    EXPECT_EQ(version, row.version);
    EXPECT_EQ(build, row.build);
    // Reading a header succeeds for refused versions too; it is the search that applies the
    // version window. The header has been consumed by now, so the search needs a new stream.
    s = Reader(Words({0x10, 4, row.stamp, 0xAABBCCDD}));
    TakeError();
    EXPECT_EQ(StreamFindChunk(s, 0x10, &length, &version), row.accepted ? 1 : 0);
    EXPECT_EQ(TakeError().code, row.accepted ? kErrorNone : kErrorBadChunk);
  }
}

TEST_F(Streams, MemoryReadsAndSkipsStopAtTheEnd) {
  Stream* s = Reader(Bytes(16, 7));
  uint8_t buffer[20];
  // A short read still delivers what is there: 20 bytes asked of 16 gives 16, and the shortfall
  // shows in the count as well as in the error record.
  EXPECT_EQ(StreamRead(s, buffer, 20), 16u);
  const ErrorRecord end = TakeError();
  EXPECT_EQ(end.pluginId, 1);
  EXPECT_EQ(end.code, kErrorEndOfStream);
  s = Reader(Bytes(16, 7));
  EXPECT_EQ(StreamSkip(s, 4), s);
  EXPECT_EQ(StreamSkip(s, 0xFFFFFFF0u), nullptr) << "no wrap-around";
  // The failed skip does not leave the stream at 4, where it began, but moves it to the end.
  EXPECT_EQ(s->memory.position, 16u);
  EXPECT_EQ(TakeError().code, kErrorEndOfStream);
  // A header cut short at the end leaves the end-of-stream record pending.
  s = Reader(Bytes(5, 0));
  // Five bytes cannot hold the 12 of a header. The four outputs may be null when the caller does
  // not want them.
  EXPECT_EQ(StreamReadChunkHeader(s, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TakeError().code, kErrorEndOfStream);
}

// A write that fits into a 512-byte step adds 512; a larger one adds its own size plus 512. From
// an empty stream 512 gives 512, but 513 gives 1025 and 600 gives 1112. Five writes of 100 fill
// 500 of the first 512 bytes, and the sixth needs 600, so the capacity goes to 1024.
TEST_F(Streams, MemoryWritesGrowByAtLeast512Bytes) {
  struct Row {
    std::vector<size_t> writes;
    std::vector<size_t> capacities;
  } rows[] = {
      {{600}, {1112}}, {{100, 100, 100, 100, 100, 100}, {512, 512, 512, 512, 512, 1024}}, {{512}, {512}}, {{513}, {1025}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.writes.size());
    Stream* s = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    std::vector<size_t> capacities;
    for (size_t n : row.writes) {
      ASSERT_EQ(StreamWrite(s, Bytes(n, 1).data(), n), s);
      // While the stream is open, memory.length is the capacity; the bytes written so far are
      // counted by the position.
      capacities.push_back(s->memory.length);
    }
    EXPECT_EQ(capacities, row.capacities);
    StreamClose(s, nullptr);  // frees the buffer: the fixture checks for leaks
  }
  Stream* s = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  // FailAt(1) makes the next allocation fail and FailAt(0) turns that off again.
  CountingMemory::FailAt(1);
  EXPECT_EQ(StreamWrite(s, "x", 1), nullptr);
  EXPECT_TRUE(s->failed);
  EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
  CountingMemory::FailAt(0);
  // The failed flag does not bar later writes. The final length of 2 shows that the "x" which
  // found no memory left no byte behind.
  EXPECT_EQ(StreamWriteChained(s, "ab", 2), s);
  StreamMemoryDescriptor out;
  StreamClose(s, &out);
  EXPECT_EQ(out.length, 2u);
  EngineFree(out.buffer);
}

TEST_F(Streams, OpenRefusesUnknownTypesAndAccesses) {
  struct Row {
    int32_t type, access;
    uint32_t code;
  } rows[] = {
      // A bad type raises 14, a bad access 13: the codes the stream layer
      // has always raised at these places.
      {0, kStreamRead, 14}, {5, kStreamRead, 14}, {kStreamMemory, 0, 13}, {kStreamMemory, 4, 13},
      {kStreamFileName, 9, 13}, {kStreamFileName, kStreamRead, kErrorStreamOpen}, {kStreamCustom, kStreamRead, kErrorStreamOpen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type * 10 + row.access);
    // The data argument is null in all rows, which also shows the order of the checks: a file name
    // stream with access 9 reports the access, not the missing name. With type and access both
    // valid, the missing name or descriptor gives kErrorStreamOpen.
    EXPECT_EQ(StreamOpen(row.type, row.access, nullptr), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.code, row.code);
  }
  EXPECT_EQ(StreamOpen(kStreamFileName, kStreamRead, "no such file at all"), nullptr);
  EXPECT_EQ(TakeError().code, kErrorStreamOpen);
}

// A length promises bytes behind the pointer, so a null buffer with 16 bytes is refused where the
// stream would use them, in read and append. Length 0 promises nothing and opens.
TEST_F(Streams, MemoryOpenRefusesALengthWithoutABuffer) {
  struct Row {
    int32_t access;
    size_t length;
    bool opens;
  } rows[] = {
      {kStreamRead, 16, false}, {kStreamAppend, 16, false}, {kStreamRead, 0, true},
      {kStreamAppend, 0, true}, {kStreamWrite, 16, true},  // a write stream starts empty whatever it is given
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.access * 100 + row.length);
    StreamMemoryDescriptor memory{nullptr, row.length};
    Stream* s = StreamOpen(kStreamMemory, row.access, &memory);
    EXPECT_EQ(s != nullptr, row.opens);
    EXPECT_EQ(TakeError().code, row.opens ? kErrorNone : kErrorNullArgument);
    if (s == nullptr) continue;
    // What an append or write stream takes lands at the start of a new buffer.
    if (row.access != kStreamRead) {
      EXPECT_EQ(StreamWrite(s, "abcd", 4), s);
    }
    StreamClose(s, nullptr);
  }
}

// Reads of every small length land byte for byte, in place, and touch
// nothing past what they read; the stream moves by exactly that much.
TEST_F(Streams, SmallReadsOfEveryLengthCopyExactly) {
  std::vector<uint8_t> source(256);
  // Since 7 is odd, the 256 values are all different modulo 256 (i = 37 gives 260, stored as 4). A
  // copy taken from the wrong offset therefore cannot match by chance.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100}) {
    SCOPED_TRACE(n);
    StreamMemoryDescriptor memory{source.data(), source.size()};
    Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StreamSkip(s, 3), s) << "an unaligned start";
    // The eight extra 0xEE bytes are a guard: a copy that rounds its length up to a word or a
    // vector register would overwrite some of them.
    std::vector<uint8_t> out(n + 8, 0xEE);
    ASSERT_EQ(StreamRead(s, out.data(), n), n);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(n), source.begin() + 3));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(n), out.end(), [](uint8_t b) { return b == 0xEE; }));
    // Offset and remaining count must agree: after the skip of 3 and a read of 100, the offset is
    // 103 and 153 of the 256 bytes are left.
    EXPECT_EQ(s->offset, 3 + n);
    EXPECT_EQ(StreamRemaining(s), source.size() - 3 - n);
    StreamClose(s, nullptr);
  }
}

TEST_F(Streams, WriteAndAppendStreamsAreNotReadBack) {
  struct Row {
    int32_t access;
  } rows[] = {{kStreamWrite}, {kStreamAppend}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.access);
    // The buffer has to come from the engine's allocator because an append stream takes it over.
    // Its four bytes are full, so the append must grow it, and the close hands back one buffer
    // holding "headtail" for the caller to free.
    auto* start = static_cast<uint8_t*>(EngineMalloc(4, 0));
    std::memcpy(start, "head", 4);
    StreamMemoryDescriptor memory{start, 4};
    Stream* s = StreamOpen(kStreamMemory, row.access, &memory);
    if (row.access == kStreamWrite) EngineFree(start);  // a write stream does not take the caller's buffer
    ASSERT_EQ(StreamWrite(s, "tail", 4), s);
    // 600 bytes is more than one 512-byte growth step, so the first read asks for more than the
    // stream has allocated and the second for just 4 bytes. Both must be refused by access, before
    // any length is looked at.
    uint8_t buffer[600] = {};
    EXPECT_EQ(StreamRead(s, buffer, sizeof buffer), 0u) << "the spare capacity holds bytes never written";
    EXPECT_EQ(TakeError().code, kErrorStreamAccess);
    EXPECT_EQ(StreamRead(s, buffer, 4), 0u) << "nor a small read of it";
    EXPECT_EQ(TakeError().code, kErrorStreamAccess);
    ChunkHeaderInfo info;
    EXPECT_EQ(StreamReadChunkHeaderInfo(s, &info), nullptr) << "nor a chunk header";
    TakeError();
    EXPECT_EQ(StreamFindChunk(s, kChunkStruct, nullptr, nullptr), 0);
    TakeError();
    StreamMemoryDescriptor out;
    StreamClose(s, &out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.buffer), out.length),
              row.access == kStreamWrite ? "tail" : "headtail");
    EngineFree(out.buffer);
  }
}

// State behind a callback stream, reached through the descriptor's data pointer. The position at
// must not pass source.size(), since the callbacks subtract the two as unsigned numbers and would
// otherwise get a huge remainder.
struct CallbackData {
  Bytes source;
  size_t at = 0;
  bool failWrite = false;
  int closed = 0;
};

// A callback stream over `data`, which cannot tell how much it holds.
StreamCustomDescriptor CallbackReader(CallbackData* data) {
  StreamCustomDescriptor custom;
  custom.data = data;
  // The lambdas capture nothing, so that they convert to plain function pointers; their state
  // comes in through d. At the end the read returns a short count and not an error.
  custom.read = [](void* d, void* buffer, size_t n) {
    auto* cb = static_cast<CallbackData*>(d);
    const size_t got = std::min(n, cb->source.size() - cb->at);
    std::memcpy(buffer, cb->source.data() + cb->at, got);
    cb->at += got;
    return got;
  };
  // A skip is all or nothing: if too few bytes are left it returns 0 and leaves the position where
  // it was.
  custom.skip = [](void* d, size_t n) {
    auto* cb = static_cast<CallbackData*>(d);
    if (n > cb->source.size() - cb->at) return 0;
    cb->at += n;
    return 1;
  };
  return custom;
}

TEST_F(Streams, CallbackStreamsReportWhatTheCallbacksDo) {
  CallbackData data;
  data.source = {1, 2, 3};
  StreamCustomDescriptor custom;
  custom.data = &data;
  custom.read = [](void* d, void* buffer, size_t n) {
    auto* cb = static_cast<CallbackData*>(d);
    const size_t got = std::min(n, cb->source.size() - cb->at);
    std::memcpy(buffer, cb->source.data() + cb->at, got);
    cb->at += got;
    return got;
  };
  // For the write callback 0 means failure and nonzero success. The data is ignored, as the test
  // looks at how the result is passed on.
  custom.write = [](void* d, const void*, size_t) { return static_cast<CallbackData*>(d)->failWrite ? 0 : 1; };
  custom.close = [](void* d) { return ++static_cast<CallbackData*>(d)->closed; };
  Stream* s = StreamOpen(kStreamCustom, kStreamRead, &custom);
  uint8_t buffer[8];
  EXPECT_EQ(StreamRead(s, buffer, 8), 3u);
  EXPECT_EQ(StreamSkip(s, 1), nullptr) << "no skip callback";
  // The stream was opened for reading, yet the write reaches the callback and succeeds. A file
  // stream opened for reading refuses the same call with kErrorStreamAccess.
  EXPECT_EQ(StreamWrite(s, "x", 1), s);
  data.failWrite = true;
  EXPECT_EQ(StreamWrite(s, "x", 1), nullptr);
  EXPECT_EQ(TakeError().code, kErrorWriteFailed);
  // The close returns what the close callback returned, here the count after its first call.
  EXPECT_EQ(StreamClose(s, nullptr), 1);
  EXPECT_EQ(data.closed, 1);
}

TEST_F(Streams, FindChunkSkipsBodiesAndEndsOnHostileLengths) {
  // Three chunks: type 1 with a 4-byte body (16 bytes in all), type 2 with no body (12 bytes),
  // then the wanted 0x10. Its header begins at byte 28 and its body at 40.
  const Bytes stream = Words({1, 4, kStamp, 0xEEEEEEEE, 2, 0, kStamp, 0x10, 8, kStamp, 0x11111111, 0x22222222});
  Stream* s = Reader(stream);
  uint32_t length = 0, version = 0;
  ASSERT_EQ(StreamFindChunk(s, 0x10, &length, &version), 1);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(version, 0x37002u);
  uint32_t first = 0;
  StreamRead(s, &first, 4);
  EXPECT_EQ(first, 0x11111111u) << "left at the body";
  EXPECT_EQ(StreamFindChunk(Reader(stream), 0x99, nullptr, nullptr), 0);
  // A length that would step back onto its own header, or wrap.
  for (uint32_t hostile : {0xFFFFFFF4u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(hostile);
    // As a 32-bit number 0xFFFFFFF4 is -12, the size of a header, so wrapping arithmetic would
    // come back to the same header and search without end. The skip must fail at the end of the
    // stream instead.
    EXPECT_EQ(StreamFindChunk(Reader(Words({7, hostile, kStamp, 7, 0, kStamp})), 0x10, nullptr, nullptr), 0);
  }
}

TEST_F(Streams, StringChunksAreZeroPaddedToFourBytes) {
  // The body holds the text and at least one zero, rounded up to a multiple of 4. "abcd" needs 5
  // bytes and takes 8, "abc" needs 4 and takes 4, and "" needs 1 and takes 4. A null text is
  // written as an empty one.
  struct Row {
    const char* text;
    Bytes bytes;
  } rows[] = {
      {"abcd", {2, 0, 0, 0, 8, 0, 0, 0, 0x65, 0, 2, 0x1C, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
      {"abc", {2, 0, 0, 0, 4, 0, 0, 0, 0x65, 0, 2, 0x1C, 'a', 'b', 'c', 0}},
      {"", {2, 0, 0, 0, 4, 0, 0, 0, 0x65, 0, 2, 0x1C, 0, 0, 0, 0}},
      {nullptr, {2, 0, 0, 0, 4, 0, 0, 0, 0x65, 0, 2, 0x1C, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(null)" : row.text);
    EXPECT_EQ(Written([&](Stream* s) { StringStreamWrite(row.text, s); }), row.bytes);
    // The reader gets the hand-written bytes, not the writer's output, so matching mistakes in the
    // two cannot cancel out. Given no buffer it allocates the result, which the caller frees.
    char* text = StringStreamRead(nullptr, 0, Reader(row.bytes));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, row.text == nullptr ? "" : row.text);
    EngineFree(text);
  }
}

// Chunk 0x13 holds two-byte characters, low byte first, and is read back as single bytes. In a
// body of 5 bytes the last one is half a character and is dropped. Chunk 2 may fill its body with
// no zero at the end, as "wxyz" does, and the reader then has to add one.
TEST_F(Streams, StringReadsAreBoundedAndTerminated) {
  struct Row {
    const char* name;
    Bytes bytes;
    // The terminator counts: "abcdefg" and its zero just fit 8. A body of 40 does not fit 32 and
    // fails; it is not cut short.
    size_t capacity;  // 0: let the reader allocate
    const char* text;  // null: fails
    uint32_t code;
  } rows[] = {
      {"wide", Words({0x13, 8, kStamp}) + Bytes{'a', 0, 'b', 0, 0, 0, 0, 0}, 0, "ab", kErrorNone},
      {"odd wide length", Words({0x13, 5, kStamp}) + Bytes{'a', 0, 'b', 0, 'c'}, 0, "ab", kErrorNone},
      {"no zero in the body", Words({2, 4, kStamp}) + Bytes{'w', 'x', 'y', 'z'}, 0, "wxyz", kErrorNone},
      {"other chunks first", Words({1, 4, kStamp, 9, 2, 4, kStamp}) + Bytes{'o', 'k', 0, 0}, 0, "ok", kErrorNone},
      {"fits the caller's buffer", Words({2, 8, kStamp}) + Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, 8, "abcdefg",
       kErrorNone},
      {"longer than the caller's buffer", Words({2, 40, kStamp}) + Bytes(40, 'n'), 32, nullptr, kErrorNameTooLong},
      {"a length the stream cannot hold", Words({2, 0xFFFFFFF0u, kStamp}) + Bytes(8, 'a'), 0, nullptr,
       kErrorShortRead},
      {"version outside the window", Words({2, 4, 0x340}) + Bytes(4, 0), 0, nullptr, kErrorBadChunk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TakeError();
    // The extra word behind the chunk marks where reading should stop.
    Stream* s = Reader(row.bytes + Words({0x5A5A5A5A}));
    std::vector<char> buffer(row.capacity + 8, '#');
    // The reset comes after the stream and the buffer are set up, so the hints checked below are
    // those of the string read. When the caller supplies the buffer there may be none, and the
    // loop then checks nothing.
    CountingMemory::Reset();
    char* text = StringStreamRead(row.capacity != 0 ? buffer.data() : nullptr, row.capacity, s);
    for (uint32_t hint : CountingMemory::Hints()) EXPECT_EQ(hint, 0x30002u);
    if (row.text == nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(TakeError().code, row.code);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, row.text);
      if (row.capacity == 0) EngineFree(text);
    }
    // These checks run for the row that fails as well: a 40-byte body refused for a 32-byte buffer
    // is still consumed, so a caller can go on with the next chunk.
    if (row.capacity != 0) {
      EXPECT_EQ(buffer[row.capacity], '#') << "nothing written past the buffer";
      uint32_t next = 0;
      EXPECT_EQ(StreamRead(s, &next, 4), 4u);
      EXPECT_EQ(next, 0x5A5A5A5Au) << "the stream stands just behind the body";
    }
  }
}

TEST_F(Streams, MatrixChunksHoldTwelveFloatsAndTheFlags) {
  MatrixChunkData matrix;
  for (int i = 0; i < 3; ++i) {
    matrix.right[i] = 1.0f + i;
    matrix.up[i] = -2.0f;
    matrix.at[i] = 0.5f;
    matrix.pos[i] = 100.0f;
  }
  // Bit 17 is set on purpose. The file gets just 3, so flags of this kind are dropped on writing
  // and are absent after reading back.
  matrix.flags = 0x20003;
  // The inner struct has 12 floats of 4 bytes and one flags word, 52 bytes; the outer chunk adds
  // the inner header of 12 and so declares 64.
  const Bytes expected = Words({0x0D, 64, kStamp, 1, 52, kStamp, 0x3F800000, 0x40000000, 0x40400000, 0xC0000000,
                                0xC0000000, 0xC0000000, 0x3F000000, 0x3F000000, 0x3F000000, 0x42C80000, 0x42C80000,
                                0x42C80000, 3});
  EXPECT_EQ(Written([&](Stream* s) { MatrixChunkWrite(s, &matrix); }), expected);
  Stream* s = Reader(expected);
  // MatrixChunkRead starts at the inner struct header, so the outer 0x0D header has to be consumed
  // first. The search does that and stops at its body.
  ASSERT_EQ(StreamFindChunk(s, 0x0D, nullptr, nullptr), 1);
  MatrixChunkData read;
  ASSERT_EQ(MatrixChunkRead(s, &read), s);
  EXPECT_EQ(read.right[2], 3.0f);
  EXPECT_EQ(read.pos[0], 100.0f);
  EXPECT_EQ(read.flags, 3u);
  // A longer struct has its excess skipped; a shorter one fails.
  const Bytes longer = Words({1, 56, kStamp}) + Bytes(48, 0) + Words({1, 0xEEEE, 0x77});
  s = Reader(longer);
  ASSERT_EQ(MatrixChunkRead(s, &read), s);
  uint32_t next = 0;
  StreamRead(s, &next, 4);
  EXPECT_EQ(next, 0x77u);
  EXPECT_EQ(MatrixChunkRead(Reader(Words({1, 40, kStamp}) + Bytes(40, 0)), &read), nullptr);
  EXPECT_EQ(TakeError().code, kErrorShortRead);
}

class FileStreams : public Streams {
 protected:
  // The file systems are opened before one is registered, and this one is made the default so that
  // bare names such as "scene.dat" resolve below the temporary directory. The root is passed with
  // its trailing slash.
  void SetUp() override {
    Streams::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    root_ = temp_.Path() + "/";
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(4, root_.c_str(), "unc");
    ASSERT_EQ(FileSystemsRegister(fs_), 1);
    FileSystemsSetDefault(fs_);
  }
  // Torn down in the reverse order of SetUp. File streams are not put into open_, so a test must
  // close them itself before the file system is unregistered. The directory is a member and
  // outlives this call.
  void TearDown() override {
    EXPECT_EQ(FileSystemsUnregister(fs_), 1);
    Streams::TearDown();
  }
  TempDirectory temp_;
  std::string root_;
  FileSystem* fs_ = nullptr;
};

TEST_F(FileStreams, RoundTripThroughTheBufferWithExactPositions) {
  Stream* out = StreamOpen(kStreamFileName, kStreamWrite, "Scene.DAT");
  ASSERT_NE(out, nullptr);
  for (uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(StreamWrite(out, &i, 4), out);
  // The 20000 numbers fill bytes 0 to 79999, so this header stands at 80000 and the text at 80012.
  // Its length is false on purpose, for the search further down.
  ASSERT_EQ(StreamWriteChunkHeader(out, 0x10, 0xFFFFFFF4u, 0x37002, 0x65), out);
  ASSERT_EQ(StreamWrite(out, "line one\r\nline two\n", 19), out);
  ASSERT_EQ(StreamClose(out, nullptr), 1);

  // The file was created as "Scene.DAT"; opening it in lower case shows that names are matched
  // without regard to case.
  Stream* in = StreamOpen(kStreamFileName, kStreamRead, "scene.dat");
  ASSERT_NE(in, nullptr);
  // Small reads come through the buffer, bulk reads (a vertex array)
  // straight from the file, in any mix, the bulk ones starting with what
  // the buffer still holds.
  std::vector<uint32_t> values(10000);
  // The numbers were written in order from 0, so next is both the count read so far and the value
  // expected next. One byte lost or repeated between buffer and file would show at once.
  uint32_t next = 0;
  for (uint32_t count : {1u, 5u, 3000u, 1u, 2047u, 10000u, 3u}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(StreamRead(in, values.data(), 4 * count), 4 * count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(values[i], next + i);
    next += count;
  }
  // The mix has used 15057 numbers. The other 4943 are read one by one, which takes small reads on
  // to the last number and leaves the stream at the chunk header.
  for (; next < 20000; ++next) {
    uint32_t value = 0;
    ASSERT_EQ(StreamRead(in, &value, 4), 4u);
    ASSERT_EQ(value, next);
  }
  EXPECT_EQ(StreamWrite(in, "x", 1), nullptr) << "a read stream does not write";
  EXPECT_EQ(TakeError().code, kErrorStreamAccess);
  // The search meets the 0x10 header at 80000, tries to skip its 0xFFFFFFF4 bytes and runs into
  // the end of the file.
  EXPECT_EQ(StreamFindChunk(in, 0x99, nullptr, nullptr), 0) << "a hostile length ends the search";
  EXPECT_EQ(TakeError().code, kErrorEndOfStream);
  StreamClose(in, nullptr);

  // A stream over a caller's file leaves the file where the reader stands.
  FileSystemFile* file = FileOpen("scene.dat", "rb");
  ASSERT_NE(file, nullptr);
  in = StreamOpen(kStreamFileHandle, kStreamRead, file);
  ASSERT_EQ(StreamSkip(in, 80000), in);
  uint32_t header[3];
  ASSERT_EQ(StreamRead(in, header, 12), 12u);
  EXPECT_EQ(header[0], 0x10u);
  // The stream may have read ahead into its buffer, so closing must set the file back to 80012,
  // just after the 12 header bytes. The line read that follows would otherwise start too late.
  StreamClose(in, nullptr);
  char line[32];
  // FileGets returns the line with its "\r\n" turned into "\n", though the file was opened in
  // binary mode. It uses up 10 of the 19 text bytes, which leaves 9 for the next stream.
  ASSERT_NE(FileGets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "line one\n");
  in = StreamOpen(kStreamFileHandle, kStreamRead, file);
  // Filled with zeros so that the 9 bytes read end as a C string.
  char rest[16] = {};
  EXPECT_EQ(StreamRead(in, rest, 16), 9u);
  EXPECT_STREQ(rest, "line two\n");
  EXPECT_EQ(TakeError().code, kErrorEndOfStream);
  StreamClose(in, nullptr);
  // Closing a stream over a caller's file leaves the file open, so the test closes it.
  FileClose(file);
}

// Extension chunks, driven by a registry of recorded plug-ins.
struct Recorded {
  std::vector<std::string> log;
  // These fields steer the callbacks below: size4 is what Size4 declares, underRead is how many
  // bytes ReadBody leaves unread, and wrongWrite is how many bytes WriteBody adds to what was
  // declared.
  int32_t size4 = 4;
  int32_t underRead = 0;
  bool failPostRead = false;
  int32_t wrongWrite = 0;
  uint64_t remainingSeen = 0;  // what the stream told the last reader was left
};
// Global because the registry takes plain functions and the pointer they receive is the object.
// Extensions::SetUp resets it so that no setting carries over between tests.
Recorded g_rec;

Stream* ReadBody(Stream* stream, int32_t length, void*, int32_t, int32_t) {
  g_rec.log.push_back("read " + std::to_string(length));
  // Taken before the read, which lowers it. It should equal the length passed in, as a reader is
  // confined to its own body.
  g_rec.remainingSeen = StreamRemaining(stream);
  Bytes body(length);
  StreamRead(stream, body.data(), length - g_rec.underRead);
  // Reports success even when it has left bytes unread; passing over the rest is the registry's
  // task.
  return stream;
}
Stream* WriteBody(Stream* stream, int32_t length, const void*, int32_t, int32_t) {
  return StreamWrite(stream, Bytes(length + g_rec.wrongWrite, 0xAB).data(), length + g_rec.wrongWrite);
}
int32_t Size4(const void*, int32_t, int32_t) { return g_rec.size4; }
int32_t Size10(const void*, int32_t, int32_t) { return 10; }
int32_t Size0(const void*, int32_t, int32_t) { return 0; }
void* PostRead(void* object, int32_t, int32_t) {
  g_rec.log.push_back("post");
  return g_rec.failPostRead ? nullptr : object;
}

class Extensions : public Streams {
 protected:
  void SetUp() override {
    Streams::SetUp();
    g_rec = Recorded();
    for (uint32_t id : {0x105u, 0x106u, 0x107u, 0x108u})
      ASSERT_GE(PluginRegistryRegister(&registry_, 4, id, nullptr, nullptr, nullptr), 0);
    // Of the four plug-ins two end up in a written extension: 0x105 with 4 bytes and 0x108 with
    // 10. 0x106 declares size 0 and 0x107 has no writer, so neither gets a sub-chunk. The
    // post-read hook sits on 0x106, which has no data in the chunks read below.
    PluginRegistryAttachStream(&registry_, 0x105, ReadBody, WriteBody, Size4);
    PluginRegistryAttachStream(&registry_, 0x106, ReadBody, WriteBody, Size0);
    PluginRegistryAttachStream(&registry_, 0x107, ReadBody, nullptr, Size10);  // sizes but never writes
    PluginRegistryAttachStream(&registry_, 0x108, ReadBody, WriteBody, Size10);
    PluginRegistryAttachPostRead(&registry_, 0x106, PostRead);
  }
  PluginRegistry registry_ = PluginRegistryMake(24);
  char object_[64] = {};
};

TEST_F(Extensions, WriteExactlyWhatTheyDeclare) {
  const Bytes written = Written([&](Stream* s) { EXPECT_EQ(PluginRegistryStreamWrite(&registry_, s, object_), &registry_); });
  // The declared length counts the sub-chunk headers too: 12 + 4 for 0x105 and 12 + 10 for 0x108
  // make 38, the same as the size query gives.
  const Bytes expected = Words({3, 12 + 4 + 12 + 10, kStamp, 0x105, 4, kStamp}) + Bytes(4, 0xAB) +
                         Words({0x108, 10, kStamp}) + Bytes(10, 0xAB);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(PluginRegistryStreamGetSize(&registry_, object_), 38);
  g_rec.size4 = 0;
  g_rec.wrongWrite = 0;
  // With no plug-ins there is still an extension header, with length 0.
  PluginRegistry empty = PluginRegistryMake(8);
  EXPECT_EQ(Written([&](Stream* s) { PluginRegistryStreamWrite(&empty, s, object_); }),
            (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0x65, 0, 2, 0x1C}));
  // A writer that writes more than it declared fails the object.
  g_rec.wrongWrite = 2;
  // size4 is still 0 here, which leaves 0x105 out. The failure comes from 0x108, which declares 10
  // bytes and writes 12.
  Written([&](Stream* s) { EXPECT_EQ(PluginRegistryStreamWrite(&registry_, s, object_), nullptr); });
  EXPECT_EQ(TakeError().code, kErrorWriteFailed);
}

TEST_F(Extensions, ReadKnownPluginsSkipOthersAndStayInsideTheChunk) {
  const Bytes next = Words({0x77777777});
  // A sub-chunk of an unknown plug-in is skipped and leaves no log entry. "post" comes once at the
  // end of a good read, even for an empty extension, and not at all after a failure. The five-byte
  // tail is too short for a 12-byte header and fails, but by then 0x105 has been read.
  struct Row {
    const char* name;
    Bytes bytes;
    bool ok;
    std::vector<std::string> log;
    int32_t underRead;
  } rows[] = {
      {"known and unknown", Words({3, 12 + 4 + 12 + 3, kStamp, 0x105, 4, kStamp, 1, 0x999, 3, kStamp}) + Bytes{1, 2, 3},
       true, {"read 4", "post"}, 0},
      {"an under-reading reader has its rest skipped", Words({3, 12 + 8, kStamp, 0x108, 8, kStamp, 1, 2}), true,
       {"read 8", "post"}, 4},
      {"a sub-chunk longer than the rest", Words({3, 12 + 4, kStamp, 0x999, 0xFFFFFFF0u, kStamp, 1}), false, {}, 0},
      {"a five-byte tail", Words({3, 12 + 4 + 5, kStamp, 0x105, 4, kStamp, 1}) + Bytes(5, 0), false, {"read 4"}, 0},
      {"an empty extension", Words({3, 0, kStamp}), true, {"post"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_rec.log.clear();
    g_rec.underRead = row.underRead;
    TakeError();
    Stream* s = Reader(row.bytes + next);
    EXPECT_EQ(PluginRegistryStreamRead(&registry_, s, object_) != nullptr, row.ok);
    EXPECT_EQ(g_rec.log, row.log);
    if (row.ok) {
      uint32_t word = 0;
      StreamRead(s, &word, 4);
      EXPECT_EQ(word, 0x77777777u) << "the next object starts where it should";
    } else {
      EXPECT_EQ(TakeError().code, kErrorBadChunk);
      EXPECT_LE(s->memory.position, row.bytes.size()) << "nothing beyond the chunk was read";
    }
  }
  // An extension longer than the stream: no plug-in is told a length the
  // stream cannot deliver.
  g_rec.log.clear();
  // Within its extension the sub-chunk fits: 12 + 0x7FFFFFF0 is 0x7FFFFFFC, less than 0x80000010.
  // So the lengths must be held against the 12 bytes the stream still has, or ReadBody would be
  // called with almost 2 GiB.
  EXPECT_EQ(PluginRegistryStreamRead(&registry_, Reader(Words({3, 0x80000010u, kStamp, 0x108, 0x7FFFFFF0, kStamp})),
                                     object_),
            nullptr);
  EXPECT_EQ(TakeError().code, kErrorShortRead);
  EXPECT_TRUE(g_rec.log.empty());
  g_rec.failPostRead = true;
  // A post-read hook that returns null fails the whole read, even with no sub-chunk to read.
  EXPECT_EQ(PluginRegistryStreamRead(&registry_, Reader(Words({3, 0, kStamp})), object_), nullptr);
  g_rec.failPostRead = false;
  EXPECT_EQ(PluginRegistryStreamSkip(&registry_, Reader(Words({3, 12 + 4, kStamp, 0x105, 4, kStamp, 1}))), 1);
}

TEST_F(Extensions, ThroughACallbackStreamAreBoundedByTheChunkAroundThem) {
  // A callback stream cannot tell how much it holds: an extension is then
  // bounded by the limit of the chunk around it, or, with none set, by
  // kStreamUnknownLengthCap (16 MiB).
  const Bytes small = Words({3, 12 + 8, kStamp, 0x108, 8, kStamp, 1, 2});
  struct Row {
    const char* name;
    Bytes bytes;
    // The limit counts from the current position and so includes the extension's own header. The
    // small chunk takes 12 + 12 + 8 = 32 bytes: a limit of 31 is one too short, and 36 leaves 4 to
    // spare.
    uint64_t enclosing;  // 0: no limit set
    bool ok;
    std::vector<std::string> log;
    uint64_t remainingSeen;
  } rows[] = {
      {"a 2 GiB sub-chunk, no limit", Words({3, 0x80000010u, kStamp, 0x108, 0x7FFFFFF0, kStamp}), 0, false, {}, 0},
      {"just over 16 MiB, no limit", Words({3, (16u << 20) + 1, kStamp, 0x108, 16u << 20, kStamp}), 0, false, {}, 0},
      {"longer than the enclosing chunk", small, 12 + 12 + 7, false, {}, 0},
      {"inside the enclosing chunk", small, 12 + 12 + 8 + 4, true, {"read 8", "post"}, 8},
      {"small, no limit", small, 0, true, {"read 8", "post"}, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_rec.log.clear();
    g_rec.remainingSeen = 0;
    TakeError();
    CallbackData data;
    data.source = row.bytes;
    StreamCustomDescriptor custom = CallbackReader(&data);
    Stream* s = StreamOpen(kStreamCustom, kStreamRead, &custom);
    // This stream is closed in TearDown, when data has gone out of scope. CallbackReader sets no
    // close callback; one that used data would then run too late.
    open_.push_back(s);
    // StreamLimit returns the limit that was in force before, for putting back later. With no
    // limit to set, the current one is saved, so the restore below changes nothing.
    const uint64_t outside = row.enclosing != 0 ? StreamLimit(s, row.enclosing) : s->limit;
    EXPECT_EQ(PluginRegistryStreamRead(&registry_, s, object_) != nullptr, row.ok);
    EXPECT_EQ(TakeError().code, row.ok ? kErrorNone : kErrorShortRead);
    EXPECT_EQ(g_rec.log, row.log);
    EXPECT_EQ(g_rec.remainingSeen, row.remainingSeen) << "a reader is limited to its own body";
    StreamRestoreLimit(s, outside);
    // UINT64_MAX stands for an unknown length. It must come back after the refused rows too, so a
    // failing read has to undo the limits it set itself.
    EXPECT_EQ(StreamRemaining(s), UINT64_MAX) << "the limits are taken off again";
  }
}

}  // namespace
