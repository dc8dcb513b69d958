// The SIMD span fillers in their fast forms (several pixels per step, batched stores) against
// the frozen one-pixel-per-step form, bit for bit, over random spans, textures, targets and
// depth buffers in every key and shape, plain and depth-tested.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "framework/gl/span_sse.h"
#include "framework/image/cpu_features.h"
#include "tests/framework/gl/span_sse_reference.h"
#include "tests/framework/gl/span_sse_slow_paths.h"

namespace vell::gl {
namespace {

// The four entries (chosen shape, perspective, affine, single-row) of one filler.
using Entries = std::array<SpanFunction, 4>;

template <bool Depth, bool Fast, std::size_t... I>
std::array<Entries, 16> referenceEntries(std::index_sequence<I...>) {
  using sse_reference::Filler;
  return {Entries{&Filler<I, Depth, Fast>::entry, &Filler<I, Depth, Fast>::perspectiveEntry,
                  &Filler<I, Depth, Fast>::affineEntry, &Filler<I, Depth, Fast>::singleRowEntry}...};
}
// The fillers under test: the renderer's own tables, or those without the fast paths.
template <bool Depth, bool Fast>
std::array<Entries, 16> entriesUnderTest() {
  std::array<Entries, 16> out;
  for (std::size_t k = 0; k < 16; ++k) {
    const SpanEntry& e = Fast ? (Depth ? kSseDepthSpans : kSseSpans)[k] : testing::sseSlowSpan(static_cast<int>(k), Depth);
    out[k] = Entries{e.entry, e.perspective, e.affine, e.singleRow};
  }
  return out;
}

struct Tables {
  std::array<Entries, 16> now, ref;
};
template <bool Depth, bool Fast>
const Tables& tables() {
  static const Tables t{entriesUnderTest<Depth, Fast>(), referenceEntries<Depth, Fast>(std::make_index_sequence<16>())};
  return t;
}

// Draws one span of row 0 through entry `entry` of key `key` of the filler under test into ta's
// target and depth row, and through the frozen one-pixel form into b and db, copies of them.
void drawBoth(const SpanTarget& ta, std::uint8_t* b, std::int32_t* db, bool depth, int key, int entry, int n,
              const ClipVertex& l, const ClipVertex& r) {
  SpanTarget tb = ta;
  tb.targetPixels = b;
  tb.depthPixels = db;
  const Tables& t = depth ? tables<true, true>() : tables<false, true>();
  t.now[static_cast<std::size_t>(key)][static_cast<std::size_t>(entry)](&ta, 0, 0, n, &l, &r);
  t.ref[static_cast<std::size_t>(key)][static_cast<std::size_t>(entry)](&tb, 0, 0, n, &l, &r);
}

// One random draw: a texture (any padding, either row order, sometimes wider than the 16-bit
// stride), a one-row target and depth row, and edge vertices of one of the three shapes.
struct Case {
  std::vector<std::uint8_t> texture;
  std::vector<std::uint8_t> target;
  std::vector<std::int32_t> depth;
  SpanTarget t;
  ClipVertex left, right;
  int xBegin = 0, xEnd = 0;
};

// long: a target row of up to 1500 pixels, whose interpolants run through many binades (and
// through zero), with steps that are often short binary fractions, so that additions tie.
Case makeCase(std::mt19937& rng, int key, bool longSpan = false) {
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  const int texBytes = (key & 1) ? 4 : 3;
  const int dstBytes = (key & 2) ? 4 : 3;
  Case c;
  const bool wide = pick(0, 40) == 0;
  const int W = wide ? pick(10923, 11100) : pick(1, 40);
  const int H = wide ? pick(1, 3) : pick(1, 40);
  const int stride = W * texBytes + pick(0, 5);
  c.texture.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(H));
  auto channel = [&](int i) -> std::uint8_t {
    // Alphas of 0 and 255 are frequent so that every pixel-operation branch is taken.
    if (texBytes == 4 && i % 4 == 3 && pick(0, 1) == 0) return pick(0, 1) ? 255 : 0;
    return static_cast<std::uint8_t>(pick(0, 255));
  };
  for (std::size_t i = 0; i < c.texture.size(); ++i) c.texture[i] = channel(static_cast<int>(i % static_cast<std::size_t>(stride)));
  const bool bottomUp = pick(0, 3) == 0;
  const std::uint8_t* tex0 = bottomUp ? c.texture.data() + static_cast<std::size_t>(stride) * (H - 1) : c.texture.data();

  const int targetWidth = longSpan ? pick(200, 1500) : pick(1, 70);
  c.target.resize(static_cast<std::size_t>(targetWidth * dstBytes));
  for (std::size_t i = 0; i < c.target.size(); ++i) {
    const bool alpha = dstBytes == 4 && i % 4 == 3;
    const int r = pick(0, 3);
    c.target[i] = static_cast<std::uint8_t>(alpha && r == 0 ? 0 : alpha && r == 1 ? 255 : pick(0, 255));
  }
  c.depth.resize(static_cast<std::size_t>(targetWidth));
  for (auto& d : c.depth) {
    const int r = pick(0, 2);
    d = r == 0 ? std::numeric_limits<std::int32_t>::max() : r == 1 ? pick(0, 1 << 30) : pick(-(1 << 30), 1 << 30);
  }
  const int opacity = (key & 8) ? pick(0, 254) : 255;
  c.t = SpanTarget(c.target.data(), targetWidth * dstBytes, targetWidth, 1, tex0, bottomUp ? -stride : stride, W, H,
                   c.depth.data(), targetWidth * 4, targetWidth, 1, opacity, 0);

  c.xBegin = pick(0, targetWidth - 1);
  c.xEnd = pick(c.xBegin + 1, targetWidth);
  float lx = static_cast<float>(c.xBegin) - uni(0, 2);
  float rx = static_cast<float>(c.xEnd) + uni(0, 2);
  if (longSpan && pick(0, 1) == 0) {
    c.xBegin = 0;
    c.xEnd = targetWidth;
    lx = 0;
    rx = std::exp2(std::floor(std::log2(static_cast<float>(targetWidth))));
    c.xEnd = static_cast<int>(rx);
  }
  const int shape = pick(0, 2);  // perspective, affine, single-row
  const float lw = uni(0.2f, 2.0f);
  const float rw = shape == 0 ? uni(0.2f, 2.0f) : lw;
  auto coord = [&](int size) {
    const int r = pick(0, 30);
    if (r == 0) return std::numeric_limits<float>::quiet_NaN();
    if (r == 1) return uni(-1e6f, 1e6f);
    return uni(-0.5f * static_cast<float>(size), 1.5f * static_cast<float>(size));
  };
  float lu = coord(W), ru = coord(W), lv = coord(H), rv = shape == 2 ? lv : coord(H);
  if (longSpan && pick(0, 2) == 0) {
    // Whole coordinates over a power-of-two span: steps of few bits, whose sums tie.
    lu = std::round(lu);
    ru = std::round(ru);
    lv = std::round(lv);
    if (shape != 2) rv = std::round(rv);
  }
  if (shape == 2 && pick(0, 2) == 0) {
    // One texel per pixel, from a texel centre or edge, so that the unit-step forms are taken.
    lu = std::floor(lu) + (pick(0, 1) ? 0.5f : 0.0f);
    ru = lu + (rx - lx);
    if (pick(0, 1)) lv = rv = std::floor(lv) + 0.5f;
  }
  auto z = [&] {
    const int r = pick(0, 30);
    if (r == 0) return std::numeric_limits<float>::quiet_NaN();
    if (r == 1) return uni(2.0f, 3.0f);
    return uni(-0.2f, 1.2f);
  };
  c.left = ClipVertex{lx, 0.5f, z(), lw, lu * lw, lv * lw};
  c.right = ClipVertex{rx, 0.5f, z(), rw, ru * rw, rv * rw};
  return c;
}

template <bool Depth, bool Fast>
void compareAll(std::uint32_t seed, int rounds, bool longSpans = false) {
  const Tables& tb = tables<Depth, Fast>();
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    for (int key = 0; key < 16; ++key) {
      for (int entry = 0; entry < 4; ++entry) {
        Case a = makeCase(rng, key, longSpans);
        Case b = a;
        b.t.targetPixels = b.target.data();
        b.t.depthPixels = b.depth.data();
        tb.now[static_cast<std::size_t>(key)][static_cast<std::size_t>(entry)](&a.t, 0, a.xBegin, a.xEnd, &a.left, &a.right);
        tb.ref[static_cast<std::size_t>(key)][static_cast<std::size_t>(entry)](&b.t, 0, b.xBegin, b.xEnd, &b.left, &b.right);
        ASSERT_EQ(a.target, b.target) << "key " << key << " entry " << entry << " round " << round << " span "
                                      << a.xBegin << ".." << a.xEnd << " texture " << a.t.textureWidth << "x"
                                      << a.t.textureHeight;
        ASSERT_EQ(a.depth, b.depth) << "key " << key << " entry " << entry << " round " << round;
      }
    }
  }
}

TEST(SseSpanEquivalenceTest, PlainFillersMatchTheOnePixelForm) { compareAll<false, true>(1, 400); }
TEST(SseSpanEquivalenceTest, DepthFillersMatchTheOnePixelForm) { compareAll<true, true>(2, 400); }
// The AVX2 forms where the AVX-512 ones would otherwise be taken, and the SSE2 forms where
// either would.
TEST(SseSpanEquivalenceTest, NarrowerFormsMatchTheOnePixelForm) {
  for (std::uint32_t without : {image::CpuFeatures::kAvx512, image::CpuFeatures::kAvx}) {
    image::setUsableFeatureMask(~without);
    compareAll<false, true>(5, 200);
    compareAll<true, true>(6, 100);
    compareAll<false, true>(10, 20, true);
  }
  image::setUsableFeatureMask(~0u);
}
// Long spans carry their coordinates across many groups, binades and ties; the fast forms
// predict those sums and must give the chain of additions bit for bit.
TEST(SseSpanEquivalenceTest, LongSpansMatchTheOnePixelForm) {
  compareAll<false, true>(8, 40, true);
  compareAll<true, true>(9, 40, true);
}
TEST(SseSpanEquivalenceTest, PerPixelFastPathFormsMatchTheOnePixelForm) {
  compareAll<false, false>(3, 150);
  compareAll<true, false>(4, 150);
}

// Magnifying single-row spans of the keys with byte-shuffle forms (sixteen, eight and four
// pixels a step) over rows long enough for every form, with each form masked off in turn, and
// depth rows that stop the forms part way.
TEST(SseSpanEquivalenceTest, MagnifyingSingleRowSpansMatchTheOnePixelFormInEveryWidth) {
  std::mt19937 rng(9);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (std::uint32_t mask : {~0u, ~image::CpuFeatures::kAvx512, ~image::CpuFeatures::kAvx}) {
    image::setUsableFeatureMask(mask);
    for (int round = 0; round < 300; ++round) {
      const int W = pick(20, 300), H = pick(1, 4), stride = W * 3 + pick(0, 3);
      std::vector<std::uint8_t> texture(static_cast<std::size_t>(stride * H));
      for (auto& x : texture) x = static_cast<std::uint8_t>(rng());
      const int n = pick(16, 220);
      for (int key : {0, 2, 8}) {
        const int dstBytes = key == 2 ? 4 : 3;
        std::vector<std::uint8_t> a(static_cast<std::size_t>(n * dstBytes));
        for (auto& x : a) x = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> b = a;
        std::vector<std::int32_t> da(static_cast<std::size_t>(n), std::numeric_limits<std::int32_t>::max());
        // Now and then a nearer cell part way along.
        if (pick(0, 2) == 0) da[static_cast<std::size_t>(pick(0, n - 1))] = 0;
        std::vector<std::int32_t> db = da;
        const float u0 = uni(-3, static_cast<float>(W)), du = uni(0.05f, 1.0f), v = uni(0, static_cast<float>(H));
        const ClipVertex l{0, 0.5f, 0.5f, 1, u0, v};
        const ClipVertex r{static_cast<float>(n), 0.5f, 0.5f, 1, u0 + du * static_cast<float>(n), v};
        for (bool depth : {false, true}) {
          SpanTarget ta(a.data(), n * dstBytes, n, 1, texture.data(), stride, W, H, da.data(), n * 4, n, 1,
                        key == 8 ? pick(0, 254) : 255, 0);
          drawBoth(ta, b.data(), db.data(), depth, key, 3, n, l, r);
          ASSERT_EQ(a, b) << "key " << key << " round " << round << " depth " << depth << " mask " << mask;
          ASSERT_EQ(da, db) << "key " << key << " round " << round << " mask " << mask;
        }
      }
    }
  }
  image::setUsableFeatureMask(~0u);
}

// Texture bytes that end right where an unreadable page begins, so that any read past the
// last texel faults.
class GuardedTexture {
 public:
  explicit GuardedTexture(std::size_t bytes) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page_ - 1) / page_ * page_ + page_;
    void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(m);
    if (base_ != nullptr) mprotect(base_ + span_ - page_, page_, PROT_NONE);
    data_ = base_ == nullptr ? nullptr : base_ + span_ - page_ - bytes;
  }
  ~GuardedTexture() {
    if (base_ != nullptr) munmap(base_, span_);
  }
  GuardedTexture(const GuardedTexture&) = delete;
  GuardedTexture& operator=(const GuardedTexture&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::size_t page_ = 0, span_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

// 3-byte textures without row padding whose last texel in memory ends the mapping: spans that
// sample it (clamped far beyond the bottom-right corner, or across the texture) in every
// shape, plain and depth-tested, in every width, read nothing past it and match the
// oracle. The wide forms read texels as 4-byte words and must fall back for that one.
TEST(SseSpanEquivalenceTest, ThreeByteTexelsAtTheEndOfMemoryAreReadWithinIt) {
  std::mt19937 rng(7);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  for (std::uint32_t mask : {~0u, ~image::CpuFeatures::kAvx512, ~image::CpuFeatures::kAvx}) {
    image::setUsableFeatureMask(mask);
    for (bool bottomUp : {false, true}) {
      const int W = 7, H = 5, stride = W * 3;
      GuardedTexture texture(static_cast<std::size_t>(stride * H));
      ASSERT_NE(texture.data(), nullptr);
      for (int i = 0; i < stride * H; ++i) texture.data()[i] = static_cast<std::uint8_t>(rng());
      const std::uint8_t* tex0 = bottomUp ? texture.data() + stride * (H - 1) : texture.data();
      // The last texel in memory: column W - 1 of the last row, or of row 0 when bottom-up.
      const float lastRow = bottomUp ? 0.0f : static_cast<float>(H - 1);
      for (int key = 0; key < 16; key += 2) {
        for (int round = 0; round < 24; ++round) {
          const int dstBytes = (key & 2) ? 4 : 3;
          const int n = 40;
          std::vector<std::uint8_t> a(static_cast<std::size_t>(n * dstBytes)), b;
          for (auto& x : a) x = static_cast<std::uint8_t>(rng());
          b = a;
          std::vector<std::int32_t> da(n, std::numeric_limits<std::int32_t>::max()), db = da;
          const bool far = round % 2 == 0;
          // Far: every pixel beyond the corner, clamped onto the last texel; else across it.
          const float u0 = far ? W + uni(0, 4) : uni(0, W), u1 = far ? W + uni(4, 9) : W + uni(0, 3);
          const float v0 = far ? (bottomUp ? -uni(1, 3) : H + uni(0, 3)) : uni(0, H), v1 = far ? v0 : lastRow + 0.5f;
          const float w1 = round % 3 == 0 ? 0.5f : 1.0f;
          const ClipVertex l{0, 0.5f, 0.5f, 1, u0, v0};
          const ClipVertex r{static_cast<float>(n), 0.5f, 0.5f, w1, u1 * w1, v1 * w1};
          for (int entry = 0; entry < 4; ++entry) {
            for (bool depth : {false, true}) {
              SpanTarget ta(a.data(), n * dstBytes, n, 1, tex0, bottomUp ? -stride : stride, W, H, da.data(), n * 4, n, 1,
                            (key & 8) ? 150 : 255, 0);
              drawBoth(ta, b.data(), db.data(), depth, key, entry, n, l, r);
              ASSERT_EQ(a, b) << "key " << key << " entry " << entry << " round " << round << " depth " << depth;
              std::fill(da.begin(), da.end(), std::numeric_limits<std::int32_t>::max());
              db = da;
            }
          }
        }
      }
    }
  }
  image::setUsableFeatureMask(~0u);
}

// Long nearest perspective copies (keys 0 and 2, which AVX-512 processors draw sixteen pixels
// a step from a certain length on) against the oracle, with AVX-512 and with it masked off:
// lengths on and off the group size, textures read up to their last texel in memory (either
// row order), coordinates clamped past the right column and the last row, coordinates that
// cross many binades, and depth rows that part of each group passes.
TEST(SseSpanEquivalenceTest, LongNearestPerspectiveCopiesMatchTheOnePixelForm) {
  struct Texture {
    int width, height, padding;
    bool bottomUp;
  };
  const Texture textures[] = {{7, 5, 0, false}, {7, 5, 0, true}, {64, 48, 3, false}, {64, 48, 1, true}, {300, 2, 0, false}};
  const int lengths[] = {160, 161, 175, 176, 177, 255, 256, 257, 600};
  std::mt19937 rng(11);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (std::uint32_t mask : {~0u, ~image::CpuFeatures::kAvx512}) {
    image::setUsableFeatureMask(mask);
    for (const Texture& tx : textures) {
      const int stride = tx.width * 3 + tx.padding;
      // Without padding the last texel in memory ends the mapping, so a word read past it faults.
      GuardedTexture texture(static_cast<std::size_t>(stride * tx.height));
      ASSERT_NE(texture.data(), nullptr);
      for (int i = 0; i < stride * tx.height; ++i) texture.data()[i] = static_cast<std::uint8_t>(rng());
      const std::uint8_t* tex0 = tx.bottomUp ? texture.data() + stride * (tx.height - 1) : texture.data();
      const float W = static_cast<float>(tx.width), H = static_cast<float>(tx.height);
      for (const int n : lengths) {
        for (int round = 0; round < 24; ++round) {
          // Across the texture, past its right column and last row, from a fraction of a
          // texel to far beyond it (many binades), one texel to many per pixel, from a
          // non-number (which clamps onto the bound), or from whole texel coordinates at the
          // first pixel's centre (where the last bits of the reciprocal decide the texel).
          const int kind = round % 6;
          float u0 = kind == 2 ? uni(0.01f, 0.5f) : uni(-2, W), v0 = kind == 2 ? uni(0.01f, 0.5f) : uni(-2, H);
          const float u1 = kind == 0 ? uni(0, W) : kind == 1 ? W + uni(0, 9) : kind == 2 ? uni(100, 4000) : uni(-W, 2 * W);
          const float v1 = kind == 0 ? uni(0, H) : kind == 1 ? H + uni(0, 9) : kind == 2 ? uni(100, 4000) : uni(-H, 2 * H);
          if (kind == 4) u0 = std::numeric_limits<float>::quiet_NaN();
          if (kind == 5) {
            u0 = static_cast<float>(pick(1, tx.width - 1));
            v0 = static_cast<float>(pick(0, tx.height - 1));
          }
          const float w0 = uni(0.3f, 2.0f), w1 = uni(0.3f, 2.0f);
          // Depth held at 0.5 in every other round, against cells of that value and next to it.
          const bool flat = round % 2 == 0;
          const float z0 = flat ? 0.5f : uni(0, 1), z1 = flat ? 0.5f : uni(0, 1);
          const ClipVertex l{kind == 5 ? 0.5f : 0.0f, 0.5f, z0, w0, u0 * w0, v0 * w0};
          const ClipVertex r{static_cast<float>(n), 0.5f, z1, w1, u1 * w1, v1 * w1};
          for (int key : {0, 2}) {
            const int dstBytes = key == 2 ? 4 : 3;
            for (bool depth : {false, true}) {
              std::vector<std::uint8_t> a(static_cast<std::size_t>(n * dstBytes));
              for (auto& x : a) x = static_cast<std::uint8_t>(rng());
              std::vector<std::uint8_t> b = a;
              // Cells near the span's depths, so that the pixels of a group pass and fail mixed.
              std::vector<std::int32_t> da(static_cast<std::size_t>(n));
              for (auto& d : da) {
                d = pick(0, 3) == 0 ? std::numeric_limits<std::int32_t>::max()
                    : flat          ? (1 << 29) + pick(-1, 1)
                                    : pick(0, 1 << 30);
              }
              std::vector<std::int32_t> db = da;
              SpanTarget ta(a.data(), n * dstBytes, n, 1, tex0, tx.bottomUp ? -stride : stride, tx.width, tx.height,
                            da.data(), n * 4, n, 1, 255, 0);
              drawBoth(ta, b.data(), db.data(), depth, key, 1, n, l, r);
              ASSERT_EQ(a, b) << "key " << key << " n " << n << " round " << round << " depth " << depth
                              << " texture " << tx.width << "x" << tx.height << " mask " << mask;
              ASSERT_EQ(da, db) << "key " << key << " n " << n << " round " << round << " mask " << mask;
            }
          }
        }
      }
    }
  }
  image::setUsableFeatureMask(~0u);
}

// The four- and eight-pixel ARGB-target operations against the oracle's per-pixel one over
// every texel alpha and target alpha (the 0 and 255 cases and every over factor, oa = 1
// included), at opacities that reach a scaled alpha of 0 and the largest one.
template <int Key>
void compareArgbOperation() {
  std::mt19937 rng(static_cast<std::uint32_t>(Key));
  std::uniform_int_distribution<int> byte(0, 255);
  for (int op : {1, 2, 77, 128, 254, 255}) {
    for (int A = 0; A < 256; ++A) {
      for (int b = 0; b < 256; b += 8) {
        std::uint32_t texel[8], target[8], expected[8];
        for (int i = 0; i < 8; ++i) {
          // Target alphas b .. b + 7, so every one of 0..255 is met.
          texel[i] = static_cast<std::uint32_t>(byte(rng) | byte(rng) << 8 | byte(rng) << 16) | static_cast<std::uint32_t>(A) << 24;
          target[i] = static_cast<std::uint32_t>(byte(rng) | byte(rng) << 8 | byte(rng) << 16) | static_cast<std::uint32_t>(b + i) << 24;
          std::uint8_t px[4];
          std::memcpy(px, &target[i], 4);
          sse_reference::Keyed<Key>::combine(px, (Key & 1) ? texel[i] : texel[i] & 0xFFFFFFu, op);
          std::memcpy(&expected[i], px, 4);
        }
        std::uint32_t four[8];
        std::memcpy(four, target, sizeof four);
        for (int g = 0; g < 2; ++g) {
          __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texel + 4 * g));
          if ((Key & 1) == 0) sv = _mm_and_si128(sv, _mm_set1_epi32(0xFFFFFF));
          sse::Keyed<Key>::combine4(reinterpret_cast<std::uint8_t*>(four + 4 * g), sv, op);
        }
        ASSERT_EQ(0, std::memcmp(four, expected, sizeof four)) << "key " << Key << " op " << op << " A " << A << " b " << b;
        if (image::haveAvx2()) {
          std::uint32_t eight[8];
          sse::combineArgb8Check<(Key & 1) ? 4 : 3, (Key & 8) != 0>(eight, target, texel, op);
          ASSERT_EQ(0, std::memcmp(eight, expected, sizeof eight)) << "key " << Key << " op " << op << " A " << A << " b " << b;
        }
      }
    }
  }
}

TEST(SseSpanEquivalenceTest, ArgbTargetOperationsMatchTheOnePixelFormForEveryAlphaPair) {
  compareArgbOperation<3>();
  compareArgbOperation<10>();
  compareArgbOperation<11>();
}

}  // namespace
}  // namespace vell::gl
