/*
 * Turns drawing requests into pixel work. The clip functions shift rectangles by the image
 * origins, trim them and hand back pixel positions through their reference arguments, which stay
 * unchanged when the result is false. rowBlit and rowFill then make row pointers and strides from
 * such positions without checking them, so clipping has to come first. dispatchBlit picks the
 * kernel from the two pixel formats alone.
 */
#include "framework/image/draw_frame.h"

namespace vell::image {

namespace {

// Positions are carried in 64 bits while clipping, so no origin or size sum can overflow; what
// is left after clipping lies inside an image and fits an int again.
using i64 = std::int64_t;

}  // namespace

bool clipRectToImage(const Image& image, int& x, int& y, int& width, int& height) {
  i64 px = static_cast<i64>(x) + image.originX();
  i64 py = static_cast<i64>(y) + image.originY();
  i64 w = width, h = height;
  // A negative size means the rectangle extends backwards from its position: x = 10 with width -4
  // becomes x = 6 with width 4. The blit clippers do no such flip.
  if (w < 0) {
    px += w;
    w = -w;
  }
  if (h < 0) {
    py += h;
    h = -h;
  }
  const Rect& c = image.clipRect();
  if (!cutSpan(px, w, c.x, c.width)) return false;
  if (!cutSpan(py, h, c.y, c.height)) return false;
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool clipBlitRects(const Image& destination, const Image& source, int& dx, int& dy, int& sx,
                   int& sy, int& width, int& height) {
  i64 x = static_cast<i64>(dx) + destination.originX();
  i64 y = static_cast<i64>(dy) + destination.originY();
  i64 u = sx, v = sy, w = width, h = height;
  const Rect& c = destination.clipRect();
  // What is cut off the front must move the source start too, or the picture would slide. With x =
  // -5, w = 20 and a clip from 0, x becomes 0, w 15 and u grows by 5.
  if (!cutSpan(x, w, c.x, c.width, {&u})) return false;
  if (!cutSpan(y, h, c.y, c.height, {&v})) return false;
  u += source.originX();
  v += source.originY();
  // The same cut the other way round: u = -3 with w = 15 becomes u = 0 with w = 12, and x moves on
  // by 3.
  if (!cutSpan(u, w, 0, source.width(), {&x})) return false;
  if (!cutSpan(v, h, 0, source.height(), {&y})) return false;
  dx = static_cast<int>(x);
  dy = static_cast<int>(y);
  sx = static_cast<int>(u);
  sy = static_cast<int>(v);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool clipBlitRects3(const Image& destination, const Image& first, const Image& second, int& dx,
                    int& dy, int& x1, int& y1, int& x2, int& y2, int& width, int& height,
                    bool clipSources) {
  i64 x = static_cast<i64>(dx) + destination.originX();
  i64 y = static_cast<i64>(dy) + destination.originY();
  i64 ax = static_cast<i64>(x1) + first.originX();
  i64 ay = static_cast<i64>(y1) + first.originY();
  i64 bx = static_cast<i64>(x2) + second.originX();
  i64 by = static_cast<i64>(y2) + second.originY();
  i64 w = width, h = height;
  const Rect& c = destination.clipRect();
  if (!cutSpan(x, w, c.x, c.width, {&ax, &bx})) return false;
  if (!cutSpan(y, h, c.y, c.height, {&ay, &by})) return false;
  // Each cut moves the destination and the other source as well, so all three rectangles keep
  // showing matching pixels and share one size.
  if (clipSources) {
    if (!cutSpan(ax, w, 0, first.width(), {&x, &bx})) return false;
    if (!cutSpan(ay, h, 0, first.height(), {&y, &by})) return false;
    if (!cutSpan(bx, w, 0, second.width(), {&x, &ax})) return false;
    if (!cutSpan(by, h, 0, second.height(), {&y, &ay})) return false;
  }
  // Without the source clip the source positions may lie anywhere; they are stored as the
  // caller's values moved by the cut, which fit an int for any sensible caller.
  dx = static_cast<int>(x);
  dy = static_cast<int>(y);
  x1 = static_cast<int>(ax);
  y1 = static_cast<int>(ay);
  x2 = static_cast<int>(bx);
  y2 = static_cast<int>(by);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

RowBlit rowBlit(const BlitOp& op) {
  RowBlit r;
  r.dst = op.destination->pixelAddress(op.destinationX, op.destinationY);
  r.dstStride = op.destination->rowStride();
  r.src = op.source->pixelAddress(op.sourceX, op.sourceY);
  r.srcStride = op.source->rowStride();
  r.width = op.width;
  r.height = op.height;
  r.opacity = op.opacity;
  return r;
}

RowFill rowFill(const FillOp& op) {
  return RowFill{op.image->pixelAddress(op.x, op.y), op.image->rowStride(), op.width, op.height,
                 op.color};
}

void dispatchBlit(const BlitOp& op, std::initializer_list<BlitPair> table) {
  const std::int32_t d = op.destination->pixelFormat();
  const std::int32_t s = op.source->pixelFormat();
  // The first matching pair wins; without a match the call returns having drawn nothing.
  for (const BlitPair& p : table) {
    if (p.destination == d && p.source == s) {
      p.kernel(op);
      return;
    }
  }
}

}  // namespace vell::image
