// The FLIC decoder over the engine's file layer: hand-made movies that pin
// the subset's rules (sign conventions, dispatch on the sub-chunk count,
// steps spent by other chunks), round trips through the writer, the
// movie's clock, the conversion into rasters of every format, hostile
// files, and the preloaded movies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "frontend/flic_movie.h"
#include "frontend/flic_preload.h"
#include "frontend/flic_writer.h"
#include "tests/frontend/file_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}

// A chunk: u32 size (the real one unless given), u16 type, the body.
Bytes Chunk(uint16_t type, const Bytes& body, int64_t declared = -1) {
  Bytes b;
  U32(b, declared < 0 ? uint32_t(6 + body.size()) : uint32_t(declared));
  U16(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A frame chunk: its 10 bytes after the header (sub-chunk count, then
// zeros) and its sub-chunks; count -1 means the number given.
Bytes Frame(const std::vector<Bytes>& subs, int count = -1, const Bytes& tail = {}, int64_t declared = -1) {
  Bytes body;
  U16(body, count < 0 ? uint32_t(subs.size()) : uint32_t(count));
  body.resize(10, 0);
  for (const Bytes& s : subs) body.insert(body.end(), s.begin(), s.end());
  body.insert(body.end(), tail.begin(), tail.end());
  return Chunk(0xF1FA, body, declared);
}

// A 256-colour palette body: the given entries, every other one black.
Bytes PaletteBody(const std::map<int, std::vector<uint8_t>>& colours) {
  Bytes b;
  U16(b, 1);
  b.push_back(0);
  b.push_back(0);
  Bytes rgb(768, 0);
  for (const auto& [i, c] : colours) std::memcpy(&rgb[3 * i], c.data(), 3);
  b.insert(b.end(), rgb.begin(), rgb.end());
  return b;
}

Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

Bytes Movie(int width, int height, int frames, const std::vector<Bytes>& chunks, int64_t sizeField = -1) {
  Bytes b;
  size_t total = 128;
  for (const Bytes& c : chunks) total += c.size();
  U32(b, sizeField < 0 ? uint32_t(total) : uint32_t(sizeField));
  U16(b, 0xAF12);
  U16(b, uint32_t(frames));
  U16(b, uint32_t(width));
  U16(b, uint32_t(height));
  U16(b, 8);
  b.resize(128, 0);
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// The 4 x 2 movie the hand-made cases start from: colours 1 and 2 set,
// a byte-run picture "1 2 7 7 / 9 9 9 9" (a literal packet of -2, a repeat
// of 2, then a repeat of 4).
const Bytes kFirstFrame = Frame({Chunk(4, PaletteBody({{1, {10, 20, 30}}, {2, {40, 50, 60}}})),
                                 Chunk(15, {0, 0xFE, 1, 2, 2, 7, /*row 1*/ 0, 4, 9})});
const Bytes kFirstPicture = {1, 2, 7, 7, 9, 9, 9, 9};

// A line delta of row 1: skip 1, two literals 5 6, then a repeat of 3 once.
const Bytes kDeltaRow1 = Chunk(12, {1, 0, 1, 0, /*packets*/ 2, 1, 2, 5, 6, 0, 0xFF, 3});
const Bytes kDeltaPicture = {1, 2, 7, 7, 9, 5, 6, 3};

class FlicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    ASSERT_NO_FATAL_FAILURE(frontendtest::StartFileEngine(dir_));
  }
  void TearDown() override {
    FlicFreePreloadedMovies();
    frontendtest::StopFileEngine();
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }

  static Bytes Picture(const FlicMovie& m) {
    return Bytes(m.GetFrame(), m.GetFrame() + size_t(m.GetWidth()) * m.GetHeight());
  }

  TempDirectory temp_;
  std::string dir_;
};

TEST_F(FlicTest, OpenDecodesTheFirstFrameAndLeavesTheMoviePaused) {
  FlicMovie movie;
  const std::string path = Write("a.flc", Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}));
  ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
  EXPECT_EQ(movie.GetWidth(), 4);
  EXPECT_EQ(movie.GetHeight(), 2);
  EXPECT_EQ(movie.GetFrameCount(), 2);
  EXPECT_EQ(movie.GetDepth(), 8);
  EXPECT_EQ(movie.GetCurrentFrame(), 0);
  EXPECT_TRUE(movie.IsPaused());
  EXPECT_TRUE(movie.HasChanged());
  EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.033333335f);
  EXPECT_EQ(Picture(movie), kFirstPicture);
  const uint8_t* p = movie.GetPalette();
  EXPECT_EQ(Bytes(p, p + 12), (Bytes{0, 0, 0, 255, 10, 20, 30, 255, 40, 50, 60, 255}));
  movie.Advance(1.0f);  // paused: nothing moves
  EXPECT_EQ(movie.GetCurrentFrame(), 0);
  movie.Step();
  EXPECT_EQ(Picture(movie), kDeltaPicture);
}

// Each row: the chunks after the first frame, then the picture after each
// step.
TEST_F(FlicTest, ChunksAreDecodedBySubChunkCountAndOtherChunksSpendAStep) {
  const Bytes paletteAsType11 = Chunk(11, PaletteBody({{9, {1, 2, 3}}}));
  const Bytes pictureAsType16 = Chunk(16, {0, 4, 5, 0, 0xFC, 6, 6, 6, 6});
  struct Row {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> pictures;
  } rows[] = {
      {"line delta", {Frame({kDeltaRow1})}, {kDeltaPicture}},
      {"one sub-chunk of type 7 is not decoded", {Frame({Chunk(7, {1, 0, 0, 0, 1, 0, 0})}), Frame({kDeltaRow1})},
       {kFirstPicture, kDeltaPicture}},
      {"two sub-chunks whatever their types", {Frame({paletteAsType11, pictureAsType16})},
       {{5, 5, 5, 5, 6, 6, 6, 6}}},
      {"three sub-chunks change nothing", {Frame({kDeltaRow1, kDeltaRow1, kDeltaRow1}), Frame({kDeltaRow1})},
       {kFirstPicture, kDeltaPicture}},
      {"an empty frame", {Frame({}), Frame({kDeltaRow1})}, {kFirstPicture, kDeltaPicture}},
      {"a prefix chunk spends a step", {Chunk(0xF100, {0, 0}), Frame({kDeltaRow1})}, {kFirstPicture, kDeltaPicture}},
      {"a padded frame chunk resumes at its end", {Frame({kDeltaRow1}, -1, {0xEE, 0xEE, 0xEE}), Frame({Chunk(12, {0, 0, 1, 0, 1, 0, 0xFC, 4})})},
       {kDeltaPicture, {4, 4, 4, 4, 9, 5, 6, 3}}},
      {"a sub-chunk shorter than its data resumes at the frame's end",
       {Frame({Chunk(12, {1, 0, 1, 0, 1, 0, 0xFC, 8}, 6)}), Frame({kDeltaRow1})}, {kFirstPicture, kDeltaPicture}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Bytes> chunks = {kFirstFrame};
    chunks.insert(chunks.end(), r.chunks.begin(), r.chunks.end());
    const std::string path = Write("dispatch.flc", Movie(4, 2, int(chunks.size()), chunks));
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    for (size_t i = 0; i < r.pictures.size(); ++i) {
      SCOPED_TRACE(i);
      movie.Step();
      EXPECT_EQ(Picture(movie), r.pictures[i]);
    }
  }
  // The palette of a two-sub-chunk frame is read as 8-bit colours.
  const std::string path = Write("types.flc", Movie(4, 2, 2, {kFirstFrame, Frame({paletteAsType11, pictureAsType16})}));
  FlicMovie movie;
  ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
  movie.Step();
  EXPECT_EQ(Bytes(movie.GetPalette() + 36, movie.GetPalette() + 40), (Bytes{1, 2, 3, 255}));
  EXPECT_EQ(Bytes(movie.GetPalette() + 4, movie.GetPalette() + 8), (Bytes{0, 0, 0, 255}));
}

TEST_F(FlicTest, WriterMoviesRoundTripFrameByFrame) {
  struct Row {
    int width, height, frames;
    uint32_t seed;
  } rows[] = {{1, 1, 3, 0}, {3, 2, 4, 7}, {64, 48, 12, 1}, {300, 5, 6, 9}, {1905, 3, 3, 2}, {2, 2048, 2, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    uint8_t palette[768];
    FlicProceduralPalette(r.seed, palette);
    std::vector<Bytes> frames;
    for (int k = 0; k < r.frames; ++k) {
      Bytes f(size_t(r.width) * r.height);
      FlicProceduralFrame(r.width, r.height, r.seed, uint32_t(k), f.data());
      if (k > 0) {
        EXPECT_NE(f, frames.back());
      }
      frames.push_back(f);
    }
    const Bytes bytes = FlicEncodeMovie(r.width, r.height, palette, frames);
    EXPECT_EQ(bytes.size() % 2, 0u);
    const std::string path = Write("round.flc", bytes);
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(Bytes(movie.GetPalette() + 4 * i, movie.GetPalette() + 4 * i + 3), Bytes(palette + 3 * i, palette + 3 * i + 3));
    }
    for (int k = 0; k < r.frames; ++k) {
      SCOPED_TRACE(k);
      if (k > 0) movie.Step();
      ASSERT_EQ(Picture(movie), frames[size_t(k)]);
    }
  }
}

// Frames with long runs, long literals and far skips, which the writer
// spreads over many packets.
TEST_F(FlicTest, WriterPacketLimitsRoundTrip) {
  const int w = 700, h = 3;
  uint8_t palette[768] = {};
  std::vector<Bytes> frames(4, Bytes(size_t(w) * h, 0));
  for (int x = 0; x < w; ++x) frames[1][size_t(x)] = uint8_t(x % 4 == 3 ? 2 : 1);  // runs of 3: too many packets
  frames[2] = frames[1];
  frames[2][size_t(w) + 690] = 9;  // one change far to the right
  frames[3] = frames[2];
  for (int x = 0; x < w; ++x) frames[3][size_t(2 * w + x)] = uint8_t(x / 200);  // long runs
  const std::string path = Write("packets.flc", FlicEncodeMovie(w, h, palette, frames));
  FlicMovie movie;
  ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
  for (int k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    movie.Step();
    EXPECT_EQ(Picture(movie), frames[size_t(k)]);
  }
}

TEST_F(FlicTest, ClockStepsByPeriodStopsAtTheEndAndLoops) {
  uint8_t palette[768] = {};
  std::vector<Bytes> frames;
  for (int k = 0; k < 50; ++k) frames.push_back(Bytes{uint8_t(k)});
  const std::string path = Write("fifty.flc", FlicEncodeMovie(1, 1, palette, frames));
  FlicMovie movie;
  ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
  EXPECT_EQ(movie.GetFrameCount(), 50);

  movie.Play(false);
  movie.Advance(0.1f);  // 1/30 s a frame: three chunks
  EXPECT_EQ(movie.GetCurrentFrame(), 3);
  EXPECT_EQ(movie.GetFrame()[0], 3);
  for (int i = 0; i < 40; ++i) movie.Advance(0.1f);
  EXPECT_EQ(movie.GetCurrentFrame(), 50);
  EXPECT_EQ(movie.GetFrame()[0], 49);  // the last frame stays
  movie.Advance(0.1f);
  EXPECT_EQ(movie.GetCurrentFrame(), 50);

  // Play does not rewind the data; the end is reached after 50 more steps.
  movie.Play(true);
  movie.Advance(49 * 0.0334f);
  EXPECT_EQ(movie.GetCurrentFrame(), 49);
  movie.Advance(0.0334f);  // the 50th step rewinds at once
  EXPECT_EQ(movie.GetCurrentFrame(), 0);
  movie.Advance(0.0334f);  // then the first chunk after the header
  EXPECT_EQ(movie.GetCurrentFrame(), 1);
  EXPECT_EQ(movie.GetFrame()[0], 0);

  movie.Pause();
  movie.Advance(1.0f);
  EXPECT_EQ(movie.GetCurrentFrame(), 1);
  movie.Resume();
  movie.Advance(0.05f);
  EXPECT_EQ(movie.GetCurrentFrame(), 2);
  movie.Stop();
  EXPECT_TRUE(movie.IsPaused());
  EXPECT_EQ(movie.GetCurrentFrame(), 0);

  // A period of 0 or less is 1/30 s; a huge time step cannot spin forever.
  FlicMovie tiny;
  ASSERT_TRUE(tiny.Open(path.c_str(), 0.0f));
  EXPECT_FLOAT_EQ(tiny.GetPeriod(), 0.033333335f);
  FlicMovie negative;
  ASSERT_TRUE(negative.Open(path.c_str(), -2.0f));
  EXPECT_FLOAT_EQ(negative.GetPeriod(), 0.033333335f);
  FlicMovie fast;
  ASSERT_TRUE(fast.Open(path.c_str(), 1e-9f));
  fast.Play(true);
  fast.Advance(1e6f);
  EXPECT_LT(fast.GetCurrentFrame(), 50);
}

TEST_F(FlicTest, SamePathRewindsOnlyWhileAFileIsOpen) {
  const std::string path = Write("same.flc", Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}));
  FlicMovie movie;
  ASSERT_TRUE(movie.Open(path.c_str(), 0.5f));
  movie.Step();
  movie.Play(false);
  movie.Advance(0.6f);
  ASSERT_EQ(movie.GetCurrentFrame(), 1);
  // Without regard to case: only a rewind, the picture and period stay.
  std::string upper = path;
  upper.replace(upper.size() - 8, 8, "SAME.FLC");
  ASSERT_TRUE(movie.Open(upper.c_str(), 0.1f));
  EXPECT_EQ(movie.GetCurrentFrame(), 0);
  EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.5f);
  EXPECT_EQ(Picture(movie), kDeltaPicture);
  movie.Step();
  EXPECT_EQ(Picture(movie), kFirstPicture);

  // A failed open keeps nothing of the path: the next open really opens.
  FlicMovie fresh;
  const std::string later = dir_ + "/later.flc";
  EXPECT_FALSE(fresh.Open(later.c_str(), 0.1f));
  Write("later.flc", Movie(4, 2, 1, {kFirstFrame}));
  ASSERT_TRUE(fresh.Open(later.c_str(), 0.1f));
  EXPECT_EQ(Picture(fresh), kFirstPicture);

  // A null path closes the movie.
  EXPECT_TRUE(fresh.Open(nullptr, 0.1f));
  EXPECT_EQ(fresh.GetFrame(), nullptr);
  EXPECT_FALSE(fresh.IsOpen());
  fresh.Step();
  fresh.Advance(1.0f);
}

TEST_F(FlicTest, RefusedHeadersKeepThePreviousMovie) {
  auto header = [](int width, int height, int64_t sizeField) {
    return Movie(width, height, 1, {Frame({})}, sizeField);
  };
  struct Row {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"width 0", header(0, 2, -1)},        {"width 1906", header(1906, 2, -1)},
      {"height 0", header(4, 0, -1)},       {"height 2049", header(4, 2049, -1)},
      {"size field 127", header(4, 2, 127)}, {"header of 127 bytes", Cut(header(4, 2, -1), 127)},
      {"empty file", Bytes()},
  };
  const std::string good = Write("good.flc", Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(good.c_str(), 0.1f));
    const std::string bad = Write("bad.flc", r.bytes);
    EXPECT_FALSE(movie.Open(bad.c_str(), 0.2f));
    EXPECT_EQ(movie.GetWidth(), 4);
    EXPECT_EQ(movie.GetFrameCount(), 2);
    EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.1f);
    EXPECT_EQ(Picture(movie), kFirstPicture);
    movie.Step();  // the kept movie goes on where it was
    EXPECT_EQ(Picture(movie), kDeltaPicture);
  }
  FlicMovie movie;
  EXPECT_FALSE(movie.Open((dir_ + "/missing.flc").c_str(), 0.1f));
  // The largest sizes open.
  const std::string wide = Write("wide.flc", header(1905, 1, -1));
  EXPECT_TRUE(movie.Open(wide.c_str(), 0.1f));
  const std::string tall = Write("tall.flc", header(1, 2048, -1));
  EXPECT_TRUE(movie.Open(tall.c_str(), 0.1f));
}

// Damaged chunks: every read stays in its chunk and every write in the
// frame; what lies inside is still drawn.
TEST_F(FlicTest, DamagedChunksStayInsideTheirChunkAndTheFrame) {
  struct Row {
    const char* name;
    std::vector<Bytes> chunks;
    Bytes picture;  // after one step
  } rows[] = {
      {"first line beyond the frame", {Frame({Chunk(12, {9, 0, 1, 0, 1, 0, 0xFC, 4})})}, kFirstPicture},
      {"line count beyond the frame", {Frame({Chunk(12, {1, 0, 0xFF, 0xFF, 1, 0, 0xFC, 4})})}, {1, 2, 7, 7, 4, 4, 4, 4}},
      {"a skip beyond the row", {Frame({Chunk(12, {0, 0, 1, 0, 2, 200, 3, 1, 2, 3, 0, 0xFF, 5})})}, kFirstPicture},
      {"a repeat past the row's end", {Frame({Chunk(12, {0, 0, 1, 0, 1, 2, 0x80, 3})})}, {1, 2, 3, 3, 9, 9, 9, 9}},
      {"literals past the row's end", {Frame({Chunk(12, {0, 0, 1, 0, 1, 3, 3, 4, 5, 6})})}, {1, 2, 7, 4, 9, 9, 9, 9}},
      {"a row that runs out of data", {Frame({Chunk(12, {0, 0, 2, 0, 1, 0, 4, 8, 8})})}, {8, 8, 7, 7, 9, 9, 9, 9}},
      {"byte-run literals past the row",
       {Frame({Chunk(4, PaletteBody({})), Chunk(15, {0, 0xFA, 1, 2, 3, 4, 5, 6, 0, 2, 3, 2, 4})})},
       {1, 2, 3, 4, 3, 3, 4, 4}},
      {"byte-run data shorter than the picture", {Frame({Chunk(4, PaletteBody({})), Chunk(15, {0, 1, 5})})},
       {5, 2, 7, 7, 9, 9, 9, 9}},
      {"frame chunk too short for its count", {Chunk(0xF1FA, {1})}, kFirstPicture},
      {"palette sub-chunk past its frame", {Frame({Chunk(4, PaletteBody({}), 5000), Chunk(15, {0, 4, 1})})},
       kFirstPicture},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Bytes> chunks = {kFirstFrame};
    chunks.insert(chunks.end(), r.chunks.begin(), r.chunks.end());
    const std::string path = Write("damaged.flc", Movie(4, 2, 3, chunks));
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    movie.Step();
    EXPECT_EQ(Picture(movie), r.picture);
  }
}

// Chunk headers that are not valid spend the step and change nothing; the
// movie ends at the smaller of its size field and the file.
TEST_F(FlicTest, InvalidChunkHeadersAndTheMoviesEnd) {
  struct Row {
    const char* name;
    Bytes bytes;
    Bytes picture;  // after two steps
  } rows[] = {
      {"size 0", Movie(4, 2, 3, {kFirstFrame, Chunk(0xF1FA, {}, 0), Frame({kDeltaRow1})}), kFirstPicture},
      {"size 5", Movie(4, 2, 3, {kFirstFrame, Chunk(0xF1FA, {}, 5), Frame({kDeltaRow1})}), kFirstPicture},
      {"unknown type", Movie(4, 2, 3, {kFirstFrame, Chunk(0x1234, {0, 0}), Frame({kDeltaRow1})}), kFirstPicture},
      {"size past the movie", Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1}, -1, {}, 5000)}), kFirstPicture},
      {"size field short of the file",
       Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}, int64_t(128 + kFirstFrame.size())), kFirstPicture},
      {"file short of the size field",
       Cut(Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}), 128 + kFirstFrame.size() + 6 + 10 + kDeltaRow1.size() - 1),
       kFirstPicture},
      {"size field past the file, chunks inside it",
       Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}, 100000), kDeltaPicture},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = Write("chunks.flc", r.bytes);
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    movie.Step();
    movie.Step();
    EXPECT_EQ(Picture(movie), r.picture);
  }
}

// Played to its end, a movie tells whether a frame its count promises was
// not there (the file broke off, or a chunk was damaged); the ring frame
// after the last may be left out. A refused open says why.
TEST_F(FlicTest, AMovieThatEndsBeforeItsFrameCountSaysSo) {
  const Bytes whole = Movie(4, 2, 3, {kFirstFrame, Frame({kDeltaRow1}), Frame({kDeltaRow1}), kFirstFrame});
  struct Row {
    const char* name;
    Bytes bytes;
    bool endsEarly;
  } rows[] = {
      {"whole, with its ring frame", whole, false},
      {"whole, no ring frame", Movie(4, 2, 3, {kFirstFrame, Frame({kDeltaRow1}), Frame({kDeltaRow1})}), false},
      {"cut at half", Cut(whole, whole.size() / 2), true},
      {"cut after its first frame", Cut(whole, 128 + kFirstFrame.size()), true},
      {"no chunk at all", Cut(whole, 128), true},
      {"a damaged chunk in the middle", Movie(4, 2, 3, {kFirstFrame, Chunk(0x1234, {0, 0}), Frame({kDeltaRow1})}), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = Write("ends.flc", r.bytes);
    FlicMovie movie;
    ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    EXPECT_EQ(movie.GetOpenFailure(), FlicMovie::OpenFailure::kNone);
    movie.Play(false);
    for (int i = 0; i < 10; ++i) movie.Advance(FlicMovie::kDefaultPeriod);
    EXPECT_EQ(movie.GetCurrentFrame(), 3) << "the clock still runs to the count";
    EXPECT_EQ(movie.EndedEarly(), r.endsEarly);
    // Played again without a rewind, a whole movie has no more chunks to
    // give: that is no damage.
    movie.Play(false);
    for (int i = 0; i < 10; ++i) movie.Advance(FlicMovie::kDefaultPeriod);
    EXPECT_EQ(movie.EndedEarly(), r.endsEarly);
  }
  struct Refused {
    const char* name;
    Bytes bytes;  // empty: no file
    FlicMovie::OpenFailure why;
  } refused[] = {
      {"missing", {}, FlicMovie::OpenFailure::kNotOpened},
      {"shorter than a header", Cut(whole, 100), FlicMovie::OpenFailure::kCutShort},
      {"zeroed", Bytes(whole.size(), 0), FlicMovie::OpenFailure::kNotFormat},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const std::string path = r.bytes.empty() ? dir_ + "/none.flc" : Write("refused.flc", r.bytes);
    FlicMovie movie;
    EXPECT_FALSE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
    EXPECT_EQ(movie.GetOpenFailure(), r.why);
  }
}

class FlicConvertTest : public FlicTest {
 protected:
  // Fills the raster's whole level 0, padding included, with 0xAB.
  static void Paint(Raster* raster) {
    uint8_t* p = RasterLock(raster, 0, kRasterLockWrite);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, size_t(raster->stride) * raster->height);
    RasterUnlock(raster);
  }
  static Bytes Rows(Raster* raster) {
    uint8_t* p = RasterLock(raster, 0, kRasterLockRead);
    EXPECT_NE(p, nullptr);
    Bytes out(p, p + size_t(raster->stride) * raster->height);
    RasterUnlock(raster);
    return out;
  }
};

// The 2 x 2 movie "1 2 / 2 1" with colour 1 = (0xF8, 0x0C, 0x84) and
// colour 2 = (0x08, 0xF0, 0x1F), into rasters of 3 x 1 (16-bit rows padded
// to 8 bytes, 32-bit rows of 12) and 1 x 3.
TEST_F(FlicConvertTest, FramesConvertByPixelFormatOnlyWhereTheyOverlap) {
  const Bytes movieBytes = Movie(2, 2, 1, {Frame({Chunk(4, PaletteBody({{1, {0xF8, 0x0C, 0x84}}, {2, {0x08, 0xF0, 0x1F}}})),
                                                 Chunk(15, {0, 0xFE, 1, 2, 0, 0xFE, 2, 1})})});
  const std::string path = Write("convert.flc", movieBytes);
  FlicMovie movie;
  ASSERT_TRUE(movie.Open(path.c_str(), FlicMovie::kDefaultPeriod));
  // Colour 1: 1555 = 1 11111 00001 10000 = 0xFC30; 565 = 11111 000011 10000 = 0xF870;
  // 4444 = F F 0 8 = 0xFF08. Colour 2: 1555 = 1 00001 11110 00011 = 0x87C3;
  // 565 = 00001 111100 00011 = 0x0F83; 4444 = F 0 F 1 = 0xF0F1.
  struct Row {
    const char* name;
    uint32_t format;
    int32_t depth, width, height;
    Bytes expected;
  } rows[] = {
      {"1555 3x1", 0x100, 16, 3, 1, {0x30, 0xFC, 0xC3, 0x87, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"565 3x1", 0x200, 16, 3, 1, {0x70, 0xF8, 0x83, 0x0F, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"4444 3x1", 0x300, 16, 3, 1, {0x08, 0xFF, 0xF1, 0xF0, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"8888 3x1", 0x500, 32, 3, 1, {0x84, 0x0C, 0xF8, 0xFF, 0x1F, 0xF0, 0x08, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"888 3x1", 0x600, 32, 3, 1, {0x84, 0x0C, 0xF8, 0xFF, 0x1F, 0xF0, 0x08, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"565 1x3", 0x200, 16, 1, 3, {0x70, 0xF8, 0xAB, 0xAB, 0x83, 0x0F, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"8888 1x3", 0x500, 32, 1, 3, {0x84, 0x0C, 0xF8, 0xFF, 0x1F, 0xF0, 0x08, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB}},
      {"555 is left untouched", 0xA00, 16, 3, 1, Bytes(8, 0xAB)},
      {"8-bit luminance is left untouched", 0x400, 8, 3, 1, Bytes(4, 0xAB)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Raster* raster = RasterCreate(r.width, r.height, r.depth, kRasterTexture | r.format);
    ASSERT_NE(raster, nullptr);
    Paint(raster);
    movie.ConvertInto(raster);
    EXPECT_FALSE(movie.HasChanged());
    EXPECT_EQ(Rows(raster), r.expected);
    RasterDestroy(raster);
  }
  // A larger raster takes the frame in its corner.
  Raster* big = RasterCreate(4, 3, 32, kRasterTexture | 0x500);
  Paint(big);
  ASSERT_TRUE(movie.ConvertInto(big));
  const Bytes pixels = Rows(big);
  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 8), (Bytes{0x84, 0x0C, 0xF8, 0xFF, 0x1F, 0xF0, 0x08, 0xFF}));
  EXPECT_EQ(Bytes(pixels.begin() + 16, pixels.begin() + 24), (Bytes{0x1F, 0xF0, 0x08, 0xFF, 0x84, 0x0C, 0xF8, 0xFF}));
  EXPECT_EQ(Bytes(pixels.begin() + 8, pixels.begin() + 16), Bytes(8, 0xAB));
  EXPECT_EQ(Bytes(pixels.begin() + 32, pixels.end()), Bytes(16, 0xAB));
  RasterDestroy(big);
  EXPECT_FALSE(movie.ConvertInto(nullptr));
}

TEST_F(FlicTest, PreloadReadsEachMovieOnceAndSkipsMissingFiles) {
  std::filesystem::create_directory(dir_ + "/Movies");
  for (int i = 0; i < kFlicPreloadedMovies; ++i) {
    if (i == 4) continue;  // no holidays.flc
    Write(std::string("Movies/") + FlicPreloadedMovieName(i), Bytes(size_t(10 + i), uint8_t(i)));
  }
  FlicPreloadMovies();
  std::vector<const uint8_t*> first;
  for (int i = 0; i < kFlicPreloadedMovies; ++i) {
    SCOPED_TRACE(FlicPreloadedMovieName(i));
    size_t size = 0;
    const uint8_t* bytes = FlicGetPreloadedMovie(i, &size);
    first.push_back(bytes);
    if (i == 4) {
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(size, 0u);
    } else {
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(Bytes(bytes, bytes + size), Bytes(size_t(10 + i), uint8_t(i)));
    }
  }
  EXPECT_STREQ(FlicPreloadedMovieName(6), "storeopen.flc");
  Write("Movies/holidays.flc", Bytes{1, 2});
  Write("Movies/cough.flc", Bytes{7});
  FlicPreloadMovies();  // fills the empty slot only
  size_t size = 0;
  EXPECT_EQ(FlicGetPreloadedMovie(0, &size), first[0]);
  EXPECT_EQ(size, 10u);
  ASSERT_NE(FlicGetPreloadedMovie(4, &size), nullptr);
  EXPECT_EQ(size, 2u);
  FlicFreePreloadedMovies();
  EXPECT_EQ(FlicGetPreloadedMovie(0, &size), nullptr);
  EXPECT_EQ(FlicGetPreloadedMovie(8, &size), nullptr);
}

}  // namespace

// Movies held in memory go through the same window and checks as files:
// the same pictures step by step, refused blocks keep the movie that was
// open, and a block cut short ends the movie at its own end.
TEST_F(FlicTest, MemoryMoviesDecodeLikeFilesAndRefuseHostileBlocks) {
  const Bytes good = Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})});
  {
    FlicMovie movie(16);  // a window far smaller than the movie: refills happen
    ASSERT_TRUE(movie.OpenFromMemory(good.data(), good.size(), 0.0f));
    EXPECT_TRUE(movie.IsOpen());
    EXPECT_TRUE(movie.IsPaused());
    EXPECT_TRUE(movie.HasChanged());
    EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.033333335f);
    EXPECT_EQ(movie.GetFrameCount(), 2);
    EXPECT_EQ(Picture(movie), kFirstPicture);
    movie.Step();
    EXPECT_EQ(Picture(movie), kDeltaPicture);
    movie.Rewind();
    movie.Step();
    EXPECT_EQ(Picture(movie), kFirstPicture);
  }

  auto header = [](int width, int height, int64_t sizeField) {
    return Movie(width, height, 1, {Frame({})}, sizeField);
  };
  struct Refused {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"width 0", header(0, 2, -1)},         {"width 1906", header(1906, 2, -1)},
      {"height 2049", header(4, 2049, -1)},  {"size field 127", header(4, 2, 127)},
      {"127 bytes", Cut(header(4, 2, -1), 127)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    FlicMovie movie;
    ASSERT_TRUE(movie.OpenFromMemory(good.data(), good.size(), 0.1f));
    EXPECT_FALSE(movie.OpenFromMemory(r.bytes.data(), r.bytes.size(), 0.2f));
    EXPECT_EQ(movie.GetWidth(), 4);
    EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.1f);
    EXPECT_EQ(Picture(movie), kFirstPicture);
    movie.Step();
    EXPECT_EQ(Picture(movie), kDeltaPicture);
  }
  FlicMovie empty;
  EXPECT_FALSE(empty.OpenFromMemory(nullptr, 4096, 0.1f));
  EXPECT_FALSE(empty.IsOpen());

  // Hostile contents: the decoder never reads past the block (AddressSanitizer
  // watches the exact-sized copies) and stops where the data stops.
  struct Row {
    const char* name;
    Bytes bytes;
    Bytes picture;  // after two steps
  } rows[] = {
      {"size field past the block, chunk cut short",
       Cut(Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1})}, 100000), good.size() - 1), kFirstPicture},
      {"chunk size past the block", Movie(4, 2, 2, {kFirstFrame, Frame({kDeltaRow1}, -1, {}, 5000)}), kFirstPicture},
      {"line count beyond the frame",
       Movie(4, 2, 2, {kFirstFrame, Frame({Chunk(12, {1, 0, 0xFF, 0xFF, 1, 0, 0xFC, 4})})}), {1, 2, 7, 7, 4, 4, 4, 4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> block(r.bytes);  // exactly sized on the heap
    FlicMovie movie;
    ASSERT_TRUE(movie.OpenFromMemory(block.data(), block.size(), FlicMovie::kDefaultPeriod));
    movie.Step();
    movie.Step();
    EXPECT_EQ(Picture(movie), r.picture);
  }

  // A file opened after a memory movie replaces it; the same path check
  // does not match a movie that came from memory.
  const std::string path = Write("after.flc", good);
  FlicMovie movie;
  ASSERT_TRUE(movie.OpenFromMemory(good.data(), good.size(), 0.1f));
  movie.Step();
  ASSERT_TRUE(movie.Open(path.c_str(), 0.2f));
  EXPECT_FLOAT_EQ(movie.GetPeriod(), 0.2f);
  EXPECT_EQ(Picture(movie), kFirstPicture);
}
