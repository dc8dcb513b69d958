/*
 * Places and measures text for the widgets on top of a rasterizer that keeps its line spacing as
 * state. Callers give a top-left corner or a rectangle; drawTextInRect() measures, works out the
 * corner and hands it to drawTextAt(), which shifts it to the baseline and draws. Measuring and
 * drawing both swap in the caller's line space for the call, so two calls on one object must not
 * overlap.
 */
#include "framework/ui/text_renderer.h"

#include <algorithm>

namespace vell::wul {

TextRenderer::TextRenderer(const TextRendererProps& p) {
  setup(p.face, p.width, p.height, p.weight, p.italic, p.monospace, p.strikeout, p.underline, p.bodyShiftX,
        p.bodyShiftY, p.bodyBlurWidth, p.bodyBlurHeight, p.bodyBlurScale, p.decorShiftX, p.decorShiftY,
        p.decorBlurWidth, p.decorBlurHeight, p.decorBlurScale);
  setBodyColor(p.bodyColor);
  setDecorColor(p.decorColor);
}

void TextRenderer::setup(const std::u16string& face, std::int32_t width, std::int32_t height, std::int32_t weight,
                         bool italic, bool monospace, bool strikeout, bool underline, std::int32_t bodyShiftX,
                         std::int32_t bodyShiftY, std::int32_t bodyBlurWidth, std::int32_t bodyBlurHeight,
                         std::int32_t bodyBlurScale, std::int32_t decorShiftX, std::int32_t decorShiftY,
                         std::int32_t decorBlurWidth, std::int32_t decorBlurHeight, std::int32_t decorBlurScale) {
  setFontParams(face, height, width, weight, italic, monospace, false);
  setStrikeout(strikeout);
  setUnderline(underline);
  setBodyShift(bodyShiftX, bodyShiftY);
  setBodyBlur(bodyBlurWidth, bodyBlurHeight, bodyBlurScale);
  setDecorShift(decorShiftX, decorShiftY);
  setDecorBlur(decorBlurWidth, decorBlurHeight, decorBlurScale);
}

void TextRenderer::setFace(const std::u16string& face) {
  if (face == fontDesc().face) return;
  // Starts from the current description, so the other font settings survive the change of face.
  image::FontDesc d = fontDesc();
  d.face = face;
  setFont(d);
}

CharMetrics TextRenderer::getCharMetrics(std::int32_t codePoint) {
  image::RasterFont& f = font();
  f.setOutline(0, 0, 1);
  // A code point that cannot be selected gives zeros, so its advance() is 0.
  if (!f.selectGlyph(codePoint)) return {};
  return CharMetrics{f.getGlyphLead(), f.getGlyphExtent(), f.getGlyphTrail()};
}

void TextRenderer::baselineOf(std::int32_t& x, std::int32_t& y) const {
  if (isVertical()) x -= getFontAscent();
  else y += getFontAscent();
}

void TextRenderer::drawChar(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t codePoint) {
  baselineOf(x, y);
  TextRasterizer::drawChar(canvas, x, y, codePoint);
}

void TextRenderer::drawTextAt(image::Image& canvas, std::int32_t x, std::int32_t y, const std::u16string& text,
                              std::int32_t lineSpace) {
  const std::int32_t saved = getLineSpacing();
  setLineSpacing(lineSpace);
  baselineOf(x, y);
  draw(canvas, x, y, text);
  setLineSpacing(saved);
}

Size TextRenderer::measureText(const std::u16string& text, std::int32_t lineSpace) {
  const std::int32_t saved = getLineSpacing();
  setLineSpacing(lineSpace);
  const Rect r = measureLayout(text);
  setLineSpacing(saved);
  // Only the height is replaced: an empty text measuring 0 high still takes up one line, while its
  // width stays as measured.
  return Size{r.width, r.height > 0 ? r.height : getFontHeight()};
}

void TextRenderer::drawTextInRect(image::Image& canvas, const Rect& rect, const std::u16string& text,
                                  std::int32_t lineSpace, std::int32_t alignHor, std::int32_t alignVer, std::int32_t dx,
                                  std::int32_t dy) {
  const Size s = measureText(text, lineSpace);
  const std::int32_t ah = std::clamp(alignHor, 0, 2);
  const std::int32_t av = std::clamp(alignVer, 0, 2);
  // Gives none, half or all of the free space: a 40 wide text in a 100 wide rectangle starts at 0,
  // 30 or 60. A wider text makes it negative: 130 in 100, centred, starts 15 left of the
  // rectangle.
  const std::int32_t x = rect.x + ah * (rect.width - s.width) / 2 + dx;
  const std::int32_t y = rect.y + av * (rect.height - s.height) / 2 + dy;
  drawTextAt(canvas, x, y, text, lineSpace);
}

}  // namespace vell::wul
