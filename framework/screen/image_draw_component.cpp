/*
 * Draws an image through a 4x4 matrix, perspective included, and maps points between component and
 * image for hit tests. commit takes over the staged values, then refreshes the effective matrix
 * with its inverse, the bounds and the opaque flag, in that order, since each step reads what the
 * one before it stored. drawTo uses those results to announce the source region it needs and to
 * start drawImageTransformed, which clips and projects the source rectangle as a quadrilateral.
 * scanConvertPolygon walks that polygon row by row, and ClippedSpans keeps the writes inside the
 * clip.
 */
#include "framework/screen/image_draw_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/core/saturate.h"
#include "framework/gl/clip.h"
#include "framework/gl/float_conv.h"
#include "framework/gl/rasterize.h"
#include "framework/gl/span_select.h"

namespace vell::imagecompo {
namespace {

// ceil(v - 0.5) of a value already clamped to the 32-bit range.
std::int32_t roundHalfDown(double v) {
  // Halves go down: 2.5 gives 2 and 2.51 gives 3. The clamp keeps the cast defined for huge
  // values, but it does not catch a NaN, so callers test for finite input first.
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(std::ceil(v - 0.5));
}

// The pixel the homogeneous point (X, Y, W) stands for; none at infinity or beyond the numbers.
ImagePoint projectedPixel(float X, float Y, float W) {
  if (W == 0) return ImagePoint{};
  const double vx = static_cast<double>(X / W);
  const double vy = static_cast<double>(Y / W);
  if (!std::isfinite(vx) || !std::isfinite(vy)) return ImagePoint{};
  return ImagePoint{roundHalfDown(vx), roundHalfDown(vy), true};
}

gl::Matrix44 identityMatrix() {
  gl::Matrix44 m;
  m.identity();
  return m;
}

// A matrix holding a NaN is unequal even to itself, so commit treats staging one as a change every
// time.
bool matrixEquals(const gl::Matrix44& a, const gl::Matrix44& b) {
  for (int i = 0; i < 16; ++i)
    if (!(a.m[i] == b.m[i])) return false;
  return true;
}

int channelKind(const image::Image& img) { return img.channelFlags(); }

}  // namespace

// Inverts by cofactors divided by the determinant. A zero or non-finite determinant returns before
// valid is set, so callers must test that flag before using the matrix. For a diagonal of 2, 4, 1
// the determinant is 8 and c00 is 4, which gives 0.5 as the first element.
Inverse3x3 invert3x3(const Matrix33f& a) {
  const float* m = a.m;
  const float c00 = m[4] * m[8] - m[5] * m[7];
  const float c01 = m[5] * m[6] - m[3] * m[8];
  const float c02 = m[3] * m[7] - m[4] * m[6];
  const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  Inverse3x3 out;
  if (det == 0 || !std::isfinite(det)) return out;
  const float r = 1.0f / det;
  float* i = out.inverse.m;
  i[0] = c00 * r;
  i[1] = (m[2] * m[7] - m[1] * m[8]) * r;
  i[2] = (m[1] * m[5] - m[2] * m[4]) * r;
  i[3] = c01 * r;
  i[4] = (m[0] * m[8] - m[2] * m[6]) * r;
  i[5] = (m[2] * m[3] - m[0] * m[5]) * r;
  i[6] = c02 * r;
  i[7] = (m[1] * m[6] - m[0] * m[7]) * r;
  i[8] = (m[0] * m[4] - m[1] * m[3]) * r;
  out.valid = true;
  return out;
}

// ---- Scan conversion

namespace {

// Draws one row's span so that the pixels inside the clip come out exactly as they would
// without the clip: the span function always gets the whole span (its interpolation and its
// one depth value per span start at the span's first pixel), through a scratch row when the
// span crosses the clip's sides, and only the part inside the clip is copied back.
class ClippedSpans {
 public:
  // Only the pointer to the target is kept, so the target must outlive this object.
  ClippedSpans(gl::SpanFunction span, const gl::SpanTarget* target, const Rect& clip, int dstBytes)
      : span_(span), target_(target), clip_(clip), bytes_(dstBytes) {}

  // Three cases: nothing visible returns, a span wholly inside the clip is drawn in place, and one
  // crossing a side goes through the scratch row. With a span of 10 to 50 and a clip of 20 to 30,
  // forty pixels are computed and ten are copied back.
  void draw(int row, int xb, int xe, const gl::ClipVertex* l, const gl::ClipVertex* r) {
    xb = std::max(xb, 0);
    xe = std::min(xe, target_->targetWidth);
    // cl and cr bound the visible part only; xb and xe stay as they are, because moving them would
    // change where the span function starts interpolating.
    const std::int64_t cl = std::max<std::int64_t>(xb, clip_.x);
    const std::int64_t cr = std::min<std::int64_t>(xe, clip_.right());
    if (xb >= xe || cl >= cr) return;
    if (xb >= clip_.x && xe <= clip_.right()) {
      span_(target_, row, xb, xe, l, r);
      return;
    }
    const std::size_t w = static_cast<std::size_t>(target_->targetWidth);
    // The scratch row is made at the first crossing span and reused for later ones. Copying the
    // whole target first carries over the source image, opacity and blend mode, so only the
    // pointers and strides need replacing.
    if (pixels_.empty()) {
      pixels_.resize(w * static_cast<std::size_t>(bytes_));
      if (target_->depthPixels) depth_.resize(static_cast<std::size_t>(target_->depthWidth));
      scratch_ = *target_;
      scratch_.targetPixels = pixels_.data();
      scratch_.targetStride = 0;  // every row lands in the scratch row
      if (target_->depthPixels) {
        scratch_.depthPixels = depth_.data();
        scratch_.depthStride = 0;
      }
    }
    std::uint8_t* dstRow = target_->targetPixels + static_cast<std::ptrdiff_t>(row) * target_->targetStride;
    // Loads the row's present pixels, since blending needs them and the scratch still holds
    // whatever an earlier row left there.
    std::memcpy(pixels_.data() + static_cast<std::size_t>(xb) * bytes_, dstRow + static_cast<std::ptrdiff_t>(xb) * bytes_,
                static_cast<std::size_t>(xe - xb) * bytes_);
    std::uint8_t* depthRow = nullptr;
    if (target_->depthPixels) {
      depthRow = reinterpret_cast<std::uint8_t*>(target_->depthPixels) + static_cast<std::ptrdiff_t>(row) * target_->depthStride;
      // Depth values are four bytes each and need the same loading, so that the depth test
      // compares against this row. depth_ is indexed by pixel column, which requires a depth
      // buffer at least as wide as the target; drawImageTransformed checks that.
      std::memcpy(depth_.data() + xb, depthRow + static_cast<std::ptrdiff_t>(xb) * 4, static_cast<std::size_t>(xe - xb) * 4);
    }
    span_(&scratch_, row, xb, xe, l, r);
    std::memcpy(dstRow + cl * bytes_, pixels_.data() + cl * bytes_, static_cast<std::size_t>(cr - cl) * bytes_);
    if (depthRow) std::memcpy(depthRow + cl * 4, depth_.data() + cl, static_cast<std::size_t>(cr - cl) * 4);
  }

 private:
  gl::SpanFunction span_;
  const gl::SpanTarget* target_;
  Rect clip_;
  int bytes_;
  gl::SpanTarget scratch_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::int32_t> depth_;
};

}  // namespace

// Fills a convex polygon whose vertices are already projected. At any row one left and one right
// edge are active; each is replaced by the next edge of its side as the rows go down. Rows and
// columns count when their pixel centre lies inside, with the end exclusive, so polygons sharing
// an edge do not both paint the pixels along it.
void scanConvertPolygon(const gl::ClipVertex* v, int count, gl::SpanFunction span, const gl::SpanTarget* target,
                        const Rect& clip, int dstBytes) {
  struct Edge {
    bool down;
    gl::ClipVertex top;
    gl::ClipVertex delta;
    float bottomY;
    int firstRow;
  };
  // A clipped quadrilateral has at most ten vertices; more go to the heap.
  Edge local[10];
  std::vector<Edge> heap;
  Edge* edges = local;
  if (count > 10) {
    heap.resize(static_cast<std::size_t>(count));
    edges = heap.data();
  }
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const gl::ClipVertex& a = v[i];
    const gl::ClipVertex& b = v[(i + 1) % count];
    // A horizontal edge crosses no row centre, and its zero height would be a divisor in xAt.
    if (a.y == b.y) continue;  // horizontal
    const bool down = b.y > a.y;
    const gl::ClipVertex& top = down ? a : b;
    const gl::ClipVertex& bottom = down ? b : a;
    // The first row is the one whose centre is at or below the top: a top of 2.5 starts at row 2,
    // a top of 2.6 at row 3.
    edges[n++] = Edge{down, top, gl::difference(top, bottom), bottom.y, gl::ceilToInt(top.y - 0.5f)};
  }
  std::stable_sort(edges, edges + n, [](const Edge& a, const Edge& b) { return a.top.y < b.top.y; });
  // The walk needs two edges leaving the topmost y in opposite directions; anything else, such as
  // a polygon with no height, draws nothing.
  if (n < 2 || edges[0].top.y != edges[1].top.y || edges[0].down == edges[1].down) return;
  // The two edges may share their top vertex, where their x values are equal, so sides are told
  // apart lower down. Tops at 0 with bottoms at 4 and 8 are compared at y = 3.
  const float midY = (edges[0].top.y + edges[0].bottomY + edges[1].top.y + edges[1].bottomY) * 0.25f;
  auto xAt = [](const Edge& e, float y) { return e.top.x + (y - e.top.y) * (e.delta.x / e.delta.y); };
  const bool firstIsRight = xAt(edges[0], midY) > xAt(edges[1], midY);
  const Edge* left = firstIsRight ? &edges[1] : &edges[0];
  const Edge* right = firstIsRight ? &edges[0] : &edges[1];
  // Rows above the clip still step the edges, so every row sees the same values as in a
  // drawing without clip.
  int row = edges[0].firstRow;
  // In a convex polygon the edge that starts last also reaches the bottom, so its end bounds the
  // walk. Rows below the clip can be dropped because no later row depends on them.
  const int endRow = static_cast<int>(std::min<std::int64_t>(gl::ceilToInt(edges[n - 1].bottomY - 0.5f), clip.bottom()));
  gl::EdgeInterpolator li, ri;
  gl::setupSpanGradients(li, row, left->top, left->delta);
  gl::setupSpanGradients(ri, row, right->top, right->delta);
  ClippedSpans spans(span, target, clip, dstBytes);
  int next = 2;
  for (; row < endRow; ++row) {
    // A loop, because several short edges can start at the same row. One from 3.1 to 3.3 covers no
    // row centre and is passed over.
    while (next < n && row >= edges[next].firstRow) {
      const Edge& e = edges[next++];
      if (gl::ceilToInt(e.bottomY - 0.5f) <= row) continue;  // ends before this row's centre
      // On a convex outline all edges of one side run the same way in vertex order, so the
      // direction tells which side the new edge continues.
      if (e.down == left->down) {
        left = &e;
        gl::setupSpanGradients(li, row, e.top, e.delta);
      } else {
        right = &e;
        gl::setupSpanGradients(ri, row, e.top, e.delta);
      }
    }
    if (row >= clip.y) {
      // The same centre rule as for rows: a left side at 2.3 and a right side at 5.5 paint pixels
      // 2, 3 and 4.
      const int xb = gl::ceilToInt(li.current.x - 0.5f);
      const int xe = gl::ceilToInt(ri.current.x - 0.5f);
      if (xb < xe) spans.draw(row, xb, xe, &li.current, &ri.current);
    }
    li.advance();
    ri.advance();
  }
}

void drawImageTransformed(image::Image* dst, const image::Image* src, const gl::Matrix44& matrix, std::int32_t sx,
                          std::int32_t sy, std::int32_t sw, std::int32_t sh, std::int32_t opacity,
                          std::int32_t blendMode, bool bilinear, gl::DepthBuffer* depth) {
  if (!dst || !src || sw < 0 || sh < 0 || opacity < 1) return;
  gl::Matrix44 toImage, toPixels, tmp, complete;
  // The caller's matrix works in coordinates relative to the image origins, while the spans work
  // in pixels. The combined matrix therefore goes from source pixels to origin-relative
  // coordinates, through the matrix, and on to destination pixels.
  toImage.setTranslation(static_cast<float>(-src->originX()), static_cast<float>(-src->originY()), 0);
  toPixels.setTranslation(static_cast<float>(dst->originX()), static_cast<float>(dst->originY()), 0);
  gl::Matrix44::multiply(tmp, toImage, matrix);
  gl::Matrix44::multiply(complete, tmp, toPixels);
  // The source rectangle is given relative to the origin: with an origin of 10, sx = -10 is pixel
  // column 0. The 64-bit sum cannot overflow.
  const std::int64_t px0 = static_cast<std::int64_t>(sx) + src->originX();
  const std::int64_t py0 = static_cast<std::int64_t>(sy) + src->originY();

  std::uint8_t* dstPixels = dst->isAddressable() ? dst->pixelAddress(0, 0) : nullptr;
  const std::uint8_t* srcPixels = src->isAddressable() ? src->pixelAddress(0, 0) : nullptr;
  const Rect clip = dst->clipRect();
  if (!dstPixels || !srcPixels || dst->width() == 0 || dst->height() == 0 || src->width() == 0 ||
      src->height() == 0 || clip.isEmpty() || sw == 0 || sh == 0)
    return;
  // Spans address the depth buffer with the destination's rows and columns, so one that is smaller
  // in either direction cannot be used.
  if (depth && (depth->width() < dst->width() || depth->height() < dst->height())) return;

  const float x0 = static_cast<float>(px0);
  const float y0 = static_cast<float>(py0);
  const float x1 = static_cast<float>(px0 + sw);
  const float y1 = static_cast<float>(py0 + sh);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  gl::ClipVertex in[4];
  for (int i = 0; i < 4; ++i) {
    const float cx = corners[i][0];
    const float cy = corners[i][1];
    const float* m = complete.m;
    // The image lies in the plane z = 0, so the matrix's third row drops out. The last two fields
    // are the texture position, which at a corner is the source pixel coordinate itself.
    in[i] = gl::ClipVertex{cx * m[0] + cy * m[4] + m[12], cx * m[1] + cy * m[5] + m[13], cx * m[2] + cy * m[6] + m[14],
                           cx * m[3] + cy * m[7] + m[15], cx, cy};
  }
  // The polygon is cut to the whole destination, and the clip is applied per row and span: the
  // edge values then run through the same float steps whatever the clip, so a part painted in a
  // dirty rectangle equals the same part of a full redraw to the last bit.
  const Rect whole(0, 0, dst->width(), dst->height());
  gl::ClipVertex bufA[16], bufB[16], out[16];
  gl::ClipVertex* end = gl::clipPolygon(in, in + 4, bufA, bufB, out, 0.0f, 0.0f, static_cast<float>(whole.width),
                                        static_cast<float>(whole.height));
  const int count = static_cast<int>(end - out);
  if (count < 3) return;
  for (int i = 0; i < count; ++i) {
    gl::ClipVertex& p = out[i];
    if (p.w == 0) return;
    // After the division u/w, v/w and 1/w change linearly across the screen, which u and v
    // themselves do not under perspective. With w = 2 and u = 100 the vertex stores 50 and 0.5,
    // and 50 / 0.5 gives back 100.
    const float r = 1.0f / p.w;
    p.x *= r;
    p.y *= r;
    p.z *= r;
    p.u *= r;
    p.v *= r;
    p.w = r;
    // A transform fed with non-numbers draws nothing rather than walking undefined rows.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w) ||
        !std::isfinite(p.u) || !std::isfinite(p.v))
      return;
    // Rounding in the division can leave a vertex slightly past the border it was cut to, and the
    // row walk relies on the polygon staying inside the destination.
    gl::clampPointToRect(p, whole);
  }
  gl::SpanTarget target(dstPixels, dst->rowStride(), dst->width(), dst->height(), srcPixels, src->rowStride(),
                        src->width(), src->height(), depth ? depth->pixels() : nullptr, depth ? depth->rowStride() : 0,
                        depth ? depth->width() : 0, depth ? depth->height() : 0, std::min(opacity, 255), blendMode);
  const int dk = channelKind(*dst);
  const int sk = channelKind(*src);
  const bool translucent = opacity < 255;
  const gl::SpanFunction fn = depth ? gl::selectSpanFunctionDepth(dk, sk, blendMode != 0, translucent, bilinear)
                                    : gl::selectSpanFunction(dk, sk, blendMode != 0, translucent, bilinear);
  // A combination of formats and modes without a span function draws nothing.
  if (!fn) return;
  // Channel kind 3 takes four bytes a pixel and the others three; ClippedSpans sizes its scratch
  // row and its copies by this.
  scanConvertPolygon(out, count, fn, &target, clip, dk == 3 ? 4 : 3);
}

// ---- ImageDrawComponentImpl

ImageDrawComponentImpl::ImageDrawComponentImpl(Component* owner) : owner_(owner) {
  matrix_.identity();
  pendingMatrix_.zero();
  effective_.identity();
}

// Rectangles here are relative to the image origin: a 100 by 50 image with origin (10, 5) spans
// (-10, -5, 100, 50). A chosen source part is cut to the image, and the result is empty without an
// image.
Rect ImageDrawComponentImpl::getSourceRect() const {
  if (!image_) return Rect();
  const Rect whole(-image_->originX(), -image_->originY(), image_->width(), image_->height());
  return sourceSwitch_ ? Rect::intersection(source_, whole) : whole;
}

void ImageDrawComponentImpl::updateTransform() {
  effective_ = matrix_;
  if (image_) {
    if (const image::ImageAuxRects* aux = image_->auxRects()) {
      const Rect& s = aux->second;
      // The second auxiliary rectangle is read as two ratios, x to y for the horizontal scale and
      // width to height for the vertical one. With x = 3 and y = 2 the image is stretched by 1.5
      // before matrix_ applies; equal pairs mean no scaling.
      if (s.x != s.y || s.width != s.height) {
        gl::Matrix44 scale;
        scale.setScale(static_cast<float>(s.x) / static_cast<float>(s.y),
                       static_cast<float>(s.width) / static_cast<float>(s.height), 1, 1);
        gl::Matrix44::multiply(effective_, scale, matrix_);
      }
    }
  }
  const float* m = effective_.m;
  // Leaving out the z row and column reduces the matrix to a plane-to-plane mapping, which is
  // enough since image points have z = 0. Its inverse serves mapToImage.
  const Matrix33f plane{{m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]}};
  const Inverse3x3 inv = invert3x3(plane);
  inverseValid_ = inv.valid;
  inverse_ = inv.inverse;
}

// Projects the source rectangle and stores its rounded bounding box. exact_ becomes true only when
// the image covers every pixel of that box, which updateOpaque relies on. Each early way out
// leaves the bounds empty and exact_ false.
void ImageDrawComponentImpl::updateBounds() {
  Rect r = getSourceRect();
  bool grown = false;
  if (hitImage_) {
    const Rect hit(-hitImage_->originX(), -hitImage_->originY(), hitImage_->width(), hitImage_->height());
    if (!r.containsRect(hit)) {
      // The bounds must also take in a hit image that reaches past the drawn part. The picture
      // then no longer fills them, so grown rules out exact_.
      uniteRect(r, hit);
      grown = true;
    }
  }
  bounds_ = Rect();
  exact_ = false;
  if (!r.isEmpty()) {
    const float* m = effective_.m;
    const float xs[4] = {static_cast<float>(r.x), static_cast<float>(r.right()), static_cast<float>(r.right()),
                         static_cast<float>(r.x)};
    const float ys[4] = {static_cast<float>(r.y), static_cast<float>(r.y), static_cast<float>(r.bottom()),
                         static_cast<float>(r.bottom())};
    gl::ClipPoint in[4];
    for (int i = 0; i < 4; ++i) {
      in[i] = gl::ClipPoint{xs[i] * m[0] + ys[i] * m[4] + m[12], xs[i] * m[1] + ys[i] * m[5] + m[13],
                            xs[i] * m[2] + ys[i] * m[6] + m[14], xs[i] * m[3] + ys[i] * m[7] + m[15]};
    }
    gl::ClipPoint out[16];
    // Clipping comes before the division by w, because points behind the viewer would otherwise
    // project to mirrored positions.
    const int n = static_cast<int>(gl::clipPolygonNear(in, in + 4, out, out + 16) - out);
    if (n >= 3) {
      double fx[16], fy[16];
      std::int64_t rx[16], ry[16];
      bool finite = true;
      for (int i = 0; i < n; ++i) {
        fx[i] = static_cast<double>(out[i].x / out[i].w);
        fy[i] = static_cast<double>(out[i].y / out[i].w);
        // Non-numbers (a matrix fed with them, or w = 0) give empty bounds.
        if (!std::isfinite(fx[i]) || !std::isfinite(fy[i])) finite = false;
      }
      if (finite) {
        double minX = fx[0], maxX = fx[0], minY = fy[0], maxY = fy[0];
        for (int i = 0; i < n; ++i) {
          rx[i] = roundHalfDown(fx[i]);
          ry[i] = roundHalfDown(fy[i]);
          minX = std::min(minX, fx[i]);
          maxX = std::max(maxX, fx[i]);
          minY = std::min(minY, fy[i]);
          maxY = std::max(maxY, fy[i]);
        }
        std::int64_t bx0 = rx[0], bx1 = rx[0], by0 = ry[0], by1 = ry[0];
        for (int i = 1; i < n; ++i) {
          bx0 = std::min(bx0, rx[i]);
          bx1 = std::max(bx1, rx[i]);
          by0 = std::min(by0, ry[i]);
          by1 = std::max(by1, ry[i]);
        }
        // Each rounded value fits 32 bits but their difference may not, hence the 64-bit sizes and
        // the check before narrowing.
        const std::int64_t w = bx1 - bx0;
        const std::int64_t h = by1 - by0;
        if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX) {
          bounds_ = Rect(static_cast<std::int32_t>(bx0), static_cast<std::int32_t>(by0), static_cast<std::int32_t>(w),
                         static_cast<std::int32_t>(h));
          if (n == 4 && !grown) {
            const std::int64_t area = w * h;
            auto cross = [&](int a, int b, int c) {
              const std::int64_t ux = rx[b] - rx[a], uy = ry[b] - ry[a];
              const std::int64_t vx = rx[c] - rx[b], vy = ry[c] - ry[b];
              const std::int64_t k = ux * vy - uy * vx;
              return k < 0 ? -k : k;
            };
            // The cross product at a corner is twice the area of its triangle. When two opposite
            // corners both give w * h, the shape fills its box: a 10 by 20 rectangle gives 200 at
            // both, while a diamond in a 20 by 20 box gives 200 against 400. Sides of at most
            // INT32_MAX keep the products within 64 bits.
            const bool rectangle = cross(0, 1, 2) == area && cross(2, 3, 0) == area;
            // Staying under half a pixel makes sure the centres of the border pixels are covered.
            // A left side at 2.4 passes for column 2; one at 2.5 also rounds to 2 but is refused.
            const bool close = std::fabs(minX - static_cast<double>(bx0)) <= 0.499 &&
                               std::fabs(minY - static_cast<double>(by0)) <= 0.499 &&
                               std::fabs(maxX - static_cast<double>(bx1)) <= 0.499 &&
                               std::fabs(maxY - static_cast<double>(by1)) <= 0.499;
            exact_ = rectangle && close;
          }
        }
      }
    }
  }
  owner_->setPendingRect(bounds_);
}

void ImageDrawComponentImpl::updateOpaque() {
  const std::int32_t f = image_ ? image_->pixelFormat() : image::kFormatNone;
  const bool noAlpha = f == image::kFormatBRGB || f == image::kFormatBI || f == image::kFormatBS;
  // Opaque means nothing beneath can show through, so every condition must hold. The depth test is
  // among them because it may reject pixels, and exact_ because uncovered border pixels would
  // reveal the background.
  owner_->setOpaque(opacity_ >= 255 && blendMode_ == 0 && exact_ && image_ && !depthTest_ && noAlpha);
}

// Applies the staged values whose bits are set in mask_ and recomputes only what depends on them.
// The result is true when the base component or anything here changed.
bool ImageDrawComponentImpl::commit() {
  if (mask_ == 0) return owner_->Component::commitPendingChanges();
  bool transform = false, bounds = false, opaque = false, changed = false;
  if (mask_ & kPendingImage) {
    // Staging the same image again still recomputes everything: its content may be new.
    image_ = pendingImage_;
    transform = bounds = opaque = changed = true;
  }
  // Releases the staged reference, so a replaced image is not kept alive by it.
  pendingImage_.reset();
  if ((mask_ & kPendingMatrix) && !matrixEquals(pendingMatrix_, matrix_)) {
    matrix_ = pendingMatrix_;
    transform = bounds = opaque = changed = true;
  }
  auto source = [&](std::uint32_t bit, std::int32_t& cur, std::int32_t pending) {
    // Staging the current value again counts as no change. Source fields move the bounds but leave
    // the matrix alone.
    if ((mask_ & bit) && pending != cur) {
      cur = pending;
      bounds = opaque = changed = true;
    }
  };
  if ((mask_ & kPendingSourceSwitch) && pendingSourceSwitch_ != sourceSwitch_) {
    sourceSwitch_ = pendingSourceSwitch_;
    bounds = opaque = changed = true;
  }
  source(kPendingSourceX, source_.x, pendingSource_.x);
  source(kPendingSourceY, source_.y, pendingSource_.y);
  source(kPendingSourceWidth, source_.width, pendingSource_.width);
  source(kPendingSourceHeight, source_.height, pendingSource_.height);
  auto plain = [&](std::uint32_t bit, auto& cur, auto pending) {
    // These settings leave the geometry untouched, so only the opaque flag is refreshed.
    if ((mask_ & bit) && pending != cur) {
      cur = pending;
      opaque = changed = true;
    }
  };
  plain(kPendingBlendMode, blendMode_, pendingBlendMode_);
  plain(kPendingOpacity, opacity_, pendingOpacity_);
  plain(kPendingFiltering, filtering_, pendingFiltering_);
  plain(kPendingDepthTest, depthTest_, pendingDepthTest_);
  if (transform) updateTransform();
  if (bounds) updateBounds();
  if (opaque) updateOpaque();
  // Runs after the updates, because they hand the new rectangle and opaque flag to the owner.
  bool result = owner_->Component::commitPendingChanges();
  if (!result && changed) {
    // A new opacity, for example, may leave the rectangle as it was; the base then reports
    // nothing, yet the area has to be repainted.
    owner_->invalidate();
    result = true;
  }
  mask_ = 0;
  return result;
}

// Maps the centre of a component pixel back through the inverse. With a plain shift of 10, x = 14
// becomes 14.5 - 10 = 4.5, which rounds to pixel 4. A matrix without an inverse gives an invalid
// point.
ImagePoint ImageDrawComponentImpl::mapToImage(std::int32_t x, std::int32_t y) const {
  if (!inverseValid_) return ImagePoint{};
  const float cx = static_cast<float>(x) + 0.5f;
  const float cy = static_cast<float>(y) + 0.5f;
  const float* i = inverse_.m;
  const float X = cx * i[0] + cy * i[3] + i[6];
  const float Y = cx * i[1] + cy * i[4] + i[7];
  const float W = cx * i[2] + cy * i[5] + i[8];
  return projectedPixel(X, Y, W);
}

ImagePoint ImageDrawComponentImpl::mapFromImage(std::int32_t x, std::int32_t y) const {
  const float cx = static_cast<float>(x) + 0.5f;
  const float cy = static_cast<float>(y) + 0.5f;
  const float* m = effective_.m;
  const float X = cx * m[0] + cy * m[4] + m[12];
  const float Y = cx * m[1] + cy * m[5] + m[13];
  const float W = cx * m[3] + cy * m[7] + m[15];
  return projectedPixel(X, Y, W);
}

// A hit image, when set, replaces the drawn one for this question. Points that cannot be mapped
// count as transparent.
std::uint32_t ImageDrawComponentImpl::getAlphaAt(std::int32_t x, std::int32_t y) const {
  const image::Image* img = hitImage_ ? hitImage_.get() : image_.get();
  if (!img) return 0;
  const ImagePoint p = mapToImage(x, y);
  return p.valid ? img->getPixelAlpha(p.x, p.y) : 0;
}

// Tests the effective matrix, so a scale from the auxiliary rectangles makes this false even when
// matrix_ is the identity.
bool ImageDrawComponentImpl::isIdentityTransform() const { return matrixEquals(effective_, identityMatrix()); }

void ImageDrawComponentImpl::drawTo(Canvas& canvas) {
  if (!image_) return;
  const Rect src = getSourceRect();
  if (src.isEmpty()) return;
  image::Image* target = canvas.getImage().get();
  if (!target) return;
  // Moves the clip into the component's coordinates, the ones bounds_ and mapToImage use.
  const Rect local = canvas.getClipRect().translatedBack(canvas.getOriginX(), canvas.getOriginY());
  const Rect need = Rect::intersection(local, bounds_);
  Rect region;
  if (!need.isEmpty()) {
    const std::int32_t xs[2] = {need.x, static_cast<std::int32_t>(need.right())};
    const std::int32_t ys[2] = {need.y, static_cast<std::int32_t>(need.bottom())};
    bool valid = true;
    std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (std::int32_t cy : ys)
      for (std::int32_t cx : xs) {
        const ImagePoint p = mapToImage(cx, cy);
        if (!p.valid) valid = false;
        x0 = std::min<std::int64_t>(x0, p.x);
        y0 = std::min<std::int64_t>(y0, p.y);
        x1 = std::max<std::int64_t>(x1, p.x);
        y1 = std::max<std::int64_t>(y1, p.y);
      }
    // If even one corner has no image point, the extremes mean nothing and the whole source is
    // requested.
    if (!valid) {
      region = src;
    } else {
      // Leaves a margin of 16 pixels on each side: corners mapping to 0 and 100 ask for -16 to
      // 116, a width of 132. Saturating keeps far-off corners from wrapping round.
      const std::int64_t l = x0 - 16, t = y0 - 16;
      region = Rect(saturateToInt32(l), saturateToInt32(t), saturateToInt32(x1 + 16 - saturateToInt32(l)),
                    saturateToInt32(y1 + 16 - saturateToInt32(t)));
    }
  }
  prepareSourceRegion(region);
  gl::DepthBuffer* depth = nullptr;
  if (depthTest_) {
    const std::shared_ptr<gl::DepthBuffer>& d = canvas.getDepthBuffer();
    if (d && !canvas.depthCleared) {
      // The first depth-tested draw on a canvas clears the buffer and sets the flag; later ones
      // keep the depths, so that images can hide each other.
      canvas.depthCleared = true;
      d->clear();
    }
    depth = d.get();
    // Without a buffer a depth-tested image is not drawn at all.
    if (!depth) return;
  }
  drawImageTransformed(target, image_.get(), effective_, src.x, src.y, src.width, src.height,
                       std::clamp(opacity_, 0, 255), blendMode_, filtering_ == 1, depth);
}

// ---- ImageDrawComponent

void ImageDrawComponent::paint(Canvas& canvas) {
  canvas.clearDepthUnder(*this);
  drawTo(canvas);
}

// A threshold of 0 accepts every point without looking at pixels, and so does a component with
// neither image. Otherwise the alpha must reach the threshold: with 16, an alpha of 16 hits and 15
// misses.
bool ImageDrawComponent::hitTest(std::int32_t x, std::int32_t y) {
  if (getAlphaThreshold() == 0) return true;
  if (!getImage() && !getHitImage()) return true;
  return getAlphaAt(x, y) >= getAlphaThreshold();
}

}  // namespace vell::imagecompo
