#pragma once
// The style sheet's font object: one rasterizer font with its effects, and the drawing
// operations every text-drawing widget uses (text placed by its top-left corner or aligned in a
// rectangle).
#include <cstdint>
#include <string>

#include "framework/core/rect.h"
#include "framework/image/image.h"
#include "framework/screen/text_rasterizer.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/ui_component.h"

namespace vell::wul {

struct CharMetrics {
  std::int32_t before = 0;  // space before the ink
  std::int32_t ink = 0;
  std::int32_t after = 0;
  std::int32_t advance() const { return before + ink + after; }
};

class TextRenderer : public image::TextRasterizer {
 public:
  TextRenderer() = default;
  // Built from the values, then given the body and decoration colours.
  explicit TextRenderer(const TextRendererProps& props);

  void setup(const std::u16string& face, std::int32_t width, std::int32_t height, std::int32_t weight, bool italic,
             bool monospace, bool strikeout, bool underline, std::int32_t bodyShiftX, std::int32_t bodyShiftY,
             std::int32_t bodyBlurWidth, std::int32_t bodyBlurHeight, std::int32_t bodyBlurScale,
             std::int32_t decorShiftX, std::int32_t decorShiftY, std::int32_t decorBlurWidth,
             std::int32_t decorBlurHeight, std::int32_t decorBlurScale);
  // The font is rebuilt only for a different name.
  void setFace(const std::u16string& face);
  void setColor(std::uint32_t argb) { setBodyColor(argb); }

  CharMetrics getCharMetrics(std::int32_t codePoint);
  // Top at y (the ascent is added; for vertical writing subtracted from x).
  void drawChar(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t codePoint);
  // With its top-left at (x, y); the renderer's own line space is restored afterwards.
  void drawTextAt(image::Image& canvas, std::int32_t x, std::int32_t y, const std::u16string& text,
                  std::int32_t lineSpace);
  // The measured size with that line space; a height of 0 or less counts as the font height.
  Size measureText(const std::u16string& text, std::int32_t lineSpace);
  // Alignments clamped to 0 (left, top), 1 (centre) and 2 (right, bottom).
  void drawTextInRect(image::Image& canvas, const Rect& rect, const std::u16string& text, std::int32_t lineSpace,
                      std::int32_t alignHor, std::int32_t alignVer, std::int32_t dx, std::int32_t dy);

 private:
  // Draw position of the first baseline for a text whose top-left is (x, y).
  void baselineOf(std::int32_t& x, std::int32_t& y) const;
};

}  // namespace vell::wul
