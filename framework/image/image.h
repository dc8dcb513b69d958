#pragma once
// Raster images: the class tree, pixel formats, the coordinate model (size, origin, clip
// rectangle) and every drawing operation. Positions passed to an operation are relative to the
// image's origin; drawing changes only pixels inside the destination's clip rectangle.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/rect.h"

namespace vell::image {

// Pixel-format codes of `Image::pixelFormat`.
enum PixelFormat : std::int32_t {
  kFormatNone = -1,
  kFormatBRGB = 0,   // 3 bytes B, G, R
  kFormatBARGB = 1,  // 4 bytes B, G, R, A (not premultiplied)
  kFormatBI = 2,     // 8-bit index into a 256-colour palette
  kFormatBS = 3,     // 8-bit single channel
  kFormatCRGB = 4,   // packed runs of 3-byte pixels
  kFormatCARGB = 5,  // packed runs of transparent, opaque and translucent pixels
};

// Channel flags of `Image::channelFlags`.
enum ChannelFlags : std::int32_t { kChannelColor = 1, kChannelAlpha = 2 };

// Pixel memory comes from the general heap; allocation failure throws std::bad_alloc.
void* allocateImageMemory(std::size_t size);
void freeImageMemory(void* block);

struct ImageMemoryDeleter {
  void operator()(std::uint8_t* block) const { freeImageMemory(block); }
};
// Owns one block from allocateImageMemory; empty when the image only views foreign pixels.
using ImageMemoryHolder = std::unique_ptr<std::uint8_t[], ImageMemoryDeleter>;
ImageMemoryHolder makeImageMemory(std::size_t size);

// Two rectangles that the archive reader and the image filters attach to an image.
struct ImageAuxRects {
  Rect first;
  Rect second;
};

// Colours of a rounded-rectangle border, clockwise from the top edge (see drawRoundRectBorder).
struct RoundRectBorderColors {
  std::uint32_t colors[12];
};

class Image {
 public:
  Image(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
        int originY);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  virtual ~Image();

  virtual std::int32_t pixelFormat() const { return kFormatNone; }
  virtual std::int32_t channelFlags() const { return 0; }
  virtual bool isAddressable() const { return false; }
  // Address of memory position (x, y): no origin, no bounds check. Null when not addressable.
  virtual std::uint8_t* pixelAddress(int x, int y) const;
  virtual std::int32_t rowStride() const { return 0; }
  virtual std::int32_t bytesPerPixel() const { return 0; }
  // A new independent image of the same class, or null for classes that cannot clone.
  virtual std::shared_ptr<Image> clone() const { return nullptr; }
  // Narrows an addressable image in place to a rectangle of memory positions.
  virtual void crop(const Rect& rect);

  std::uint8_t* pixels() const { return pixels_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int originX() const { return originX_; }
  int originY() const { return originY_; }
  void setOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  // In memory positions; always within the image bounds.
  const Rect& clipRect() const { return clip_; }
  // Stored cut to the image bounds, so drawing can never reach outside the pixels.
  void setClipRect(const Rect& rect);

  ImageAuxRects* auxRects() const { return aux_.get(); }
  void setAuxRects(std::unique_ptr<ImageAuxRects> rects);

  // ---- Pixel access (positions relative to the origin) ----
  // 0xAARRGGBB; 0 outside the image bounds and for formats without direct colour.
  std::uint32_t getPixel(int x, int y) const;
  std::uint32_t getPixelRgb(int x, int y) const { return getPixel(x, y) & 0x00FFFFFFu; }
  std::uint32_t getPixelAlpha(int x, int y) const { return getPixel(x, y) >> 24; }
  std::uint32_t getPixelGray(int x, int y) const;
  // Writes only inside the clip rectangle.
  void setPixel(int x, int y, std::uint32_t color);
  void setPixelRgb(int x, int y, std::uint32_t color);

  // ---- Shapes and colour fills ----
  void blendPixel(int x, int y, std::uint32_t color);
  void setPixelAlpha(int x, int y, int alpha);
  void drawLine(int x0, int y0, int x1, int y1, std::uint32_t color);
  void drawLineAdd(int x0, int y0, int x1, int y1, std::uint32_t color);
  void drawCircle(int cx, int cy, int radius, std::uint32_t color);
  void fillCircle(int cx, int cy, int radius, std::uint32_t color);
  void fillRoundRect(int x, int y, int width, int height, int radius, std::uint32_t color);
  void drawRoundRectBorder(int x, int y, int width, int height, int radius, int borderWidth,
                           const RoundRectBorderColors& colors);
  void drawRect(int x, int y, int width, int height, std::uint32_t color);
  void fillRect(int x, int y, int width, int height, std::uint32_t color);
  void setRect(int x, int y, int width, int height, std::uint32_t color);
  void overlayColorRect(int x, int y, int width, int height, std::uint32_t color);
  void invertRect(int x, int y, int width, int height);
  void drawMaskColor(int dx, int dy, int mx, int my, int width, int height, std::uint32_t color,
                     const Image* mask);

  // ---- Filters that replace destination pixels
  // Box blur: each pixel of the destination rectangle becomes the sum of the source pixels in
  // a (2 * radiusX + 1) x (2 * radiusY + 1) box around its sample position, over the scale
  // (below 1 counts as 1). (sampleX, sampleY) is the source position of the destination
  // rectangle's first pixel; pixels outside the source rectangle count as transparent black.
  void boxBlur(const Image* source, int destX, int destY, int destWidth, int destHeight,
               int sourceX, int sourceY, int sourceWidth, int sourceHeight, int sampleX,
               int sampleY, int radiusX, int radiusY, int scale);
  // Waves: the source rectangle lands at (destX, destY) with every row (column) shifted by
  // amplitude * sin(2 pi n / period + phase degrees), n counted from the rectangle's first
  // row (column). The area span of the displaced axis over the drawn band is rewritten; what no
  // source pixel reaches becomes 0. Only 4-byte destinations receive pixels.
  void drawImageWaveHorizontal(const Image* source, int destX, int destY, int sourceX,
                               int sourceY, int width, int height, int amplitude, int period,
                               int phase, int areaX, int areaWidth);
  void drawImageWaveVertical(const Image* source, int destX, int destY, int sourceX, int sourceY,
                             int width, int height, int amplitude, int period, int phase,
                             int areaY, int areaHeight);

  // ---- Colour adjustments (source and destination rectangles of equal size; they may be the
  // same rectangle of one image). The hue circle has 1536 steps: 0 red, 512 green, 1024 blue.
  // Hue turned by `hue`, saturation scaled by saturation / 256 (0 .. 2560), lightness moved
  // toward white (positive) or black by lightness / 256 (-256 .. 256).
  void adjustHsl(const Image* source, int destX, int destY, int sourceX, int sourceY, int width,
                 int height, int hue, int saturation, int lightness);
  // Every pixel takes one hue and one saturation (0 .. 256) and keeps its lightness, moved by
  // lightness / 256 toward white or black.
  void colorize(const Image* source, int destX, int destY, int sourceX, int sourceY, int width,
                int height, int hue, int saturation, int lightness);
  // Every pixel becomes its grey level times the colour (whose alpha is ignored).
  void drawImageMonotone(const Image* source, int destX, int destY, int sourceX, int sourceY,
                         int width, int height, std::uint32_t color);

  // ---- Plain compositing (source rectangle at (sx, sy), drawn at (dx, dy)) ----
  void drawImage(const Image* source, int dx, int dy, int sx, int sy, int width, int height);
  void drawImageOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                        int height, int opacity);
  void copyImage(const Image* source, int dx, int dy, int sx, int sy, int width, int height);
  void copyImageOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                        int height, int opacity);
  // (maskX, maskY): the mask position, in the mask's coordinates, of the rectangle's first pixel.
  void copyImageMasked(const Image* source, int dx, int dy, int sx, int sy, int width,
                       int height, const Image* mask, int outsideValue, int maskX, int maskY);
  void drawImageAdd(const Image* source, int dx, int dy, int sx, int sy, int width, int height);
  void drawImageAddOpacity(const Image* source, int dx, int dy, int sx, int sy, int width,
                           int height, int opacity);
  void copyImageColor(const Image* source, int dx, int dy, int sx, int sy, int width,
                      int height);

  // ---- Stretched drawing: nearest source pixel, destination rectangle first
  void drawImageStretch(const Image* source, int dx, int dy, int dw, int dh, int sx, int sy,
                        int sw, int sh);
  void drawImageStretchOpacity(const Image* source, int dx, int dy, int dw, int dh, int sx,
                               int sy, int sw, int sh, int opacity);
  void drawImageStretchAddOpacity(const Image* source, int dx, int dy, int dw, int dh, int sx,
                                  int sy, int sw, int sh, int opacity);

  // ---- Scaled drawing with bilinear filtering (rectangles in double precision)
  void drawImageScaled(const Image* source, double dx, double dy, double dw, double dh,
                       double sx, double sy, double sw, double sh, int opacity);

  // ---- Transition operations
  void copyImagePattern(const Image* source, int dx, int dy, int sx, int sy, int width,
                        int height, std::uint32_t pattern);
  void applyRampMask(const Image* source, int dx, int dy, int sx, int sy, int width, int height,
                     int low, int high, int start, int end);
  void drawCrossFade(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                     int x2, int y2, int width, int height, int rate);
  // The mask is addressed by this image's memory positions (its own origin is not applied).
  void drawMaskedBlend(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                       int x2, int y2, int width, int height, const Image* mask);

  // ---- Masks and image blends (they replace the destination pixels)
  void applyMask(const Image* source, int dx, int dy, int sx, int sy, int width, int height,
                 const Image* mask, int outsideOpacity, int maskX, int maskY,
                 const std::uint8_t* ramp, int rampLength);
  void blendImages(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                   int x2, int y2, int width, int height, int rate);
  void blendRect(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                 int x2, int y2, int width, int height, int rate);

  // ---- Blend-mode rectangle fill
  void fillRectBlend(int x, int y, int width, int height, std::uint32_t color, int mode);

  // ---- Noise overlays: hashed noise pixels combined with the rectangle by a blend mode (0 to
  // 12 or 20; others draw nothing). Each selector picks a channel's byte: 0, 8, 16, 24 a byte
  // of the noise word, 32, 40, 48, 56 the colour's B, G, R, A. The filter form leaves the alpha
  // of a 4-byte image as it is and blends its colour as if it had no alpha.
  void fillNoise(int x, int y, int width, int height, std::uint32_t color, int rSelector,
                 int gSelector, int bSelector, int aSelector, std::uint32_t phase, int mode);
  void fillNoiseFilter(int x, int y, int width, int height, std::uint32_t color, int rSelector,
                       int gSelector, int bSelector, int aSelector, std::uint32_t phase,
                       int mode);

  // ---- Transformed drawing: the source rectangle mapped through a 3x3 float matrix (row
  // vectors, nine entries row by row), nearest-pixel sampling by the inverse's affine part.
  void drawImageTransformed(const Image* source, const float* matrix, int sx, int sy, int sw,
                            int sh, int opacity);
  // The same mapping, added weighted by alpha (blend mode 20).
  void drawImageTransformedAdd(const Image* source, const float* matrix, int sx, int sy, int sw,
                               int sh, int opacity);

  // ---- Tinted drawing: every source pixel pulled toward the colour by the colour's alpha.
  void drawImageTinted(const Image* source, int dx, int dy, int sx, int sy, int width,
                       int height, std::uint32_t color);

 protected:
  // copyImageMasked with each mask byte looked up in a 256-entry table first (null: the byte
  // itself).
  void copyImageMaskedThroughRamp(const Image* source, int dx, int dy, int sx, int sy,
                                  int width, int height, const Image* mask, int outsideValue,
                                  int maskX, int maskY, const std::uint8_t* ramp);

  // Memory bounds as a rectangle.
  Rect bounds() const { return Rect(0, 0, width_, height_); }
  bool clipContains(std::int64_t mx, std::int64_t my) const {
    return mx >= clip_.x && my >= clip_.y && mx < clip_.right() && my < clip_.bottom();
  }

  ImageMemoryHolder memory_;
  std::uint8_t* pixels_;
  int width_;
  int height_;
  int originX_;
  int originY_;
  Rect clip_;
  std::unique_ptr<ImageAuxRects> aux_;
};

class ImageBitmap : public Image {
 public:
  ImageBitmap(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
              int originY, std::int32_t rowStride, std::int32_t bytesPerPixel);

  bool isAddressable() const override { return true; }
  std::uint8_t* pixelAddress(int x, int y) const override {
    return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ +
           static_cast<std::ptrdiff_t>(x) * bytesPerPixel_;
  }
  std::int32_t rowStride() const override { return stride_; }
  std::int32_t bytesPerPixel() const override { return bytesPerPixel_; }
  void crop(const Rect& rect) override;

  // Draws the whole source so that its coordinate (0, 0) lands on this image's (x, y).
  void drawAt(const Image* source, int x, int y, int opacity);
  // Draws the whole mask in a colour with the mask's origin point at (x, y).
  void fillThroughMask(int x, int y, std::uint32_t color, const Image* mask);

 protected:
  std::int32_t stride_;
  std::int32_t bytesPerPixel_;
};

class ImageBRGB : public ImageBitmap {
 public:
  ImageBRGB(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
            int originY, std::int32_t rowStride, std::int32_t bytesPerPixel = 3);
  // Stride: 3 * width rounded up to the alignment; cleared; bottom-up rows give a negative stride.
  static std::shared_ptr<ImageBRGB> create(int width, int height, int alignment = 1,
                                           bool bottomUp = false);

  std::int32_t pixelFormat() const override { return kFormatBRGB; }
  std::int32_t channelFlags() const override { return kChannelColor; }
  std::shared_ptr<Image> clone() const override;
};

class ImageBARGB : public ImageBitmap {
 public:
  ImageBARGB(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
             int originY, std::int32_t rowStride, std::int32_t bytesPerPixel = 4);
  // Stride 4 * width; cleared to transparent black only when asked.
  static std::shared_ptr<ImageBARGB> create(int width, int height, bool clear = true);

  std::int32_t pixelFormat() const override { return kFormatBARGB; }
  std::int32_t channelFlags() const override { return kChannelColor | kChannelAlpha; }
  std::shared_ptr<Image> clone() const override;
};

class ImageBS : public ImageBitmap {
 public:
  ImageBS(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
          int originY, std::int32_t rowStride, std::int32_t bytesPerPixel = 1);
  // Stride: width rounded up to a multiple of 4; cleared.
  static std::shared_ptr<ImageBS> create(int width, int height);

  std::int32_t pixelFormat() const override { return kFormatBS; }
  std::shared_ptr<Image> clone() const override;
};

class ImageBI : public ImageBitmap {
 public:
  // The palette source holds 4-byte entries R, G, B, (ignored); at most 256 are taken and
  // each becomes the opaque colour 0xFFRRGGBB. Missing entries are 0.
  ImageBI(ImageMemoryHolder holder, std::uint8_t* pixels, int width, int height, int originX,
          int originY, std::int32_t rowStride, std::int32_t bytesPerPixel,
          const std::uint8_t* paletteSource, int paletteCount);
  // Stride: width rounded up to a multiple of 4; cleared; palette all 0.
  static std::shared_ptr<ImageBI> create(int width, int height);

  std::int32_t pixelFormat() const override { return kFormatBI; }
  std::uint32_t* palette() { return palette_; }
  const std::uint32_t* palette() const { return palette_; }

 private:
  std::uint32_t palette_[256];
};

// Packed run-length images made by the archive readers. The data starts with one 32-bit row
// offset per row; the size of the data is kept so that no kernel reads past it.
class ImagePacked : public Image {
 public:
  ImagePacked(ImageMemoryHolder holder, const std::uint8_t* data, std::size_t dataSize,
              int width, int height, int originX, int originY);
  const std::uint8_t* packedData() const { return pixels_; }
  std::size_t packedSize() const { return size_; }

 private:
  std::size_t size_;
};

// Runs: 16-bit skip count, 16-bit pixel count, pixel count * 3 bytes B, G, R.
class ImageCRGB : public ImagePacked {
 public:
  using ImagePacked::ImagePacked;
  std::int32_t pixelFormat() const override { return kFormatCRGB; }
};

// Runs: 16-bit header, count in the low 14 bits; bit 15 clear transparent, bit 15 alone opaque
// (count * 3 bytes), bits 15 and 14 translucent (count * 4 bytes B, G, R, A).
class ImageCARGB : public ImagePacked {
 public:
  using ImagePacked::ImagePacked;
  std::int32_t pixelFormat() const override { return kFormatCARGB; }
};

// The grey level written for a colour into a single-channel image.
constexpr std::uint32_t grayOf(std::uint32_t color) {
  return ((color & 0xFF) + 4 * ((color >> 8) & 0xFF) + 2 * ((color >> 16) & 0xFF)) / 7;
}

}  // namespace vell::image
