#pragma once
// Plain text drawing for labels, buttons, text layers and tooltips: one font, optional underline
// and strikeout, a decoration pass (outline or shadow) under a body pass. Lines are separated by
// line feeds; there is no wrapping. It also measures texts by their line boxes and by the
// pixels that drawing touches.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/rect.h"
#include "framework/image/image.h"
#include "framework/screen/glyph_cache.h"

namespace vell::image {

struct TextPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Pens stop at this distance from the origin whatever the spacings, alignments and box ask: a
// text walked farther lies outside every picture, and a pen plus a glyph's offsets and a
// picture's origin stays within the int32 range.
inline constexpr std::int32_t kTextPenReach = 1 << 29;
inline std::int32_t clampToPenReach(std::int64_t v) {
  return static_cast<std::int32_t>(v < -kTextPenReach ? -kTextPenReach : v > kTextPenReach ? kTextPenReach : v);
}

// The walk over a text shared by every measurement and drawing; subclasses act in the hooks.
class TextLayout {
 public:
  TextLayout(RasterFont& font, const char16_t* text, TextPoint origin, std::int32_t lineSpacing,
             std::int32_t letterSpacing, std::int32_t blockFactor, std::int32_t lineFactor);
  virtual ~TextLayout() = default;

  void walk();
  // n lines x font height + (n - 1) x line spacing; an empty last line does not count.
  std::int32_t blockExtent() const;
  // Advances (plus letter spacing) of the glyphs from `p` to the line's end, less one spacing.
  std::int32_t lineLength(const char16_t* p);

 protected:
  virtual void onBegin() {}
  virtual void onLineStart() {}
  virtual void onChar(std::int32_t) {}
  virtual void onLineEnd() {}
  virtual void onEnd() {}

  RasterFont& font_;
  const char16_t* text_;
  TextPoint origin_;
  std::int32_t lineSpacing_;
  std::int32_t letterSpacing_;
  std::int32_t blockFactor_;
  std::int32_t lineFactor_;
  TextPoint lineStep_;  // (0, 1) horizontal, (-1, 0) vertical
  TextPoint charStep_;  // (1, 0) horizontal, (0, 1) vertical
  const char16_t* pos_;
  TextPoint lineStart_;
  TextPoint pen_;
};

class TextRasterizer {
 public:
  TextRasterizer();

  bool setFont(const FontDesc& desc);
  bool setFontParams(const std::u16string& face, std::int32_t size, std::int32_t width, std::int32_t weight,
                     bool italic, bool fixedPitch, bool vertical);
  void setStrikeout(bool on) { strikeout_ = on; }
  void setUnderline(bool on) { underline_ = on; }
  void setBodyColor(std::uint32_t argb) { bodyColor_ = argb; }
  void setBodyBlur(std::int32_t width, std::int32_t height, std::int32_t scale) { bodyGrowth_ = {width, height, scale}; }
  void setBodyShift(std::int32_t x, std::int32_t y) { bodyOffset_ = {x, y}; }
  void setDecorColor(std::uint32_t argb) { decorColor_ = argb; }
  void setDecorBlur(std::int32_t width, std::int32_t height, std::int32_t scale) { decorGrowth_ = {width, height, scale}; }
  void setDecorShift(std::int32_t x, std::int32_t y) { decorOffset_ = {x, y}; }
  void setLineSpacing(std::int32_t pixels) { lineSpacing_ = pixels; }
  void setLetterSpacing(std::int32_t pixels) { letterSpacing_ = pixels; }

  const FontDesc& fontDesc() const { return desc_; }
  const std::u16string& getFaceName() const { return desc_.face; }
  std::int32_t getFontSize() const { return desc_.size; }
  std::int32_t getFontWidth() const { return desc_.width; }
  std::int32_t getFontWeight() const { return desc_.weight; }
  std::int32_t getFontFlags() const { return desc_.flags; }
  bool getStrikeout() const { return strikeout_; }
  bool getUnderline() const { return underline_; }
  std::uint32_t getBodyColor() const { return bodyColor_; }
  const GlyphGrowth& getBodyBlur() const { return bodyGrowth_; }
  TextPoint getBodyShift() const { return bodyOffset_; }
  std::uint32_t getDecorColor() const { return decorColor_; }
  const GlyphGrowth& getDecorBlur() const { return decorGrowth_; }
  TextPoint getDecorShift() const { return decorOffset_; }
  std::int32_t getLineSpacing() const { return lineSpacing_; }
  std::int32_t getLetterSpacing() const { return letterSpacing_; }

  std::int32_t getFontHeight() const;
  std::int32_t getFontAscent() const;
  std::int32_t getFontDescent() const;
  std::int32_t getAverageCharWidth() const;
  bool isVertical() const { return desc_.isVertical(); }
  RasterFont& font() { return *font_; }

  Rect measureLayout(const std::u16string& text, std::int32_t blockFactor = 0, std::int32_t lineFactor = 0);
  Rect measurePaint(const std::u16string& text, std::int32_t blockFactor = 0, std::int32_t lineFactor = 0);
  // (x, y) is the first line's baseline origin before alignment.
  void draw(Image& image, std::int32_t x, std::int32_t y, const std::u16string& text, std::int32_t blockFactor = 0,
            std::int32_t lineFactor = 0);
  Rect getCharBounds(std::int32_t character);
  Rect drawChar(Image& image, std::int32_t x, std::int32_t y, std::int32_t character);

 private:
  bool hasFont() const { return fontSet_; }

  std::unique_ptr<RasterFont> font_;
  bool fontSet_ = false;
  FontDesc desc_;
  bool strikeout_ = false;
  bool underline_ = false;
  std::uint32_t bodyColor_ = 0;
  GlyphGrowth bodyGrowth_;
  TextPoint bodyOffset_;
  std::uint32_t decorColor_ = 0;
  GlyphGrowth decorGrowth_;
  TextPoint decorOffset_;
  std::int32_t lineSpacing_ = 2;
  std::int32_t letterSpacing_ = 0;
};

}  // namespace vell::image
