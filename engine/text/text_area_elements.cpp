// Text area elements, character attributes and the appends.
#include <algorithm>

#include "engine/layers/virtual_font.h"
#include "engine/script/sec_image_resource.h"
#include "engine/text/message_history.h"
#include "engine/text/text_area_layer.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/screen/text_layout_classes.h"
#include "framework/screen/text_layout_measure.h"

namespace kiv::textarealayer {
namespace {

using vell::saturateToInt32;

// Glyph sizes, growth and offsets beyond these would only make giant masks (a page of distinct
// glyphs at the font system's own limit of 4096 pixels would take gigabytes) or positions past
// the picture; the attributes keep what was asked, the glyphs use at most this.
constexpr std::int32_t kMaxOutlineRadius = 256;
constexpr std::int32_t kMaxOutlineCount = 0x10000;
constexpr std::int32_t kMaxOffset = TextAreaLayer::kMaxCoordinate;
constexpr std::int64_t kMaxFontSize = 1024;
constexpr std::int32_t kMaxWeight = 1000;

// Both the bounds in makeCharacterFrom and the painting in Character::draw go through this clamp.
// Clamping in one place alone would let the bounds and the painted pixels drift apart for large
// offsets.
GlyphOffset usableOffset(const GlyphOffset& o) {
  return {std::clamp(o.x, -kMaxOffset, kMaxOffset), std::clamp(o.y, -kMaxOffset, kMaxOffset)};
}

// Negative radii become 0 and the count is at least 1. The outline is state of the font, so it has
// to be set before the selectGlyph whose mask should show it.
void setGlyphOutline(vell::image::RasterFont& font, const GlyphOutline& o) {
  font.setOutline(std::clamp(o.x, 0, kMaxOutlineRadius), std::clamp(o.y, 0, kMaxOutlineRadius),
                  std::clamp(o.count, 1, kMaxOutlineCount));
}

// The mask's rectangle relative to the pen, moved by the offset.
vell::Rect maskRect(const vell::image::ImageBS* mask, const GlyphOffset& offset) {
  if (!mask) return vell::Rect();
  // The mask's origin is the pen position inside it: an origin of 3 with an offset of 1 puts the
  // left edge at -2.
  return vell::Rect(offset.x - mask->originX(), offset.y - mask->originY(), mask->width(), mask->height());
}

// Code points of UTF-16 text: a pair gives one, a lone low surrogate is itself, a high
// surrogate without its low half ends the text there, and so does a unit 0.
template <class F>
void forEachCodePoint(const char16_t* text, F f) {
  if (!text) return;
  for (std::size_t i = 0; text[i] != 0;) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Reading one unit ahead stays inside the text, because text[i] is not 0. At worst this is
      // the terminator, which fails the range test and ends the walk.
      const char16_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return;
      // For example D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      f(0x10000 + (static_cast<std::int32_t>(u) - 0xD800) * 0x400 + (static_cast<std::int32_t>(low) - 0xDC00));
      i += 2;
    } else {
      f(static_cast<std::int32_t>(u));
      ++i;
    }
  }
}

std::u16string toUtf16(std::int32_t code) {
  // A value outside Unicode becomes U+FFFD. A lone surrogate is below 0x10000 and passes through
  // as one unit.
  if (code < 0 || code > 0x10FFFF) return std::u16string(1, u'\xFFFD');
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  const std::int32_t v = code - 0x10000;
  // The reverse of forEachCodePoint: 0x1F600 leaves v = 0xF600, whose upper part 0x3D gives D83D
  // and whose low ten bits 0x200 give DE00.
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// The text as the history keeps it: the units up to the first 0.
std::u16string untilNul(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

}  // namespace

// An edge colour of 0 has alpha 0, so makeCharacterFrom builds no edge mask and the edge pass
// paints nothing until a colour is set.
CharAtr CharAtr::baseDefaults() {
  CharAtr a;
  a.faceName = u"sans-serif";
  a.edgeColor = 0;
  return a;
}

CharAtr CharAtr::rubyDefaults() {
  CharAtr a = baseDefaults();
  a.size = 8;
  return a;
}

// ---- Elements

void Inline::setPosition(std::int32_t inlinePos, std::int32_t crossPos, std::int32_t lineIndex) {
  // Elements not yet shown have no pixels to repaint, and a change of the line index alone moves
  // nothing. The test has to run before the base call overwrites x and y.
  const bool moves = shown && movedRect && (inlinePos != x || crossPos != y);
  // The old place is added before the move and the new one after it, so the area's moved rectangle
  // covers both what to erase and what to paint.
  if (moves) vell::uniteRect(*movedRect, getBounds());
  vell::textlayout::Inline::setPosition(inlinePos, crossPos, lineIndex);
  if (moves) vell::uniteRect(*movedRect, getBounds());
}

// Pass 0 paints the edge and pass 1 the body, so a caller that runs pass 0 over all characters
// first keeps edges beneath neighbouring bodies. The shift goes along the line, which is downwards
// in vertical text. A colour with alpha 0 or a missing mask paints nothing.
void Character::draw(vell::image::ImageBitmap& image, std::int32_t px, std::int32_t py, int pass) const {
  if (vertical)
    py += shift;
  else
    px += shift;
  if (!attributes) return;
  if (pass == 1) {
    if (bodyMask && (attributes->color >> 24) != 0) {
      const GlyphOffset o = usableOffset(attributes->bodyOffset);
      image.fillThroughMask(px + o.x, py + o.y, attributes->color, bodyMask.get());
    }
  } else if (pass == 0) {
    if (edgeMask && (attributes->edgeColor >> 24) != 0) {
      const GlyphOffset o = usableOffset(attributes->edgeOffset);
      image.fillThroughMask(px + o.x, py + o.y, attributes->edgeColor, edgeMask.get());
    }
  }
}

vell::Rect Character::getBounds() const {
  if (bounds.isEmpty()) return vell::Rect();
  // In vertical text x runs down the picture and y runs to the left, hence the minus. With x 40, y
  // 30, shift 2 and bounds (1, -10, 12, 14) the result is (-29, 32, 12, 14); horizontally it would
  // be (43, 20, 12, 14).
  if (vertical) return vell::Rect(bounds.x - y, x + shift + bounds.y, bounds.width, bounds.height);
  return vell::Rect(x + shift + bounds.x, y + bounds.y, bounds.width, bounds.height);
}

vell::Rect InlineImage::imageRect() const {
  if (!image) return vell::Rect();
  return vell::Rect(-image->originX(), -image->originY(), image->width(), image->height());
}

void InlineImage::draw(vell::image::ImageBitmap& target, std::int32_t px, std::int32_t py, int pass) const {
  // An image has no edge, so it is painted with the character bodies in pass 1.
  if (pass != 1 || !image) return;
  if (vertical)
    target.drawAt(image.get(), px + ascent, py, 255);
  else
    target.drawAt(image.get(), px, py - ascent, 255);
}

// Uses the same ascent shift as draw: to the right in vertical text, upwards otherwise. The two
// must change together, or repaints would miss part of the image.
vell::Rect InlineImage::getBounds() const {
  const vell::Rect r = imageRect();
  if (r.isEmpty()) return vell::Rect();
  if (vertical) return vell::Rect(ascent + r.x - y, x + r.y, r.width, r.height);
  return vell::Rect(x + r.x, y - ascent + r.y, r.width, r.height);
}

// ---- Fonts and attributes

void TextAreaLayer::applyCharAtr(vell::image::RasterFont& font, const CharAtr& attrs) {
  vell::image::FontDesc desc;
  desc.face = fontNames_ ? fontNames_->getFontName(attrs.faceName) : attrs.faceName;
  // The scale counts in 256ths: scale 384 with size 24 gives 36. The product is formed in 64 bits
  // so it cannot overflow, and the symmetric clamp keeps the sign of a negative size.
  desc.size = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(attrs.scale) * attrs.size / 256, -kMaxFontSize, kMaxFontSize));
  if (attrs.width != 0) {
    std::int64_t w = static_cast<std::int64_t>(attrs.scale) * attrs.width / 256;
    // A width that was asked for must not round down to 0, which is the value for no width given.
    // Scale 64 with width 3 gives 192 / 256 = 0 and is raised to 1.
    if (w == 0) w = attrs.width > 0 ? 1 : -1;
    desc.width = static_cast<std::int32_t>(std::clamp<std::int64_t>(w, -kMaxFontSize, kMaxFontSize));
  }
  desc.weight = std::clamp(attrs.weight, 0, kMaxWeight);
  desc.flags = (attrs.italic ? vell::image::FontDesc::kItalic : 0) |
               (attrs.fixedPitch ? vell::image::FontDesc::kFixedPitch : 0) |
               (vertical_ ? vell::image::FontDesc::kVertical : 0);
  // Setting up a font again is skipped when its description is unchanged, so callers may apply
  // attributes freely. The direction is part of the flags, so a change of vertical_ takes effect
  // at the next call.
  if (font.state() != vell::image::RasterFont::kNoFont && font.fontDesc() == desc) return;
  font.setFont(desc, vell::image::GlyphGrowth{0, 0, 1});
  ++fontSetups_;
}

void TextAreaLayer::setUpFonts() {
  applyCharAtr(baseFont_, *charAtr_);
  applyCharAtr(rubyFont_, *rubyCharAtr_);
}

void TextAreaLayer::setCharAtr(const CharAtr& attrs) {
  // A new object is made instead of changing the old one, because characters already made share
  // the old attributes and must keep their look.
  charAtr_ = std::make_shared<const CharAtr>(attrs);
  applyCharAtr(baseFont_, *charAtr_);
}

void TextAreaLayer::setRubyCharAtr(const CharAtr& attrs) {
  rubyCharAtr_ = std::make_shared<const CharAtr>(attrs);
  applyCharAtr(rubyFont_, *rubyCharAtr_);
}

void TextAreaLayer::pushCharAtr(const CharAtr& attrs) {
  // The current pointer is saved before setCharAtr replaces it; popCharAtr puts this same object
  // back.
  charAtrStack_.push_back(charAtr_);
  setCharAtr(attrs);
  // Beyond the limit the oldest entry is dropped, so the latest pushes can still be undone and the
  // surplus pops find an empty stack.
  if (charAtrStack_.size() > kMaxCharAtrStack) charAtrStack_.erase(charAtrStack_.begin());
}

void TextAreaLayer::popCharAtr() {
  // A pop without a matching push keeps the current attributes.
  if (charAtrStack_.empty()) return;
  charAtr_ = charAtrStack_.back();
  charAtrStack_.pop_back();
  applyCharAtr(baseFont_, *charAtr_);
}

void TextAreaLayer::setAlignment(std::int32_t alignment) {
  // Unknown values fall back to 0. The alignment is copied into each element as it is made, so a
  // change affects later text and not what is already there.
  alignment_ = alignment == 1 || alignment == 2 || alignment == 3 ? alignment : 0;
}

// ---- Making elements

std::shared_ptr<Character> TextAreaLayer::makeCharacterFrom(std::int32_t code, vell::image::RasterFont& font,
                                                            std::shared_ptr<const CharAtr> attrs,
                                                            std::int32_t alignment) {
  auto c = std::make_shared<Character>();
  // This points into the area itself, so the area must still exist, at the same address, whenever
  // the element is repositioned.
  c->movedRect = &movedRect_;
  c->vertical = font.isVertical();
  c->code = code;
  c->breakClass = 0;
  c->alignment = alignment;
  // Control codes get no masks and empty bounds, but are still measured below, so they take part
  // in the layout.
  if (code >= 32) {
    // Body and edge have separate outlines, so each sets its own and selects the glyph again
    // before taking its mask. A part with alpha 0 is skipped; the attributes are const, so it
    // cannot become visible later without its mask.
    if ((attrs->color >> 24) != 0) {
      setGlyphOutline(font, attrs->bodyOutline);
      if (font.selectGlyph(code)) c->bodyMask = font.getGlyphMask();
    }
    if ((attrs->edgeColor >> 24) != 0) {
      setGlyphOutline(font, attrs->edgeOutline);
      if (font.selectGlyph(code)) c->edgeMask = font.getGlyphMask();
    }
    if (font.selectGlyph(code)) {
      // The bounds cover both masks, each moved by its own offset. They stay empty if the glyph
      // cannot be selected, and getBounds then reports nothing to repaint.
      c->bounds = maskRect(c->bodyMask.get(), usableOffset(attrs->bodyOffset));
      vell::uniteRect(c->bounds, maskRect(c->edgeMask.get(), usableOffset(attrs->edgeOffset)));
    }
  }
  c->shift = vell::textlayout::measureCharacter(font, *c);
  // Moved last, since the code above still reads through attrs.
  c->attributes = std::move(attrs);
  return c;
}

std::shared_ptr<Character> TextAreaLayer::makeCharacter(std::int32_t code) {
  return makeCharacterFrom(code, baseFont_, charAtr_, alignment_);
}

std::shared_ptr<Character> TextAreaLayer::makeRubyCharacter(std::int32_t code) {
  // Ruby takes alignment 3 whatever the area's own alignment is.
  return makeCharacterFrom(code, rubyFont_, rubyCharAtr_, 3);
}

std::shared_ptr<Character> TextAreaLayer::makeCharacterWithRuby(std::int32_t code,
                                                                std::shared_ptr<vell::textlayout::RubyText> ruby) {
  auto c = makeCharacter(code);
  c->rubyText = std::move(ruby);
  return c;
}

std::shared_ptr<InlineImage> TextAreaLayer::makeInlineImage(std::int32_t resourceIndex, std::int32_t baselineOffset) {
  auto e = std::make_shared<InlineImage>();
  e->movedRect = &movedRect_;
  e->vertical = baseFont_.isVertical();
  e->resourceIndex = resourceIndex;
  // Without a reader the element has no image; imageRect is then empty and nothing is painted, but
  // the element still joins the text.
  if (secReader_) e->image = loadImageResource(resourceIndex, *secReader_);
  const vell::Rect r = e->imageRect();
  // Horizontally, an image 40 wide with origin x 4 starts at -4 and advances 36. With height 30
  // and origin y 5 the cross size is 30, and a baseline offset of 6 leaves an ascent of 24. An
  // origin y of -5 would add the gap of 5 and give a cross size of 35.
  const std::int64_t start = e->vertical ? r.y : r.x;
  const std::int64_t size = e->vertical ? r.height : r.width;
  const std::int64_t cross = e->vertical ? r.width + std::max(r.x, 0) : r.height + std::max(r.y, 0);
  e->advance = saturateToInt32(std::max<std::int64_t>(start + size, 0));
  e->height = saturateToInt32(cross);
  e->ascent = saturateToInt32(cross - baselineOffset);
  // The code -1 keeps images out of getText and the history, which take codes from 32 up, and
  // cannot be mistaken for the line break 10.
  e->code = -1;
  e->breakClass = 0;
  e->emAdvance = 2 * baseFont_.getAverageCharWidth();
  e->alignment = alignment_;
  return e;
}

std::shared_ptr<InlineImage> TextAreaLayer::makeInlineImageWithRuby(std::int32_t resourceIndex,
                                                                    std::int32_t baselineOffset,
                                                                    std::shared_ptr<vell::textlayout::RubyText> ruby) {
  auto e = makeInlineImage(resourceIndex, baselineOffset);
  e->rubyText = std::move(ruby);
  return e;
}

// ---- Appending

void TextAreaLayer::setLineStartFromBaseFont() {
  // Works on the line that is current now, so it must follow newLogicalLine or restartLayout;
  // called earlier it would change the line being left.
  vell::textlayout::LogicalLine& line = layouter_.currentLogicalLine();
  line.explicitHeight = baseFont_.getHeight();
  line.explicitBase = baseFont_.getAscent();
}

// Does not test history_; the caller has to.
void TextAreaLayer::appendHistoryCode(std::int32_t code) { history_->appendText(toUtf16(code)); }

void TextAreaLayer::appendElement(std::shared_ptr<Inline> element) {
  // Read before the element is moved into elements_ below.
  const std::int32_t code = element->code;
  const bool lineBreak = code == 10;
  // Characters with ruby are left out here because addRubyText records them itself as pairs;
  // recording them here too would double them.
  const bool recordable = code >= 32 && !element->isImage() && !element->rubyText;
  if (lineBreak)
    layouter_.newLogicalLine();
  else
    layouter_.addInline(element);
  elements_.push_back(std::move(element));
  if (lineBreak) setLineStartFromBaseFont();
  // Line breaks and elements restored while loading do not count as newly appended.
  if (!loading_ && !lineBreak) ++appendedCount_;
  if (historyRecording_ && !loading_ && history_) {
    if (lineBreak)
      history_->beginRecord(MessageHistoryBuffer::kLineBreak);
    else if (recordable)
      appendHistoryCode(code);
  }
  layoutDirty_ = true;
}

void TextAreaLayer::addText(const char16_t* text) {
  // A code 10 in the text reaches appendElement like any other character and becomes a line break
  // there.
  forEachCodePoint(text, [&](std::int32_t code) { appendElement(makeCharacter(code)); });
}

void TextAreaLayer::addCharacter(std::int32_t code) { appendElement(makeCharacter(code)); }

void TextAreaLayer::addInlineImage(std::int32_t resourceIndex, std::int32_t baselineOffset) {
  if (resourceIndex == -1) return;
  appendElement(makeInlineImage(resourceIndex, baselineOffset));
}

void TextAreaLayer::addRubyText(const std::u16string* baseTexts, const std::u16string* rubyTexts,
                                std::uint32_t count) {
  if (count == 0 || !baseTexts || !rubyTexts) return;
  std::shared_ptr<vell::textlayout::Ruby> group;
  // A group ties several pairs together; a single pair has none, so its group pointer is null.
  if (count > 1) group = std::make_shared<vell::textlayout::Ruby>();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto ruby = std::make_shared<vell::textlayout::RubyText>();
    ruby->group = group;
    // The ruby's items and total width are complete before the first base character is appended,
    // because appending hands the element to the layouter at once. All base characters of a pair
    // share this one object.
    forEachCodePoint(rubyTexts[i].c_str(), [&](std::int32_t code) {
      auto c = makeRubyCharacter(code);
      ruby->width += c->advance;
      ruby->items.push_back(std::move(c));
    });
    forEachCodePoint(baseTexts[i].c_str(),
                     [&](std::int32_t code) { appendElement(makeCharacterWithRuby(code, ruby)); });
  }
  layoutDirty_ = true;
  if (historyRecording_ && !loading_ && history_) {
    // The pairs are recorded after all elements are appended, ruby before base, between an opening
    // and a closing record. Text is added only if its record could be begun.
    history_->beginRecord(MessageHistoryBuffer::kRubyGroupOpen);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (history_->beginRecord(MessageHistoryBuffer::kRuby)) history_->appendUnits(untilNul(rubyTexts[i]));
      if (history_->beginRecord(MessageHistoryBuffer::kRubyBase)) history_->appendUnits(untilNul(baseTexts[i]));
    }
    history_->beginRecord(MessageHistoryBuffer::kRubyGroupClose);
  }
}

void TextAreaLayer::restartLayout() {
  // These are copies, not references: the assignment below replaces the layouter that owns the
  // originals.
  const vell::textlayout::LineMode mode = *layouter_.defaultLineMode();
  const vell::textlayout::TabSet tabs = *layouter_.defaultTabSet();
  const vell::textlayout::AutoIndent indent = *layouter_.defaultAutoIndent();
  const std::int32_t lengths[4] = {layouter_.candidateLength(0), layouter_.candidateLength(1),
                                   layouter_.candidateLength(2), layouter_.shortLineThreshold()};
  const std::int32_t fixed = layouter_.fixedLineLength();
  layouter_ = vell::textlayout::Layouter();
  layouter_.setAutoLengths(lengths[0], lengths[1], lengths[2], lengths[3]);
  layouter_.setFixedLineLength(fixed);
  layouter_.setDefaultLineMode(mode);
  layouter_.setDefaultTabSet(tabs);
  layouter_.setDefaultAutoIndent(indent);
  // The first logical line was begun before the settings came back.
  layouter_.setLineMode(mode);
  layouter_.setTabSet(tabs);
  layouter_.setAutoIndent(indent);
}

void TextAreaLayer::clearText() {
  // The reveal is stopped before the elements it works through are dropped and the shown count
  // returns to 0.
  stopReveal();
  addDirty(textBox_);
  addDirty(backgrounds_.coveredRect(textBox_));
  elements_.clear();
  restartLayout();
  changePoints_.clear();
  shownCount_ = 0;
  // Must come after restartLayout, since the height belongs to the first line of the new layouter.
  setLineStartFromBaseFont();
  if (historyRecording_ && !loading_ && history_) history_->beginRecord(MessageHistoryBuffer::kPageBreak);
  layoutDirty_ = true;
}

// Line breaks, other control codes and images are left out without a substitute: "ab", a break and
// "c" give "abc". Base characters are included, but their rubies are not, as those are held in
// rubyText and not in elements_.
std::u16string TextAreaLayer::getText() const {
  std::u16string out;
  for (const auto& e : elements_)
    if (e->code >= 32) out += toUtf16(e->code);
  return out;
}

}  // namespace kiv::textarealayer
