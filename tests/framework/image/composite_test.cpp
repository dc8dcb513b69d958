// Plain compositing against a naive reference written from the rules, over random sizes,
// positions, origins, clip rectangles, formats and opacities, with the kernels on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "framework/image/image.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/packed_image_writer.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::PackedKind;
using testsupport::PackedPicture;
using testsupport::PackedPixel;
using testsupport::ScopedKernelMode;

// ---------------------------------------------------------------- reference pixel rules

struct P {
  // Channels are plain ints so that differences and sums can leave 0..255 until a rule brings them
  // back.
  int b = 0, g = 0, r = 0, a = 0;
};

// Rounds toward minus infinity, as an arithmetic shift by 8 does. Integer division would round
// toward zero: -1 gives -1 here, while -1 / 256 gives 0.
int floorShift(int v) { return static_cast<int>(std::floor(v / 256.0)); }
// The weight is out of 256, so w = 255 does not quite arrive: from 0 toward 255 it gives 254. That
// is why full coverage needs its own branch wherever an exact copy is expected.
int lerp(int d, int s, int w) { return d + floorShift((s - d) * w); }
int sat(int v) { return std::min(v, 255); }

// Applies f to the three colour channels and passes the destination alpha through; callers that
// need another alpha wrap the result in colorOf.
template <class F>
P each(P d, const P& s, F f) {
  d.b = f(d.b, s.b);
  d.g = f(d.g, s.g);
  d.r = f(d.r, s.r);
  return d;
}

P colorOf(const P& s, int a) { return {s.b, s.g, s.r, a}; }

// Alpha-over onto a 4-byte pixel, plain rule, source weight w.
P plainOver(P d, const P& s, int w) {
  // A transparent destination is tested before w == 0, so even a weight of 0 replaces its colour
  // and leaves alpha 0. Swapping the two lines would keep the old colour.
  if (d.a == 0 || w == 255) return colorOf(s, w);
  if (w == 0) return d;
  if (d.a == 255) return colorOf(each(d, s, [&](int dc, int sc) { return lerp(dc, sc, w); }), 255);
  // k is what the destination still contributes, and a cannot be 0 because w is at least 1 here.
  // With w = 128, d.a = 128, source 200 and destination 100, k is 63, a is 191 and the colour is
  // 31900 / 191 = 167.
  const int k = (255 - w) * d.a / 255, a = w + k;
  return colorOf(each(d, s, [&](int dc, int sc) { return (sc * w + dc * k) / a; }), a);
}

// The MMX rule: keep first, then the shortcuts, then the reciprocal step.
P mmxOver(P d, const P& s, int w, bool keep) {
  // Must come before the test for a transparent destination: otherwise a transparent source would
  // overwrite the colour hidden under alpha 0.
  if (keep) return d;
  if (d.a == 0 || w == 255) return colorOf(s, w);
  if (d.a == 255) return colorOf(each(d, s, [&](int dc, int sc) { return lerp(dc, sc, w); }), 255);
  // Rounds differently from the plain rule: for w = 128 and d.a = 128, k is 16511 >> 8 = 64 and a
  // is 192. As d.a is at least 1 here, a is at least 1 as well.
  const int k = ((255 - w) * d.a + 255) >> 8, a = w + k;
  // Sixteen bits hold the reciprocal except at a = 1, where 65536 is masked to 0 and the colour
  // becomes 0. For a = 192 it is 341, and (32000 * 341) >> 16 gives 166, where the plain rule has
  // 167.
  const unsigned r = (65536u / static_cast<unsigned>(a)) & 0xFFFF;
  return colorOf(each(d, s, [&](int dc, int sc) {
                   return static_cast<int>((static_cast<unsigned>(sc * w + dc * k) * r) >> 16);
                 }),
                 a);
}

// Both sides are weighted by their own alpha and the result is opaque. Destination 100 at alpha
// 128 and source 200 at weight 64 give 50 + 50 = 100.
P addWeighted(P d, const P& s, int w) {
  return colorOf(each(d, s, [&](int dc, int sc) { return sat(dc * d.a / 255 + sc * w / 255); }), 255);
}

// What a source pixel is, whatever its format.
struct SrcPx {
  // The last three kinds come from the packed formats alone. They are kept apart from kRgb and
  // kArgb because the drawing rules treat them differently.
  enum Kind { kNone, kRgb, kArgb, kGray, kIndexed, kTransparent, kOpaque, kTranslucent } kind;
  P p;  // colour (and alpha for kArgb and kTranslucent; grey in every channel for kGray)
};

// Random cases cast the numbers 0 to 5 to this type, so the values must stay consecutive from
// zero, and a new one needs a wider range there.
enum class Op { kDraw, kCopy, kCopyColor, kCopyOpacity, kCopyMasked, kAdd };

const char* opName(Op op) {
  switch (op) {
    case Op::kDraw: return "drawImageOpacity";
    case Op::kCopy: return "copyImage";
    case Op::kCopyColor: return "copyImageColor";
    case Op::kCopyOpacity: return "copyImageOpacity";
    case Op::kCopyMasked: return "copyImageMasked";
    default: return "drawImageAddOpacity";
  }
}

// One destination pixel under one source pixel; `changed` is false when the pair draws nothing.
P drawRule(int dstFmt, P d, const SrcPx& s, int op, bool mmx) {
  const bool full = op >= 255;
  const P& c = s.p;
  if (dstFmt == kFormatBRGB) {
    switch (s.kind) {
      case SrcPx::kRgb: return full ? c : each(d, c, [&](int dc, int sc) { return lerp(dc, sc, op); });
      case SrcPx::kArgb: {
        // Alpha 0 keeps the destination, and full opacity with alpha 255 copies. Without the
        // second shortcut the lerp would stop one level short of a white source over black.
        if (c.a == 0) return d;
        if (full && c.a == 255) return c;
        const int w = full ? c.a : (c.a * op) >> 8;
        return each(d, c, [&](int dc, int sc) { return lerp(dc, sc, w); });
      }
      // Indexed pixels are all or nothing: below full opacity the destination stays.
      case SrcPx::kIndexed: return full ? c : d;
      case SrcPx::kGray: return full ? c : each(d, c, [&](int dc, int sc) { return lerp(dc, sc, op); });
      case SrcPx::kTransparent: return d;
      case SrcPx::kOpaque:
        return full ? c : each(d, c, [&](int dc, int sc) { return lerp(dc, sc, op); });
      case SrcPx::kTranslucent: {
        // There is no copy shortcut for alpha 255 in a translucent run, unlike plain ARGB, so 255
        // over 0 gives 254 even at full opacity.
        const int w = full ? c.a : (c.a * op) >> 8;
        return each(d, c, [&](int dc, int sc) { return lerp(dc, sc, w); });
      }
      default: return d;
    }
  }
  // Single-channel and indexed destinations are never drawn on.
  if (dstFmt != kFormatBARGB) return d;
  switch (s.kind) {
    case SrcPx::kRgb:
      if (full) return colorOf(c, 255);
      return mmx ? mmxOver(d, c, op, false) : plainOver(d, c, op);
    case SrcPx::kArgb:
      if (full) return mmx ? mmxOver(d, c, c.a, c.a == 0) : plainOver(d, c, c.a);
      // The two rules scale the opacity differently: alpha 255 at opacity 128 weighs 127 under MMX
      // and 128 under the plain rule. The keep flag looks at the source alpha, not at the scaled
      // weight, so a weight that rounds to 0 still goes through the formula.
      return mmx ? mmxOver(d, c, (c.a * op) >> 8, c.a == 0) : plainOver(d, c, c.a * op / 255);
    // Grey follows the plain rule whichever kernels are on.
    case SrcPx::kGray: return full ? colorOf(c, 255) : plainOver(d, c, op);
    default: return d;
  }
}

P copyOpacityRule(int dstFmt, P d, const SrcPx& s, int op) {
  const P& c = s.p;
  // Clearing comes before the source kind is looked at, so it also happens for sources that could
  // not be copied at all.
  if (dstFmt == kFormatBARGB && op <= 0) return P{};
  const int o = std::min(op, 255);
  if (dstFmt == kFormatBRGB) {
    // A 3-byte destination takes the colour whatever the opacity, even at 0, while a grey source
    // on the next line needs an opacity above 0.
    if (s.kind == SrcPx::kRgb || s.kind == SrcPx::kArgb) return colorOf(c, d.a);
    if (s.kind == SrcPx::kGray) return o > 0 ? colorOf(c, d.a) : d;
    return d;
  }
  if (dstFmt == kFormatBARGB) {
    if (s.kind == SrcPx::kRgb || s.kind == SrcPx::kGray) return colorOf(c, o);
    // The source alpha is scaled by the opacity, not replaced: alpha 200 at opacity 100 is stored
    // as 78. Sources without alpha store the opacity itself.
    if (s.kind == SrcPx::kArgb) return colorOf(c, o == 255 ? c.a : c.a * o / 255);
    return d;
  }
  if (dstFmt == kFormatBS && s.kind == SrcPx::kGray) return o > 0 ? c : d;
  return d;
}

P opRule(Op which, int dstFmt, P d, const SrcPx& s, int op, bool mmx) {
  const P& c = s.p;
  switch (which) {
    case Op::kDraw:
      return drawRule(dstFmt, d, s, op, mmx);
    case Op::kCopy:
    case Op::kCopyColor:
      if (dstFmt == kFormatBRGB && (s.kind == SrcPx::kRgb || s.kind == SrcPx::kArgb)) return colorOf(c, d.a);
      if (dstFmt == kFormatBARGB && s.kind == SrcPx::kRgb) return colorOf(c, d.a);
      // The one place where copyImage and copyImageColor differ for colour images: the first takes
      // the source alpha, the second keeps the destination's.
      if (dstFmt == kFormatBARGB && s.kind == SrcPx::kArgb) return which == Op::kCopy ? c : colorOf(c, d.a);
      if (which == Op::kCopy && dstFmt == kFormatBS && s.kind == SrcPx::kGray) return c;
      return d;
    case Op::kCopyOpacity:
      return copyOpacityRule(dstFmt, d, s, op);
    case Op::kAdd: {
      const bool full = op >= 255;
      if (dstFmt == kFormatBRGB) {
        // Divides by 256 here but by 255 for grey sources below: a byte of 255 at opacity 128 adds
        // 127 in one case and 128 in the other.
        if (s.kind == SrcPx::kRgb) return each(d, c, [&](int dc, int sc) { return sat(dc + (full ? sc : sc * op / 256)); });
        if (s.kind == SrcPx::kArgb) {
          // Two divisions that each round down, first for the opacity and then for the colour.
          // Joining them into one would change results.
          const int e = full ? c.a : c.a * op / 255;
          return each(d, c, [&](int dc, int sc) { return sat(dc + sc * e / 255); });
        }
        if (s.kind == SrcPx::kGray) return each(d, c, [&](int dc, int sc) { return sat(dc + (full ? sc : sc * op / 255)); });
        return d;
      }
      if (dstFmt == kFormatBARGB) {
        if (s.kind == SrcPx::kRgb || s.kind == SrcPx::kGray) return addWeighted(d, c, full ? 255 : op);
        if (s.kind == SrcPx::kArgb) return addWeighted(d, c, full ? c.a : c.a * op / 255);
      }
      return d;
    }
    default:
      return d;
  }
}

// ---------------------------------------------------------------- images and their models

std::mt19937& rng() {
  // A fixed seed shared by the whole file, so each test's pictures depend on the draws made before
  // it, and a new draw anywhere changes all later cases. The standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may produce other cases.
  static std::mt19937 r(77031);
  return r;
}
int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }
int randomByte() {
  // One byte in three comes from this list, because the rules branch at 0 and 255 and round
  // differently around the middle.
  static const int special[] = {0, 0, 1, 2, 127, 128, 254, 255, 255};
  return rnd(0, 2) == 0 ? special[rnd(0, 8)] : rnd(0, 255);
}

// A random image of a format, with the model the reference reads its pixels from.
struct Picture {
  std::shared_ptr<Image> img;
  PackedPicture packed;  // packed formats only

  // Takes memory coordinates, which the caller has already checked against the image size.
  SrcPx at(int mx, int my) const {
    const int f = img->pixelFormat();
    if (f == kFormatCRGB || f == kFormatCARGB) {
      // Packed pixels are read from the picture they were encoded from, not from the encoded
      // bytes, so the reference does not depend on a decoder.
      const PackedPixel& q = packed.at(mx, my);
      P p{q.b, q.g, q.r, q.a};
      if (q.kind == PackedKind::kTransparent) return {SrcPx::kTransparent, p};
      // Packed RGB has no translucency, so a pixel of that kind counts as opaque there. The
      // transparent kind is tested first because it applies to both formats.
      if (f == kFormatCRGB || q.kind == PackedKind::kOpaque) return {SrcPx::kOpaque, p};
      return {SrcPx::kTranslucent, p};
    }
    const std::uint8_t* q = img->pixelAddress(mx, my);
    switch (f) {
      case kFormatBRGB: return {SrcPx::kRgb, {q[0], q[1], q[2], 0}};
      case kFormatBARGB: return {SrcPx::kArgb, {q[0], q[1], q[2], q[3]}};
      case kFormatBS: return {SrcPx::kGray, {q[0], q[0], q[0], 0}};
      case kFormatBI: {
        // The palette's top byte is dropped, so an indexed pixel carries no alpha.
        const std::uint32_t c = static_cast<const ImageBI&>(*img).palette()[q[0]];
        return {SrcPx::kIndexed, {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), 0}};
      }
      default: return {SrcPx::kNone, {}};
    }
  }
};

P readDst(const Image& img, int mx, int my) {
  const std::uint8_t* q = img.pixelAddress(mx, my);
  switch (img.pixelFormat()) {
    case kFormatBRGB: return {q[0], q[1], q[2], 0};
    case kFormatBARGB: return {q[0], q[1], q[2], q[3]};
    // Single-channel and indexed images both end here, with their one byte repeated in each
    // channel.
    default: return {q[0], q[0], q[0], 0};
  }
}

void writeDst(Image& img, int mx, int my, const P& p) {
  std::uint8_t* q = img.pixelAddress(mx, my);
  switch (img.pixelFormat()) {
    case kFormatBRGB: q[0] = p.b, q[1] = p.g, q[2] = p.r; break;
    case kFormatBARGB: q[0] = p.b, q[1] = p.g, q[2] = p.r, q[3] = p.a; break;
    // An indexed destination passes through here as well: readDst put its index in b and the rules
    // hand it back unchanged, so the same index is written again.
    default: q[0] = static_cast<std::uint8_t>(p.b); break;
  }
}

Picture randomPicture(int format, int w, int h) {
  Picture pic;
  switch (format) {
    case kFormatBRGB: pic.img = ImageBRGB::create(w, h, rnd(0, 1) ? 4 : 1, rnd(0, 1) == 1); break;
    case kFormatBARGB: pic.img = ImageBARGB::create(w, h); break;
    case kFormatBS: pic.img = ImageBS::create(w, h); break;
    case kFormatBI: {
      auto bi = ImageBI::create(w, h);
      // Fills all 256 entries, because the random pixel bytes written below can be any index.
      for (int i = 0; i < 256; ++i) bi->palette()[i] = static_cast<std::uint32_t>(rng()()) | 0xFF000000u;
      pic.img = bi;
      break;
    }
    default: {
      pic.packed.width = w;
      pic.packed.height = h;
      pic.packed.pixels.resize(static_cast<std::size_t>(w) * h);
      // Runs of one kind, so kernels meet long runs as well as single pixels.
      PackedKind kind = PackedKind::kTransparent;
      for (auto& q : pic.packed.pixels) {
        // One time in four a new kind is drawn, and it may be the same one again; otherwise the
        // run goes on.
        if (rnd(0, 3) == 0) kind = static_cast<PackedKind>(rnd(0, 2));
        q.kind = kind;
        q.b = static_cast<std::uint8_t>(randomByte());
        q.g = static_cast<std::uint8_t>(randomByte());
        q.r = static_cast<std::uint8_t>(randomByte());
        q.a = static_cast<std::uint8_t>(randomByte());
      }
      const int maxRun = rnd(0, 1) ? 3 : 0x3FFF;  // short runs split runs of one kind
      if (format == kFormatCRGB) {
        pic.img = testsupport::makeImageCRGB(pic.packed, maxRun);
      } else {
        pic.img = testsupport::makeImageCARGB(pic.packed, maxRun);
      }
      // Returns early because the packed images are already complete and have no plain rows for
      // the loop below to fill.
      return pic;
    }
  }
  for (int y = 0; y < h; ++y) {
    // The address is fetched anew for each row, since rows need not follow each other directly in
    // memory.
    std::uint8_t* row = pic.img->pixelAddress(0, y);
    for (int i = 0; i < w * pic.img->bytesPerPixel(); ++i) row[i] = static_cast<std::uint8_t>(randomByte());
  }
  return pic;
}

// ---------------------------------------------------------------- one random case

struct Case {
  // Decides which later fields count: opacity is ignored by the plain copies, and the mask fields
  // are used by the masked copy alone.
  Op op;
  int dstFmt, srcFmt;
  int dw, dh, sw, sh;
  int dox, doy, sox, soy;
  Rect clip;
  int dx, dy, sx, sy, w, h, opacity;
  // masked copies
  int maskFmt, mw, mh, mox, moy, mx, my, outside;

  std::string describe() const {
    std::ostringstream o;
    o << opName(op) << " dst fmt " << dstFmt << " " << dw << "x" << dh << " origin (" << dox << ","
      << doy << ") clip (" << clip.x << "," << clip.y << "," << clip.width << "," << clip.height
      << ") src fmt " << srcFmt << " " << sw << "x" << sh << " origin (" << sox << "," << soy
      << ") rect d(" << dx << "," << dy << ") s(" << sx << "," << sy << ") " << w << "x" << h
      << " opacity " << opacity;
    if (op == Op::kCopyMasked) {
      o << " mask fmt " << maskFmt << " " << mw << "x" << mh << " origin (" << mox << "," << moy
        << ") at (" << mx << "," << my << ") outside " << outside;
    }
    return o.str();
  }
};

int randomOpacity() {
  // Includes values below 0 and above 255, as the operations treat these as nothing and as full
  // opacity.
  static const int values[] = {-5, 0, 1, 2, 100, 127, 128, 200, 254, 255, 256, 1000};
  return rnd(0, 3) == 0 ? rnd(1, 254) : values[rnd(0, 11)];
}

Case randomCase() {
  Case c{};
  c.op = static_cast<Op>(rnd(0, 5));
  // Formats that accept colour are listed twice, so that fewer cases land on destinations which
  // most operations leave alone.
  static const int dstFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBARGB, kFormatBRGB, kFormatBS, kFormatBI};
  static const int srcFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI, kFormatCRGB, kFormatCARGB};
  c.dstFmt = dstFormats[rnd(0, 5)];
  c.srcFmt = srcFormats[rnd(0, 5)];
  c.dw = rnd(1, 37), c.dh = rnd(1, 9), c.sw = rnd(1, 37), c.sh = rnd(1, 9);
  c.dox = rnd(-4, 4), c.doy = rnd(-3, 3), c.sox = rnd(-4, 4), c.soy = rnd(-3, 3);
  const int cx = rnd(0, c.dw), cy = rnd(0, c.dh);
  // The random clip rectangle stays within the image but may be empty, for instance when cx equals
  // the width.
  c.clip = rnd(0, 2) == 0 ? Rect(0, 0, c.dw, c.dh) : Rect(cx, cy, rnd(0, c.dw - cx), rnd(0, c.dh - cy));
  c.dx = rnd(-10, 40), c.dy = rnd(-5, 10), c.sx = rnd(-10, 40), c.sy = rnd(-5, 10);
  // Negative and zero sizes are included: they draw nothing, except that clearing at opacity 0
  // flips a negative rectangle.
  c.w = rnd(-3, 45), c.h = rnd(-2, 12);
  c.opacity = randomOpacity();
  // Now and then the mask has the wrong format, which turns the masked copy into a plain opacity
  // copy.
  c.maskFmt = rnd(0, 5) == 0 ? kFormatBRGB : kFormatBS;
  c.mw = rnd(1, 30), c.mh = rnd(1, 8), c.mox = rnd(-3, 3), c.moy = rnd(-3, 3);
  c.mx = rnd(-10, 30), c.my = rnd(-5, 8);
  c.outside = rnd(0, 2) == 0 ? rnd(-3, 300) : randomOpacity();
  return c;
}

// The expected destination, pixel by pixel, with no clipping arithmetic: a pixel is drawn when
// its destination lies in the clip rectangle and its source inside the source image.
void reference(const Case& c, Image& dst, const Picture& src, const Picture* mask, bool mmx) {
  const Image& s = *src.img;
  // The mask pointer is read only when the operation is a masked copy, so other callers may pass
  // null.
  const bool maskIsGray = c.op == Op::kCopyMasked && mask->img->pixelFormat() == kFormatBS;
  // Without a single-channel mask the call behaves as an opacity copy over the whole rectangle,
  // with the outside value as its opacity.
  const Op op = c.op == Op::kCopyMasked && !maskIsGray ? Op::kCopyOpacity : c.op;
  const int opacity = c.op == Op::kCopyMasked ? c.outside : c.opacity;
  // Drawing and adding stop at opacity 0 or less. Copies must go on, because there 0 can mean
  // clearing.
  if ((op == Op::kDraw || op == Op::kAdd) && opacity <= 0) return;
  // Packed RGB runs are only ever copied: below full opacity they draw nothing (unlike the
  // opaque runs of packed ARGB, which are moved toward by the opacity).
  if (op == Op::kDraw && s.pixelFormat() == kFormatCRGB && opacity < 255) return;
  if (op == Op::kCopyOpacity && opacity <= 0 && c.dstFmt == kFormatBARGB) {
    // Cleared over the destination rectangle alone, whatever the source covers.
    int x0 = c.dx, y0 = c.dy, w = c.w, h = c.h;
    // A negative size extends to the left or upward: x0 = 5 with w = -3 covers columns 2 to 4.
    if (w < 0) x0 += w, w = -w;
    if (h < 0) y0 += h, h = -h;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const int mx = x0 + i + c.dox, my = y0 + j + c.doy;
        // Only the clip rectangle limits the clearing; neither the source's size nor its format
        // plays a part.
        if (dst.clipRect().contains(mx, my)) writeDst(dst, mx, my, P{});
      }
    }
    return;
  }
  // Negative sizes end these loops at once, so outside the clearing step they draw nothing.
  for (int j = 0; j < c.h; ++j) {
    for (int i = 0; i < c.w; ++i) {
      const int dmx = c.dx + i + c.dox, dmy = c.dy + j + c.doy;
      const int smx = c.sx + i + c.sox, smy = c.sy + j + c.soy;
      if (!dst.clipRect().contains(dmx, dmy)) continue;
      if (smx < 0 || smy < 0 || smx >= s.width() || smy >= s.height()) continue;
      const SrcPx sp = src.at(smx, smy);
      P d = readDst(dst, dmx, dmy);
      if (c.op == Op::kCopyMasked && maskIsGray) {
        // The mask advances together with the destination pixel and has an origin of its own, so
        // it may cover just a part of the rectangle.
        const int kx = c.mx + i + mask->img->originX(), ky = c.my + j + mask->img->originY();
        if (kx >= 0 && ky >= 0 && kx < mask->img->width() && ky < mask->img->height()) {
          const int m = mask->img->pixelAddress(kx, ky)[0];
          // Under the mask, its byte scales the source alpha and the destination pixel is
          // replaced, not blended. Destinations other than 4-byte ones stay unchanged there.
          if (c.dstFmt == kFormatBARGB && sp.kind == SrcPx::kArgb) d = colorOf(sp.p, sp.p.a * m / 255);
          if (c.dstFmt == kFormatBARGB && sp.kind == SrcPx::kRgb) d = colorOf(sp.p, m);
        } else {
          // Outside the mask the clamped value acts as an opacity, so 0 clears a 4-byte pixel.
          // Unlike the clearing above, this reaches only pixels that the source covers.
          d = copyOpacityRule(c.dstFmt, d, sp, std::clamp(c.outside, 0, 255));
        }
      } else {
        d = opRule(op, c.dstFmt, d, sp, opacity, mmx);
      }
      writeDst(dst, dmx, dmy, d);
    }
  }
}

void runOp(const Case& c, Image& dst, const Picture& src, const Picture* mask) {
  const Image* s = src.img.get();
  switch (c.op) {
    case Op::kDraw:
      // At opacity 255 the shorter call is chosen half of the time, so both entry points are held
      // to the same rule. The random draw happens only at 255, since && stops before it otherwise.
      if (c.opacity == 255 && rnd(0, 1)) dst.drawImage(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h);
      else dst.drawImageOpacity(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.opacity);
      break;
    case Op::kCopy: dst.copyImage(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h); break;
    case Op::kCopyColor: dst.copyImageColor(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h); break;
    case Op::kCopyOpacity: dst.copyImageOpacity(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.opacity); break;
    case Op::kCopyMasked:
      dst.copyImageMasked(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, mask->img.get(), c.outside, c.mx, c.my);
      break;
    case Op::kAdd:
      if (c.opacity == 255 && rnd(0, 1)) dst.drawImageAdd(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h);
      else dst.drawImageAddOpacity(s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.opacity);
      break;
  }
}

TEST(CompositeTest, AgreesWithTheNaiveReferenceWithKernelsOnAndOff) {
  for (int iteration = 0; iteration < 2500; ++iteration) {
    const Case c = randomCase();
    // The pictures are made once per case and not per mode, so that a difference between modes can
    // only come from the kernels.
    const Picture base = randomPicture(c.dstFmt, c.dw, c.dh);
    base.img->setOrigin(c.dox, c.doy);
    base.img->setClipRect(c.clip);
    Picture src = randomPicture(c.srcFmt, c.sw, c.sh);
    src.img->setOrigin(c.sox, c.soy);
    Picture mask = randomPicture(c.maskFmt, c.mw, c.mh);
    mask.img->setOrigin(c.mox, c.moy);
    for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff, KernelMode::kNoFeatureBits,
                            KernelMode::kNoAvx, KernelMode::kNoAvx512}) {
      ScopedKernelMode scoped(mode);
      auto expected = base.img->clone();
      // Each mode starts from fresh copies, because the operations write into them.
      auto actual = base.img->clone();
      if (!expected) {  // indexed destinations cannot clone: copy by hand
        expected = ImageBI::create(c.dw, c.dh);
        actual = ImageBI::create(c.dw, c.dh);
        for (auto* img : {expected.get(), actual.get()}) {
          // One byte per pixel, so dw bytes make up a row. Rows are copied singly as their
          // distance in memory may be larger.
          for (int y = 0; y < c.dh; ++y) std::memcpy(img->pixelAddress(0, y), base.img->pixelAddress(0, y), c.dw);
          img->setOrigin(c.dox, c.doy);
          img->setClipRect(c.clip);
        }
      }
      // The query runs inside the scope of the mode, so the expected picture follows the rules in
      // force for this pass.
      reference(c, *expected, src, &mask, testsupport::mmxRulesActive());
      runOp(c, *actual, src, &mask);
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "composite"))
          << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode) << ": "
          << c.describe();
    }
  }
}

TEST(CompositeTest, AlphaOverEveryPairOfAlphas) {
  // Pixel (x, y) of the 256 x 256 pictures has source alpha x and destination alpha y.
  Picture dst = randomPicture(kFormatBARGB, 256, 256);
  Picture src = randomPicture(kFormatBARGB, 256, 256);
  Picture rgb = randomPicture(kFormatBRGB, 256, 256);
  Picture rgbDst = randomPicture(kFormatBRGB, 256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Overwrites the random alphas while the colours stay random, so the 65536 pixels meet each
      // alpha pair exactly once.
      dst.img->pixelAddress(x, y)[3] = static_cast<std::uint8_t>(y);
      src.img->pixelAddress(x, y)[3] = static_cast<std::uint8_t>(x);
    }
  }
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx512, KernelMode::kNoAvx, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    // Opacity 255 takes the full path and 254 is the first value to leave it; at 1 nearly all
    // weights round down to 0.
    for (int opacity : {255, 254, 200, 128, 100, 1}) {
      for (const Picture* s : {&src, &rgb}) {
        for (const Picture* d : {&dst, &rgbDst}) {
          auto expected = d->img->clone();
          auto actual = d->img->clone();
          // Zero origins and positions make destination and source coincide pixel for pixel, and
          // the fields left at zero are not read for a plain draw.
          Case c{};
          c.op = Op::kDraw;
          c.dstFmt = d->img->pixelFormat();
          c.w = c.h = 256;
          c.opacity = opacity;
          reference(c, *expected, *s, nullptr, testsupport::mmxRulesActive());
          actual->drawImageOpacity(s->img.get(), 0, 0, 0, 0, 256, 256, opacity);
          ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "alpha-pairs"))
              << "source format " << s->img->pixelFormat() << " onto " << c.dstFmt << " at opacity "
              << opacity << " kernels " << testsupport::kernelModeName(mode);
        }
      }
    }
  }
}

TEST(CompositeTest, AlphaOverEveryPairOfAlphasAtEveryOpacityWithExtremeColours) {
  // The kernels weigh s and d by up to 256 in 16-bit products: colour bytes 0 and 255 on either
  // side are where a wrong weight or an overflow shows. B: s 255 over d 0, G: s 0 over d 255,
  // R: 255 over 255; source alpha x over destination alpha y.
  Picture dst = randomPicture(kFormatBARGB, 256, 256);
  Picture src = randomPicture(kFormatBARGB, 256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* d = dst.img->pixelAddress(x, y);
      std::uint8_t* s = src.img->pixelAddress(x, y);
      d[0] = 0, d[1] = 255, d[2] = 255, d[3] = static_cast<std::uint8_t>(y);
      s[0] = 255, s[1] = 0, s[2] = 255, s[3] = static_cast<std::uint8_t>(x);
    }
  }
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx512, KernelMode::kNoAvx}) {
    ScopedKernelMode scoped(mode);
    // Runs through 1 to 8 singly, then in steps of 7 up to 253, then 254 and 255: dense at both
    // ends, where rounding and the full-opacity switch matter, and coarse between them to save
    // time.
    for (int opacity = 1; opacity <= 255; opacity += opacity < 8 || opacity > 247 ? 1 : 7) {
      auto expected = dst.img->clone();
      auto actual = dst.img->clone();
      Case c{};
      c.op = Op::kDraw;
      c.dstFmt = kFormatBARGB;
      c.w = c.h = 256;
      c.opacity = opacity;
      // The MMX rules are passed as fixed here because the list of modes above leaves out the one
      // that switches the kernels off.
      reference(c, *expected, src, nullptr, true);
      actual->drawImageOpacity(src.img.get(), 0, 0, 0, 0, 256, 256, opacity);
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "alpha-extremes"))
          << "opacity " << opacity << " kernels " << testsupport::kernelModeName(mode);
    }
  }
}

// ---------------------------------------------------------------- the listed cases

std::shared_ptr<ImageBARGB> argb1(std::uint32_t pixel) {
  auto img = ImageBARGB::create(1, 1);
  img->setPixel(0, 0, pixel);
  return img;
}

TEST(CompositeTest, MmxRuleDiffersFromThePlainRuleWhereSpecified) {
  struct Row {
    std::uint32_t dst, src;
    int opacity;
    std::uint32_t plain, mmx;
  } rows[] = {
      // A transparent source over a transparent destination.
      {0x00112233, 0x00445566, 255, 0x00445566, 0x00112233},
      // sa = da = 128, s = 200 over d = 100.
      {0x80646464, 0x80C8C8C8, 255, 0xBFA7A7A7, 0xC0A6A6A6},
      // e = 0 over da = 1: plain keeps it, MMX writes colour 0 with alpha 1.
      {0x01646464, 0x01C8C8C8, 200, 0x01646464, 0x01000000},
      // Colour 0 at sa = 128 over an opaque 255: both give 127.
      {0xFFFFFFFF, 0x80000000, 255, 0xFF7F7F7F, 0xFF7F7F7F},
  };
  for (const auto& r : rows) {
    for (KernelMode mode :
         {KernelMode::kSimd, KernelMode::kNoAvx512, KernelMode::kNoAvx, KernelMode::kSwitchesOff}) {
      ScopedKernelMode scoped(mode);
      auto d = argb1(r.dst);
      d->drawImageOpacity(argb1(r.src).get(), 0, 0, 0, 0, 1, 1, r.opacity);
      // Only the mode with the switches off follows the plain rule; lowering the instruction level
      // must not change a single result.
      const std::uint32_t want = mode != KernelMode::kSwitchesOff ? r.mmx : r.plain;
      EXPECT_EQ(d->getPixel(0, 0), want) << std::hex << r.dst << " <- " << r.src << " at " << std::dec
                                          << r.opacity << " " << testsupport::kernelModeName(mode);
    }
  }
}

TEST(CompositeTest, PackedSourceEnteredMidRunAndRowsEndingEarly) {
  PackedPicture pic;
  pic.width = 8;
  pic.height = 2;
  pic.pixels.resize(16);
  // Blue is 10x + 1, so each column is distinct and the result tells which source column was read.
  for (int x = 0; x < 6; ++x) pic.pixels[x] = {PackedKind::kOpaque, static_cast<std::uint8_t>(10 * x + 1), 2, 3, 255};
  pic.pixels[2 * 0 + 8] = {PackedKind::kTranslucent, 200, 200, 200, 128};  // row 1: one pixel, then nothing
  for (int format : {kFormatCRGB, kFormatCARGB}) {
    std::shared_ptr<Image> src;
    if (format == kFormatCRGB) {
      src = testsupport::makeImageCRGB(pic);
    } else {
      src = testsupport::makeImageCARGB(pic);
    }
    auto dst = ImageBRGB::create(8, 2);
    dst->setRect(0, 0, 8, 2, 0x00505050);
    dst->drawImage(src.get(), 0, 0, 3, 0, 5, 2);  // starts inside the opaque run
    for (int x = 0; x < 5; ++x) {
      // Source columns 3, 4 and 5 belong to the run and give blue 31, 41 and 51. The last two
      // columns of the rectangle show the background.
      const std::uint32_t want = x < 3 ? 0xFF030200u | static_cast<std::uint32_t>(10 * (x + 3) + 1) : 0xFF505050u;
      EXPECT_EQ(dst->getPixel(x, 0), want) << format << " x " << x;
    }
    // Row 1's runs end after the first source column, which the rectangle skips.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst->getPixel(x, 1), 0xFF505050u) << format << " x " << x;
  }
}

TEST(CompositeTest, PackedDataThatEndsEarlyIsReadNoFurther) {
  PackedPicture pic;
  pic.width = 4;
  pic.height = 3;
  pic.pixels.assign(12, {PackedKind::kOpaque, 9, 9, 9, 255});
  auto bytes = testsupport::encodePackedArgb(pic);
  bytes.resize(bytes.size() - 5);  // the last row's pixels are cut short
  bytes[4] = 0xFF;                 // row 1's offset points far outside
  auto mem = makeImageMemory(bytes.size());
  std::memcpy(mem.get(), bytes.data(), bytes.size());
  // Taken before the memory is moved into the image, since mem no longer holds it afterwards.
  const std::uint8_t* data = mem.get();
  ImageCARGB src(std::move(mem), data, bytes.size(), 4, 3, 0, 0);
  auto dst = ImageBRGB::create(4, 3);
  dst->drawImage(&src, 0, 0, 0, 0, 4, 3);
  // Row 0 is intact and must still be drawn, so damage in one row may not discard the others.
  EXPECT_EQ(dst->getPixel(3, 0), 0xFF090909u);
  // The expected value is the untouched black of the new image; a 3-byte image reports alpha 255.
  EXPECT_EQ(dst->getPixel(0, 1), 0xFF000000u);
  EXPECT_EQ(dst->getPixel(0, 2), 0xFF000000u);  // the truncated run is not drawn at all
}

TEST(CompositeTest, CopyOpacityZeroClearsTheDestinationRectangleBeyondTheSource) {
  auto dst = ImageBARGB::create(6, 4);
  dst->setRect(0, 0, 6, 4, 0xFF112233);
  auto src = ImageBARGB::create(2, 2);
  // The rectangle is 4 x 2 and the source 2 x 2, so half of the cleared area has no source pixel
  // behind it.
  dst->copyImageOpacity(src.get(), 1, 1, 0, 0, 4, 2, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool cleared = x >= 1 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(dst->getPixel(x, y), cleared ? 0u : 0xFF112233u) << x << "," << y;
    }
  }
  dst->copyImageOpacity(nullptr, 0, 0, 0, 0, 1, 1, 0);  // clearing needs no source
  EXPECT_EQ(dst->getPixel(0, 0), 0u);
  auto rgb = ImageBRGB::create(2, 1);
  auto srgb = ImageBRGB::create(2, 1);
  srgb->setRect(0, 0, 2, 1, 0x445566);
  rgb->copyImageOpacity(srgb.get(), 0, 0, 0, 0, 2, 1, 0);  // 3-byte copies ignore the opacity
  EXPECT_EQ(rgb->getPixelRgb(1, 0), 0x445566u);
  auto a = ImageBARGB::create(1, 1);
  a->setPixel(0, 0, 0x10000000);
  a->copyImage(srgb.get(), 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(a->getPixel(0, 0), 0x10445566u);  // copyImage keeps the destination alpha
  a->copyImageOpacity(srgb.get(), 0, 0, 0, 0, 1, 1, 255);
  EXPECT_EQ(a->getPixel(0, 0), 0xFF445566u);
}

TEST(CompositeTest, CopyMaskedStripsAroundASmallMask) {
  auto src = ImageBARGB::create(5, 5);
  src->setRect(0, 0, 5, 5, 0xC8102030);  // alpha 200
  auto mask = ImageBS::create(1, 1);
  mask->pixelAddress(0, 0)[0] = 128;
  for (int outside : {0, 100}) {
    auto dst = ImageBARGB::create(5, 5);
    dst->setRect(0, 0, 5, 5, 0xFF999999);
    // At mask position (-2, -2) the single mask pixel meets column 2 and row 2, leaving strips on
    // all four sides.
    dst->copyImageMasked(src.get(), 0, 0, 0, 0, 5, 5, mask.get(), outside, -2, -2);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        // At the mask pixel alpha is 200 * 128 / 255 = 100; around it an outside value of 100
        // gives 78 and a value of 0 gives nothing.
        const std::uint32_t a = x == 2 && y == 2 ? 200u * 128 / 255 : 200u * outside / 255;
        // With outside 0 the surrounding pixels lose their colour too, because that case clears
        // instead of storing a colour with alpha 0.
        const std::uint32_t want = a == 0 && outside == 0 && !(x == 2 && y == 2) ? 0u : a << 24 | 0x102030;
        EXPECT_EQ(dst->getPixel(x, y), want) << "outside " << outside << " at " << x << "," << y;
      }
    }
  }
  // A 3-byte source takes the outside value itself as alpha.
  auto rgb = ImageBRGB::create(3, 1);
  rgb->setRect(0, 0, 3, 1, 0x0000FF);
  auto dst = ImageBARGB::create(3, 1);
  dst->copyImageMasked(rgb.get(), 0, 0, 0, 0, 3, 1, mask.get(), 300, 0, 0);
  // Pixel 0 lies under the mask, whose byte 128 becomes the alpha 0x80.
  EXPECT_EQ(dst->getPixel(0, 0), 0x800000FFu);
  EXPECT_EQ(dst->getPixel(1, 0), 0xFF0000FFu);  // outside value clamped to 255
}

TEST(CompositeTest, IndexedSourceDrawsOnlyAtFullOpacity) {
  auto bi = ImageBI::create(2, 1);
  bi->palette()[3] = 0x80ABCDEF;  // palette alpha is ignored
  bi->pixelAddress(0, 0)[0] = 3;
  auto dst = ImageBRGB::create(2, 1);
  dst->drawImageOpacity(bi.get(), 0, 0, 0, 0, 2, 1, 100);
  // Opacity 100 must leave the new image black, so that the colour found after the second call can
  // only come from the draw at 255.
  EXPECT_EQ(dst->getPixel(0, 0), 0xFF000000u);
  dst->drawImageOpacity(bi.get(), 0, 0, 0, 0, 2, 1, 255);
  EXPECT_EQ(dst->getPixel(0, 0), 0xFFABCDEFu);
}

TEST(CompositeTest, DrawAtPlacesTheSourceOrigin) {
  auto src = ImageBRGB::create(2, 2);
  src->setRect(0, 0, 2, 2, 0x0000FF);
  src->setOrigin(1, 1);  // source coordinate (0, 0) is its memory (1, 1)
  auto dst = ImageBRGB::create(4, 4);
  // Source coordinate (0, 0) lands on (2, 2), and the source's first memory pixel one step up and
  // to the left, so columns and rows 1 and 2 are covered.
  dst->drawAt(src.get(), 2, 2, 255);
  EXPECT_EQ(dst->getPixelRgb(1, 1), 0x0000FFu);
  EXPECT_EQ(dst->getPixelRgb(2, 2), 0x0000FFu);
  EXPECT_EQ(dst->getPixelRgb(3, 3), 0u);
  EXPECT_EQ(dst->getPixelRgb(0, 0), 0u);
}

}  // namespace
}  // namespace vell::image
