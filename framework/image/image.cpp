/*
 * Holds the memory, geometry and single-pixel access of images, and the creation and cloning of
 * the bitmap classes. Callers use positions relative to the origin; adding the origin gives a
 * memory position, which is then tested against the picture or the clip rectangle before a pixel
 * address is taken. Each create function computes the stride and block size, allocates the block
 * and hands its holder to the new image, while a separate pointer marks the first pixel of the top
 * row. Clones go through create and the ordinary copy.
 */
#include "framework/image/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vell::image {

// Size 0 still allocates one byte, so an empty image has a non-null block and null can only mean
// that memory ran out.
void* allocateImageMemory(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

// Counterpart of allocateImageMemory; both sides must stay with malloc and free.
void freeImageMemory(void* block) { std::free(block); }

// The bytes are uninitialised; the create functions clear them where needed.
ImageMemoryHolder makeImageMemory(std::size_t size) {
  return ImageMemoryHolder(static_cast<std::uint8_t*>(allocateImageMemory(size)));
}

namespace {

// Sizes are computed in 64 bits; a row or block that cannot be addressed with a 32-bit stride
// is an allocation failure, as running out of memory would be.
std::size_t checkedBlockSize(std::int64_t stride, std::int64_t height) {
  // The stride is tested first: with both factors below 2^31, the product in the second test
  // cannot overflow 64 bits.
  if (stride > INT32_MAX || stride * height > static_cast<std::int64_t>(PTRDIFF_MAX / 2)) {
    throw std::bad_alloc();
  }
  return static_cast<std::size_t>(stride * height);
}

// For values of 0 or more and a multiple of at least 1: 15 to a multiple of 4 is 18 / 4 * 4 = 16,
// and 16 stays 16.
std::int64_t roundUp(std::int64_t v, std::int64_t multiple) {
  return (v + multiple - 1) / multiple * multiple;
}

}  // namespace

// ---------------------------------------------------------------- Image

Image::Image(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
             int originY)
    : memory_(std::move(holder)),
      pixels_(pixels),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      originX_(originX),
      originY_(originY),
      clip_(0, 0, width_, height_) {}

Image::~Image() = default;

// The base class has no addressable pixels. The accessors below therefore read or write through
// the address only inside the cases of the three formats they handle.
std::uint8_t* Image::pixelAddress(int, int) const { return nullptr; }

// Does nothing in the base class; ImageBitmap overrides it for images with plain rows.
void Image::crop(const Rect&) {}

// Keeps the clip rectangle inside the picture, on which setPixel and setPixelRgb rely for their
// bounds. A rectangle that misses the picture may intersect to a negative size, which becomes an
// empty clip.
void Image::setClipRect(const Rect& rect) {
  clip_ = Rect::intersection(rect, bounds());
  if (clip_.width < 0) clip_.width = 0;
  if (clip_.height < 0) clip_.height = 0;
}

void Image::setAuxRects(std::unique_ptr<ImageAuxRects> rects) {
  // Two owners of one record would otherwise make the assignment below delete it and keep its dead
  // address.
  if (rects.get() == aux_.get()) {
    (void)rects.release();  // the same record: it stays owned once
    return;
  }
  aux_ = std::move(rects);
}

// Bounded by the picture and not by the clip rectangle, so pixels outside the clip can still be
// read. Outside the picture the result is 0. With origin 10, x = -10 reads memory column 0.
std::uint32_t Image::getPixel(int x, int y) const {
  // Added in 64 bits, since a position near the 32-bit limit plus the origin could overflow.
  const std::int64_t mx = static_cast<std::int64_t>(x) + originX_;
  const std::int64_t my = static_cast<std::int64_t>(y) + originY_;
  if (mx < 0 || my < 0 || mx >= width_ || my >= height_) return 0;
  const std::uint8_t* p = pixelAddress(static_cast<int>(mx), static_cast<int>(my));
  switch (pixelFormat()) {
    case kFormatBRGB:
      return 0xFF000000u | static_cast<std::uint32_t>(p[2]) << 16 |
             static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    case kFormatBARGB:
      return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
             static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    case kFormatBS:
      // Repeats the grey value in all three colour bytes: 0x80 becomes 0xFF808080.
      return 0xFF000000u | static_cast<std::uint32_t>(p[0]) * 0x010101u;
    default:
      return 0;
  }
}

std::uint32_t Image::getPixelGray(int x, int y) const {
  switch (pixelFormat()) {
    case kFormatBRGB:
    case kFormatBARGB:
      return grayOf(getPixel(x, y));
    case kFormatBS:
      // The three colour bytes are equal for this format, so the lowest one is the grey value
      // itself, and 0 outside the picture.
      return getPixel(x, y) & 0xFF;
    default:
      return 0;
  }
}

// Replaces the pixel without blending, and only inside the clip rectangle. The 3-byte format drops
// the alpha of the colour, and the single-channel one stores its grey value.
void Image::setPixel(int x, int y, std::uint32_t color) {
  const std::int64_t mx = static_cast<std::int64_t>(x) + originX_;
  const std::int64_t my = static_cast<std::int64_t>(y) + originY_;
  if (!clipContains(mx, my)) return;
  std::uint8_t* p = pixelAddress(static_cast<int>(mx), static_cast<int>(my));
  switch (pixelFormat()) {
    case kFormatBRGB:
      p[0] = static_cast<std::uint8_t>(color);
      p[1] = static_cast<std::uint8_t>(color >> 8);
      p[2] = static_cast<std::uint8_t>(color >> 16);
      break;
    case kFormatBARGB:
      p[0] = static_cast<std::uint8_t>(color);
      p[1] = static_cast<std::uint8_t>(color >> 8);
      p[2] = static_cast<std::uint8_t>(color >> 16);
      p[3] = static_cast<std::uint8_t>(color >> 24);
      break;
    case kFormatBS:
      p[0] = static_cast<std::uint8_t>(grayOf(color));
      break;
    default:
      break;
  }
}

// Differs from setPixel in the 4-byte format, where the alpha already in the picture is left as it
// is.
void Image::setPixelRgb(int x, int y, std::uint32_t color) {
  const std::int64_t mx = static_cast<std::int64_t>(x) + originX_;
  const std::int64_t my = static_cast<std::int64_t>(y) + originY_;
  if (!clipContains(mx, my)) return;
  std::uint8_t* p = pixelAddress(static_cast<int>(mx), static_cast<int>(my));
  switch (pixelFormat()) {
    case kFormatBRGB:
    case kFormatBARGB:
      p[0] = static_cast<std::uint8_t>(color);
      p[1] = static_cast<std::uint8_t>(color >> 8);
      p[2] = static_cast<std::uint8_t>(color >> 16);
      break;
    case kFormatBS:  // a grey image has no separate colour: it takes the grey as setPixel does
      p[0] = static_cast<std::uint8_t>(grayOf(color));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- ImageBitmap

ImageBitmap::ImageBitmap(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height,
                         int originX, int originY, std::int32_t rowStride,
                         std::int32_t bytesPerPixel)
    : Image(std::move(holder), pixels, width, height, originX, originY),
      stride_(rowStride),
      bytesPerPixel_(bytesPerPixel) {}

// Narrows the picture in place without copying pixels. The rectangle is in memory positions and
// its edges are clamped: in a 100-pixel-wide picture, edges at -10 and 40 keep columns 0 to 39.
// The origin values stay the same.
void ImageBitmap::crop(const Rect& rect) {
  const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, 0, width_);
  const std::int64_t x1 = std::clamp<std::int64_t>(rect.right(), 0, width_);
  const std::int64_t y0 = std::clamp<std::int64_t>(rect.y, 0, height_);
  const std::int64_t y1 = std::clamp<std::int64_t>(rect.bottom(), 0, height_);
  if (x0 == 0 && y0 == 0 && x1 == width_ && y1 == height_) return;
  if (x0 < x1 && y0 < y1) {
    // Only the first-pixel pointer moves; the stride and the whole block stay. The pointer may
    // then lie inside the block, so memory must be released through the holder, not through this
    // address.
    pixels_ = pixelAddress(static_cast<int>(x0), static_cast<int>(y0));
    width_ = static_cast<int>(x1 - x0);
    height_ = static_cast<int>(y1 - y0);
  } else {
    width_ = 0;
    height_ = 0;
  }
  // The clip rectangle keeps its values but may not reach beyond the narrowed pixels.
  setClipRect(clip_);
}

// Draws the whole source with its origin on (x, y). For a source origin of 8 and x = 20, drawing
// starts at 12 and reads from source position -8, which is memory column 0.
void ImageBitmap::drawAt(const Image* source, int x, int y, int opacity) {
  if (!source) return;
  drawImageOpacity(source, x - source->originX(), y - source->originY(), -source->originX(),
                   -source->originY(), source->width(), source->height(), opacity);
}

// Uses the whole mask and puts its origin on (x, y), by the same arithmetic as drawAt.
void ImageBitmap::fillThroughMask(int x, int y, std::uint32_t color, const Image* mask) {
  if (!mask) return;
  drawMaskColor(x - mask->originX(), y - mask->originY(), -mask->originX(), -mask->originY(),
                mask->width(), mask->height(), color, mask);
}

namespace {

// The clone of a bitmap: same class and size, minimum stride, pixels copied through the
// ordinary copy, origin and clip rectangle kept, no auxiliary rectangles.
template <class T>
std::shared_ptr<Image> cloneBitmap(const T& self, std::shared_ptr<T> copy) {
  // The copy must come before the next two calls. The new image still has origin 0 and an
  // unrestricted clip, so position (0, 0) is its first pixel; an origin set earlier would shift
  // the pixels, and a clip set earlier would leave out those beyond it.
  copy->copyImage(&self, 0, 0, -self.originX(), -self.originY(), self.width(), self.height());
  copy->setOrigin(self.originX(), self.originY());
  copy->setClipRect(self.clipRect());
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- ImageBRGB

ImageBRGB::ImageBRGB(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height,
                     int originX, int originY, std::int32_t rowStride, std::int32_t bytesPerPixel)
    : ImageBitmap(std::move(holder), pixels, width, height, originX, originY, rowStride,
                  bytesPerPixel) {}

std::shared_ptr<ImageBRGB> ImageBRGB::create(int width, int height, int alignment,
                                             bool bottomUp) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Also keeps roundUp from dividing by zero.
  if (alignment < 1) alignment = 1;
  // Width 5 with alignment 4 gives 15 bytes rounded up to a stride of 16; alignment 1 leaves 15.
  const std::int64_t stride = roundUp(3 * static_cast<std::int64_t>(width), alignment);
  const std::size_t size = checkedBlockSize(stride, height);
  ImageMemoryHolder mem = makeImageMemory(size);
  std::memset(mem.get(), 0, size);
  std::uint8_t* first = mem.get();
  std::int32_t rowStride = static_cast<std::int32_t>(stride);
  // Bottom-up rows start at the last row of the block and step backwards: with stride 16 and
  // height 3 the top row is at offset 32 and the stride becomes -16. An empty picture is left out
  // because its offset would be negative.
  if (bottomUp && height > 0) {
    first = mem.get() + stride * (height - 1);
    rowStride = -rowStride;
  }
  return std::make_shared<ImageBRGB>(std::move(mem), first, width, height, 0, 0, rowStride);
}

std::shared_ptr<Image> ImageBRGB::clone() const {
  // The clone is top-down and unpadded even when this image has a negative or padded stride.
  return cloneBitmap(*this, create(width_, height_, 1, false));
}

// ---------------------------------------------------------------- ImageBARGB

ImageBARGB::ImageBARGB(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height,
                       int originX, int originY, std::int32_t rowStride,
                       std::int32_t bytesPerPixel)
    : ImageBitmap(std::move(holder), pixels, width, height, originX, originY, rowStride,
                  bytesPerPixel) {}

std::shared_ptr<ImageBARGB> ImageBARGB::create(int width, int height, bool clear) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::int64_t stride = 4 * static_cast<std::int64_t>(width);
  const std::size_t size = checkedBlockSize(stride, height);
  ImageMemoryHolder mem = makeImageMemory(size);
  // Without clear the pixels are indeterminate, so the caller must write each one before it is
  // read.
  if (clear) std::memset(mem.get(), 0, size);
  std::uint8_t* first = mem.get();
  return std::make_shared<ImageBARGB>(std::move(mem), first, width, height, 0, 0,
                                      static_cast<std::int32_t>(stride));
}

std::shared_ptr<Image> ImageBARGB::clone() const {
  return cloneBitmap(*this, create(width_, height_, true));
}

// ---------------------------------------------------------------- ImageBS

ImageBS::ImageBS(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height,
                 int originX, int originY, std::int32_t rowStride, std::int32_t bytesPerPixel)
    : ImageBitmap(std::move(holder), pixels, width, height, originX, originY, rowStride,
                  bytesPerPixel) {}

std::shared_ptr<ImageBS> ImageBS::create(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Rows are padded to 4 bytes, so width 5 takes 8; the padding is zeroed along with the pixels.
  const std::int64_t stride = roundUp(width, 4);
  const std::size_t size = checkedBlockSize(stride, height);
  ImageMemoryHolder mem = makeImageMemory(size);
  std::memset(mem.get(), 0, size);
  std::uint8_t* first = mem.get();
  return std::make_shared<ImageBS>(std::move(mem), first, width, height, 0, 0,
                                   static_cast<std::int32_t>(stride));
}

std::shared_ptr<Image> ImageBS::clone() const {
  return cloneBitmap(*this, create(width_, height_));
}

// ---------------------------------------------------------------- ImageBI

ImageBI::ImageBI(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height,
                 int originX, int originY, std::int32_t rowStride, std::int32_t bytesPerPixel,
                 const std::uint8_t* paletteSource, int paletteCount)
    : ImageBitmap(std::move(holder), pixels, width, height, originX, originY, rowStride,
                  bytesPerPixel) {
  // Entries beyond the supplied count stay 0, so every possible index byte has a defined colour.
  std::memset(palette_, 0, sizeof palette_);
  if (!paletteSource) return;
  // The table holds 256 colours; surplus source entries are ignored and a negative count copies
  // none.
  const int count = std::clamp(paletteCount, 0, 256);
  for (int i = 0; i < count; ++i) {
    // Source entries are 4 bytes in the order red, green, blue, with the fourth ignored and the
    // alpha forced to 255: 0x10, 0x20, 0x30 become 0xFF102030.
    const std::uint8_t* e = paletteSource + 4 * i;
    palette_[i] = 0xFF000000u | static_cast<std::uint32_t>(e[0]) << 16 |
                  static_cast<std::uint32_t>(e[1]) << 8 | e[2];
  }
}

std::shared_ptr<ImageBI> ImageBI::create(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::int64_t stride = roundUp(width, 4);
  const std::size_t size = checkedBlockSize(stride, height);
  ImageMemoryHolder mem = makeImageMemory(size);
  std::memset(mem.get(), 0, size);
  std::uint8_t* first = mem.get();
  // No palette is passed, so all colours of the new image start at 0.
  return std::make_shared<ImageBI>(std::move(mem), first, width, height, 0, 0,
                                   static_cast<std::int32_t>(stride), 1, nullptr, 0);
}

// ---------------------------------------------------------------- packed images

ImagePacked::ImagePacked(ImageMemoryHolder holder, const std::uint8_t* data, std::size_t dataSize,
                         int width, int height, int originX, int originY)
    : Image(std::move(holder), const_cast<std::uint8_t*>(data), width, height, originX, originY),
      size_(data ? dataSize : 0) {}

}  // namespace vell::image
