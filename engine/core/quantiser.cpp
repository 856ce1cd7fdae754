// The colour quantiser. Nodes live in one growable pool and name their
// children by number, which keeps a node at 92 bytes on 64-bit builds and
// lets the pool move as it grows.
//
// Where the procedure would divide by a zero weight (colours added with
// weight 0), the moments are taken as empty: an entry of weight 0 gets
// colour (0, 0, 0, 0). When splitting stops before n boxes exist, only the
// boxes made are assigned; the remaining entries stay zero. A colour that
// was never added maps to the nearest palette entry.
#include "engine/core/quantiser.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"

namespace {

// Builds a palette of up to 256 colours from weighted pixels and maps images onto it. Pixels are
// sorted into a 16-way tree, six levels deep, by the top six bits of each channel, and each leaf
// gathers weight, sums and squares. Making a palette first turns these into means and errors,
// summed up to the root, then either gives each leaf its own entry or cuts the colour space into
// boxes. Both ways store an index in the leaves, which mapping looks up, falling back on a
// nearest-colour search. Creation must come first, since it builds the shared bit table and the
// root.
constexpr int kBits = 6;
constexpr uint32_t kQuantiserHint = kHintTemporary | kHintArray | 0x411;
// Errors are measured after these factors: a difference of 10 counts as about 5.1 in channel 0 but
// as 10 in channel 1. The inverse table undoes them when a colour is written out, so the two must
// change together.
constexpr float kGains[4] = {0.5093697f, 1.0f, 0.19420783f, 1.0f};
constexpr float kInverseGains[4] = {1.9632107f, 1.0f, 5.1491227f, 1.0f};

uint32_t g_spread[1 << kBits];

// Bit i of v lands at bit 4 * (5 - i), so the highest bit comes lowest and each bit has a nibble
// of its own, leaving room for the other three channels.
void BuildSpread() {
  for (uint32_t v = 0; v < (1u << kBits); ++v) {
    uint32_t spread = 0;
    for (int i = 0; i < kBits; ++i)
      if ((v >> i) & 1) spread |= 1u << (4 * (kBits - 1 - i));
    g_spread[v] = spread;
  }
}

// Nibble n of the key is the child slot at level n, the top bits first, with channel 0 in bit 3 of
// each nibble. For (128, 0, 0, 255) the key is 0x111119: slot 9 at the root, then slot 1 five
// times.
uint32_t KeyOf(const uint8_t* c) {
  constexpr int kShift = 8 - kBits;
  return ((g_spread[c[0] >> kShift] << 1 | g_spread[c[1] >> kShift]) << 1 | g_spread[c[2] >> kShift]) << 1 |
         g_spread[c[3] >> kShift];
}

float Scaled(uint32_t v, int channel) { return static_cast<float>(v) / 255.0f * kGains[channel]; }

QuantiserMoments MomentsOf(const QuantiserNode& node) {
  QuantiserMoments m;
  m.w = node.w;
  for (int k = 0; k < 4; ++k) m.s[k] = node.s[k];
  m.e = node.e;
  return m;
}

// Joins b into a: the errors add, plus the spread between the two means
// when both sets have weight.
void Join(QuantiserMoments* a, const QuantiserMoments& b) {
  // The distance needs both old means, so the error is worked out before a's sums and weight
  // change. Weights 1 and 3 with means 0.5 apart in one channel add 0.25 / (1 + 1/3) = 0.1875.
  float e = a->e + b.e;
  if (a->w > 0.0f && b.w > 0.0f) {
    float distance = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const float d = a->s[k] / a->w - b.s[k] / b.w;
      distance += d * d;
    }
    e += distance / (1.0f / a->w + 1.0f / b.w);
  }
  a->e = e;
  for (int k = 0; k < 4; ++k) a->s[k] += b.s[k];
  a->w += b.w;
}

void ColourOf(const QuantiserMoments& m, uint8_t* out) {
  for (int k = 0; k < 4; ++k) {
    if (!(m.w > 0.0f)) {
      out[k] = 0;
      continue;
    }
    // The factor 255.99 keeps the truncation below from losing a step to rounding: a mean of
    // 100/255 gives about 100.39 and so 100, while a full channel gives 255.99 and is held at 255.
    const float v = m.s[k] / m.w * kInverseGains[k] * 255.99f;
    // Written as a negated test so that a NaN also becomes 0 instead of reaching the cast.
    out[k] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<uint8_t>(v);
  }
}

// Returns the new node's number. Number 0 is the root, so as a child it means "none" and as a
// result for any later node it means failure. Growing may move the pool: references into q->nodes
// must not be held across a call.
uint32_t NewNode(Quantiser* q) {
  if (q->nodeCount == q->nodeCapacity) {
    const size_t capacity = q->nodeCapacity < 1024 ? 1024 : q->nodeCapacity * 2;
    auto* grown = static_cast<QuantiserNode*>(EngineRealloc(q->nodes, capacity * sizeof(QuantiserNode), kQuantiserHint));
    if (grown == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, capacity * sizeof(QuantiserNode)));
      return 0;
    }
    q->nodes = grown;
    q->nodeCapacity = capacity;
  }
  std::memset(&q->nodes[q->nodeCount], 0, sizeof(QuantiserNode));
  return static_cast<uint32_t>(q->nodeCount++);
}

// Children are numbered with bit 3 for channel 0 down to bit 0 for
// channel 3; at remaining depth d a child's corner moves by 1 << (d + 1).
void ChildCorner(const int32_t* corner, int child, int depth, int32_t* out) {
  for (int k = 0; k < 4; ++k) out[k] = corner[k] + (((child >> (3 - k)) & 1) << (depth + 1));
}

// Works from the leaves up, turning raw sums into final moments. It must run just once on the
// gathered data, as a second pass would add the leaf corners again; the prepared flag sees to
// that.
void Prepare(Quantiser* q, uint32_t node, int depth, const int32_t* corner) {
  if (depth == 0) {
    QuantiserNode& leaf = q->nodes[node];
    if (leaf.w > 0.0f) {
      float spread = 0.0f;
      for (int k = 0; k < 4; ++k) spread += leaf.s[k] * leaf.s[k];
      // Until here e holds the weighted sum of squares; taking off |s|² / w leaves the squared
      // error about the mean. This uses only the offsets inside the cell, whose small values lose
      // less to float rounding, and rounding below zero is clamped.
      leaf.e -= spread / leaf.w;
      if (!(leaf.e > 0.0f)) leaf.e = 0.0f;
    } else {
      leaf.e = 0.0f;
    }
    // Moves the sums from offsets to full channel values. It has to follow the error step, which
    // relies on e and s being measured from the same corner.
    for (int k = 0; k < 4; ++k) leaf.s[k] += leaf.w * Scaled(static_cast<uint32_t>(corner[k]), k);
    return;
  }
  QuantiserMoments sum = {};
  for (int c = 0; c < 16; ++c) {
    const uint32_t child = q->nodes[node].children[c];
    if (child == 0) continue;
    int32_t childCorner[4];
    ChildCorner(corner, c, depth, childCorner);
    Prepare(q, child, depth - 1, childCorner);
    Join(&sum, MomentsOf(q->nodes[child]));
  }
  QuantiserNode& inner = q->nodes[node];
  inner.w = sum.w;
  for (int k = 0; k < 4; ++k) inner.s[k] = sum.s[k];
  inner.e = sum.e;
  inner.index = 0;
}

// Only nodes at full depth count, so a path cut short by a failed allocation adds nothing, and a
// tree with no colours gives 0.
size_t CountLeaves(const Quantiser* q, uint32_t node, int depth) {
  if (depth == 0) return 1;
  size_t n = 0;
  for (uint32_t child : q->nodes[node].children)
    if (child != 0) n += CountLeaves(q, child, depth - 1);
  return n;
}

// Numbers leaves in tree order. The caller must have checked that they fit the palette, which also
// keeps the number within the 8-bit index.
void NumberLeaves(Quantiser* q, uint32_t node, int depth, int32_t* next, uint8_t* palette) {
  if (depth == 0) {
    QuantiserNode& leaf = q->nodes[node];
    leaf.index = static_cast<uint8_t>(*next);
    ColourOf(MomentsOf(leaf), palette + 4 * *next);
    ++*next;
    return;
  }
  for (uint32_t child : q->nodes[node].children)
    if (child != 0) NumberLeaves(q, child, depth - 1, next, palette);
}

enum Overlap { kOutside, kPartly, kInside };

// Corners are in 8-bit channel units and boxes in cells of four, hence the shift. Box bounds are
// half-open. A leaf is one cell wide, so it is either inside or outside, never cut; that is what
// stops the descent below at the leaves.
Overlap OverlapOf(const QuantiserBox& box, const int32_t* corner, int depth) {
  bool whole = true;
  for (int k = 0; k < 4; ++k) {
    const int32_t lo = corner[k] >> (8 - kBits);
    const int32_t hi = lo + (1 << depth);
    if (hi <= box.lo[k] || lo >= box.hi[k]) return kOutside;
    if (lo < box.lo[k] || hi > box.hi[k]) whole = false;
  }
  return whole ? kInside : kPartly;
}

// Calls inside(node, depth) for each largest subtree lying wholly inside
// the box, descending only through nodes the box cuts.
template <typename Inside>
void ForSubtreesInBox(const Quantiser* q, uint32_t node, int depth, const int32_t* corner, const QuantiserBox& box,
                      Inside& inside) {
  const Overlap overlap = OverlapOf(box, corner, depth);
  if (overlap == kOutside) return;
  if (overlap == kInside) {
    inside(node, depth);
    return;
  }
  for (int c = 0; c < 16; ++c) {
    const uint32_t child = q->nodes[node].children[c];
    if (child == 0) continue;
    int32_t childCorner[4];
    ChildCorner(corner, c, depth, childCorner);
    ForSubtreesInBox(q, child, depth - 1, childCorner, box, inside);
  }
}

// Needs prepared nodes: a subtree wholly inside adds the sums stored at its top, without visiting
// its leaves. A box with no colours gives all zeros.
QuantiserMoments GatherBox(const Quantiser* q, const QuantiserBox& box) {
  QuantiserMoments m = {};
  const int32_t corner[4] = {0, 0, 0, 0};
  auto join = [&](uint32_t node, int) { Join(&m, MomentsOf(q->nodes[node])); };
  ForSubtreesInBox(q, 0, kBits, corner, box, join);
  return m;
}

void SetIndex(Quantiser* q, uint32_t node, int depth, uint8_t index) {
  if (depth == 0) {
    q->nodes[node].index = index;
    return;
  }
  for (uint32_t child : q->nodes[node].children)
    if (child != 0) SetIndex(q, child, depth - 1, index);
}

void AssignBox(Quantiser* q, const QuantiserBox& box, uint8_t index) {
  const int32_t corner[4] = {0, 0, 0, 0};
  auto set = [&](uint32_t node, int depth) { SetIndex(q, node, depth, index); };
  ForSubtreesInBox(q, 0, kBits, corner, box, set);
}

// Bisection along one axis, moving the cut towards the part with the
// larger error. The lower part is always measured from the box's own lower
// bound.
float CutSearch(const Quantiser* q, const QuantiserBox& box, const QuantiserMoments& m, int axis, int32_t* cut) {
  float best = m.e;
  int32_t l = box.lo[axis], h = box.hi[axis];
  while (h - l > 1) {
    const int32_t mid = l + (h - l) / 2;
    QuantiserBox lowerBox = box;
    lowerBox.hi[axis] = mid;
    const QuantiserMoments lower = GatherBox(q, lowerBox);
    QuantiserMoments upper;
    // The upper part is found by subtraction, saving a second walk of the tree.
    upper.w = m.w - lower.w;
    for (int k = 0; k < 4; ++k) upper.s[k] = m.s[k] - lower.s[k];
    upper.e = m.e - lower.e;
    if (lower.w > 0.0f && upper.w > 0.0f) {
      float distance = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float d = lower.s[k] / lower.w - upper.s[k] / upper.w;
        distance += d * d;
      }
      // Join run backwards: the whole error is both parts' errors plus the spread between their
      // means, so taking off the lower error and the spread leaves the upper one.
      upper.e = m.e - lower.e - distance / (1.0f / lower.w + 1.0f / upper.w);
    }
    // A cut with all the weight on one side separates nothing, so the search moves towards the
    // side that has the weight.
    if (!(lower.w > 0.0f)) {
      l = mid;
    } else if (!(upper.w > 0.0f)) {
      h = mid;
    } else {
      if (lower.e + upper.e < best) {
        best = lower.e + upper.e;
        *cut = mid;
      }
      // With range 0 to 64, the first cut is 32; if the upper error is larger the next is 48, and
      // its lower part is then 0 to 48, not 32 to 48.
      if (lower.e < upper.e)
        l = mid;
      else
        h = mid;
    }
  }
  return best;
}

void SplitBoxes(Quantiser* q, int32_t n) {
  QuantiserBox& first = q->boxes[0];
  for (int k = 0; k < 4; ++k) {
    first.lo[k] = 0;
    first.hi[k] = 1 << kBits;
  }
  q->moments[0] = GatherBox(q, first);
  q->errors[0] = q->moments[0].e;
  q->boxCount = 1;
  while (q->boxCount < n) {
    int32_t chosen = -1;
    // Picks the box with the largest error, the earliest on a tie. Boxes at zero are passed over,
    // and when none is left the splitting ends early.
    for (int32_t i = 0; i < q->boxCount; ++i)
      if (q->errors[i] > 0.0f && (chosen < 0 || q->errors[i] > q->errors[chosen])) chosen = i;
    if (chosen < 0) break;
    float best = 0.0f;
    int bestAxis = -1;
    int32_t bestCut = 0;
    for (int axis = 0; axis < 4; ++axis) {
      int32_t cut = -1;
      const float sum = CutSearch(q, q->boxes[chosen], q->moments[chosen], axis, &cut);
      if (bestAxis < 0 || sum < best) {
        best = sum;
        bestAxis = axis;
        bestCut = cut;
      }
    }
    if (best < q->errors[chosen] && bestCut >= 0) {
      const int32_t added = q->boxCount;
      // The copy has to be taken before the chosen box is narrowed, so that the new box keeps the
      // old upper bound. The cut cell belongs to the new box.
      q->boxes[added] = q->boxes[chosen];
      q->boxes[added].lo[bestAxis] = bestCut;
      q->boxes[chosen].hi[bestAxis] = bestCut;
      for (int32_t i : {chosen, added}) {
        q->moments[i] = GatherBox(q, q->boxes[i]);
        q->errors[i] = q->moments[i].e;
      }
      ++q->boxCount;
    } else {
      // No axis gave a gain, so this box is not tried again. Its moments stay as they are, since
      // its colour is still taken from them. Each pass thus adds a box or retires one, and the
      // loop ends.
      q->errors[chosen] = 0.0f;
    }
  }
}

// The leaf of a colour, or 0 when the colour was never added.
uint32_t LeafOf(const Quantiser* q, uint32_t key) {
  uint32_t node = 0;
  for (int level = 0; level < kBits && q->nodes != nullptr; ++level) {
    node = q->nodes[node].children[(key >> (4 * level)) & 15];
    if (node == 0) return 0;
  }
  return node;
}

// Compares with the same channel gains as the tree, but on the 0 to 255 scale, which does not
// alter the order. The first entry wins a tie, and an empty palette gives 0.
uint8_t Nearest(const Quantiser* q, const uint8_t* colour) {
  uint8_t best = 0;
  float bestDistance = 0.0f;
  for (int32_t i = 0; i < q->paletteCount; ++i) {
    float distance = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const float d = (static_cast<float>(colour[k]) - q->palette[4 * i + k]) * kGains[k];
      distance += d * d;
    }
    if (i == 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

// The colour of a pixel: the pixel itself, or its palette entry.
const uint8_t* ColourAt(const Image* image, const uint8_t* row, int32_t x) {
  if (image->depth == 32) return row + 4 * x;
  // A 4-bit image in memory holds one index per byte, in the low four bits.
  const uint8_t index = image->depth == 4 ? (row[x] & 0x0F) : row[x];
  return image->palette + 4 * index;
}

bool Readable(const Image* image) {
  if (image == nullptr || image->pixels == nullptr) return false;
  if (image->depth == 32) return true;
  return (image->depth == 4 || image->depth == 8) && image->palette != nullptr;
}

}  // namespace

int32_t QuantiserCreate(Quantiser* quantiser) {
  if (quantiser == nullptr) return 0;
  BuildSpread();
  // Clears without freeing, so a quantiser still holding nodes must be destroyed first.
  std::memset(static_cast<void*>(quantiser), 0, sizeof *quantiser);
  // The root's number is 0, the same as a failure, so the pool pointer tells the two apart.
  if (NewNode(quantiser) != 0 || quantiser->nodes == nullptr) return 0;
  return 1;
}

// The stored palette and its count are left alone; only the tree goes.
void QuantiserDestroy(Quantiser* quantiser) {
  if (quantiser == nullptr) return;
  EngineFree(quantiser->nodes);
  quantiser->nodes = nullptr;
  quantiser->nodeCount = quantiser->nodeCapacity = 0;
}

// Can be called for several images, the weight setting how much each pixel counts. On a failed
// allocation it returns 0, and pixels already added stay counted.
int32_t QuantiserAddImage(Quantiser* q, const Image* image, float weight) {
  if (q == nullptr || q->nodes == nullptr || !Readable(image)) return 0;
  uint32_t lastColour = 0, lastLeaf = 0;
  bool haveLast = false;
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    for (int32_t x = 0; x < image->width; ++x) {
      const uint8_t* c = ColourAt(image, row, x);
      uint32_t colour;
      std::memcpy(&colour, c, 4);
      uint32_t leaf = lastLeaf;
      // A run of equal pixels reuses the last leaf and skips the walk down the tree; each pixel
      // still adds its weight below.
      if (!haveLast || colour != lastColour) {
        const uint32_t key = KeyOf(c);
        uint32_t node = 0;
        for (int level = 0; level < kBits; ++level) {
          const uint32_t slot = (key >> (4 * level)) & 15;
          uint32_t child = q->nodes[node].children[slot];
          if (child == 0) {
            child = NewNode(q);
            if (child == 0) return 0;
            // The parent is indexed afresh because NewNode may have moved the pool.
            q->nodes[node].children[slot] = child;
          }
          node = child;
        }
        leaf = node;
        lastColour = colour;
        lastLeaf = leaf;
        haveLast = true;
      }
      QuantiserNode& n = q->nodes[leaf];
      float squares = 0.0f;
      for (int k = 0; k < 4; ++k) {
        // Only the two bits the key leaves out are summed; Prepare adds the cell's corner later. A
        // value of 203 is corner 200 plus 3.
        const float v = Scaled(c[k] & 3u, k);
        n.s[k] += weight * v;
        squares += v * v;
      }
      n.w += weight;
      n.e += weight * squares;
    }
  }
  return 1;
}

// Returns the number of entries: the leaf count if every leaf has its own, otherwise the capped n,
// even if splitting stopped sooner. The buffer needs four bytes per entry; an n of 300 is treated
// as 256, so 1024 bytes. Later calls with another n reuse the prepared tree and renumber its
// leaves.
int32_t QuantiserMakePalette(uint8_t* palette, int32_t n, Quantiser* q) {
  if (palette == nullptr || q == nullptr || q->nodes == nullptr || n <= 0) return 0;
  if (n > 256) n = 256;
  if (!q->prepared) {
    const int32_t corner[4] = {0, 0, 0, 0};
    Prepare(q, 0, kBits, corner);
    q->prepared = true;
  }
  std::memset(palette, 0, static_cast<size_t>(n) * 4);
  const size_t leaves = CountLeaves(q, 0, kBits);
  int32_t result = n;
  if (leaves <= static_cast<size_t>(n)) {
    int32_t next = 0;
    NumberLeaves(q, 0, kBits, &next, palette);
    result = next;
  } else {
    SplitBoxes(q, n);
    for (int32_t i = 0; i < q->boxCount; ++i) {
      AssignBox(q, q->boxes[i], static_cast<uint8_t>(i));
      ColourOf(q->moments[i], palette + 4 * i);
    }
  }
  // Kept for mapping colours that have no leaf.
  std::memcpy(q->palette, palette, static_cast<size_t>(n) * 4);
  q->paletteCount = result;
  return result;
}

// Call after QuantiserMakePalette, which sets the leaf indices. The stride is in bytes and must
// cover a row: one byte per pixel, or half that, rounded up, when packed.
int32_t ImageMapToPalette(uint8_t* out, int32_t stride, int32_t depth, int32_t packing, Quantiser* q,
                          const Image* image) {
  if (out == nullptr || q == nullptr || !Readable(image)) return 0;
  const bool pack = depth == 4 && packing == 1;
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    uint8_t* line = out + int64_t(y) * stride;
    // Packed pixels are or-ed in, so the row must start at zero; a width of 5 takes 3 bytes.
    if (pack) std::memset(line, 0, static_cast<size_t>((image->width + 1) / 2));
    for (int32_t x = 0; x < image->width; ++x) {
      const uint8_t* c = ColourAt(image, row, x);
      const uint32_t leaf = LeafOf(q, KeyOf(c));
      const uint8_t index = leaf != 0 ? q->nodes[leaf].index : Nearest(q, c);
      // Even pixels go in the low nibble: indices 3 and 10 make 0xA3.
      if (pack)
        line[x >> 1] |= static_cast<uint8_t>((index & 0x0F) << ((x & 1) == 0 ? 0 : 4));
      else
        line[x] = index;
    }
  }
  return 1;
}

size_t QuantiserLeafCount(const Quantiser* quantiser) {
  return quantiser != nullptr && quantiser->nodes != nullptr ? CountLeaves(quantiser, 0, kBits) : 0;
}

size_t QuantiserNodeCount(const Quantiser* quantiser) { return quantiser != nullptr ? quantiser->nodeCount : 0; }
