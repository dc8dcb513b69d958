#pragma once
// The one place where text meets the system's fonts: a font made for a description, its
// metrics, and one character at a time rendered as an 8-bit coverage bitmap with the metrics
// and grey levels of GDI's outline call. Generic face names map to installed faces by the
// system code page; vertical text uses the "@" faces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/image/image.h"

namespace vell::platform {
class Font;
}

namespace vell::image {

struct FontDesc {
  static constexpr std::int32_t kItalic = 1;
  static constexpr std::int32_t kFixedPitch = 2;
  static constexpr std::int32_t kVertical = 4;

  std::u16string face;
  std::int32_t width = 0;
  std::int32_t size = 16;  // em height in pixels
  std::int32_t weight = 400;
  std::int32_t flags = 0;

  bool isVertical() const { return (flags & kVertical) != 0; }
  bool operator==(const FontDesc&) const = default;
};

class GdiGlyphRenderer {
 public:
  enum State : std::int32_t { kNoFont = 0, kFontReady = 1, kMetricsKnown = 2, kBitmapReady = 3 };

  GdiGlyphRenderer();
  ~GdiGlyphRenderer();
  GdiGlyphRenderer(const GdiGlyphRenderer&) = delete;
  GdiGlyphRenderer& operator=(const GdiGlyphRenderer&) = delete;

  // False when no font can be made; the previous font and state then remain.
  bool setFont(const FontDesc& desc);
  bool renderGlyph(std::int32_t code);

  // The face to ask for: generic names by the code page, "@" for vertical text.
  static std::u16string mapFaceName(const FontDesc& desc, std::int32_t codePage);
  static std::u16string mapFaceName(const FontDesc& desc);

  std::int32_t state() const { return state_; }
  const FontDesc& fontDesc() const { return desc_; }
  std::u16string faceName() const;

  std::int32_t height() const { return height_; }
  std::int32_t ascent() const { return ascent_; }
  std::int32_t descent() const { return descent_; }
  std::int32_t averageCharWidth() const { return averageCharWidth_; }
  std::int32_t underlinePosition() const { return underlinePosition_; }
  std::int32_t underlineSize() const { return underlineSize_; }
  std::int32_t strikeoutPosition() const { return strikeoutPosition_; }
  std::int32_t strikeoutSize() const { return strikeoutSize_; }

  // The last rendered character (states 2 and 3).
  std::int32_t currentChar() const { return currentChar_; }
  std::int32_t glyphLead() const { return lead_; }
  std::int32_t glyphExtent() const { return extent_; }
  std::int32_t glyphTrail() const { return trail_; }
  std::int32_t cellIncX() const { return cellIncX_; }
  std::int32_t cellIncY() const { return cellIncY_; }  // absolute value
  std::int32_t glyphOriginX() const { return originX_; }
  std::int32_t glyphNegOriginY() const { return negOriginY_; }  // box top below the baseline
  std::int32_t blackBoxWidth() const { return blackBoxX_; }
  std::int32_t blackBoxHeight() const { return blackBoxY_; }
  // The bitmap (state 3): it views the renderer's buffer and is valid until the next render.
  const std::shared_ptr<ImageBS>& bitmap() const { return bitmap_; }

 private:
  std::int32_t state_ = kNoFont;
  FontDesc desc_;
  std::int32_t height_ = 0, ascent_ = 0, descent_ = 0, averageCharWidth_ = 0;
  std::int32_t underlinePosition_ = 0, underlineSize_ = 1, strikeoutPosition_ = 0, strikeoutSize_ = 1;
  std::int32_t currentChar_ = -1;
  std::int32_t lead_ = 0, extent_ = 0, trail_ = 0;
  std::int32_t cellIncX_ = 0, cellIncY_ = 0, originX_ = 0, negOriginY_ = 0;
  std::int32_t blackBoxX_ = 0, blackBoxY_ = 0;
  std::shared_ptr<ImageBS> bitmap_;
  std::unique_ptr<platform::Font> font_;
  std::vector<std::uint8_t> buffer_;  // grown when a glyph needs more, never shrunk
};

}  // namespace vell::image
