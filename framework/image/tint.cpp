// Tinted drawing: each source pixel pulled toward one colour by the colour's alpha, then copied
// (3-byte source) or laid over the destination by its own alpha (4-byte source).
#include "framework/image/cpu_features.h"
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/tint_simd.h"

namespace vell::image {

namespace {

using pixelblend::lerp;

void tintRgbPlain(std::uint8_t* d, const std::uint8_t* s, int n, const std::uint8_t* c, unsigned a) {
  for (int i = 0; i < n; ++i, d += 3, s += 3) {
    for (int k = 0; k < 3; ++k) d[k] = lerp(s[k], c[k], a);
  }
}

// The plain loop also moves an opaque source pixel's colour by 255 / 256 only.
void tintOverRgbPlain(std::uint8_t* d, const std::uint8_t* s, int n, const std::uint8_t* c,
                      unsigned a) {
  for (int i = 0; i < n; ++i, d += 3, s += 4) {
    const unsigned sa = s[3];
    if (sa == 0) continue;
    for (int k = 0; k < 3; ++k) d[k] = lerp(d[k], lerp(s[k], c[k], a), sa);
  }
}

}  // namespace

void Image::drawImageTinted(const Image* source, int dx, int dy, int sx, int sy, int width,
                            int height, std::uint32_t color) {
  const unsigned a = color >> 24;
  if (a == 0) return drawImage(source, dx, dy, sx, sy, width, height);
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (df != kFormatBRGB || (sf != kFormatBRGB && sf != kFormatBARGB)) return;
  const bool mmx = useMmxKernels();
  std::uint8_t c[4];
  colorBytes(color, c);
  const RowBlit r = rowBlit(op);
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
  for (int y = 0; y < r.height; ++y, d += r.dstStride, s += r.srcStride) {
    if (sf == kFormatBRGB) {
#if VELL_IMAGE_SSE2
      if (mmx) {
        tintsimd::tintRgb(d, s, r.width, color, a);
        continue;
      }
#endif
      tintRgbPlain(d, s, r.width, c, a);
    } else {
#if VELL_IMAGE_SSE2
      if (mmx) {
        tintsimd::tintOverRgb(d, s, r.width, color, a);
        continue;
      }
#endif
      tintOverRgbPlain(d, s, r.width, c, a);
    }
  }
  (void)mmx;
}

}  // namespace vell::image
