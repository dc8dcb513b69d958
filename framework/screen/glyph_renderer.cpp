/*
 * Renders characters of one font into a reused byte buffer and derives their placement along the
 * line. setFont has to succeed before renderGlyph can; each render then replaces the metrics, the
 * buffer and the image laid over it. Asking again for the character just rendered returns at once,
 * so state_ and currentChar_ together decide whether the stored glyph still counts.
 */
#include "framework/screen/glyph_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/platform/codepage.h"
#include "framework/platform/font.h"

namespace vell::image {

namespace {

// GDI's 65 grey levels spread over the 8-bit range: 0 stays 0, v becomes 4v - 1.
void expandGreyLevels(std::uint8_t* p, std::size_t n) {
  // The cap at 64 keeps the result in a byte: 1 gives 3, 32 gives 127, 64 gives 255, while an
  // uncapped 65 would wrap round to 3.
  for (std::size_t i = 0; i < n; ++i) p[i] = p[i] == 0 ? 0 : static_cast<std::uint8_t>(4 * std::min<int>(p[i], 64) - 1);
}

}  // namespace

GdiGlyphRenderer::GdiGlyphRenderer() = default;
GdiGlyphRenderer::~GdiGlyphRenderer() = default;

std::u16string GdiGlyphRenderer::mapFaceName(const FontDesc& desc, std::int32_t codePage) {
  const bool vertical = desc.isVertical();
  const bool fixed = (desc.flags & FontDesc::kFixedPitch) != 0;
  const bool serif = desc.face == u"serif";
  if (serif || desc.face == u"sans-serif" || desc.face.empty()) {
    switch (codePage) {
      case 950: return u"MingLiU";
      case 936: return u"SimHei";
      case 932: {
        std::u16string f = serif ? (fixed ? u"MS Mincho" : u"MS PMincho") : (fixed ? u"MS Gothic" : u"MS PGothic");
        return vertical ? u"@" + f : f;
      }
      default: return u"MS Shell Dlg";
    }
  }
  // An empty face has already returned above, so reading the first character is valid here; a name
  // that already has the "@" is not given a second one.
  if (vertical && desc.face[0] != u'@') return u"@" + desc.face;
  return desc.face;
}

std::u16string GdiGlyphRenderer::mapFaceName(const FontDesc& desc) { return mapFaceName(desc, platform::systemCodePage()); }

std::u16string GdiGlyphRenderer::faceName() const { return font_ ? font_->familyName() : std::u16string(); }

bool GdiGlyphRenderer::setFont(const FontDesc& desc) {
  platform::FontRequest req;
  req.face = mapFaceName(desc);
  req.height = desc.size;  // the em height is |size|
  req.width = desc.width;
  req.weight = desc.weight;
  req.italic = (desc.flags & FontDesc::kItalic) != 0;
  req.fixedPitch = (desc.flags & FontDesc::kFixedPitch) != 0;
  req.vertical = desc.isVertical();
  auto font = platform::Font::create(req);
  if (!font) return false;
  font_ = std::move(font);
  bitmap_.reset();
  const platform::FontMetrics& m = font_->metrics();
  height_ = m.height;
  ascent_ = m.ascent;
  descent_ = m.descent;
  averageCharWidth_ = m.averageCharWidth;
  if (m.hasOutlineMetrics) {
    underlinePosition_ = m.underlinePosition;
    underlineSize_ = m.underlineSize;
    strikeoutPosition_ = m.strikeoutPosition;
    strikeoutSize_ = m.strikeoutSize;
  } else {
    underlinePosition_ = 0;
    underlineSize_ = 1;
    strikeoutPosition_ = height_ / 2;
    strikeoutSize_ = 1;
  }
  desc_ = desc;
  // Forgetting the character forces a new render even for the same code, since the old glyph came
  // from the previous font.
  currentChar_ = -1;
  state_ = kFontReady;
  return true;
}

bool GdiGlyphRenderer::renderGlyph(std::int32_t code) {
  if ((state_ == kMetricsKnown || state_ == kBitmapReady) && code == currentChar_) return true;
  if (state_ == kNoFont) return false;
  // Dropped before buffer_ is resized or overwritten, because the image points into it.
  bitmap_.reset();
  platform::GlyphImage g;
  if (code < 0 || code > 0x10FFFF || !font_->renderGlyph(static_cast<char32_t>(code), g)) {
    currentChar_ = -1;
    state_ = kFontReady;
    return false;
  }
  // A glyph without pixels, such as a space, still succeeds: it keeps its cell advance and gets a
  // 0 by 0 image.
  const bool empty = g.blackBoxX == 0 || g.blackBoxY == 0 || g.bits.empty();
  blackBoxX_ = empty ? 0 : static_cast<std::int32_t>(g.blackBoxX);
  blackBoxY_ = empty ? 0 : static_cast<std::int32_t>(g.blackBoxY);
  cellIncX_ = g.cellIncX;
  cellIncY_ = std::abs(g.cellIncY);
  originX_ = g.originX;
  negOriginY_ = -g.originY;
  if (desc_.isVertical()) {
    lead_ = negOriginY_;
    extent_ = blackBoxY_;
    // Lead, extent and trail add up to the advance: a cell of 20 with lead 3 and extent 14 leaves
    // trail 3. The trail is negative when the box overhangs the cell.
    trail_ = cellIncY_ - extent_ - lead_;
  } else {
    lead_ = originX_;
    extent_ = blackBoxX_;
    trail_ = cellIncX_ - extent_ - lead_;
  }
  currentChar_ = code;
  state_ = kMetricsKnown;

  std::int32_t pitch = 0;
  if (!empty) {
    if (buffer_.size() < g.bits.size()) buffer_.resize(g.bits.size());
    std::memcpy(buffer_.data(), g.bits.data(), g.bits.size());
    expandGreyLevels(buffer_.data(), g.bits.size());
    pitch = static_cast<std::int32_t>(g.pitch);
  }
  bitmap_ = std::make_shared<ImageBS>(ImageMemoryHolder(), empty ? nullptr : buffer_.data(), blackBoxX_, blackBoxY_,
                                      -originX_, g.originY, pitch);
  state_ = kBitmapReady;
  return true;
}

}  // namespace vell::image
