#pragma once
// Stretched (nearest pixel) and scaled (bilinear) drawing: the clipping, the operation records
// and the coordinate tables, and the pixel rules both share for blending a row of samples into
// a destination row (internal to the image library; the tests use them directly).
#include <cstdint>
#include <vector>

#include "framework/image/image.h"

namespace vell::image {

// ---- stretched drawing

// The record of the three integer stretch operations, in memory positions; the cuts are the
// destination columns and rows at each edge that are not written.
struct StretchDrawOp {
  Image* destination;
  const Image* source;
  int destinationX, destinationY, destinationWidth, destinationHeight;
  int sourceX, sourceY, sourceWidth, sourceHeight;
  int leftCut, topCut, rightCut, bottomCut;
  int opacity;
};

// Adds the origins to the positions and finds the cuts, rounded up: every kept destination
// column (row) lies in the clip rectangle, and its whole footprint in the source (column j
// covers source x + j * sw / dw up to source x + (j + 1) * sw / dw) lies inside the source
// image, so neither its nearest pixel nor its block of the shrink reads outside. False when
// nothing is left.
bool clipStretchRect(const Image& destination, const Image& source, int& dx, int& dy, int dw,
                     int dh, int& sx, int& sy, int sw, int sh, int& left, int& top, int& right,
                     int& bottom);

// ---- scaled drawing

struct ScaledDrawOp {
  Image* destination;
  const Image* source;
  double destinationX, destinationY, destinationWidth, destinationHeight;
  double sourceX, sourceY, sourceWidth, sourceHeight;
  int left, top, right, bottom;  // the destination pixels written; right and bottom exclusive
  int opacity;
};

// Adds the origins and finds the destination pixels whose centres lie inside the destination
// rectangle, the clip rectangle and the part that maps into the source image. False when
// nothing is left (the range may still be empty).
bool clipScaledRect(const Image& destination, const Image& source, double& dx, double& dy,
                    double dw, double dh, double& sx, double& sy, double sw, double sh,
                    int& left, int& top, int& right, int& bottom);

// 16.16 source coordinates of the destination columns (or rows) first .. end - 1: entry >> 16
// is the source index, entry & 0xFFFF the fraction toward the next one. Entries are clamped to
// [lo, n - 1] whole pixels, so a non-zero fraction always has its neighbour inside the image.
// Held in 64 bits so that sources of any size keep exact entries.
class ScaleCoordinateTable {
 public:
  ScaleCoordinateTable(double position, double extent, double sourcePosition,
                       double sourceExtent, int first, int end, int lo, int n);
  bool empty() const { return entries_.empty(); }
  int size() const { return static_cast<int>(entries_.size()); }
  std::int64_t operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }
  static int index(std::int64_t v) { return static_cast<int>(v >> 16); }
  static unsigned fraction(std::int64_t v) { return static_cast<unsigned>(v & 0xFFFF); }

 private:
  std::vector<std::int64_t> entries_;
};

// Horizontal pass of the bilinear filter: `count` samples of one source row through the column
// table (plain loops; every channel p0 + (((p1 - p0) * g) >> 16), pixel c + 1 read only when
// the fraction g is not 0).
void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row,
                const ScaleCoordinateTable& columns);
void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row,
                 const ScaleCoordinateTable& columns);
void lerpRowGrey(std::uint8_t* out, int count, const std::uint8_t* row,
                 const ScaleCoordinateTable& columns);

// ---- the pixel rules shared by stretched and scaled drawing

namespace samples {

// The one place where stretched and scaled drawing differ: an ARGB sample over a 3-byte
// destination. Stretched: weight sA (opaque samples copied by the plain loop), with opacity
// (sA * p) >> 8. Scaled, plain loop: `pixelblend::alphaOverRgb`, with opacity (sA * p) div 255.
// With the MMX rule both move toward the sample by sA (also at 255), or (sA * p) >> 8.
// Transformed: the scaled plain loop; its MMX rule copies opaque samples at opacity 255 and
// weighs by (sA * p) >> 8 below it.
enum class RgbFromArgb { kStretch, kScaled, kTransformed };

// Alpha-over of `n` samples (pixels in the source's format: 3-byte, 4-byte ARGB or grey) onto
// a destination row; opacity 255 or more is the opaque form. `mmx` selects the MMX rules
// (grey samples have no processor-specific kernel and ignore it).
void overRow(std::int32_t destinationFormat, std::int32_t sampleFormat, std::uint8_t* d,
             const std::uint8_t* s, int n, int opacity, bool mmx, RgbFromArgb rule);

// Additive drawing of samples, every sum saturating. 3-byte samples onto a 3-byte row add
// (s * p) >> 8 (p at most 255; the same with and without `mmx`).
void addRow(std::int32_t destinationFormat, std::int32_t sampleFormat, std::uint8_t* d,
            const std::uint8_t* s, int n, int opacity, bool mmx);

}  // namespace samples

}  // namespace vell::image
