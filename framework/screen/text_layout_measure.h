#pragma once
// The sizes a character item gets from the font it is drawn with. The message text and the
// message history measure their characters here, so the same text in the same font is laid out
// alike in both.
#include <cstdint>

#include "framework/screen/text_layout.h"

namespace vell::image {
class RasterFont;
}

namespace vell::textlayout {

// Sets the item's advance (the glyph's advance; none below code 32 or for a glyph the font lacks),
// em (twice the font's average character width), ascent and height, and fits full-width
// punctuation into half an em. Reads item.code. Returns how far the glyph is drawn right of its
// place. The font's outline setting is left as it is.
std::int32_t measureCharacter(vell::image::RasterFont& font, Inline& item);

}  // namespace vell::textlayout
