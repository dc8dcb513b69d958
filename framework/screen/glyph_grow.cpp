#include "framework/screen/glyph_cache.h"

namespace vell::image {

// FIXME: the box sums are Image::boxBlur's, which the image library does not have yet. Until
// it does, the glyph is copied into the middle of the grown mask without spreading, so outline
// and soft-shadow passes show the plain glyph (their boxes are already the grown ones). Replace
// the body by the box blur of `src` into `dst` with radii (growth.x, growth.y) and divisor
// growth.scale once it is there.
void growGlyphMask(ImageBS& dst, const ImageBS& src, const GlyphGrowth& growth) {
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* s = src.pixelAddress(0, y);
    std::uint8_t* d = dst.pixelAddress(growth.x, y + growth.y);
    for (int x = 0; x < src.width(); ++x) d[x] = s[x];
  }
}

}  // namespace vell::image
