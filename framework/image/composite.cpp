// Drawing one image onto another without scaling: alpha-over with an optional opacity, copies,
// copies with the alpha scaled by an opacity or a mask image, and additive drawing.
#include <algorithm>
#include <cstring>

#include "framework/image/cpu_features.h"
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/packed_runs.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/pixel_rows.h"

namespace vell::image {

namespace {

using pixelblend::lerp;

// ---- loops over the clipped rectangle

template <class RowFn>
void eachRow(const RowBlit& r, RowFn fn) {
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
  for (int y = 0; y < r.height; ++y, d += r.dstStride, s += r.srcStride) fn(d, s);
}

// Calls fn once per pixel with pointers to that pixel's first destination and source byte. The
// byte counts must match the formats the calling kernel is registered for: with <4, 3>, x = 2
// gives d + 8 and s + 6.
template <int DstBytes, int SrcBytes, class PixelFn>
void eachPixel(const RowBlit& r, PixelFn fn) {
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) {
    for (int x = 0; x < r.width; ++x) fn(d + DstBytes * x, s + SrcBytes * x);
  });
}

// A plain byte copy of every row (the images may be the same one, so rows may overlap).
void copyRows(const BlitOp& op) {
  const RowBlit r = rowBlit(op);
  // The length comes from the destination's pixel size alone, so a kernel may use this only
  // between images of equal format, as every caller and table pair here does.
  const std::size_t bytes =
      static_cast<std::size_t>(r.width) * static_cast<std::size_t>(op.destination->bytesPerPixel());
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) { std::memmove(d, s, bytes); });
}

inline void copy3(std::uint8_t* d, const std::uint8_t* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

inline void gray3(std::uint8_t g, std::uint8_t out[3]) { out[0] = out[1] = out[2] = g; }

bool opaqueForm(const BlitOp& op) { return op.opacity >= 255; }

// ---- alpha-over drawing

void drawRgbRgb(const BlitOp& op) {
  if (opaqueForm(op)) return copyRows(op);
  const RowBlit r = rowBlit(op);
  const bool simd = useMmxKernels();
  const std::size_t bytes = 3 * static_cast<std::size_t>(r.width);
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) {
    rows::lerpBytes(d, s, bytes, static_cast<unsigned>(r.opacity), simd);
  });
}

void drawRgbArgb(const BlitOp& op) {
  const RowBlit r = rowBlit(op);
  const bool simd = useMmxKernels();
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) {
    rows::lerpRgbFromArgb(d, s, r.width, r.opacity, true, simd);
  });
}

void drawRgbIndexed(const BlitOp& op) {
  if (!opaqueForm(op)) return;  // indexed sources have no opacity form
  // The cast does not check the type; it relies on drawImageOpacity registering this kernel for
  // kFormatBI sources alone.
  const std::uint32_t* palette = static_cast<const ImageBI*>(op.source)->palette();
  eachPixel<3, 1>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    // The entry's lowest byte goes first and its top byte is ignored: 0x00112233 is stored as
    // 0x33, 0x22, 0x11.
    const std::uint32_t c = palette[*s];
    d[0] = static_cast<std::uint8_t>(c);
    d[1] = static_cast<std::uint8_t>(c >> 8);
    d[2] = static_cast<std::uint8_t>(c >> 16);
  });
}

void drawRgbGray(const BlitOp& op) {
  const unsigned p = static_cast<unsigned>(op.opacity);
  const bool opaque = opaqueForm(op);
  eachPixel<3, 1>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    const std::uint8_t g = *s;
    if (opaque) {
      d[0] = d[1] = d[2] = g;
    } else {
      d[0] = lerp(d[0], g, p);
      d[1] = lerp(d[1], g, p);
      d[2] = lerp(d[2], g, p);
    }
  });
}

void drawRgbPackedRgb(const BlitOp& op) {
  if (!opaqueForm(op)) return;
  walkPackedRuns(op, [](PackedRun kind, std::uint8_t* d, const std::uint8_t* s, int n) {
    if (kind != PackedRun::kTransparent) std::memcpy(d, s, 3 * static_cast<std::size_t>(n));
  });
}

void drawRgbPackedArgb(const BlitOp& op) {
  const bool simd = useMmxKernels();
  const int opacity = op.opacity;
  // Opaque runs carry 3 bytes per pixel, so they are copied or blended as plain bytes; translucent
  // runs carry their own alpha, which acts together with the opacity. Transparent runs match
  // neither branch and change nothing.
  walkPackedRuns(op, [&](PackedRun kind, std::uint8_t* d, const std::uint8_t* s, int n) {
    if (kind == PackedRun::kOpaque) {
      if (opacity >= 255) {
        std::memcpy(d, s, 3 * static_cast<std::size_t>(n));
      } else {
        rows::lerpBytes(d, s, 3 * static_cast<std::size_t>(n), static_cast<unsigned>(opacity),
                        simd);
      }
    } else if (kind == PackedRun::kTranslucent) {
      rows::lerpRgbFromArgb(d, s, n, opacity, false, simd);
    }
  });
}

void drawArgbRgb(const BlitOp& op) {
  const RowBlit r = rowBlit(op);
  if (opaqueForm(op)) {
    return eachPixel<4, 3>(r, [](std::uint8_t* d, const std::uint8_t* s) {
      copy3(d, s);
      d[3] = 255;
    });
  }
  const bool mmx = useMmxKernels();
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) {
    rows::alphaOverArgbFromRgb(d, s, r.width, r.opacity, mmx);
  });
}

// No copy shortcut at full opacity, unlike drawArgbRgb: each source pixel's own alpha still
// decides how much of the destination shows.
void drawArgbArgb(const BlitOp& op) {
  const RowBlit r = rowBlit(op);
  const bool mmx = useMmxKernels();
  eachRow(r, [&](std::uint8_t* d, const std::uint8_t* s) {
    rows::alphaOverArgb(d, s, r.width, r.opacity, mmx);
  });
}

void drawArgbGray(const BlitOp& op) {
  const bool opaque = opaqueForm(op);
  const int opacity = op.opacity;
  eachPixel<4, 1>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    if (opaque) {
      d[0] = d[1] = d[2] = *s;
      d[3] = 255;
    } else {
      std::uint8_t g[3];
      gray3(*s, g);
      pixelblend::alphaOverArgbFromRgb(d, g, opacity);
    }
  });
}

// ---- copies

void copyRgbFromArgb(const BlitOp& op) {
  // The source's alpha byte is skipped, not applied: a pixel with alpha 0 still overwrites the
  // destination with its colour.
  eachPixel<3, 4>(rowBlit(op), [](std::uint8_t* d, const std::uint8_t* s) { copy3(d, s); });
}

void copyColorKeepAlpha3(const BlitOp& op) {
  eachPixel<4, 3>(rowBlit(op), [](std::uint8_t* d, const std::uint8_t* s) { copy3(d, s); });
}

// Both sides have 4 bytes per pixel, but a row copy would overwrite the destination's alpha, so
// the three colour bytes are copied pixel by pixel.
void copyColorKeepAlpha4(const BlitOp& op) {
  eachPixel<4, 4>(rowBlit(op), [](std::uint8_t* d, const std::uint8_t* s) { copy3(d, s); });
}

void copyRgbFromGray(const BlitOp& op) {
  // copyImageOpacity sets no lower bound on the opacity for this destination, so zero and negative
  // values arrive here and draw nothing. Any value from 1 up copies the gray unchanged, since RGB
  // has no alpha to hold the opacity.
  if (op.opacity <= 0) return;
  eachPixel<3, 1>(rowBlit(op), [](std::uint8_t* d, const std::uint8_t* s) {
    d[0] = d[1] = d[2] = *s;
  });
}

void copyGrayRows(const BlitOp& op) {
  if (op.opacity > 0) copyRows(op);
}

// Colour copied, alpha set to the opacity (255 at full opacity).
void copyArgbFromRgbOpacity(const BlitOp& op) {
  // The cast cannot wrap: copyImageOpacity has already handled opacities of 0 or less for ARGB
  // destinations, so 1 to 255 remains.
  const auto a = static_cast<std::uint8_t>(std::min(op.opacity, 255));
  eachPixel<4, 3>(rowBlit(op), [a](std::uint8_t* d, const std::uint8_t* s) {
    copy3(d, s);
    d[3] = a;
  });
}

void copyArgbFromArgbOpacity(const BlitOp& op) {
  if (opaqueForm(op)) return copyRows(op);
  const unsigned p = static_cast<unsigned>(op.opacity);
  eachPixel<4, 4>(rowBlit(op), [p](std::uint8_t* d, const std::uint8_t* s) {
    copy3(d, s);
    // Rounds down: alpha 128 at opacity 128 gives 16384 / 255 = 64. The colour is not scaled, so
    // it stays independent of the alpha.
    d[3] = static_cast<std::uint8_t>(s[3] * p / 255);
  });
}

void copyArgbFromGrayOpacity(const BlitOp& op) {
  const auto a = static_cast<std::uint8_t>(std::min(op.opacity, 255));
  eachPixel<4, 1>(rowBlit(op), [a](std::uint8_t* d, const std::uint8_t* s) {
    d[0] = d[1] = d[2] = *s;
    d[3] = a;
  });
}

// ---- additive drawing (every sum saturates)

inline std::uint8_t sat(unsigned v) { return static_cast<std::uint8_t>(std::min(v, 255u)); }

void addRgbRgb(const BlitOp& op) {
  const unsigned p = static_cast<unsigned>(op.opacity);
  const bool opaque = opaqueForm(op);
  eachPixel<3, 3>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    // The scale divides by 256, so full opacity run through it would turn 255 into 255 * 255 / 256
    // = 254; the opaque branch adds the source value unscaled instead. At opacity 128 a source of
    // 255 adds 127.
    for (int c = 0; c < 3; ++c) d[c] = sat(d[c] + (opaque ? s[c] : s[c] * p / 256));
  });
}

void addRgbArgb(const BlitOp& op) {
  const unsigned p = static_cast<unsigned>(op.opacity);
  const bool opaque = opaqueForm(op);
  eachPixel<3, 4>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    // The pixel's alpha and the opacity are joined into one weight before any colour is scaled.
    // Alpha 128 at opacity 128 gives e = 64; a source of 200 then adds 200 * 64 / 255 = 50, and
    // onto 230 the sum 280 is capped at 255.
    const unsigned e = opaque ? s[3] : s[3] * p / 255;
    for (int c = 0; c < 3; ++c) d[c] = sat(d[c] + s[c] * e / 255);
  });
}

void addRgbGray(const BlitOp& op) {
  const unsigned p = static_cast<unsigned>(op.opacity);
  const bool opaque = opaqueForm(op);
  eachPixel<3, 1>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    const unsigned g = opaque ? *s : *s * p / 255;
    for (int c = 0; c < 3; ++c) d[c] = sat(d[c] + g);
  });
}

void addArgbRgb(const BlitOp& op) {
  // Looked up once outside the loop, since it is the same for all pixels. The pointer is called
  // unchecked, so functionFor must return a function for kBlendAddWeighted.
  const PixelBlendFunction opaqueAdd = PixelBlendArgbRgb::functionFor(kBlendAddWeighted);
  const bool opaque = opaqueForm(op);
  const int opacity = op.opacity;
  eachPixel<4, 3>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    if (opaque) {
      opaqueAdd(d, s);
    } else {
      pixelblend::addWeightedArgbFromRgb(d, s, opacity);
    }
  });
}

void addArgbArgb(const BlitOp& op) {
  const bool opaque = opaqueForm(op);
  const int opacity = op.opacity;
  eachPixel<4, 4>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    if (opaque) {
      pixelblend::addWeightedArgb(d, s);
    } else {
      pixelblend::addWeightedArgbOpacity(d, s, opacity);
    }
  });
}

void addArgbGray(const BlitOp& op) {
  const int opacity = opaqueForm(op) ? 255 : op.opacity;
  eachPixel<4, 1>(rowBlit(op), [&](std::uint8_t* d, const std::uint8_t* s) {
    std::uint8_t g[3];
    gray3(*s, g);
    pixelblend::addWeightedArgbFromRgb(d, g, opacity);
  });
}

// ---- masked copies

void maskedArgbFromArgb(std::uint8_t* d, const std::uint8_t* s, std::uint8_t m) {
  copy3(d, s);
  // The mask scales the alpha the source already has, rounding down: alpha 200 under mask 128
  // gives 25600 / 255 = 100, mask 255 keeps it and mask 0 clears it. The colour is copied whatever
  // the mask says.
  d[3] = static_cast<std::uint8_t>(s[3] * m / 255u);
}

void maskedArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, std::uint8_t m) {
  copy3(d, s);
  // Without alpha in the source, the mask value is used as it stands.
  d[3] = m;
}

// Walks three images in step, each with its own row stride. The destination is fixed at 4 bytes
// per pixel and the mask at 1. Nothing is bounds-checked, so op and mask must already be trimmed
// to the area all three share.
template <int SrcBytes>
void maskedRows(const BlitOp& op, const std::uint8_t* mask, std::ptrdiff_t maskStride,
                const std::uint8_t* ramp,
                void (*pixel)(std::uint8_t*, const std::uint8_t*, std::uint8_t)) {
  const RowBlit r = rowBlit(op);
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
  for (int y = 0; y < r.height; ++y, d += r.dstStride, s += r.srcStride, mask += maskStride) {
    // Every mask byte indexes the ramp, which must therefore hold 256 entries and never be null.
    for (int x = 0; x < r.width; ++x) pixel(d + 4 * x, s + SrcBytes * x, ramp[mask[x]]);
  }
}

}  // namespace

// ---------------------------------------------------------------- alpha-over

void Image::drawImage(const Image* source, int dx, int dy, int sx, int sy, int width,
                      int height) {
  drawImageOpacity(source, dx, dy, sx, sy, width, height, 255);
}

void Image::drawImageOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                             int height, int opacity) {
  if (opacity <= 0 || !source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, std::min(opacity, 255)};
  // Clipping rewrites op's fields from drawing coordinates to pixel positions, which the kernels
  // read through rowBlit. False means nothing is left to draw, and op must not be used then.
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  // A format pair missing from the table draws nothing, and no error is reported. Indexed and
  // packed sources can thus go onto RGB but not onto ARGB.
  dispatchBlit(op, {
                       {kFormatBRGB, kFormatBRGB, drawRgbRgb},
                       {kFormatBRGB, kFormatBARGB, drawRgbArgb},
                       {kFormatBRGB, kFormatBI, drawRgbIndexed},
                       {kFormatBRGB, kFormatBS, drawRgbGray},
                       {kFormatBRGB, kFormatCRGB, drawRgbPackedRgb},
                       {kFormatBRGB, kFormatCARGB, drawRgbPackedArgb},
                       {kFormatBARGB, kFormatBRGB, drawArgbRgb},
                       {kFormatBARGB, kFormatBARGB, drawArgbArgb},
                       {kFormatBARGB, kFormatBS, drawArgbGray},
                   });
}

// ---------------------------------------------------------------- copies

void Image::copyImage(const Image* source, int dx, int dy, int sx, int sy, int width,
                      int height) {
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  // An RGB source leaves the alpha of an ARGB destination alone here, whereas copyImageOpacity at
  // 255 sets it to 255. An ARGB source replaces alpha along with colour.
  dispatchBlit(op, {
                       {kFormatBRGB, kFormatBRGB, copyRows},
                       {kFormatBRGB, kFormatBARGB, copyRgbFromArgb},
                       {kFormatBARGB, kFormatBRGB, copyColorKeepAlpha3},
                       {kFormatBARGB, kFormatBARGB, copyRows},
                       {kFormatBS, kFormatBS, copyRows},
                   });
}

void Image::copyImageColor(const Image* source, int dx, int dy, int sx, int sy, int width,
                           int height) {
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  dispatchBlit(op, {
                       {kFormatBRGB, kFormatBRGB, copyRows},
                       {kFormatBRGB, kFormatBARGB, copyRgbFromArgb},
                       {kFormatBARGB, kFormatBRGB, copyColorKeepAlpha3},
                       {kFormatBARGB, kFormatBARGB, copyColorKeepAlpha4},
                   });
}

void Image::copyImageOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                             int height, int opacity) {
  // This comes before the source test and the clipping, so the rectangle is set to 0 even with a
  // null source or beyond the source's edges. The masked copy reaches it for strips with an
  // outside value of 0.
  if (opacity <= 0 && pixelFormat() == kFormatBARGB) {
    setRect(dx, dy, width, height, 0);
    return;
  }
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, std::min(opacity, 255)};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  // ARGB destinations store the opacity in their alpha; the others have nowhere to keep it, so a
  // positive opacity copies at full strength rather than blending.
  dispatchBlit(op, {
                       {kFormatBRGB, kFormatBRGB, copyRows},
                       {kFormatBRGB, kFormatBARGB, copyRgbFromArgb},
                       {kFormatBRGB, kFormatBS, copyRgbFromGray},
                       {kFormatBARGB, kFormatBRGB, copyArgbFromRgbOpacity},
                       {kFormatBARGB, kFormatBARGB, copyArgbFromArgbOpacity},
                       {kFormatBARGB, kFormatBS, copyArgbFromGrayOpacity},
                       {kFormatBS, kFormatBS, copyGrayRows},
                   });
}

void Image::copyImageMasked(const Image* source, int dx, int dy, int sx, int sy, int width,
                            int height, const Image* mask, int outsideValue, int maskX,
                            int maskY) {
  copyImageMaskedThroughRamp(source, dx, dy, sx, sy, width, height, mask, outsideValue, maskX,
                             maskY, nullptr);
}

void Image::copyImageMaskedThroughRamp(const Image* source, int dx, int dy, int sx, int sy,
                                       int width, int height, const Image* mask,
                                       int outsideValue, int maskX, int maskY,
                                       const std::uint8_t* ramp) {
  if (!mask || mask->pixelFormat() != kFormatBS) {
    copyImageOpacity(source, dx, dy, sx, sy, width, height, outsideValue);
    return;
  }
  if (!source) return;
  const int outside = std::clamp(outsideValue, 0, 255);
  // Where the rectangle's first pixel falls in the destination before clipping, kept so that the
  // cut can be measured later. With dx = -10, origin 0 and a clip from 0, startX is -10 and x
  // becomes 0, so the mask position moves on by 10.
  const std::int64_t startX = static_cast<std::int64_t>(dx) + originX_;
  const std::int64_t startY = static_cast<std::int64_t>(dy) + originY_;
  int x = dx, y = dy, u = sx, v = sy, w = width, h = height;
  if (!clipBlitRects(*this, *source, x, y, u, v, w, h)) return;
  // The mask position belongs to the rectangle's first pixel, so it moves by what clipping cut
  // off the front.
  const std::int64_t mx64 = static_cast<std::int64_t>(maskX) + mask->originX() + (x - startX);
  const std::int64_t my64 = static_cast<std::int64_t>(maskY) + mask->originY() + (y - startY);
  const std::int64_t mw = mask->width(), mh = mask->height();

  // Strips are drawn in this image's and the source's own coordinates again.
  auto strip = [&](std::int64_t ox, std::int64_t oy, std::int64_t sw, std::int64_t sh) {
    if (sw <= 0 || sh <= 0) return;
    copyImageOpacity(source, static_cast<int>(x + ox - originX_),
                     static_cast<int>(y + oy - originY_),
                     static_cast<int>(u + ox - source->originX()),
                     static_cast<int>(v + oy - source->originY()), static_cast<int>(sw),
                     static_cast<int>(sh), outside);
  };
  // The mask lies wholly beside the rectangle. Settling this first keeps l + r from exceeding w
  // and t + b from exceeding h further down; with mx64 = -150 and w = 100, l alone would be 150.
  if (mx64 + w <= 0 || my64 + h <= 0 || mx64 >= mw || my64 >= mh) {
    strip(0, 0, w, h);
    return;
  }
  // Rows and columns of the rectangle that stick out past each mask edge. With w = 100, mx64 = -20
  // and a mask 60 wide, l = 20 and r = -20 + 100 - 60 = 20, leaving 60 masked columns.
  const std::int64_t t = std::max<std::int64_t>(0, -my64);
  const std::int64_t b = std::max<std::int64_t>(0, my64 + h - mh);
  const std::int64_t l = std::max<std::int64_t>(0, -mx64);
  const std::int64_t r = std::max<std::int64_t>(0, mx64 + w - mw);
  strip(0, 0, w, t);
  strip(0, h - b, w, b);
  strip(0, t, l, h - t - b);
  strip(w - r, t, r, h - t - b);

  // Built from clipped pixel positions, so it goes straight to the row loop; passing it through
  // clipBlitRects again would add the origins a second time.
  BlitOp op{this, source, static_cast<int>(x + l), static_cast<int>(y + t),
            static_cast<int>(u + l), static_cast<int>(v + t), static_cast<int>(w - l - r),
            static_cast<int>(h - t - b), 255};
  if (pixelFormat() != kFormatBARGB || op.width <= 0 || op.height <= 0) return;
  const std::uint8_t* m =
      mask->pixelAddress(static_cast<int>(mx64 + l), static_cast<int>(my64 + t));
  std::uint8_t identity[256];
  // A null ramp means the mask values count as they are, so a table mapping each value to itself
  // takes its place. It lives on this function's stack, long enough for the calls below.
  if (!ramp) {
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);
    ramp = identity;
  }
  if (source->pixelFormat() == kFormatBARGB) {
    maskedRows<4>(op, m, mask->rowStride(), ramp, maskedArgbFromArgb);
  } else if (source->pixelFormat() == kFormatBRGB) {
    maskedRows<3>(op, m, mask->rowStride(), ramp, maskedArgbFromRgb);
  }
}

// ---------------------------------------------------------------- additive drawing

void Image::drawImageAdd(const Image* source, int dx, int dy, int sx, int sy, int width,
                         int height) {
  drawImageAddOpacity(source, dx, dy, sx, sy, width, height, 255);
}

void Image::drawImageAddOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                                int height, int opacity) {
  if (opacity <= 0 || !source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, std::min(opacity, 255)};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  // Only RGB, ARGB and gray sources can be added; indexed and packed ones match no pair and leave
  // the destination as it was.
  dispatchBlit(op, {
                       {kFormatBRGB, kFormatBRGB, addRgbRgb},
                       {kFormatBRGB, kFormatBARGB, addRgbArgb},
                       {kFormatBRGB, kFormatBS, addRgbGray},
                       {kFormatBARGB, kFormatBRGB, addArgbRgb},
                       {kFormatBARGB, kFormatBARGB, addArgbArgb},
                       {kFormatBARGB, kFormatBS, addArgbGray},
                   });
}

}  // namespace vell::image
