/*
 * Takes one character item's sizes from the font, then narrows full-width punctuation.
 */
#include "framework/screen/text_layout_measure.h"

#include "framework/screen/glyph_cache.h"

namespace vell::textlayout {

std::int32_t measureCharacter(vell::image::RasterFont& font, Inline& item) {
  item.advance = 0;
  if (item.code >= 32 && font.selectGlyph(item.code))
    item.advance = font.getGlyphLead() + font.getGlyphExtent() + font.getGlyphTrail();
  item.emAdvance = 2 * font.getAverageCharWidth();
  item.ascent = font.getAscent();
  item.height = font.getHeight();
  std::int32_t shift = 0;
  // Runs last because it needs the measured advance and the em; punctuation gets half an em even
  // without a glyph.
  fitFullWidthPunctuation(item.code, item.emAdvance, item.advance, shift);
  return shift;
}

}  // namespace vell::textlayout
