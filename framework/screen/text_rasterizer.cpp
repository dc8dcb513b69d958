/*
 * Measures and draws text with alignment, spacing, underline, strikeout and a decoration pass
 * beneath the body. TextLayout::walk moves a pen through the lines and calls hooks; its subclasses
 * use them to collect the layout box, collect the painted box, or draw. TextRasterizer builds a
 * new walker for each call or pass, since a walk uses up its text position. The walkers share one
 * RasterFont and change its selected glyph and outline as they go, so each drawing pass sets its
 * outline before selecting glyphs.
 */
#include "framework/screen/text_rasterizer.h"

#include <algorithm>
#include <tuple>

#include "framework/core/saturate.h"
#include "framework/io/text_encoding.h"

namespace vell::image {

namespace {

// Computed in 64 bits and then clamped, so long text or large spacing does not overflow the pen.
TextPoint add(TextPoint p, TextPoint step, std::int64_t k) {
  return {clampToPenReach(p.x + step.x * k), clampToPenReach(p.y + step.y * k)};
}

// The next code point without moving past it (0 at the end).
std::int32_t peek(const char16_t* p) { return static_cast<std::int32_t>(text::decodeUtf16(p, nullptr)); }

bool visible(std::uint32_t argb) { return (argb >> 24) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------

TextLayout::TextLayout(RasterFont& font, const char16_t* text, TextPoint origin, std::int32_t lineSpacing,
                       std::int32_t letterSpacing, std::int32_t blockFactor, std::int32_t lineFactor)
    : font_(font), text_(text), origin_{clampToPenReach(origin.x), clampToPenReach(origin.y)},
      lineSpacing_(lineSpacing), letterSpacing_(letterSpacing), blockFactor_(blockFactor), lineFactor_(lineFactor),
      pos_(text), lineStart_(origin_), pen_(origin_) {
  const bool vertical = font.isVertical();
  lineStep_ = vertical ? TextPoint{-1, 0} : TextPoint{0, 1};
  charStep_ = vertical ? TextPoint{0, 1} : TextPoint{1, 0};
  if (blockFactor_ != 0) {
    // One line height is left out because the pen already stands on the first line. Three lines of
    // height 20 with spacing 4 span 68, so factor 1 shifts by -24, putting the middle line on the
    // origin, and factor 2 by -48, putting the last line there.
    const std::int64_t shift = static_cast<std::int64_t>(blockFactor_) * (blockExtent() - font_.getHeight()) / -2;
    lineStart_ = pen_ = add(lineStart_, lineStep_, shift);
  }
}

// Counts lines the way walk visits them: a trailing newline adds no empty line, so "a" plus a
// newline is one line. It reads through its own pointer and leaves pos_ alone.
std::int32_t TextLayout::blockExtent() const {
  std::int64_t lines = 0;
  bool lineHasChars = false;
  for (const char16_t* p = text_;;) {
    const char32_t c = text::decodeUtf16(p, nullptr);
    if (c == 0) break;
    if (c == 10) {
      ++lines;
      lineHasChars = false;
    } else {
      lineHasChars = true;
    }
  }
  if (lineHasChars) ++lines;
  if (lines == 0) return 0;
  return saturateToInt32(lines * font_.getHeight() + (lines - 1) * lineSpacing_);
}

std::int32_t TextLayout::lineLength(const char16_t* p) {
  std::int64_t length = 0;
  bool any = false;
  for (;;) {
    const char32_t c = text::decodeUtf16(p, nullptr);
    if (c == 0 || c == 10) break;
    if (!font_.selectGlyph(static_cast<std::int32_t>(c))) continue;
    length += static_cast<std::int64_t>(font_.getGlyphLead()) + font_.getGlyphExtent() + font_.getGlyphTrail() + letterSpacing_;
    any = true;
  }
  // Spacing counts only between glyphs: three advances of 10 with spacing 2 give 36 - 2 = 34.
  return saturateToInt32(any ? length - letterSpacing_ : 0);
}

void TextLayout::walk() {
  // Must run before any glyph is measured, as TextPainter sets the outline here.
  onBegin();
  while (peek(pos_) != 0) {
    pen_ = lineStart_;
    // A line of length 34 moves back 17 for factor 1 (centred) and 34 for factor 2 (ending at the
    // origin).
    if (lineFactor_ != 0) pen_ = add(pen_, charStep_, static_cast<std::int64_t>(lineLength(pos_)) * lineFactor_ / -2);
    onLineStart();
    for (;;) {
      // Peeking leaves pos_ on the terminator, so the outer loop sees the end too. A newline is
      // consumed below, which lets the next line start after it.
      if (peek(pos_) == 0) break;
      const std::int32_t c = static_cast<std::int32_t>(text::decodeUtf16(pos_, nullptr));
      if (c == 10) break;
      if (!font_.selectGlyph(c)) continue;  // no glyph: skipped, the pen stays
      // The hook relies on the glyph still being selected and the pen standing at its start, so it
      // runs before the advance.
      onChar(c);
      pen_ = add(pen_, charStep_,
                 static_cast<std::int64_t>(font_.getGlyphLead()) + font_.getGlyphExtent() + font_.getGlyphTrail() +
                     letterSpacing_);
    }
    onLineEnd();
    lineStart_ = add(lineStart_, lineStep_, static_cast<std::int64_t>(font_.getHeight()) + lineSpacing_);
  }
  onEnd();
}

// ---------------------------------------------------------------------------------------------

namespace {

class TextMeasurerForLayout final : public TextLayout {
 public:
  using TextLayout::TextLayout;
  Rect result() const {
    if (!any_ || maxX_ - minX_ <= 0 || maxY_ - minY_ <= 0) return {};
    return {minX_, minY_, maxX_ - minX_, maxY_ - minY_};
  }

 protected:
  // Each line adds two opposite corners built from advances and font height, not glyph shapes.
  // With ascent 16, height 20 and a pen going from (0, 0) to (30, 0), they are (0, -16) and (30,
  // 4), a box of 30 by 20.
  void onLineStart() override { take(add(pen_, lineStep_, -static_cast<std::int64_t>(font_.getAscent()))); }
  void onLineEnd() override { take(add(pen_, lineStep_, font_.getHeight() - font_.getAscent())); }

 private:
  void take(TextPoint p) {
    // The first point sets all four limits, so the initial zeros do not pull the box towards (0,
    // 0).
    if (!any_) {
      minX_ = maxX_ = p.x;
      minY_ = maxY_ = p.y;
      any_ = true;
      return;
    }
    minX_ = std::min(minX_, p.x);
    maxX_ = std::max(maxX_, p.x);
    minY_ = std::min(minY_, p.y);
    maxY_ = std::max(maxY_, p.y);
  }
  bool any_ = false;
  std::int32_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

class TextPainterBase : public TextLayout {
 public:
  TextPainterBase(RasterFont& font, const char16_t* text, TextPoint origin, std::int32_t lineSpacing,
                  std::int32_t letterSpacing, std::int32_t blockFactor, std::int32_t lineFactor, bool strikeout,
                  bool underline)
      : TextLayout(font, text, origin, lineSpacing, letterSpacing, blockFactor, lineFactor),
        strikeout_(strikeout), underline_(underline) {}

 protected:
  void onLineStart() override { linePen_ = pen_; }

  // An underline or strikeout along the line walked so far, grown by the margins.
  Rect decorationRect(std::int32_t position, std::int32_t thickness, std::int32_t left, std::int32_t top,
                      std::int32_t right, std::int32_t bottom) const {
    const bool vertical = charStep_.y != 0;
    // Negative letter spacing can move the pen backwards; the length then stops at 0.
    const std::int32_t len = std::max(vertical ? pen_.y - linePen_.y : pen_.x - linePen_.x, 0);
    if (vertical)
      return {linePen_.x + position - thickness - 1 - left, linePen_.y - top, thickness + left + right, len + top + bottom};
    // Position counts upwards from the pen: with pen y 100, position -2, thickness 1 and margins
    // of 3, the bar starts at y 99 and is 7 high.
    return {linePen_.x - left, linePen_.y - position - top, len + left + right, thickness + top + bottom};
  }

  bool strikeout_;
  bool underline_;
  TextPoint linePen_;
};

class TextMeasurerForPaint final : public TextPainterBase {
 public:
  using TextPainterBase::TextPainterBase;
  const Rect& result() const { return rect_; }

 protected:
  void onChar(std::int32_t) override {
    const GlyphBox b = font_.getGlyphBox();
    uniteRect(rect_, Rect(pen_.x + b.left, pen_.y + b.top, b.width, b.height));
  }
  void onLineEnd() override {
    if (underline_) uniteRect(rect_, decorationRect(font_.getUnderlinePosition(), font_.getUnderlineSize(), 0, 0, 0, 0));
    if (strikeout_) uniteRect(rect_, decorationRect(font_.getStrikeoutPosition(), font_.getStrikeoutSize(), 0, 0, 0, 0));
  }

 private:
  Rect rect_;
};

class TextPainter final : public TextPainterBase {
 public:
  TextPainter(RasterFont& font, const char16_t* text, TextPoint origin, std::int32_t lineSpacing,
              std::int32_t letterSpacing, std::int32_t blockFactor, std::int32_t lineFactor, bool strikeout,
              bool underline, Image& image, std::uint32_t color, const GlyphGrowth& growth)
      : TextPainterBase(font, text, origin, lineSpacing, letterSpacing, blockFactor, lineFactor, strikeout, underline),
        image_(image), bitmap_(dynamic_cast<ImageBitmap*>(&image)), color_(color), growth_(growth) {}

 protected:
  void onBegin() override { font_.setOutline(growth_.x, growth_.y, growth_.scale); }
  void onChar(std::int32_t) override {
    const GlyphBox b = font_.getGlyphBox();
    // Blank glyphs draw nothing, though walk still advances past them. bitmap_ is null when the
    // image is not an ImageBitmap: glyphs are then skipped, while underlines still go through
    // image_.fillRect.
    if (b.width <= 0 || b.height <= 0 || !bitmap_) return;
    // Glyphs wholly outside the clip rectangle are neither masked nor drawn.
    const Rect box(pen_.x + b.left + image_.originX(), pen_.y + b.top + image_.originY(), b.width, b.height);
    if (!box.intersects(image_.clipRect())) return;
    if (auto mask = font_.getGlyphMask()) bitmap_->fillThroughMask(pen_.x, pen_.y, color_, mask.get());
  }
  void onLineEnd() override {
    const GlyphGrowth& g = font_.growth();
    if (underline_) fill(decorationRect(font_.getUnderlinePosition(), font_.getUnderlineSize(), g.x, g.y, g.x, g.y));
    if (strikeout_) fill(decorationRect(font_.getStrikeoutPosition(), font_.getStrikeoutSize(), g.x, g.y, g.x, g.y));
  }

 private:
  void fill(const Rect& r) { image_.fillRect(r.x, r.y, r.width, r.height, color_); }

  Image& image_;
  ImageBitmap* bitmap_;
  std::uint32_t color_;
  GlyphGrowth growth_;
};

// Moves a box by the pass offset and grows it on all sides. Box (0, -16, 30, 20) with offset (2,
// 2) and growth 1 becomes (1, -15, 32, 22); an empty box stays empty instead of gaining the
// margins.
Rect passRect(const Rect& r, TextPoint offset, const GlyphGrowth& g) {
  if (r.isEmpty()) return {};
  return {offset.x + r.x - g.x, offset.y + r.y - g.y, r.width + 2 * g.x, r.height + 2 * g.y};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TextRasterizer::TextRasterizer() : font_(std::make_unique<RasterFont>()) {}

// Flags other than these three are dropped. desc_ and fontSet_ change only after the font accepts
// the description, so a failure leaves them as they were.
bool TextRasterizer::setFont(const FontDesc& desc) {
  FontDesc d = desc;
  d.flags &= FontDesc::kItalic | FontDesc::kFixedPitch | FontDesc::kVertical;
  if (!font_->setFont(d, GlyphGrowth{0, 0, 1})) return false;
  desc_ = d;
  fontSet_ = true;
  return true;
}

bool TextRasterizer::setFontParams(const std::u16string& face, std::int32_t size, std::int32_t width,
                                   std::int32_t weight, bool italic, bool fixedPitch, bool vertical) {
  FontDesc d;
  d.face = face;
  d.size = size;
  d.width = width;
  d.weight = weight;
  d.flags = (italic ? FontDesc::kItalic : 0) | (fixedPitch ? FontDesc::kFixedPitch : 0) |
            (vertical ? FontDesc::kVertical : 0);
  return setFont(d);
}

std::int32_t TextRasterizer::getFontHeight() const { return font_->getHeight(); }
std::int32_t TextRasterizer::getFontAscent() const { return font_->getAscent(); }
std::int32_t TextRasterizer::getFontDescent() const { return font_->getDescent(); }
std::int32_t TextRasterizer::getAverageCharWidth() const { return font_->getAverageCharWidth(); }

// The walker keeps a pointer into text, which must outlive it. The box is relative to the origin
// and leaves out the offsets and growth of the passes.
Rect TextRasterizer::measureLayout(const std::u16string& text, std::int32_t blockFactor, std::int32_t lineFactor) {
  TextMeasurerForLayout m(*font_, text.c_str(), {0, 0}, lineSpacing_, letterSpacing_, blockFactor, lineFactor);
  m.walk();
  return m.result();
}

Rect TextRasterizer::measurePaint(const std::u16string& text, std::int32_t blockFactor, std::int32_t lineFactor) {
  // The boxes must be measured ungrown, since passRect adds each pass's growth afterwards and a
  // leftover outline would count twice.
  font_->setOutline(0, 0, 1);
  TextMeasurerForPaint m(*font_, text.c_str(), {0, 0}, lineSpacing_, letterSpacing_, blockFactor, lineFactor,
                         strikeout_, underline_);
  m.walk();
  Rect result;
  if (visible(decorColor_)) result = passRect(m.result(), decorOffset_, decorGrowth_);
  if (visible(bodyColor_)) result = Rect::unite(result, passRect(m.result(), bodyOffset_, bodyGrowth_));
  return result;
}

void TextRasterizer::draw(Image& image, std::int32_t x, std::int32_t y, const std::u16string& text,
                          std::int32_t blockFactor, std::int32_t lineFactor) {
  struct Pass {
    std::uint32_t color;
    TextPoint offset;
    GlyphGrowth growth;
  };
  // The body comes second so that it lies over the decoration. Each pass needs its own painter, as
  // walk leaves pos_ at the end of the text.
  for (const Pass& p : {Pass{decorColor_, decorOffset_, decorGrowth_}, Pass{bodyColor_, bodyOffset_, bodyGrowth_}}) {
    if (!visible(p.color)) continue;
    const TextPoint origin{clampToPenReach(std::int64_t{x} + p.offset.x), clampToPenReach(std::int64_t{y} + p.offset.y)};
    TextPainter painter(*font_, text.c_str(), origin, lineSpacing_, letterSpacing_,
                        blockFactor, lineFactor, strikeout_, underline_, image, p.color, p.growth);
    painter.walk();
  }
}

Rect TextRasterizer::getCharBounds(std::int32_t character) {
  Rect r;
  for (const auto& [color, offset, growth] : {std::tuple{decorColor_, decorOffset_, decorGrowth_},
                                              std::tuple{bodyColor_, bodyOffset_, bodyGrowth_}}) {
    if (!visible(color)) continue;
    // Set before the glyph is selected, so that the box is the one for this pass's growth.
    font_->setOutline(growth.x, growth.y, growth.scale);
    // A missing glyph empties the whole result, whereas drawChar just skips the pass.
    if (!font_->selectGlyph(character)) return {};
    const GlyphBox b = font_->getGlyphBox();
    uniteRect(r, Rect(offset.x + b.left, offset.y + b.top, b.width, b.height));
  }
  return r;
}

Rect TextRasterizer::drawChar(Image& image, std::int32_t x, std::int32_t y, std::int32_t character) {
  Rect r;
  for (const auto& [color, offset, growth] : {std::tuple{decorColor_, decorOffset_, decorGrowth_},
                                              std::tuple{bodyColor_, bodyOffset_, bodyGrowth_}}) {
    if (!visible(color)) continue;
    font_->setOutline(growth.x, growth.y, growth.scale);
    if (!font_->selectGlyph(character)) continue;
    const auto mask = font_->getGlyphMask();
    if (!mask) continue;
    // The mask's origin is where the pen sits inside it: with x 100, offset 2 and origin 3, the
    // mask starts at 99.
    const std::int32_t mx = x + offset.x - mask->originX();
    const std::int32_t my = y + offset.y - mask->originY();
    image.drawMaskColor(mx, my, -mask->originX(), -mask->originY(), mask->width(), mask->height(), color, mask.get());
    // Reports the full mask rectangle, even where it runs past the image.
    uniteRect(r, Rect(mx, my, mask->width(), mask->height()));
  }
  return r;
}

}  // namespace vell::image
