#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/layout.h"
#include "framework/ui/panel.h"
#include "framework/ui/style_factory.h"
#include "tests/support/style_sheet_loader.h"

namespace vell::wul {
namespace {

using imagecompo::makeComponent;
using PanelRef = boost::intrusive_ptr<Panel>;

// Loads a sheet into the process-wide style sheet for one test.
class SheetTest : public ::testing::Test {
 protected:
  void load(const std::string& text) {
    StyleSheetObjectFactory factory;
    loadTestStyleSheet(text, factory);
  }
  void TearDown() override { getStyleSheet().clear(); }

  // A root panel with n children of class `cls` named c0, c1, ...; they replace the last tree's.
  PanelRef makeChildren(const std::string& rootClass, int n, const std::string& cls) {
    children_.clear();
    PanelRef root = makeComponent<Panel>(nullptr, "root", rootClass);
    for (int i = 0; i < n; ++i) children_.push_back(makeComponent<Panel>(root.get(), "c" + std::to_string(i), cls));
    return root;
  }
  // The same, given that size and so laid out.
  PanelRef makeTree(const std::string& rootClass, Size size, int n, const std::string& cls) {
    PanelRef root = makeChildren(rootClass, n, cls);
    root->setSize(size, size);
    return root;
  }
  Panel& child(std::size_t i) { return *children_.at(i); }
  static Rect placed(const UIComponent& c) { return Rect(c.getX(), c.getY(), c.getRect().width, c.getRect().height); }

  // Where a layout of the root places its one child of class item in a 300 x 200 root; the item
  // has the given size rules and then the case's own.
  struct Placement {
    const char* layout;
    const char* item;
    Rect expected;
  };
  void expectPlacements(const std::string& itemSize, std::initializer_list<Placement> cases) {
    for (const Placement& c : cases) {
      load(std::string(".root { layout: ") + c.layout + "; } .item { " + itemSize + " " + c.item + " }");
      PanelRef root = makeTree("root", Size{300, 200}, 1, "item");
      EXPECT_EQ(placed(child(0)), c.expected) << c.layout << " " << c.item;
    }
  }

  std::vector<PanelRef> children_;
};

using OverLayoutTest = SheetTest;

TEST_F(OverLayoutTest, AlignmentsMarginsAndAbsoluteChildren) {
  expectPlacements("width: 100px; height: 40px;", {
      {"OverLayout { }", "", Rect(0, 0, 100, 40)},
      {"OverLayout { align-hor: 1; align-ver: 2; }", "", Rect(100, 160, 100, 40)},
      {"OverLayout { align-hor: 3; }", "", Rect(0, 0, 300, 40)},
      // Margins widen the child but do not move it.
      {"OverLayout { }", "margin-left: 10px;", Rect(0, 0, 110, 40)},
      {"OverLayout { align-hor: 1; }", "margin-left: 10px;", Rect(95, 0, 110, 40)},
      // Springs: a positive one leaves a gap, a negative one stretches.
      {"OverLayout { }", "spring-left: 1; spring-right: -1;", Rect(0, 0, 200, 40)},
      {"OverLayout { align-hor: 2; }", "spring-left: 1; spring-right: 1;", Rect(0, 0, 100, 40)},
      // Left and top offset the child within its area.
      {"OverLayout { align-hor: 1; }", "left: 5px;", Rect(105, 0, 100, 40)},
      // An absolute child ignores alignment, margins and springs.
      {"OverLayout { align-hor: 1; align-ver: 1; }",
       "position: @position-absolute; left: 10px; top: 7px; margin-left: 30px; spring-left: 1;", Rect(10, 7, 100, 40)},
  });
}

TEST_F(OverLayoutTest, PaddingAndBorderMakeTheContentRectangle) {
  load(".root { layout: OverLayout { align-hor: 3; align-ver: 3; }; padding-left: 4px; padding-top: 10%;"
       " background-shape: FilledRectShape { border-width: 2px; }; }"
       " .item { width: 10px; height: 10px; }");
  PanelRef root = makeTree("root", Size{300, 200}, 1, "item");
  // Border 2 on every side; padding left 4 and top 10% of the container height.
  EXPECT_EQ(root->getContentRect(), Rect(6, 22, 292, 176));
  EXPECT_EQ(placed(child(0)), Rect(6, 22, 292, 176));
}

TEST_F(OverLayoutTest, PreferredSizeIsTheUnionOfTheChildren) {
  load(".root { layout: OverLayout { }; padding-left: 3px; } .item { width: 100px; height: 40px; }"
       " #c1 { position: @position-absolute; left: 150px; top: 20px; }");
  PanelRef root = makeChildren("root", 2, "item");
  // Union of (0, 0, 100, 40) and (150, 20, 100, 40), plus the left padding.
  EXPECT_EQ(root->computeSize(Size{640, 480}), (Size{253, 60}));
}

using FlowLayoutTest = SheetTest;

TEST_F(FlowLayoutTest, DefaultNeverWrapsAndSingleLineOffWraps) {
  load(".root { layout: FlowLayout { }; } .item { width: 100px; height: 50px; }");
  PanelRef root = makeTree("root", Size{300, 400}, 5, "item");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(placed(child(i)), Rect(105 * i, 0, 100, 50)) << i;

  load(".root { layout: FlowLayout { single-line: 0; }; } .item { width: 100px; height: 50px; }");
  root = makeTree("root", Size{300, 400}, 5, "item");
  const Rect expected[] = {Rect(0, 0, 100, 50), Rect(105, 0, 100, 50), Rect(0, 60, 100, 50), Rect(105, 60, 100, 50),
                           Rect(0, 120, 100, 50)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(placed(child(i)), expected[i]) << i;
}

TEST_F(FlowLayoutTest, MainSpringsShareTheRemainderToTheLast) {
  // Three 30-pixel items in 100 pixels without gaps: 10 pixels for three equal springs.
  load(".root { layout: FlowLayout { gap-col: 0px; }; } .item { width: 30px; height: 20px; spring-left: 1; }");
  PanelRef root = makeTree("root", Size{100, 50}, 3, "item");
  // Gaps 3, 3 and 4 before the items.
  EXPECT_EQ(placed(child(0)), Rect(3, 0, 30, 20));
  EXPECT_EQ(placed(child(1)), Rect(36, 0, 30, 20));
  EXPECT_EQ(placed(child(2)), Rect(70, 0, 30, 20));
}

TEST_F(FlowLayoutTest, SpringsDirectionsMarginsAndAlignment) {
  expectPlacements("width: 100px; height: 50px;", {
      {"FlowLayout { }", "spring-left: 1; spring-right: 1;", Rect(100, 0, 100, 50)},
      {"FlowLayout { }", "spring-left: 1; spring-right: -1;", Rect(100, 0, 200, 50)},
      // Cross springs share the line's free height; the line is as high as its tallest item.
      // The last line takes the whole height after the springs were shared, so only the line
      // alignment sees it.
      {"FlowLayout { maximize-line-height: 1; }", "spring-top: -1;", Rect(0, 0, 100, 50)},
      {"FlowLayout { maximize-line-height: 1; align-line: 1; }", "", Rect(0, 75, 100, 50)},
      {"FlowLayout { maximize-line-height: 1; align-line: 3; }", "", Rect(0, 0, 100, 200)},
      {"FlowLayout { flow-dir: 2; }", "", Rect(200, 0, 100, 50)},
      {"FlowLayout { flow-dir: 3; }", "", Rect(0, 150, 100, 50)},
      {"FlowLayout { flow-dir: 1; }", "margin-top: 6px;", Rect(0, 6, 100, 50)},
      // In a flow the margin moves the child and keeps its width.
      {"FlowLayout { }", "margin-left: 10px;", Rect(10, 0, 100, 50)},
      {"FlowLayout { align-col: 1; }", "", Rect(100, 0, 100, 50)},
      {"FlowLayout { align-col: 2; }", "margin-right: 20px;", Rect(180, 0, 100, 50)},
      {"FlowLayout { }", "left: 5px; top: 2px;", Rect(5, 2, 100, 50)},
      {"FlowLayout { }", "position: @position-absolute; left: 33px; top: 44px; margin-left: 9px;",
       Rect(33, 44, 100, 50)},
  });
}

TEST_F(FlowLayoutTest, CrossSpringsShareTheLineHeight) {
  load(".root { layout: FlowLayout { }; } .item { width: 100px; height: 50px; } #c1 { height: 110px; }"
       " #c0 { spring-top: 1; spring-bottom: -3; } #c2 { spring-top: 1; spring-bottom: 1; }");
  PanelRef root = makeTree("root", Size{400, 200}, 3, "item");
  // 60 free pixels: a gap of 15 above and a stretch of 45 below; then 30 and 30 as gaps.
  EXPECT_EQ(placed(child(0)), Rect(0, 15, 100, 95));
  EXPECT_EQ(placed(child(1)), Rect(105, 0, 100, 110));
  EXPECT_EQ(placed(child(2)), Rect(210, 30, 100, 50));
}

TEST_F(FlowLayoutTest, PreferredSizeFollowsTheLinesAndAbsoluteChildren) {
  load(".root { layout: FlowLayout { single-line: 0; }; } .item { width: 100px; height: 50px; }");
  PanelRef root = makeChildren("root", 3, "item");
  // Within 250 pixels: lines of two and one item.
  EXPECT_EQ(root->getPreferredSize(Size{250, 400}), (Size{205, 110}));

  load(".root { layout: FlowLayout { flow-dir: 1; }; } .item { width: 100px; height: 50px; }"
       " #c2 { position: @position-absolute; left: 300px; top: 10px; }");
  root = makeChildren("root", 3, "item");
  // A vertical line of two items united with the absolute child's box.
  EXPECT_EQ(root->getPreferredSize(Size{640, 480}), (Size{400, 105}));

  load(".root { layout: FlowLayout { flow-dir: 1; exclude-abs-children: 1; }; } .item { width: 100px; height: 50px; }"
       " #c2 { position: @position-absolute; left: 300px; top: 10px; }");
  root = makeChildren("root", 3, "item");
  EXPECT_EQ(root->getPreferredSize(Size{640, 480}), (Size{100, 105}));
}

using GridLayoutTest = SheetTest;

TEST_F(GridLayoutTest, GridSizeFromRowsAndColumns) {
  struct Case {
    GridLayoutProps props;
    Size expected;
  };
  GridLayoutProps cols3;
  cols3.cols = 3;
  GridLayoutProps rows2;
  rows2.rows = 2;
  GridLayoutProps both;
  both.rows = 5;
  both.cols = 2;
  const Case cases[] = {{cols3, Size{3, 3}}, {rows2, Size{4, 2}}, {GridLayoutProps{}, Size{1, 7}}, {both, Size{2, 4}}};
  for (const Case& c : cases) EXPECT_EQ(GridLayout(c.props).getGridSize(7), c.expected);
}

TEST_F(GridLayoutTest, CellsTakeTheLargestSizeOfTheirRowAndColumn) {
  load(".root { layout: GridLayout { cols: 3; }; } .item { width: 50px; height: 20px; }"
       " #c1 { width: 70px; } #c3 { height: 30px; }");
  PanelRef root = makeTree("root", Size{300, 300}, 7, "item");
  // Columns 50, 70, 50 with gap 5; rows 20, 30, 20 with gap 10.
  const Rect expected[] = {Rect(0, 0, 50, 20),  Rect(55, 0, 70, 20),  Rect(130, 0, 50, 20), Rect(0, 30, 50, 30),
                           Rect(55, 30, 50, 20), Rect(130, 30, 50, 20), Rect(0, 70, 50, 20)};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(placed(child(i)), expected[i]) << i;
  EXPECT_EQ(root->getPreferredSize(Size{300, 300}), (Size{180, 90}));
}

TEST_F(GridLayoutTest, VerticalFillsColumnByColumnAndCellsAlign) {
  load(".root { layout: GridLayout { cols: 3; vertical: 1; align-hor: 1; }; } .item { width: 50px; height: 20px; }"
       " #c0 { width: 80px; }");
  PanelRef root = makeTree("root", Size{300, 300}, 7, "item");
  // Three rows; the 30 pixels a narrower child leaves in the first column are centred.
  EXPECT_EQ(placed(child(0)), Rect(0, 0, 80, 20));
  EXPECT_EQ(placed(child(1)), Rect(15, 30, 50, 20));
  EXPECT_EQ(placed(child(3)), Rect(85, 0, 50, 20));
  EXPECT_EQ(placed(child(6)), Rect(140, 0, 50, 20));
}

using ScrollableLayoutTest = SheetTest;

TEST_F(ScrollableLayoutTest, BarsCascade) {
  struct Case {
    const char* window;
    bool vbar;
    bool hbar;
    Size windowSize;
  };
  const Case cases[] = {
      {"width: 100px; height: 100px;", false, false, Size{200, 150}},
      // Too tall: the vertical bar shows and the window narrows by its width.
      {"width: 100px; height: 300px;", true, false, Size{190, 150}},
      // Too tall, and no longer fitting the narrowed width: both bars.
      {"width: 195px; height: 300px;", true, true, Size{190, 142}},
      // Too wide only, and then too tall beside the horizontal bar.
      {"width: 300px; height: 100px;", false, true, Size{200, 142}},
      {"width: 300px; height: 145px;", true, true, Size{190, 142}},
  };
  for (const Case& c : cases) {
    load(std::string(".win { ") + c.window + " } .vbar { width: 10px; } .hbar { height: 8px; }");
    PanelRef root = makeComponent<Panel>(nullptr, "root", "root");
    root->setLayout(std::make_shared<ScrollableLayout>());
    PanelRef win = makeComponent<Panel>(root.get(), "w", "win");
    PanelRef vbar = makeComponent<Panel>(root.get(), "v", "vbar");
    PanelRef hbar = makeComponent<Panel>(root.get(), "h", "hbar");
    root->setSize(Size{200, 150}, Size{200, 150});
    SCOPED_TRACE(c.window);
    EXPECT_EQ(vbar->isVisible(), c.vbar);
    EXPECT_EQ(hbar->isVisible(), c.hbar);
    EXPECT_EQ(placed(*win), Rect(0, 0, c.windowSize.width, c.windowSize.height));
    EXPECT_EQ(placed(*vbar), Rect(190, 0, 10, c.hbar ? 142 : 150));
    EXPECT_EQ(placed(*hbar), Rect(0, 142, c.vbar ? 190 : 200, 8));
    EXPECT_EQ(root->getPreferredSize(Size{200, 150}),
              (Size{win->computeSize(Size{200, 150}).width + 10, win->computeSize(Size{200, 150}).height + 8}));
  }
}

}  // namespace
}  // namespace vell::wul
