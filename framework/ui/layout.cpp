/*
 * Measures and places a container's children in four ways: over one another in one area, in a
 * grid, in wrapping lines, or as a scrolled window with two bars. getPreferredSize works out the
 * size the children ask for, while doLayout measures against the real content area and then sets
 * sizes and positions. The grid hands its cells to OverLayout's placement. In these two and in the
 * flow, springs share out free space before alignment gets the rest. What a grid or flow pass
 * measures travels in a local Measure or Pass and is not kept for the next one.
 */
#include "framework/ui/layout.h"

#include <algorithm>
#include <cstdlib>

namespace vell::wul {

namespace {

Size sizeOf(const Rect& r) { return Size{r.width, r.height}; }

// Free space shared between the two sides of an axis by their spring weights: a positive
// spring takes its share as a gap, any other as a stretch.
void shareBySprings(std::int32_t free, std::int32_t springStart, std::int32_t springEnd, std::int32_t& gapStart,
                    std::int32_t& gapEnd, std::int32_t& stretchStart, std::int32_t& stretchEnd) {
  // Summed in 64 bits, so large springs of either sign cannot overflow. With no weight or no free
  // space the outputs stay untouched, and otherwise shares are added to them, so callers must
  // start them at zero.
  const std::int64_t weight = std::abs(static_cast<std::int64_t>(springStart)) + std::abs(static_cast<std::int64_t>(springEnd));
  if (weight <= 0 || free <= 0) return;
  const auto shareStart = static_cast<std::int32_t>(free * std::abs(static_cast<std::int64_t>(springStart)) / weight);
  // The end side takes the remainder, so the two shares add up to the free space exactly. With 101
  // free and springs 1 and -3, the start gets 101 * 1 / 4 = 25 as a gap and the end 76 as a
  // stretch.
  const std::int32_t shareEnd = free - shareStart;
  (springStart > 0 ? gapStart : stretchStart) += shareStart;
  (springEnd > 0 ? gapEnd : stretchEnd) += shareEnd;
}

// Offset and stretch of an alignment over the remaining space.
void align(std::int32_t alignment, std::int32_t remaining, std::int32_t& offset, std::int32_t& stretch) {
  offset = 0;
  stretch = 0;
  // 0 is the start, 1 the middle, 2 the end. A negative remainder gives a negative offset:
  // alignment 1 with -20 left moves an oversized child back by 10, so it sticks out on both sides.
  // The stretch of alignment 3 is not allowed to go below zero.
  if (alignment >= 0 && alignment <= 2) offset = alignment * remaining / 2;
  else if (alignment == 3) stretch = std::max(0, remaining);
}

}  // namespace

std::vector<UIComponent*> layoutChildren(UIComponent& container) {
  std::vector<UIComponent*> out;
  // Keeps the container's child order, on which the grid's cells, the flow's lines and the scroll
  // parts depend. Children that are not UIComponents are left out.
  for (imagecompo::Component* c : container.getChildren())
    if (UIComponent* u = asUIComponent(c)) out.push_back(u);
  return out;
}

void placeAbsolute(UIComponent& child, const Rect& content) {
  const Size area = sizeOf(content);
  const Rect b = child.computeBoundsInParent(area);
  // Only the size is clamped to the child's limits; the position is the child's own, counted from
  // the content's corner.
  child.setSize(area, Size{child.clampWidth(b.width, area), child.clampHeight(b.height, area)});
  child.setPosition(content.x + b.x, content.y + b.y);
}

// ---------------------------------------------------------------- OverLayout

void OverLayout::placeInArea(UIComponent& child, const Rect& area, std::int32_t alignHor, std::int32_t alignVer) {
  const Size a = sizeOf(area);
  const Rect b = child.computeBoundsInParent(a);
  const Insets m = child.getMargins(a);
  const std::int32_t needW = m.left + m.right + b.width;
  const std::int32_t needH = m.top + m.bottom + b.height;
  const Insets s = child.getSprings();
  std::int32_t gapL = 0, gapR = 0, strL = 0, strR = 0, gapT = 0, gapB = 0, strT = 0, strB = 0;
  // Springs come first: once they have shared out free space on an axis, nothing remains there and
  // the alignment has no effect. In an area 200 wide, a child 80 wide with margins of 10 and 10
  // needs 100. A right spring of -1 adds a stretch of 100 and the child becomes 200 wide; without
  // springs, alignment 2 moves it by 100 instead.
  shareBySprings(std::max(0, area.width - needW), s.left, s.right, gapL, gapR, strL, strR);
  shareBySprings(std::max(0, area.height - needH), s.top, s.bottom, gapT, gapB, strT, strB);
  std::int32_t offX = 0, stretchW = 0, offY = 0, stretchH = 0;
  align(alignHor, area.width - (needW + gapL + gapR + strL + strR), offX, stretchW);
  align(alignVer, area.height - (needH + gapT + gapB + strT + strB), offY, stretchH);
  // The margins belong to the size given to the child; neither they nor the gaps move it.
  child.setSize(a, Size{needW + strL + strR + stretchW, needH + strT + strB + stretchH});
  child.setPosition(area.x + b.x + offX, area.y + b.y + offY);
}

Size OverLayout::getPreferredSize(UIComponent& container, Size available) {
  Rect u;
  for (UIComponent* child : layoutChildren(container)) {
    Rect r;
    if (child->isAbsolute()) {
      r = child->computeBoundsInParent(available);
    } else {
      const Size s = child->computeSize(available);
      r = Rect(0, 0, s.width, s.height);
    }
    u = Rect::unite(u, r);
  }
  if (u.isEmpty()) return Size{};
  // Counted from the content's origin to the far edge of the union, so a single absolute child at
  // x 20 with width 50 asks for a width of 70.
  return Size{u.x + u.width, u.y + u.height};
}

void OverLayout::doLayout(UIComponent& container) {
  const Rect content = container.getContentRect();
  for (UIComponent* child : layoutChildren(container)) {
    if (child->isAbsolute()) placeAbsolute(*child, content);
    else placeInArea(*child, content, props_.alignHor, props_.alignVer);
  }
}

// ---------------------------------------------------------------- GridLayout

Size GridLayout::getGridSize(std::int32_t n) const {
  // In 64 bits: a count near the int range must not overflow the rounding up.
  auto divUp = [n](std::int32_t d) { return static_cast<std::int32_t>((static_cast<std::int64_t>(n) + d - 1) / d); };
  // A column count wins over a row count, and the other dimension is rounded up: 7 children in 3
  // columns need (7 + 3 - 1) / 3 = 3 rows. With neither set, the children form one column.
  if (props_.cols != 0) return Size{props_.cols, divUp(props_.cols)};
  if (props_.rows != 0) return Size{divUp(props_.rows), props_.rows};
  return Size{1, n};
}

GridLayout::Measure GridLayout::measure(UIComponent& container, Size available) const {
  Measure m;
  const std::vector<UIComponent*> children = layoutChildren(container);
  // Absolute children take no cell, so they must not count towards the grid's size.
  const auto placed = static_cast<std::int32_t>(
      std::count_if(children.begin(), children.end(), [](UIComponent* c) { return !c->isAbsolute(); }));
  m.grid = getGridSize(placed);
  std::int32_t row = 0;
  std::int32_t col = 0;
  for (UIComponent* child : children) {
    if (child->isAbsolute()) {
      m.absoluteBox = Rect::unite(m.absoluteBox, child->computeBoundsInParent(available));
      continue;
    }
    // doLayout walks the children in the same order and also skips the absolute ones, so a child
    // is placed in the cell it was measured for. Change both loops together.
    setCell(m, row, col, child->computeSize(available));
    advanceCell(m, row, col);
  }
  return m;
}

void GridLayout::setCell(Measure& m, std::int32_t row, std::int32_t col, Size size) {
  // Cells past the limit are not recorded, which bounds the growth of the two vectors; placeInCell
  // then treats their size as 0.
  if (row < 0 || row >= kMaxCells || col < 0 || col >= kMaxCells) return;
  const auto c = static_cast<std::size_t>(col);
  const auto r = static_cast<std::size_t>(row);
  // The vectors grow only as far as cells are filled. Two children in a grid of 5 columns leave
  // two widths, so the empty columns add neither width nor gaps to the preferred size.
  if (m.widths.size() <= c) m.widths.resize(c + 1, 0);
  if (m.heights.size() <= r) m.heights.resize(r + 1, 0);
  m.widths[c] = std::max(m.widths[c], size.width);
  m.heights[r] = std::max(m.heights[r], size.height);
}

void GridLayout::advanceCell(const Measure& m, std::int32_t& row, std::int32_t& col) const {
  // A vertical grid fills a column downwards before it moves right, a horizontal one fills a row
  // first. The wrap relies on the grid size that measure() stored before its first step.
  if (props_.vertical) {
    if (++row == m.grid.height) {
      row = 0;
      ++col;
    }
  } else if (++col == m.grid.width) {
    col = 0;
    ++row;
  }
}

std::int32_t GridLayout::sumColumns(const Measure& m) const {
  if (m.widths.empty()) return 0;
  std::int32_t sum = 0;
  for (std::int32_t w : m.widths) sum += w;
  // Gaps lie only between columns: widths 30, 50 and 20 with a gap of 5 make 100 + 2 * 5 = 110.
  return sum + props_.gapCol * static_cast<std::int32_t>(m.widths.size() - 1);
}

std::int32_t GridLayout::sumRows(const Measure& m) const {
  if (m.heights.empty()) return 0;
  std::int32_t sum = 0;
  for (std::int32_t h : m.heights) sum += h;
  return sum + props_.gapRow * static_cast<std::int32_t>(m.heights.size() - 1);
}

Size GridLayout::getPreferredSize(UIComponent& container, Size available) {
  const Measure m = measure(container, available);
  const Rect u = Rect::unite(Rect(0, 0, sumColumns(m), sumRows(m)), m.absoluteBox);
  return Size{std::max(0, u.width), std::max(0, u.height)};
}

void GridLayout::placeInCell(UIComponent& child, const Measure& m, std::int32_t row, std::int32_t col,
                             const Rect& content) const {
  // Adds up the sizes and gaps before the index: for column 2 of widths 30, 50 and 20 with a gap
  // of 5, the start is 30 + 5 + 50 + 5 = 90.
  auto cellStart = [](const std::vector<std::int32_t>& sizes, std::int32_t index, std::int32_t gap) {
    std::int32_t pos = 0;
    for (std::int32_t i = 0; i < index && i < static_cast<std::int32_t>(sizes.size()); ++i)
      pos += sizes[static_cast<std::size_t>(i)] + gap;
    // Indexes beyond the recorded ones keep adding the gap only.
    for (std::int32_t i = static_cast<std::int32_t>(sizes.size()); i < index; ++i) pos += gap;
    return pos;
  };
  auto sizeAt = [](const std::vector<std::int32_t>& sizes, std::int32_t index) {
    return index >= 0 && index < static_cast<std::int32_t>(sizes.size()) ? sizes[static_cast<std::size_t>(index)] : 0;
  };
  const Rect cell(content.x + cellStart(m.widths, col, props_.gapCol), content.y + cellStart(m.heights, row, props_.gapRow),
                  sizeAt(m.widths, col), sizeAt(m.heights, row));
  OverLayout::placeInArea(child, cell, props_.alignHor, props_.alignVer);
}

void GridLayout::doLayout(UIComponent& container) {
  const Rect content = container.getContentRect();
  // Measured against the real content area, which may differ from the space offered to
  // getPreferredSize. Columns and rows keep their measured sizes, so spare room in the content is
  // not shared among them.
  const Measure m = measure(container, sizeOf(content));
  std::int32_t row = 0;
  std::int32_t col = 0;
  for (UIComponent* child : layoutChildren(container)) {
    if (child->isAbsolute()) {
      placeAbsolute(*child, content);
      continue;
    }
    placeInCell(*child, m, row, col, content);
    advanceCell(m, row, col);
  }
}

// ---------------------------------------------------------------- FlowLayout

Point FlowLayout::getFlowDirection() const {
  switch (props_.flowDir) {
    case 1: return Point{0, 1};
    case 2: return Point{-1, 0};
    case 3: return Point{0, -1};
    default: return Point{1, 0};
  }
}

int FlowLayout::physicalSide(int logical) const {
  // Rows are flow directions. Columns are the logical sides: main start, cross start, main end,
  // cross end. Values are physical sides: 0 left, 1 top, 2 right, 3 bottom. In direction 1 the
  // main start is 1, the top, and the cross start is 0, the left.
  static constexpr int kSides[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 0, 1, 2}};
  if (props_.flowDir < 0 || props_.flowDir > 3) return 0;
  return kSides[props_.flowDir][logical];
}

std::int32_t FlowLayout::mainExtent(const Item& item) const {
  // Margins count here, but gaps and stretches do not: lines are broken by these extents before
  // any spring is shared out.
  return horizontal() ? item.bounds.width + item.margins.left + item.margins.right
                      : item.bounds.height + item.margins.top + item.margins.bottom;
}

std::int32_t FlowLayout::crossExtent(const Item& item) const {
  return horizontal() ? item.bounds.height + item.margins.top + item.margins.bottom
                      : item.bounds.width + item.margins.left + item.margins.right;
}

namespace {
std::int32_t side(const Insets& in, int s) {
  switch (s) {
    case 0: return in.left;
    case 1: return in.top;
    case 2: return in.right;
    default: return in.bottom;
  }
}
}  // namespace

FlowLayout::Pass FlowLayout::collect(UIComponent& container, const Rect& area) const {
  Pass pass;
  pass.area = area;
  // Both doLayout and getPreferredSize collect through here, so the same area breaks into the same
  // lines in both.
  for (UIComponent* child : layoutChildren(container)) addItem(pass, *child);
  return pass;
}

void FlowLayout::addItem(Pass& pass, UIComponent& child) const {
  const Size a = sizeOf(pass.area);
  Item item;
  item.child = &child;
  item.bounds = child.computeBoundsInParent(a);
  item.margins = child.getMargins(a);
  item.springs = child.getSprings();
  if (child.isAbsolute()) {
    pass.absolutes.push_back(item);
    return;
  }
  const std::int32_t mainLength = horizontal() ? pass.area.width : pass.area.height;
  const std::int32_t ext = mainExtent(item);
  if (pass.lines.empty()) pass.lines.emplace_back();
  // An empty line takes its first item however long it is, so an oversized child gets a line to
  // itself and no empty line arises. With a main length of 100, a gap of 10 and items of 40, 40
  // and 30, the second gives 40 + 10 + 40 = 90 and stays, while the third would give 130 and
  // starts a new line.
  if (!props_.singleLine && !pass.lines.back().items.empty() &&
      mainLength < ext + props_.gapCol + pass.lines.back().mainLength)
    pass.lines.emplace_back();
  // Taken only after a new line may have been added, since growing the vector can move its lines
  // and would leave an earlier reference dangling.
  Line& line = pass.lines.back();
  if (!line.items.empty()) line.mainLength += props_.gapCol;
  line.mainLength += ext;
  line.crossLength = std::max(line.crossLength, crossExtent(item));
  line.usedMainLength = line.mainLength;
  line.items.push_back(item);
}

void FlowLayout::distributeSprings(Pass& pass) const {
  const std::int32_t mainLength = horizontal() ? pass.area.width : pass.area.height;
  const int mainStart = physicalSide(0), crossStart = physicalSide(1);
  const int mainEnd = physicalSide(2), crossEnd = physicalSide(3);
  for (Line& line : pass.lines) {
    for (Item& item : line.items) {
      // Cross springs work within the line's own cross length, so the item that set that length
      // has nothing to share.
      const std::int32_t free = line.crossLength - crossExtent(item);
      shareBySprings(free, side(item.springs, crossStart), side(item.springs, crossEnd), item.gaps[crossStart],
                     item.gaps[crossEnd], item.stretches[crossStart], item.stretches[crossEnd]);
    }
    const std::int64_t diff = static_cast<std::int64_t>(mainLength) - line.mainLength;
    std::int64_t weight = 0;
    for (const Item& item : line.items)
      weight += std::abs(static_cast<std::int64_t>(side(item.springs, mainStart))) +
                std::abs(static_cast<std::int64_t>(side(item.springs, mainEnd)));
    // A line that is already full or too long is not shrunk, and one without main springs keeps
    // its used length for the column alignment.
    if (diff <= 0 || weight == 0) continue;
    // A running remainder hands the rounding loss to the later shares.
    std::int64_t r = 0;
    for (Item& item : line.items) {
      for (const int s : {mainStart, mainEnd}) {
        const std::int32_t spring = side(item.springs, s);
        // With 10 to share among three springs of 1, r runs 10, 11, 12 and the shares are 3, 3, 4,
        // so the whole difference is handed out without a lost pixel.
        r += diff * std::abs(static_cast<std::int64_t>(spring));
        const auto share = static_cast<std::int32_t>(r / weight);
        r %= weight;
        (spring > 0 ? item.gaps[s] : item.stretches[s]) += share;
      }
    }
    // Marks the line as full, so placeLines finds no space left for the column alignment.
    line.usedMainLength = mainLength;
  }
  // Comes after the cross springs were shared, so the added length serves the line alignment in
  // placeLines and not those springs.
  if (props_.maximizeLineHeight && props_.singleLine && !pass.lines.empty())
    pass.lines.back().crossLength = horizontal() ? pass.area.height : pass.area.width;
}

void FlowLayout::placeLines(Pass& pass) const {
  const Rect& area = pass.area;
  const Size a = sizeOf(area);
  const std::int32_t mainLength = horizontal() ? area.width : area.height;
  std::int32_t lineOffset = 0;
  for (Line& line : pass.lines) {
    // The column alignment is taken as it is, so any value must stay within 64 bits.
    auto p = static_cast<std::int32_t>(static_cast<std::int64_t>(props_.alignCol) * (mainLength - line.usedMainLength) / 2);
    for (Item& item : line.items) {
      const std::int32_t cross = crossExtent(item);
      std::int32_t q = lineOffset;
      std::int32_t crossStretch = 0;
      // Alignments 0 to 2 move the item within its line: with a line of 50, an item of 30 and
      // alignment 2, q grows by 20. Alignment 3 keeps q and stretches the item by those 20
      // instead.
      if (props_.alignLine >= 0 && props_.alignLine <= 2) q += props_.alignLine * (line.crossLength - cross) / 2;
      else if (props_.alignLine == 3) crossStretch = std::max(0, line.crossLength - cross);
      Size size{item.bounds.width + item.stretches[0] + item.stretches[2],
                item.bounds.height + item.stretches[1] + item.stretches[3]};
      const std::int32_t extentX = size.width + item.margins.left + item.margins.right + item.gaps[0] + item.gaps[2];
      const std::int32_t extentY = size.height + item.margins.top + item.margins.bottom + item.gaps[1] + item.gaps[3];
      (horizontal() ? size.height : size.width) += crossStretch;
      item.child->setSize(a, size);
      std::int32_t px = 0, py = 0;
      // p counts from the main start in the flow's own direction, so directions 2 and 3 mirror it
      // from the far edge. In an area 200 wide with extents of 50 and a gap of 10, p is 0 and then
      // 60, which puts leftward items at 150 and 90.
      switch (props_.flowDir) {
        case 0: px = p; py = q; break;
        case 1: px = q; py = p; break;
        case 2: px = area.width - extentX - p; py = q; break;
        case 3: px = q; py = area.height - extentY - p; break;
        default: break;
      }
      // Unlike in OverLayout, the leading gap and margin move the child here and are not part of
      // its size.
      item.child->setPosition(area.x + px + item.gaps[0] + item.margins.left + item.bounds.x,
                              area.y + py + item.gaps[1] + item.margins.top + item.bounds.y);
      p += (horizontal() ? extentX : extentY) + props_.gapCol;
    }
    lineOffset += line.crossLength + props_.gapLine;
  }
  for (Item& item : pass.absolutes) {
    item.child->setSize(a, Size{item.child->clampWidth(item.bounds.width, a), item.child->clampHeight(item.bounds.height, a)});
    item.child->setPosition(area.x + item.bounds.x, area.y + item.bounds.y);
  }
}

void FlowLayout::doLayout(UIComponent& container) {
  // The order is fixed: springs need the finished lines, and placing needs the gaps, stretches and
  // used lengths that the springs set.
  Pass pass = collect(container, container.getContentRect());
  distributeSprings(pass);
  placeLines(pass);
}

Size FlowLayout::getPreferredSize(UIComponent& container, Size available) {
  const Pass pass = collect(container, Rect(0, 0, available.width, available.height));
  std::int32_t mainMax = 0;
  std::int32_t crossSum = 0;
  for (const Line& line : pass.lines) {
    // Springs are not shared out here, so they do not enlarge the preferred size; the available
    // size matters for where lines break and for what the children measure.
    mainMax = std::max(mainMax, line.mainLength);
    crossSum += line.crossLength;
  }
  if (!pass.lines.empty()) crossSum += props_.gapLine * static_cast<std::int32_t>(pass.lines.size() - 1);
  const Size extent = horizontal() ? Size{mainMax, crossSum} : Size{crossSum, mainMax};
  if (props_.excludeAbsChildren || pass.absolutes.empty()) return extent;
  // The plain bounding box of the absolute children, empty ones included.
  std::int64_t left = pass.absolutes.front().bounds.x, top = pass.absolutes.front().bounds.y;
  std::int64_t right = pass.absolutes.front().bounds.right(), bottom = pass.absolutes.front().bounds.bottom();
  for (const Item& item : pass.absolutes) {
    left = std::min<std::int64_t>(left, item.bounds.x);
    top = std::min<std::int64_t>(top, item.bounds.y);
    right = std::max(right, item.bounds.right());
    bottom = std::max(bottom, item.bounds.bottom());
  }
  const Rect box(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
                 static_cast<std::int32_t>(bottom - top));
  const Rect u = Rect::unite(Rect(0, 0, extent.width, extent.height), box);
  return Size{std::max(0, u.width), std::max(0, u.height)};
}

// ---------------------------------------------------------------- ScrollableLayout

namespace {
struct ScrollParts {
  UIComponent* window = nullptr;
  UIComponent* vbar = nullptr;
  UIComponent* hbar = nullptr;
};
// Roles come from child order alone: window, vertical bar, horizontal bar. Missing ones stay null,
// which both methods below allow for, and further children are ignored.
ScrollParts scrollParts(UIComponent& container) {
  const std::vector<UIComponent*> c = layoutChildren(container);
  ScrollParts p;
  if (c.size() > 0) p.window = c[0];
  if (c.size() > 1) p.vbar = c[1];
  if (c.size() > 2) p.hbar = c[2];
  return p;
}
}  // namespace

Size ScrollableLayout::getPreferredSize(UIComponent& container, Size available) {
  const ScrollParts p = scrollParts(container);
  const Size w = p.window ? p.window->computeSize(available) : Size{};
  const Size v = p.vbar ? p.vbar->computeSize(available) : Size{};
  const Size h = p.hbar ? p.hbar->computeSize(available) : Size{};
  // Room for both bars is always included, whether or not doLayout will show them.
  return Size{w.width + v.width, w.height + h.height};
}

void ScrollableLayout::doLayout(UIComponent& container) {
  const Rect content = container.getContentRect();
  const Size a = sizeOf(content);
  const ScrollParts p = scrollParts(container);
  const Rect vb = p.vbar ? p.vbar->computeBoundsInParent(a) : Rect();
  const Rect hb = p.hbar ? p.hbar->computeBoundsInParent(a) : Rect();
  const std::int32_t W = content.width, H = content.height;
  bool hBar = false;
  bool vBar = false;
  if (p.window) {
    const Rect wb = p.window->computeBoundsInParent(a);
    const Insets m = p.window->getMargins(a);
    const std::int32_t needW = m.left + m.right + wb.width;
    const std::int32_t needH = m.top + m.bottom + wb.height;
    // A bar that appears takes room from the other axis, which may then need its bar too.
    hBar = W < needW;
    vBar = H < needH;
    // With a content of 200 by 100, bars 10 thick and a window that needs 195 by 150, the height
    // calls for the vertical bar; that leaves 190, less than 195, so the horizontal bar appears as
    // well.
    if (H < needH && W - vb.width < needW) {
      hBar = true;
      vBar = H < needH || H - hb.height < needH;
    } else if (W < needW) {
      vBar = H < needH || H - hb.height < needH;
    }
    // The window gets the room the bars leave, not the size it asked for.
    p.window->setSize(a, Size{W - (vBar ? vb.width : 0), H - (hBar ? hb.height : 0)});
    p.window->setPosition(content.x + wb.x, content.y + wb.y);
  }
  if (p.vbar) {
    p.vbar->setSize(a, Size{vb.width, H - (hBar ? hb.height : 0)});
    // The width is read back after setSize, so the bar is lined up with the right edge by the
    // width it really has. The bar is placed even when it is about to be hidden.
    p.vbar->setPosition(content.x + W - p.vbar->getRect().width + vb.x, content.y + vb.y);
    p.vbar->setVisible(vBar);
  }
  if (p.hbar) {
    p.hbar->setSize(a, Size{W - (vBar ? vb.width : 0), hb.height});
    p.hbar->setPosition(content.x + hb.x, content.y + H - p.hbar->getRect().height + hb.y);
    p.hbar->setVisible(hBar);
  }
}

}  // namespace vell::wul
