// Text area layout, the layer picture and its painting.
#include <algorithm>

#include "engine/layers/filter_sequence.h"
#include "engine/text/text_area_layer.h"
#include "framework/core/log.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"

namespace kiv::textarealayer {
namespace {

using vell::saturateToInt32;
using vell::textlayout::AutoIndent;
using vell::textlayout::LineMode;
using vell::textlayout::TabSet;

constexpr std::int32_t kMax = TextAreaLayer::kMaxCoordinate;

// Saved coordinates beyond this reach are refused on load, so setters clamp to it and a stored
// value can be read back.
std::int32_t clampCoordinate(std::int32_t v) { return std::clamp(v, -kMax, kMax); }

// These codes are huge negative numbers when read as int32, so they have to be recognised before
// any clamping: 0x80000001 would otherwise become -0x100000 and lose its meaning.
bool isPlacementCode(std::int32_t v) {
  return v == TextAreaLayer::kPlaceStart || v == TextAreaLayer::kPlaceCentre || v == TextAreaLayer::kPlaceEnd;
}

// x or y of the text rectangle: a placement code applied to the box size on that axis.
std::int32_t place(std::int32_t v, std::int32_t size) {
  switch (v) {
    case TextAreaLayer::kPlaceStart: return 0;
    // Halving truncates, so an odd size leaves the extra pixel after the origin: 401 gives -200,
    // and the box covers -200 to 201.
    case TextAreaLayer::kPlaceCentre: return -(size / 2);
    case TextAreaLayer::kPlaceEnd: return -size;
    default: return v;
  }
}

// Whether the stored rectangle (sizes and codes as numbers) holds r; an empty one holds nothing.
bool holds(const vell::Rect& stored, const vell::Rect& r) {
  if (stored.isEmpty()) return false;
  return r.x >= stored.x && r.y >= stored.y && r.right() <= stored.right() && r.bottom() <= stored.bottom();
}

// Turns the eight script values into a stored mode. Only the kind at index 3 is translated; the
// rest are distances and are clamped. lineModeToScript must keep the same order.
LineMode lineModeFromScript(const std::array<std::int32_t, 8>& v) {
  LineMode m;
  m.firstIndent = clampCoordinate(v[0]);
  m.otherIndent = clampCoordinate(v[1]);
  m.endIndent = clampCoordinate(v[2]);
  m.alignment = TextAreaLayer::lineKindFromScript(v[3]);
  m.spaceAbove = clampCoordinate(v[4]);
  m.spaceBelow = clampCoordinate(v[5]);
  m.lineGap = clampCoordinate(v[6]);
  m.paragraphGap = clampCoordinate(v[7]);
  return m;
}

std::array<std::int32_t, 8> lineModeToScript(const LineMode* m) {
  // A line without a mode reads as all zeros with stored kind 0, which is -1 in script numbering.
  if (!m) return {0, 0, 0, TextAreaLayer::lineKindToScript(0), 0, 0, 0, 0};
  return {m->firstIndent, m->otherIndent, m->endIndent, TextAreaLayer::lineKindToScript(m->alignment),
          m->spaceAbove,  m->spaceBelow,  m->lineGap,   m->paragraphGap};
}

}  // namespace

// ---- Settings

void TextAreaLayer::setTextRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  // A width or height of -1 passes through the clamp unchanged and keeps its automatic meaning for
  // relayout.
  const vell::Rect r(isPlacementCode(x) ? x : clampCoordinate(x), isPlacementCode(y) ? y : clampCoordinate(y),
                     clampCoordinate(width), clampCoordinate(height));
  // An unchanged rectangle leaves layoutDirty_ alone, so scripts may set it repeatedly without
  // causing a new layout.
  if (r == textRect_) return;
  textRect_ = r;
  layoutDirty_ = true;
}

void TextAreaLayer::setAutoLengths(std::int32_t first, std::int32_t second, std::int32_t third,
                                   std::int32_t shortLine) {
  const std::array<std::int32_t, 4> v = {clampCoordinate(first), clampCoordinate(second), clampCoordinate(third),
                                         clampCoordinate(shortLine)};
  // The layouter is the only place these lengths are kept, so the comparison reads them back from
  // it. Both sides are clamped values.
  if (v == autoLengths()) return;
  layouter_.setAutoLengths(v[0], v[1], v[2], v[3]);
  layoutDirty_ = true;
}

std::array<std::int32_t, 4> TextAreaLayer::autoLengths() const {
  return {layouter_.candidateLength(0), layouter_.candidateLength(1), layouter_.candidateLength(2),
          layouter_.shortLineThreshold()};
}

void TextAreaLayer::setVertical(bool vertical) {
  // The direction is stored first because setUpFonts takes no argument and has to find it in the
  // member. Existing characters keep glyph masks made for the old direction, so the text is
  // cleared, even when the direction is the same as before.
  vertical_ = vertical;
  setUpFonts();
  clearText();
  clearInlineRanges();
}

// Must stay the inverse of lineKindToScript. Script 1 becomes stored 3 and reads back as 1, while
// an unknown value such as 9 becomes 0 and reads back as -1.
std::int32_t TextAreaLayer::lineKindFromScript(std::int32_t value) {
  switch (value) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    case 3: return 4;
    default: return 0;
  }
}

std::int32_t TextAreaLayer::lineKindToScript(std::int32_t kind) {
  switch (kind) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    default: return -1;
  }
}

void TextAreaLayer::setLineMode(const std::array<std::int32_t, 8>& scriptValues) {
  // Only lines started later take this mode, so the present layout stays valid and is not marked
  // dirty.
  layouter_.setDefaultLineMode(lineModeFromScript(scriptValues));
}

void TextAreaLayer::setLineModeOfCurrentLine(const std::array<std::int32_t, 8>& scriptValues) {
  layouter_.setLineMode(lineModeFromScript(scriptValues));
  layoutDirty_ = true;
}

std::array<std::int32_t, 8> TextAreaLayer::getLineModeValues() const {
  return lineModeToScript(layouter_.defaultLineMode().get());
}

std::array<std::int32_t, 8> TextAreaLayer::getCurrentLineModeValues() const {
  // Relies on the layouter holding at least one logical line, even when there is no text.
  return lineModeToScript(layouter_.logicalLines().back()->lineMode.get());
}

std::int32_t TextAreaLayer::getLineModeKindAt(std::int32_t line) const {
  // The line number counts laid-out lines, so it is first turned into the paragraph that holds it,
  // whose mode applies to all its lines. The result is the stored kind, not the script one.
  const auto [paragraph, inside] = layouter_.locateLine(line);
  const auto& laid = layouter_.layoutedLines();
  if (line >= 0 && paragraph < static_cast<std::int32_t>(laid.size())) {
    const auto& mode = laid[static_cast<std::size_t>(paragraph)]->logicalLine()->lineMode;
    return mode ? mode->alignment : 0;
  }
  return layouter_.defaultLineMode()->alignment;
}

void TextAreaLayer::setTabStops(const std::int32_t* stops, std::uint32_t count) {
  TabSet tabs;
  for (std::uint32_t i = 0; i < count; ++i) tabs.stops.push_back(clampCoordinate(stops[i]));
  layouter_.setDefaultTabSet(tabs);
  // The stops go to the current line as well as to later ones, so text already on that line moves
  // too.
  layouter_.setTabSet(tabs);
  layoutDirty_ = true;
}

void TextAreaLayer::clearTabStops() {
  layouter_.setDefaultTabSet(TabSet{});
  layoutDirty_ = true;
}

void TextAreaLayer::setAutoIndent(std::int32_t kind, std::int32_t amount, std::int32_t extra) {
  // Any other kind is ignored and leaves the indent in force, so this call cannot switch an indent
  // off.
  if (kind != 1 && kind != 2) return;
  const AutoIndent indent{kind, clampCoordinate(amount), clampCoordinate(extra)};
  layouter_.setAutoIndent(indent);
  layouter_.setDefaultAutoIndent(indent);
  layoutDirty_ = true;
}

// ---- Coordinates

vell::Point TextAreaLayer::boxOrigin() const {
  // Vertical text is measured from the right edge of the box, so its start is x plus width. The
  // sum is made in 64 bits and saturated, as it could pass the int32 range.
  return {vertical_ ? saturateToInt32(static_cast<std::int64_t>(textBox_.x) + textBox_.width) : textBox_.x, textBox_.y};
}

vell::Point TextAreaLayer::imagePoint(const vell::textlayout::Inline& element) const {
  const vell::Point o = boxOrigin();
  // In vertical text the position along the line runs down and the cross position runs left. With
  // a box at (10, 20) of width 100, an element at x 30, y 16 lands at (110 - 16, 20 + 30), which
  // is (94, 50).
  if (vertical_)
    return {saturateToInt32(static_cast<std::int64_t>(o.x) - element.y),
            saturateToInt32(static_cast<std::int64_t>(o.y) + element.x)};
  return {saturateToInt32(static_cast<std::int64_t>(o.x) + element.x),
          saturateToInt32(static_cast<std::int64_t>(o.y) + element.y)};
}

// ---- The three steps of applyValues

void TextAreaLayer::addHighlightRects() {
  for (const auto& range : highlightedRanges_)
    for (const vell::Rect& r : rangeRects(*range)) addDirty(r);
}

// First of the steps: it settles textBox_, from which updateImage sizes the picture, and gathers
// dirty areas that repaint uses up last.
void TextAreaLayer::relayout() {
  if (!layoutDirty_) return;
  layoutDirty_ = false;
  // Highlights are added at their old places here and at their new ones after the layout, so that
  // the old colour is wiped and the new one painted.
  addHighlightRects();
  const std::int32_t length = vertical_ ? textRect_.height : textRect_.width;
  // Only -1 asks for an automatic length; other negative sizes are treated as 0.
  layouter_.setFixedLineLength(length == -1 ? -1 : std::max(0, length));
  layouter_.layout();
  const std::int32_t L = layouter_.lineLength();
  const std::int32_t E = layouter_.totalCrossExtent();
  const vell::Point oldStart = boxOrigin();
  vell::Rect box;
  // An axis of -1 takes the measured extent and the other keeps its set size. Horizontal text with
  // width -1, height 200, line length 320 and cross extent 48 gets a box of 320 by 200, and
  // centring it on x puts its left edge at -160.
  box.width = textRect_.width == -1 ? (vertical_ ? E : L) : textRect_.width;
  box.height = textRect_.height == -1 ? (vertical_ ? L : E) : textRect_.height;
  box.x = place(textRect_.x, box.width);
  box.y = place(textRect_.y, box.height);
  textBox_ = box;
  const vell::Point newStart = boxOrigin();
  // Element positions are relative to this start, so when it moves everything shifts on screen
  // although no element reported a move.
  if (newStart.x != oldStart.x || newStart.y != oldStart.y) {
    addDirty(textBox_);
    addDirty(backgrounds_.coveredRect(textBox_));
  }
  addHighlightRects();
  const vell::Rect used = vertical_ ? vell::Rect(box.x, box.y, E, L) : vell::Rect(box.x, box.y, L, E);
  if (!holds(textRect_, used)) {
    const std::u16string text = getText();
    vell::core::logPrintf(4, u"TextAreaLayer contents overflow: %s", text);
  }
}

void TextAreaLayer::updateImage() {
  vell::Rect need = textBox_;
  vell::uniteRect(need, backgrounds_.coveredRect(textBox_));
  // Bounds the memory of the picture however large the box or the backgrounds are: at most 8192
  // pixels on a side.
  need = vell::Rect::intersection(need, vell::Rect(-kMaxImageReach, -kMaxImageReach, 2 * kMaxImageReach,
                                                   2 * kMaxImageReach));
  if (need.isEmpty()) {
    if (layerImage_) {
      layerImage_.reset();
      // The image layer is told as well, or it would go on showing the dropped picture.
      setSourceImage(nullptr);
    }
    return;
  }
  // A picture of the right size is reused. If its origin matches too, its pixels are still valid
  // and only the gathered dirty area needs painting; with a new origin they all stand in the wrong
  // place, so the whole area becomes dirty below.
  if (layerImage_ && layerImage_->width() == need.width && layerImage_->height() == need.height) {
    if (layerImage_->originX() == -need.x && layerImage_->originY() == -need.y) return;
    layerImage_->setOrigin(-need.x, -need.y);
  } else {
    layerImage_ = vell::image::ImageBARGB::create(need.width, need.height, true);
    // The origin is the pixel where layer point (0, 0) falls: with need.x at -50 it is 50, so
    // layer x -50 is pixel column 0.
    layerImage_->setOrigin(-need.x, -need.y);
  }
  setSourceImage(layerImage_);
  addDirty(need);
}

void TextAreaLayer::repaint() {
  // Elements report their moves relative to the text box, so the area is shifted to layer
  // coordinates only now, when the box has its final place.
  if (!movedRect_.isEmpty()) {
    const vell::Point o = boxOrigin();
    addDirty(movedRect_.translated(o.x, o.y));
    movedRect_ = vell::Rect();
  }
  lastRepaint_ = vell::Rect();
  if (!layerImage_) {
    // With no picture there is nothing to paint, and old dirty areas must not carry over, since a
    // new picture is painted whole anyway.
    dirtyRect_ = vell::Rect();
    return;
  }
  if (dirtyRect_.isEmpty()) return;
  vell::image::ImageBARGB& image = *layerImage_;
  const vell::Rect area(-image.originX(), -image.originY(), image.width(), image.height());
  const vell::Rect dirty = vell::Rect::intersection(dirtyRect_, area);
  if (!dirty.isEmpty()) {
    lastRepaint_ = dirty;
    // The clip is in pixel coordinates, hence the shift by the origin, while the drawing calls
    // below take layer coordinates. It keeps backgrounds and glyphs that reach beyond the dirty
    // area from being drawn a second time over pixels that stay.
    vell::screen2d::ImageClipScope clip(image, dirty.translated(image.originX(), image.originY()));
    // Clears to transparent first, so that nothing of the old text shows through.
    image.setRect(dirty.x, dirty.y, dirty.width, dirty.height, 0);
    backgrounds_.drawAll(image, textBox_);
    const vell::Point o = boxOrigin();
    auto drawOne = [&](const Inline& e, int pass) {
      if (!e.shown) return;
      const vell::Rect b = e.getBounds().translated(o.x, o.y);
      if (!b.intersects(dirty)) return;
      const vell::Point p = imagePoint(e);
      e.draw(image, p.x, p.y, pass);
    };
    // Every edge before any body, so no edge or shadow covers a neighbour's body.
    for (int pass = 0; pass < 2; ++pass) {
      const vell::textlayout::RubyText* previous = nullptr;
      for (const auto& e : elements_) {
        drawOne(*e, pass);
        const vell::textlayout::RubyText* ruby = e->rubyText.get();
        // Neighbouring base characters share one ruby text, so it is drawn only when it differs
        // from that of the element before. Its items have their own shown flags, which drawOne
        // checks.
        if (ruby && ruby != previous)
          for (const auto& item : ruby->items) drawOne(static_cast<const Inline&>(*item), pass);
        previous = ruby;
      }
    }
    for (const auto& range : highlightedRanges_) {
      // A range that the layer has dropped has a null layer and is passed over.
      if (range->layer != this) continue;
      for (const vell::Rect& r : rangeRects(*range)) image.fillRect(r.x, r.y, r.width, r.height, kHighlightColor);
    }
  }
  // Only an untransformed, unfiltered layer shows its pixels where they were painted, so only then
  // is it enough to invalidate the dirty area.
  if (isIdentityTransform() && filters().empty()) {
    invalidate(dirtyRect_);
  } else {
    // The filters make their picture again from the new pixels.
    setSourceImage(layerImage_);
    invalidate();
  }
  dirtyRect_ = vell::Rect();
}

// ---- The click-wait mark

vell::Point TextAreaLayer::markPosition(bool useFixed, std::int32_t fixedX, std::int32_t fixedY,
                                        std::int32_t lineChoice, std::int32_t alignment, std::int32_t crossOffset,
                                        std::int32_t alongOffset, std::int32_t markWidth,
                                        std::int32_t markHeight) const {
  const vell::Rect& box = textBox_;
  if (useFixed)
    return {saturateToInt32(static_cast<std::int64_t>(box.x) + fixedX),
            saturateToInt32(static_cast<std::int64_t>(box.y) + fixedY)};
  // Along is the direction of the text and cross the direction in which lines follow each other,
  // so one calculation serves both writing directions until the return.
  const std::int64_t markAlong = vertical_ ? markHeight : markWidth;
  const std::int64_t markCross = vertical_ ? markWidth : markHeight;
  const std::int64_t boxAlong = vertical_ ? box.height : box.width;
  const std::int64_t boxCross = vertical_ ? box.width : box.height;
  const std::int32_t lines = layouter_.getLineCount();
  const std::int32_t last = lines <= 1 ? 0 : lines - 1;
  // The free space of line n where the mark would follow the text (before it on end lines).
  auto freeSpace = [&](std::int32_t n) -> std::int64_t {
    // Lines of stored kind 2 have their text at the end, so the room for the mark lies before the
    // text; on other lines it lies after it.
    return getLineModeKindAt(n) == 2 ? layouter_.getLineInlineStart(n) : layouter_.getLineRemaining(n);
  };
  std::int32_t n = 0;
  std::int64_t c = 0;
  if (lineChoice == 1) {
    n = last;
    c = layouter_.getLineCrossStart(n);
  } else if (lineChoice == 3) {
    // Lines count from 0, so this index is the line just after the last one.
    n = lines;
    c = layouter_.getLineCrossStart(n);
  } else if (lineChoice == 4) {
    n = lines;
    c = boxCross - markCross;
  } else if (lineChoice == 2 || lineChoice > 4) {
    n = last;
    // The mark moves to the next line when it does not fit: a mark of 24 stays beside the text
    // with 100 free but moves down with 10 free.
    if (freeSpace(n) < markAlong) ++n;
    c = layouter_.getLineCrossStart(n);
  }
  std::int64_t a;
  switch (alignment) {
    case 1: a = 0; break;
    case 2: a = boxAlong - markAlong; break;
    case 3: a = (boxAlong - markAlong) / 2; break;
    default:
      // Puts the mark directly against the text. With a box length of 400 and 100 remaining it
      // starts at 300; on a kind 2 line whose text starts at 120, a mark of 24 starts at 96.
      a = getLineModeKindAt(n) == 2 ? layouter_.getLineInlineStart(n) - markAlong
                                     : boxAlong - layouter_.getLineRemaining(n);
      break;
  }
  c += crossOffset;
  a += alongOffset;
  // Vertical lines advance leftwards from the right edge, and the mark's own width is taken off
  // too because the result is its left corner.
  if (vertical_)
    return {saturateToInt32(static_cast<std::int64_t>(box.x) + box.width - c - markWidth), saturateToInt32(box.y + a)};
  return {saturateToInt32(box.x + a), saturateToInt32(box.y + c)};
}

}  // namespace kiv::textarealayer
