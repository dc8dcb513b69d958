/*
 * Draws, measures and hit-tests the looks of widgets, from pictures, tiled frames and plain vector
 * figures to pairs of shapes laid over each other. Picture shapes get their images from one
 * process-wide loader when the first user attaches and let go of them when the last one detaches,
 * so outside that span they draw nothing and report a minimum size of 0. Drawing takes a rectangle
 * in the canvas's drawing coordinates and an opacity, which the picture shapes hand to the image
 * blit and most vector shapes work into their colours through applyOpacity. Hit tests start from
 * the rectangle, and the picture shapes then compare the alpha of the pixel under the point with a
 * threshold.
 */
#include "framework/ui/shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/screen/canvas.h"

namespace vell::wul {

namespace {

// Read at the moment of an attach: shapes that already hold their images are untouched when the
// loader changes, and the pointer must stay valid until it is replaced or set to null.
ImageLoader* g_imageLoader = nullptr;

// The whole image with its origin at (x, y).
void drawWhole(image::Image& canvas, const image::Image& img, std::int32_t x, std::int32_t y, std::int32_t opacity) {
  // The pixels of an image begin at -origin in its own coordinates, so the origin is taken off
  // both the target and the source. With originX 3 and x 10 the copy starts at 7, and the image's
  // own 0 lands on 10.
  canvas.drawImageOpacity(&img, x - img.originX(), y - img.originY(), -img.originX(), -img.originY(), img.width(),
                          img.height(), opacity);
}

// A drawing-coordinate rectangle as the canvas's memory positions.
Rect toPixels(const image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  // Clip rectangles count from the canvas's first pixel while drawing calls count from its origin.
  // Skipping this shift would move the clip away from the tiles whenever the origin is not (0, 0).
  return Rect(x + canvas.originX(), y + canvas.originY(), w, h);
}

// The cast to signed matters for a threshold below 0, which would turn into a huge number in an
// unsigned comparison. A threshold of 0 accepts fully transparent pixels too.
bool alphaAtLeast(const image::Image& img, std::int32_t x, std::int32_t y, std::int32_t threshold) {
  return static_cast<std::int32_t>(img.getPixelAlpha(x, y)) >= threshold;
}

}  // namespace

void setImageLoader(ImageLoader* loader) { g_imageLoader = loader; }
ImageLoader* getImageLoader() { return g_imageLoader; }

std::shared_ptr<image::Image> loadImage(std::int32_t imageId) {
  if (imageId == -1 || !g_imageLoader) return nullptr;
  return g_imageLoader->load(imageId);
}

// Changes the alpha byte and leaves the three colour bytes as they are. Alpha 128 at opacity 128
// becomes 128 * 128 / 255 = 64.
std::uint32_t applyOpacity(std::uint32_t argb, std::int32_t opacity) {
  // The 64-bit product and the clamp below keep an opacity outside 0-255 from overflowing or
  // spilling beyond the alpha byte.
  const std::int64_t a = static_cast<std::int64_t>(argb >> 24) * opacity / 255;
  return (argb & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp<std::int64_t>(a, 0, 255)) << 24);
}

// ---------------------------------------------------------------- SingleImageShape

void SingleImageShape::attach() {
  // The load happens on the step from 0 to 1 users. If it yields nothing, later attaches do not
  // try again until the count has gone back to 0.
  if (attachCount_++ == 0) image_ = loadImage(props_.image);
}

void SingleImageShape::detach() {
  // A surplus detach is ignored. A negative count would make the next attach miss the 0 that
  // triggers the load.
  if (attachCount_ <= 0) return;
  if (--attachCount_ == 0) image_.reset();
}

void SingleImageShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            std::int32_t opacity) {
  if (!image_) return;
  // An align of 0, 1 or 2 puts the picture at the start, the middle or the end of the free space:
  // with w 100 and a picture 40 wide that is 0, 30 or 60. A picture wider than w gives a negative
  // space and, when centred, sticks out on both sides.
  const std::int32_t ix = x + (w - image_->width()) * props_.alignX / 2;
  const std::int32_t iy = y + (h - image_->height()) * props_.alignY / 2;
  drawWhole(canvas, *image_, ix, iy, opacity);
}

bool SingleImageShape::hitTest(std::int32_t px, std::int32_t py, const Rect& rect) {
  if (!rect.contains(px, py)) return false;
  // Without a picture there is no alpha to ask, so the rectangle alone decides and the widget can
  // still be clicked.
  if (!image_) return true;
  return alphaAtLeast(*image_, px - rect.x, py - rect.y, props_.thresholdOpacity);
}

std::int32_t SingleImageShape::getMinimumWidth() const {
  // A negative origin pushes the pixels away from the placement point, and the minimum has to
  // cover that gap: width 20 with originX -5 needs 25. The maximum is defined as this same value,
  // which fixes the size of the shape.
  return image_ ? image_->width() + std::max(0, -image_->originX()) : 0;
}

std::int32_t SingleImageShape::getMinimumHeight() const {
  return image_ ? image_->height() + std::max(0, -image_->originY()) : 0;
}

// ---------------------------------------------------------------- TiledImageShape

void TiledImageShape::attach() {
  if (attachCount_++ != 0) return;
  // The nine pieces are loaded together, and the sizes must be cached afterwards because draw,
  // hitTest and the minimum size work from the cached numbers.
  for (std::size_t i = 0; i < images_.size(); ++i) images_[i] = loadImage(props_.images[i]);
  cacheSizes();
}

void TiledImageShape::detach() {
  if (attachCount_ <= 0) return;
  if (--attachCount_ != 0) return;
  for (auto& img : images_) img.reset();
  // With the images gone this sets the cached sizes back to 0, so the minimum size does not
  // describe pieces that are no longer held.
  cacheSizes();
}

// One piece speaks for each measure: the corners LT, RT and LB give the frame thickness, T gives
// the column step and L the row step. The other pieces are not consulted, so art with differing
// sizes is still laid out on this grid.
void TiledImageShape::cacheSizes() {
  auto width = [&](Piece p) { return images_[p] ? images_[p]->width() : 0; };
  auto height = [&](Piece p) { return images_[p] ? images_[p]->height() : 0; };
  leftWidth_ = width(Piece::LT);
  rightWidth_ = width(Piece::RT);
  topHeight_ = height(Piece::LT);
  bottomHeight_ = height(Piece::LB);
  topTileWidth_ = width(Piece::T);
  leftTileHeight_ = height(Piece::L);
}

// A single missing piece counts as having no picture at all: draw then paints nothing, and hitTest
// falls back to the rectangle.
bool TiledImageShape::complete() const {
  return std::all_of(images_.begin(), images_.end(), [](const auto& img) { return img != nullptr; });
}

// Places the four corners unclipped, then repeats the edge pieces and the centre between them,
// each group under its own clip so that the last tile is cut where the next corner begins. With w
// 100, L and R 10 and tiles 30 wide, columns start at 10, 40 and 70, and the clip cuts the last
// one at 90.
void TiledImageShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t opacity) {
  if (!complete()) return;
  const std::int32_t L = leftWidth_, R = rightWidth_, T = topHeight_, B = bottomHeight_;
  const std::int32_t tw = topTileWidth_, lh = leftTileHeight_;
  drawWhole(canvas, *images_[Piece::LT], x, y, opacity);
  drawWhole(canvas, *images_[Piece::RT], x + w - R, y, opacity);
  drawWhole(canvas, *images_[Piece::LB], x, y + h - B, opacity);
  drawWhole(canvas, *images_[Piece::RB], x + w - R, y + h - B, opacity);
  // A zero-sized tile would never advance; those rows and columns stay empty. Steps run in 64
  // bits and only over the tiles that reach the clip, so a huge rectangle costs what is seen.
  const std::int64_t colStart = static_cast<std::int64_t>(x) + L;
  const std::int64_t rowStart = static_cast<std::int64_t>(y) + T;
  const std::int64_t colEnd = static_cast<std::int64_t>(x) + w - R;
  const std::int64_t rowEnd = static_cast<std::int64_t>(y) + h - B;
  // The first tile position at or before `low`, and the end of the positions before `high`.
  auto firstTile = [](std::int64_t start, std::int64_t step, std::int64_t low) {
    // Whole steps are skipped, so the tile pattern stays anchored at `start` whatever the clip is:
    // start 10, step 30 and low 75 give 10 + 65 / 30 * 30 = 70. The step must not be 0, which the
    // tw and lh checks before the calls ensure.
    return low <= start ? start : start + (low - start) / step * step;
  };
  // How far a tile drawn at a step position can reach (its size and origin shift).
  std::int64_t reachX = 0, reachY = 0;
  // One reach serves all five repeated pieces. Taking the largest is harmless, as it merely adds a
  // few tiles outside the clip, while too small a reach would leave holes at the clip's edge.
  for (Piece p : {Piece::T, Piece::B, Piece::L, Piece::R, Piece::C}) {
    const image::Image& img = *images_[p];
    reachX = std::max<std::int64_t>(reachX, static_cast<std::int64_t>(img.width()) + std::abs(img.originX()));
    reachY = std::max<std::int64_t>(reachY, static_cast<std::int64_t>(img.height()) + std::abs(img.originY()));
  }
  auto visibleCols = [&](std::int64_t& from, std::int64_t& to) {
    // The clip is fetched inside the lambda because each call comes after a new ImageClipScope was
    // set up. It is in memory positions, so the canvas origin is subtracted to get back to the
    // coordinates of the steps.
    const Rect clip = canvas.clipRect();
    from = firstTile(colStart, tw, static_cast<std::int64_t>(clip.x) - canvas.originX() - reachX);
    to = std::min(colEnd, clip.right() - canvas.originX() + reachX);
  };
  auto visibleRows = [&](std::int64_t& from, std::int64_t& to) {
    const Rect clip = canvas.clipRect();
    from = firstTile(rowStart, lh, static_cast<std::int64_t>(clip.y) - canvas.originY() - reachY);
    to = std::min(rowEnd, clip.bottom() - canvas.originY() + reachY);
  };
  auto at = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (tw > 0) {
    // The clip spans the full height because the top and bottom strips share it. It limits them
    // sideways, keeping the tiles off the corners.
    screen2d::ImageClipScope clip(canvas, toPixels(canvas, x + L, y, w - L - R, h));
    visibleCols(x0, x1);
    for (std::int64_t X = x0; X < x1; X += tw) {
      drawWhole(canvas, *images_[Piece::T], at(X), y, opacity);
      drawWhole(canvas, *images_[Piece::B], at(X), y + h - B, opacity);
    }
  }
  if (lh > 0) {
    screen2d::ImageClipScope clip(canvas, toPixels(canvas, x, y + T, w, h - T - B));
    visibleRows(y0, y1);
    for (std::int64_t Y = y0; Y < y1; Y += lh) {
      drawWhole(canvas, *images_[Piece::L], x, at(Y), opacity);
      drawWhole(canvas, *images_[Piece::R], x + w - R, at(Y), opacity);
    }
  }
  if (tw > 0 && lh > 0) {
    // The centre steps by T's width and L's height rather than by its own size, which keeps its
    // seams in line with those of the edges.
    screen2d::ImageClipScope clip(canvas, toPixels(canvas, x + L, y + T, w - L - R, h - T - B));
    visibleCols(x0, x1);
    visibleRows(y0, y1);
    for (std::int64_t Y = y0; Y < y1; Y += lh)
      for (std::int64_t X = x0; X < x1; X += tw) drawWhole(canvas, *images_[Piece::C], at(X), at(Y), opacity);
  }
}

// Finds which of the nine pieces covers the point, using the same borders as draw, then turns the
// point into a position inside that piece and tests its alpha there.
bool TiledImageShape::hitTest(std::int32_t px, std::int32_t py, const Rect& rect) {
  if (!rect.contains(px, py)) return false;
  if (!complete()) return true;
  const std::int32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  const std::int32_t L = leftWidth_, R = rightWidth_, T = topHeight_, B = bottomHeight_;
  // The near border is tested first, so in a rectangle too small for both borders a point in the
  // overlap belongs to the top or left piece.
  const int row = py < y + T ? 0 : (py < y + h - B ? 1 : 2);
  const int col = px < x + L ? 0 : (px < x + w - R ? 1 : 2);
  static constexpr Piece kPieces[3][3] = {{Piece::LT, Piece::T, Piece::RT},
                                          {Piece::L, Piece::C, Piece::R},
                                          {Piece::LB, Piece::B, Piece::RB}};
  const Piece piece = kPieces[row][col];
  std::int32_t ix = 0;
  std::int32_t iy = 0;
  switch (col) {
    case 0: ix = px - x; break;
    case 1:
      // A middle column whose tile has no width has nothing to hit.
      if (topTileWidth_ <= 0) return false;
      // Undoes the tiling: with x 0, L 10 and tiles 30 wide, px 75 gives 65 % 30 = 5, the sixth
      // column of the tile that starts at 70. Column 1 implies px >= x + L, so the remainder is
      // not negative.
      ix = (px - (x + L)) % topTileWidth_;
      break;
    default: ix = px - (x + w - R); break;
  }
  switch (row) {
    case 0: iy = py - y; break;
    case 1:
      if (leftTileHeight_ <= 0) return false;
      iy = (py - (y + T)) % leftTileHeight_;
      break;
    default: iy = py - (y + h - B); break;
  }
  return alphaAtLeast(*images_[piece], ix, iy, props_.thresholdOpacity);
}

// ---------------------------------------------------------------- FilledRectShape

void FilledRectShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t opacity) {
  if (w < 1 || h < 1) return;
  const EdgeColors& c = props_.colors;
  const std::int32_t midX = x + w / 2;
  // Borders give way at the middle when the rectangle is too small for them. With w 10 and both
  // side borders 8, the body starts at 5 and its width of -6 is raised to 0, which leaves 5 pixels
  // to each border.
  const std::int32_t bodyLeft = std::min(midX, x + props_.borderLeftWidth);
  std::int32_t bodyWidth = w - props_.borderRightWidth - props_.borderLeftWidth;
  if (bodyLeft + bodyWidth < midX) bodyWidth = midX - bodyLeft;
  const std::int32_t midY = y + h / 2;
  const std::int32_t bodyTop = std::min(midY, y + props_.borderTopWidth);
  std::int32_t bodyHeight = h - props_.borderBottomWidth - props_.borderTopWidth;
  if (bodyTop + bodyHeight < midY) bodyHeight = midY - bodyTop;
  const std::int32_t bodyRight = bodyLeft + bodyWidth;
  const std::int32_t bodyBottom = bodyTop + bodyHeight;
  canvas.fillRect(bodyLeft, bodyTop, bodyWidth, bodyHeight, applyOpacity(c.body, opacity));
  // Top and bottom take the full width, while left and right take just the height of the body. The
  // five areas therefore do not overlap, and translucent colours are not blended twice in the
  // corners.
  canvas.fillRect(x, y, w, bodyTop - y, applyOpacity(c.top, opacity));
  canvas.fillRect(x, bodyBottom, w, y + h - bodyBottom, applyOpacity(c.bottom, opacity));
  canvas.fillRect(x, bodyTop, bodyLeft - x, bodyHeight, applyOpacity(c.left, opacity));
  canvas.fillRect(bodyRight, bodyTop, x + w - bodyRight, bodyHeight, applyOpacity(c.right, opacity));
}

// ---------------------------------------------------------------- RoundRectShape

void RoundRectShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::int32_t opacity) {
  if (w < 1 || h < 1 || opacity < 1) return;
  const EdgeColors& c = props_.colors;
  const std::int32_t b = props_.borderWidth;
  // The body sits inside the border, and its radius shrinks by the border width so that both
  // curves share a centre.
  canvas.fillRoundRect(x + b, y + b, w - 2 * b, h - 2 * b, props_.borderRadius - b, applyOpacity(c.body, opacity));
  if (b > 0) {
    const std::uint32_t t = applyOpacity(c.top, opacity), r = applyOpacity(c.right, opacity);
    const std::uint32_t btm = applyOpacity(c.bottom, opacity), l = applyOpacity(c.left, opacity);
    // Three entries per side, running top, right, bottom, left. The list begins in the middle of
    // the top side, which is why the third top entry comes last.
    const image::RoundRectBorderColors colors{{t, t, r, r, r, btm, btm, btm, l, l, l, t}};
    canvas.drawRoundRectBorder(x, y, w, h, props_.borderRadius, b, colors);
  }
}

// ---------------------------------------------------------------- CheckedRectShape

void CheckedRectShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            std::int32_t opacity) {
  (void)w;
  const EdgeColors& c = props_.colors;
  const std::int32_t s = props_.boxSize;
  const std::int32_t bx = x + props_.boxMargin;
  // The box keeps its fixed size: it is centred in the height and stays at the left margin,
  // whatever the width.
  const std::int32_t by = y + (h - s) / 2;
  auto visible = [](std::uint32_t color) { return (color >> 24) != 0; };
  // The body is one pixel smaller on every side, which leaves the outer ring to the border lines
  // drawn next.
  if (visible(c.body)) canvas.fillRect(bx + 1, by + 1, s - 2, s - 2, applyOpacity(c.body, opacity));
  // The border and the tick keep their own alpha: only the body fades.
  if (visible(c.left)) canvas.fillRect(bx, by, 1, s, c.left);
  // Each corner pixel belongs to two edges and is painted by both, so the order of these calls
  // decides which colour ends up on top.
  if (visible(c.top)) canvas.fillRect(bx, by, s, 1, c.top);
  if (visible(c.right)) canvas.fillRect(bx + s - 1, by, 1, s, c.right);
  if (visible(c.bottom)) canvas.fillRect(bx, by + s - 1, s, 1, c.bottom);
  if (visible(props_.colorCheck)) {
    // The tick gets its thickness from repeated strokes, one per fifth of the box. A box under 5
    // pixels still gets one.
    const std::int32_t n = std::max(1, s / 5);
    // Tenths in 64 bits: a huge box must not overflow the products.
    auto tenths = [s](std::int64_t k) { return static_cast<std::int32_t>(k * s / 10); };
    // Each pass draws the same two-part line one pixel higher. For a box of 20 the first pass
    // joins (4, 12), (8, 16) and (16, 8), counted from the box corner, and three more passes
    // follow.
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t x0 = bx + s / 5, y0 = by + tenths(6) - i;
      const std::int32_t x1 = bx + tenths(4), y1 = by + tenths(8) - i;
      const std::int32_t x2 = bx + tenths(8), y2 = by + tenths(4) - i;
      canvas.drawLine(x0, y0, x1, y1, props_.colorCheck);
      canvas.drawLine(x1, y1, x2, y2, props_.colorCheck);
    }
  }
}

// ---------------------------------------------------------------- DoubleCircleShape

void DoubleCircleShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                             std::int32_t opacity) {
  (void)w;
  (void)opacity;
  // The centre leaves margin plus radius free on its left, matching the minimum width of twice
  // that plus 1: margin 2 and radius 6 give x + 8 within 17 pixels. The inner circle is painted
  // after the outer one so that it stays visible.
  const std::int32_t cx = x + props_.circleMargin + props_.outerRadius;
  const std::int32_t cy = y + h / 2;
  auto visible = [](std::uint32_t color) { return (color >> 24) != 0; };
  if (visible(props_.colorOuterFill)) canvas.fillCircle(cx, cy, props_.outerRadius, props_.colorOuterFill);
  if (visible(props_.colorOuterLine)) canvas.drawCircle(cx, cy, props_.outerRadius, props_.colorOuterLine);
  if (visible(props_.colorInnerFill)) canvas.fillCircle(cx, cy, props_.innerRadius, props_.colorInnerFill);
  if (visible(props_.colorInnerLine)) canvas.drawCircle(cx, cy, props_.innerRadius, props_.colorInnerLine);
}

// ---------------------------------------------------------------- TriangleInFilledRectShape

void TriangleInFilledRectShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w,
                                     std::int32_t h, std::int32_t opacity) {
  if (w <= 0 || h <= 0) return;
  // The background comes from the base class, which holds its own copy of the rectangle's
  // properties. It is drawn even when the triangle below has no size or an unknown direction.
  FilledRectShape::draw(canvas, x, y, w, h, opacity);
  const std::int32_t tw = props_.triangleWidth;
  const std::int32_t th = props_.triangleHeight;
  if (tw <= 0 || th <= 0) return;
  const float m = static_cast<float>(props_.triangleMargin);
  const float left = static_cast<float>(x) + m +
                     static_cast<float>(w - 2 * props_.triangleMargin - tw) * static_cast<float>(props_.triangleAlignX) * 0.5f;
  const float top = static_cast<float>(y) + m +
                    static_cast<float>(h - 2 * props_.triangleMargin - th) * static_cast<float>(props_.triangleAlignY) * 0.5f;
  const float right = left + static_cast<float>(tw);
  const float bottom = top + static_cast<float>(th);
  // Width gained per row. The triangle is painted as one-pixel rows whose edges l and r move by dl
  // and dr after each row.
  const float k = static_cast<float>(tw) / static_cast<float>(th);
  float l = 0, r = 0, dl = 0, dr = 0;
  switch (props_.triangleDir) {
    // Directions 0 and 2 have the tip at the top or the bottom, and their edges move half of k per
    // row. Directions 1 and 3 have the tip at the right or the left: one edge stands still while
    // the other crosses the full width in half the height and then turns back.
    case 0: l = r = (left + right) / 2; dl = -k / 2; dr = k / 2; break;
    case 1: l = r = left; dl = 0; dr = 2 * k; break;
    case 2: l = left; r = right; dl = k / 2; dr = -k / 2; break;
    case 3: l = r = right; dl = -2 * k; dr = 0; break;
    default: return;
  }
  // Starts half a row in, so that each row is measured at its middle. A triangle 8 wide and 4 high
  // with its tip at the top gets rows of 1, 3, 5 and 7 pixels.
  l += dl / 2;
  r += dr / 2;
  const std::uint32_t color = applyOpacity(props_.colorTriangle, opacity);
  // Adding 0.5 and flooring rounds the same way on both sides of 0, whereas a bare cast would
  // shift triangles at negative coordinates.
  const auto rowEnd = static_cast<std::int32_t>(std::floor(bottom + 0.5f));
  for (auto row = static_cast<std::int32_t>(std::floor(top + 0.5f)); row < rowEnd; ++row) {
    const auto fl = static_cast<std::int32_t>(std::floor(l + 0.5f));
    const auto fr = static_cast<std::int32_t>(std::floor(r + 0.5f));
    canvas.fillRect(fl, row, std::max(0, fr - fl), 1, color);
    l += dl;
    r += dr;
    // An edge that runs past its side is mirrored back and reversed, which makes the sideways
    // tips. With width and height 8 in direction 1, r goes 1, 3, 5, 7, then 9 is mirrored to 7,
    // and on to 5, 3, 1.
    if (l < left) {
      l = 2 * left - l;
      dl = -dl;
    }
    if (r > right) {
      r = 2 * right - r;
      dr = -dr;
    }
  }
}

// ---------------------------------------------------------------- CompositeShape

void CompositeShape::attach() {
  // Passes the use on to both parts, so pictures inside a composite are counted like those used
  // directly.
  if (props_.bottom) props_.bottom->attach();
  if (props_.top) props_.top->attach();
}

void CompositeShape::detach() {
  if (props_.bottom) props_.bottom->detach();
  if (props_.top) props_.top->detach();
}

void CompositeShape::draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::int32_t opacity) {
  // Bottom goes first so that top covers it. Both get the full rectangle, and the composite's own
  // insets play no part here.
  if (props_.bottom) props_.bottom->draw(canvas, x, y, w, h, opacity);
  if (props_.top) props_.top->draw(canvas, x, y, w, h, opacity);
}

bool CompositeShape::hitTest(std::int32_t px, std::int32_t py, const Rect& rect) {
  return (props_.bottom && props_.bottom->hitTest(px, py, rect)) || (props_.top && props_.top->hitTest(px, py, rect));
}

namespace {
// Merges one measure of two optional shapes: an absent one has no say, and `none` is the answer
// when both are absent.
template <class F>
std::int32_t combine(const std::shared_ptr<Shape>& a, const std::shared_ptr<Shape>& b, F get, bool larger,
                     std::int32_t none) {
  if (!a && !b) return none;
  if (!a) return get(*b);
  if (!b) return get(*a);
  return larger ? std::max(get(*a), get(*b)) : std::min(get(*a), get(*b));
}
}  // namespace

// The larger minimum wins, since both parts fill the same rectangle: 16 and 24 give 24.
std::int32_t CompositeShape::getMinimumWidth() const {
  return combine(props_.bottom, props_.top, [](const Shape& s) { return s.getMinimumWidth(); }, true, 0);
}
std::int32_t CompositeShape::getMinimumHeight() const {
  return combine(props_.bottom, props_.top, [](const Shape& s) { return s.getMinimumHeight(); }, true, 0);
}
// Here the smaller limit wins, so a picture of fixed width 24 over an unbounded rectangle limits
// the pair to 24.
std::int32_t CompositeShape::getMaximumWidth() const {
  return combine(props_.bottom, props_.top, [](const Shape& s) { return s.getMaximumWidth(); }, false,
                 kUnboundedSize);
}
std::int32_t CompositeShape::getMaximumHeight() const {
  return combine(props_.bottom, props_.top, [](const Shape& s) { return s.getMaximumHeight(); }, false,
                 kUnboundedSize);
}

}  // namespace vell::wul
