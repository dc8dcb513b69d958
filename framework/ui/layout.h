#pragma once
// Placement of a container's children: every child over the whole content area, a grid of rows
// and columns, lines that flow and wrap with springs, and the window with its two scroll bars.
// Only UIComponent children take part; all arithmetic is on ints with truncating division.
#include <cstdint>
#include <vector>

#include "framework/core/rect.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/ui_component.h"

namespace vell::wul {

class Layout {
 public:
  virtual ~Layout() = default;
  virtual Size getPreferredSize(UIComponent& container, Size available) = 0;
  virtual void doLayout(UIComponent& container) = 0;
  // The main direction as a vector.
  virtual Point getFlowDirection() const = 0;
};

// The UIComponent children of a container, in child order.
std::vector<UIComponent*> layoutChildren(UIComponent& container);

// An absolute child over the content rectangle: offsets from the content origin, clamped size.
void placeAbsolute(UIComponent& child, const Rect& content);

class OverLayout : public Layout {
 public:
  explicit OverLayout(const OverLayoutProps& props = {}) : props_(props) {}
  Size getPreferredSize(UIComponent& container, Size available) override;
  void doLayout(UIComponent& container) override;
  Point getFlowDirection() const override { return Point{0, 0}; }

  // Sizes and places a child in an area by the two alignments, its margins and springs.
  static void placeInArea(UIComponent& child, const Rect& area, std::int32_t alignHor, std::int32_t alignVer);

 private:
  OverLayoutProps props_;
};

class GridLayout : public Layout {
 public:
  static constexpr int kMaxCells = 256;

  explicit GridLayout(const GridLayoutProps& props = {}) : props_(props) {}
  Size getPreferredSize(UIComponent& container, Size available) override;
  void doLayout(UIComponent& container) override;
  Point getFlowDirection() const override { return props_.vertical ? Point{0, 1} : Point{1, 0}; }

  // (columns, rows) for n placed children.
  Size getGridSize(std::int32_t n) const;

 private:
  struct Measure {
    std::vector<std::int32_t> widths;   // by recorded column
    std::vector<std::int32_t> heights;  // by recorded row
    Rect absoluteBox;
    Size grid;
  };
  Measure measure(UIComponent& container, Size available) const;
  // Widens the cell's column and heightens its row to the child's size; cells with an index
  // outside 0 to kMaxCells - 1 are not recorded.
  static void setCell(Measure& m, std::int32_t row, std::int32_t col, Size size);
  // The next cell in fill order: down the column when vertical, else along the row.
  void advanceCell(const Measure& m, std::int32_t& row, std::int32_t& col) const;
  // Places a child by area placement in its measured cell.
  void placeInCell(UIComponent& child, const Measure& m, std::int32_t row, std::int32_t col, const Rect& content) const;
  std::int32_t sumColumns(const Measure& m) const;
  std::int32_t sumRows(const Measure& m) const;

  GridLayoutProps props_;
};

class FlowLayout : public Layout {
 public:
  explicit FlowLayout(const FlowLayoutProps& props = {}) : props_(props) {}
  Size getPreferredSize(UIComponent& container, Size available) override;
  void doLayout(UIComponent& container) override;
  Point getFlowDirection() const override;

 private:
  struct Item {
    UIComponent* child = nullptr;
    Rect bounds;
    Insets margins;
    Insets springs;
    std::int32_t gaps[4] = {0, 0, 0, 0};       // left, top, right, bottom
    std::int32_t stretches[4] = {0, 0, 0, 0};  // left, top, right, bottom
  };
  struct Line {
    std::vector<Item> items;
    std::int32_t mainLength = 0;
    std::int32_t crossLength = 0;
    std::int32_t usedMainLength = 0;
  };
  struct Pass {
    Rect area;
    std::vector<Line> lines;
    std::vector<Item> absolutes;
  };

  bool horizontal() const { return props_.flowDir == 0 || props_.flowDir == 2; }
  // Physical side (0 left, 1 top, 2 right, 3 bottom) of a logical one (0 main start, 1 cross
  // start, 2 main end, 3 cross end).
  int physicalSide(int logical) const;
  std::int32_t mainExtent(const Item& item) const;
  std::int32_t crossExtent(const Item& item) const;
  // Every child of the container in child order, through addItem.
  Pass collect(UIComponent& container, const Rect& area) const;
  // An absolute child joins the separate list; any other the last line, or a new one when
  // wrapping is on and it does not fit.
  void addItem(Pass& pass, UIComponent& child) const;
  void distributeSprings(Pass& pass) const;
  void placeLines(Pass& pass) const;

  FlowLayoutProps props_;
};

// The first three UIComponent children are the window, the vertical and the horizontal bar.
class ScrollableLayout : public Layout {
 public:
  Size getPreferredSize(UIComponent& container, Size available) override;
  void doLayout(UIComponent& container) override;
  Point getFlowDirection() const override { return Point{1, 0}; }
};

}  // namespace vell::wul
