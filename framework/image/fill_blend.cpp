// The blend-mode rectangle fill: every pixel of a rectangle combined with one colour as if the
// colour were a source pixel, through the per-pixel operator of the mode.
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"

namespace vell::image {

namespace {

template <int Bytes>
void fillRows(const RowFill& f, PixelBlendFunction op, const std::uint8_t* color) {
  std::uint8_t* row = f.dst;
  for (int y = 0; y < f.height; ++y, row += f.stride) {
    std::uint8_t* p = row;
    for (int x = 0; x < f.width; ++x, p += Bytes) op(p, color);
  }
}

bool fillMode(int mode) { return (mode >= kBlendAdd && mode <= kBlendExclusion) || mode == kBlendAddWeighted; }

}  // namespace

void Image::fillRectBlend(int x, int y, int width, int height, std::uint32_t color, int mode) {
  FillOp op{this, x, y, width, height, color};
  if (!clipRectToImage(*this, op.x, op.y, op.width, op.height)) return;
  unsigned alpha = color >> 24;
  if (alpha == 0) return;
  // Mode 0 is the ordinary alpha fill, which clips and tests the alpha the same way.
  if (mode == kBlendNormal) return fillRect(x, y, width, height, color);
  // Unlike the selectors, an unknown mode draws nothing here.
  if (!fillMode(mode)) return;
  const std::int32_t format = pixelFormat();
  if (format != kFormatBRGB && format != kFormatBARGB) return;
  if (format == kFormatBRGB && mode == kBlendAddWeighted) {
    // Added as an opaque colour premultiplied by its alpha.
    if (alpha != 255) {
      std::uint32_t premultiplied = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        premultiplied |= (((color >> shift) & 0xFFu) * alpha / 255) << shift;
      }
      op.color = premultiplied;
      alpha = 255;
    }
    mode = kBlendAdd;
  }
  std::uint8_t c[4];
  colorBytes(op.color, c);
  const RowFill f = rowFill(op);
  // The colour counts as a 3-byte source when opaque, as a 4-byte one when translucent.
  if (format == kFormatBRGB) {
    fillRows<3>(f, alpha == 255 ? PixelBlendRgbRgb::functionFor(mode) : PixelBlendRgbArgb::functionFor(mode), c);
  } else {
    fillRows<4>(f, alpha == 255 ? PixelBlendArgbRgb::functionFor(mode) : PixelBlendArgbArgb::functionFor(mode), c);
  }
}

}  // namespace vell::image
