/*
 * Checks what the shapes draw, where they can be hit and what sizes they ask for. A typical test
 * draws a shape on a fresh canvas, builds the expected picture with plain image calls and compares
 * the two, so a stray pixel beside the shape fails as well. Image shapes fetch their pictures
 * through one loader that the fixture installs before a test and removes after it. Such a test
 * fills the loader's map first, then attaches the shape and draws last, because the pictures are
 * loaded on attach.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "framework/image/image.h"
#include "framework/ui/shape.h"
#include "tests/support/image_dump.h"

namespace vell::wul {
namespace {

using image::Image;
using image::ImageBARGB;
using testsupport::imagesEqual;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGrey = 0xFF808080;

std::shared_ptr<ImageBARGB> solid(int w, int h, std::uint32_t color) {
  auto img = ImageBARGB::create(w, h, true);
  img->setRect(0, 0, w, h, color);
  return img;
}

// Images by id, counting the loads.
struct MapLoader : ImageLoader {
  std::map<std::int32_t, std::shared_ptr<Image>> images;
  int loads = 0;
  std::shared_ptr<Image> load(std::int32_t id) override {
    // Counted before the lookup, so a request for an unknown id counts as a load too.
    ++loads;
    auto it = images.find(id);
    // An id missing from the map answers null instead of throwing.
    return it == images.end() ? nullptr : it->second;
  }
};

// gtest builds a new fixture for each test, so the map starts empty and the load count at 0.
class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override { setImageLoader(&loader); }
  // The loader is a member and dies with the fixture, so the pointer installed in SetUp must not
  // stay behind.
  void TearDown() override { setImageLoader(nullptr); }
  MapLoader loader;
};

// Builds a bordered rectangle in which left, top, right, bottom and body each have a colour of
// their own, in that order. A band that lands in the wrong place then shows up as a wrong colour.
FilledRectShapeProps filledRect(int l, int t, int r, int b) {
  FilledRectShapeProps p;
  p.colors = EdgeColors{kRed, kGreen, kBlue, kWhite, kGrey};
  p.borderLeftWidth = l;
  p.borderTopWidth = t;
  p.borderRightWidth = r;
  p.borderBottomWidth = b;
  return p;
}

TEST_F(ShapeTest, FilledRectBandsMeetInTheMiddle) {
  // 3 pixels wide with left and right borders of 2: the left band reaches the middle, the
  // body is empty and the right band takes the other two pixels.
  auto canvas = ImageBARGB::create(3, 1, true);
  FilledRectShape(filledRect(2, 0, 2, 0)).draw(*canvas, 0, 0, 3, 1, 255);
  auto expected = ImageBARGB::create(3, 1, true);
  // The middle is 3 / 2 = 1, which cuts the left band from 2 pixels to 1.
  expected->setRect(0, 0, 1, 1, kRed);
  expected->setRect(1, 0, 2, 1, kBlue);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "narrow"));

  // Borders of 1 around a body; the top and bottom bands take the corners.
  canvas = ImageBARGB::create(7, 6, true);
  // The rectangle covers columns 1 to 5 and rows 0 to 4. Columns 0 and 6 and row 5 of the canvas
  // must stay clear, which catches drawing past the edges.
  FilledRectShape(filledRect(1, 1, 2, 1)).draw(*canvas, 1, 0, 5, 5, 255);
  expected = ImageBARGB::create(7, 6, true);
  expected->setRect(1, 0, 5, 1, kGreen);
  expected->setRect(1, 4, 5, 1, kWhite);
  expected->setRect(1, 1, 1, 3, kRed);
  expected->setRect(4, 1, 2, 3, kBlue);
  // The body is what the borders leave: 5 - 1 - 2 = 2 wide and 5 - 1 - 1 = 3 high.
  expected->setRect(2, 1, 2, 3, kGrey);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "bordered"));

  // Opacity scales every band; an empty rectangle draws nothing.
  canvas = ImageBARGB::create(4, 4, true);
  FilledRectShape(filledRect(1, 1, 1, 1)).draw(*canvas, 0, 0, 4, 4, 128);
  // The top byte of a pixel is its alpha. (0, 2) lies in the left band, where an opaque colour at
  // opacity 128 on a clear canvas leaves alpha 128.
  EXPECT_EQ(canvas->getPixel(0, 2) >> 24, 128u);
  FilledRectShape(filledRect(1, 1, 1, 1)).draw(*canvas, 0, 0, 0, 4, 255);
  FilledRectShape shape(filledRect(1, 1, 1, 1));
  // The rectangle is half open: with width 4, column 3 is the last one hit and column 4 is
  // outside.
  EXPECT_TRUE(shape.hitTest(3, 3, Rect(0, 0, 4, 4)));
  EXPECT_FALSE(shape.hitTest(4, 3, Rect(0, 0, 4, 4)));
}

TEST_F(ShapeTest, SingleImageLoadsWhileAttachedAndAligns) {
  auto img = solid(4, 2, kRed);
  // A see-through hole in the corner, used by the strict hit test further down.
  img->setPixel(0, 0, 0x00000000);
  loader.images[5] = img;
  SingleImageShapeProps props;
  props.image = 5;
  props.alignX = 1;
  props.alignY = 2;
  SingleImageShape shape(props);
  // Before attach there is no image to measure, so the size is 0.
  EXPECT_EQ(shape.getMinimumWidth(), 0);
  shape.attach();
  // Attaching is counted. The second call raises the count to 2 without loading again.
  shape.attach();
  EXPECT_EQ(loader.loads, 1);
  EXPECT_EQ(shape.getMinimumWidth(), 4);
  EXPECT_EQ(shape.getMaximumHeight(), 2);
  shape.detach();
  // The count is now 1, so the image is kept. The detach that brings it to 0 lets the image go.
  EXPECT_NE(shape.getImage(), nullptr);
  shape.detach();
  EXPECT_EQ(shape.getImage(), nullptr);
  shape.attach();
  // Attaching again from a count of 0 asks the loader a second time.
  EXPECT_EQ(loader.loads, 2);

  auto canvas = ImageBARGB::create(10, 6, true);
  shape.draw(*canvas, 0, 0, 10, 6, 255);
  auto expected = ImageBARGB::create(10, 6, true);
  // Alignment 1 centres and 2 moves to the far end: x = (10 - 4) / 2 = 3 and y = 6 - 2 = 4.
  expected->drawImage(img.get(), 3, 4, 0, 0, 4, 2);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "aligned"));

  // Threshold 0 hits the whole rectangle; 1 only opaque enough pixels (no alignment applied).
  EXPECT_TRUE(shape.hitTest(0, 0, Rect(0, 0, 10, 6)));
  EXPECT_TRUE(shape.hitTest(9, 5, Rect(0, 0, 10, 6)));
  props.thresholdOpacity = 1;
  SingleImageShape strict(props);
  strict.attach();
  // This is the hole made at (0, 0); its neighbour at (1, 0) is opaque and counts as a hit.
  EXPECT_FALSE(strict.hitTest(0, 0, Rect(0, 0, 10, 6)));
  EXPECT_TRUE(strict.hitTest(1, 0, Rect(0, 0, 10, 6)));
  // The strict test measures from the corner of the rectangle, where the image covers 4 x 2
  // pixels. (5, 5) lies beyond that and misses, although the aligned picture is drawn there.
  EXPECT_FALSE(strict.hitTest(5, 5, Rect(0, 0, 10, 6)));
  EXPECT_FALSE(strict.hitTest(10, 0, Rect(0, 0, 10, 6)));
}

class TiledShapeTest : public ShapeTest {
 protected:
  // Corners 2 x 2, edges and centre 1 pixel thick, each a colour of its own.
  TiledImageShapeProps setUpPieces(int topWidth = 1, int leftHeight = 1) {
    // The pieces are ordered left top, right top, left bottom and right bottom corner, then top,
    // left, right and bottom edge, then the centre. The sizes below and the image ids 100 to 108
    // follow the same order.
    const std::uint32_t colors[9] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000,
                                     0xFF600000, 0xFF700000, 0xFF800000, 0xFF900000};
    const int sizes[9][2] = {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {topWidth, 2}, {2, leftHeight}, {2, 1}, {1, 2}, {1, 1}};
    TiledImageShapeProps props;
    for (int i = 0; i < 9; ++i) {
      // The pictures are loaded on attach, so a test can still replace a map entry after this
      // call, such as 104 for the top edge, as long as it does so before attaching.
      loader.images[100 + i] = solid(sizes[i][0], sizes[i][1], colors[i]);
      props.images[static_cast<std::size_t>(i)] = 100 + i;
    }
    return props;
  }
};

TEST_F(TiledShapeTest, TilesFillBetweenTheCorners) {
  TiledImageShape shape(setUpPieces());
  shape.attach();
  // The minimum is two corners side by side, 2 + 2 = 4; the edges add nothing to it.
  EXPECT_EQ(shape.getMinimumWidth(), 4);
  EXPECT_EQ(shape.getMinimumHeight(), 4);
  auto canvas = ImageBARGB::create(6, 5, true);
  shape.draw(*canvas, 0, 0, 6, 5, 255);
  auto expected = ImageBARGB::create(6, 5, true);
  expected->setRect(0, 0, 2, 2, 0xFF100000);
  expected->setRect(4, 0, 2, 2, 0xFF200000);
  expected->setRect(0, 3, 2, 2, 0xFF300000);
  expected->setRect(4, 3, 2, 2, 0xFF400000);
  // The middle runs from column 2 to 6 - 2 = 4, so the one-pixel top tile is drawn twice.
  expected->setRect(2, 0, 2, 2, 0xFF500000);
  expected->setRect(2, 3, 2, 2, 0xFF800000);
  // Between the corners only row 2 is left: it starts at 2 and ends before 5 - 2 = 3.
  expected->setRect(0, 2, 2, 1, 0xFF600000);
  expected->setRect(4, 2, 2, 1, 0xFF700000);
  expected->setRect(2, 2, 2, 1, 0xFF900000);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "tiled"));
  // The clip in force before drawing is back.
  EXPECT_EQ(canvas->clipRect(), Rect(0, 0, 6, 5));

  // Smaller than its corners: the corners overlap, nothing else is drawn.
  canvas = ImageBARGB::create(3, 3, true);
  shape.draw(*canvas, 0, 0, 3, 3, 255);
  expected = ImageBARGB::create(3, 3, true);
  // The right corners start at 3 - 2 = 1, and so do the lower ones. The order of these calls
  // matters, since later corners cover earlier ones: the pixel at (1, 1) ends up with the colour
  // of the right bottom corner.
  expected->setRect(0, 0, 2, 2, 0xFF100000);
  expected->setRect(1, 0, 2, 2, 0xFF200000);
  expected->setRect(0, 1, 2, 2, 0xFF300000);
  expected->setRect(1, 1, 2, 2, 0xFF400000);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "overlapping"));

  shape.detach();
  // The sizes come from the loaded images, so they fall back to 0 once these are gone.
  EXPECT_EQ(shape.getMinimumWidth(), 0);
  // Without its images the shape draws nothing and is hit everywhere in its rectangle.
  EXPECT_TRUE(shape.hitTest(1, 1, Rect(0, 0, 6, 5)));
}

TEST_F(TiledShapeTest, HitTestFindsThePieceAndWrapsInTheMiddle) {
  TiledImageShapeProps props = setUpPieces(2, 1);
  // A top tile with a see-through second column.
  auto top = solid(2, 2, kRed);
  // Clears column 1 over both rows and leaves column 0 opaque.
  top->setRect(1, 0, 1, 2, 0);
  loader.images[104] = top;
  props.thresholdOpacity = 1;
  TiledImageShape shape(props);
  shape.attach();
  // With corners 2 wide, the middle covers columns 12 to 16. The column within the tile is the
  // distance from 12 modulo 2: column 13 gives 1, the clear one, and column 14 gives 0 again.
  const Rect r(10, 10, 9, 6);
  EXPECT_TRUE(shape.hitTest(12, 10, r));   // middle column, first tile column
  EXPECT_FALSE(shape.hitTest(13, 10, r));  // its transparent column
  EXPECT_TRUE(shape.hitTest(14, 11, r));   // the next tile
  EXPECT_FALSE(shape.hitTest(15, 11, r));
  EXPECT_TRUE(shape.hitTest(10, 10, r));
  // 10 + 9 = 19 is the first column outside the rectangle.
  EXPECT_FALSE(shape.hitTest(19, 10, r));
}

// The middle is nearly 2000000000 pixels wide, so stepping through it two pixels at a time would
// take about a billion steps for a canvas of six columns. The tiling has to start near the clip
// and still keep the phase it would have had from the true start.
TEST_F(TiledShapeTest, HugeRectanglesTileOnlyWhatTheClipShows) {
  TiledImageShapeProps props = setUpPieces();
  // A top tile of two columns, so the phase of the steps shows.
  auto top = solid(2, 2, kRed);
  top->setRect(1, 0, 1, 2, kBlue);
  loader.images[104] = top;
  // The bottom edge gets the same tile, so its phase is checked as well.
  loader.images[107] = top;
  TiledImageShape shape(props);
  shape.attach();
  auto canvas = ImageBARGB::create(6, 5, true);
  // Steps start at x + 2 = -999999: canvas column 0 is the second column of a tile.
  shape.draw(*canvas, -1000001, 0, 2000000000, 5, 255);
  auto expected = ImageBARGB::create(6, 5, true);
  for (int x = 0; x < 6; ++x) {
    // Canvas column x lies x + 999999 pixels into the tiling. Column 0 is at an odd distance and
    // shows the blue half, column 1 is at 1000000 and shows the red one.
    const std::uint32_t c = x % 2 == 0 ? kBlue : kRed;
    expected->setRect(x, 0, 1, 2, c);
    // The one-pixel centre steps by the top tile's width.
    if (x % 2 == 1) expected->setRect(x, 2, 1, 1, 0xFF900000);
    expected->setRect(x, 3, 1, 2, c);
  }
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "huge"));
}

TEST_F(TiledShapeTest, ZeroSizedTilesAreSkippedNotLoopedOver) {
  // A top tile of width 0 and a left tile of height 0 would never advance the tiling.
  TiledImageShape shape(setUpPieces(0, 0));
  shape.attach();
  auto canvas = ImageBARGB::create(6, 5, true);
  shape.draw(*canvas, 0, 0, 6, 5, 255);
  // Only the corners are expected, although the right, bottom and centre images do have pixels.
  // The steps for those come from the top tile's width and the left tile's height, which are both
  // 0 here.
  auto expected = ImageBARGB::create(6, 5, true);
  expected->setRect(0, 0, 2, 2, 0xFF100000);
  expected->setRect(4, 0, 2, 2, 0xFF200000);
  expected->setRect(0, 3, 2, 2, 0xFF300000);
  expected->setRect(4, 3, 2, 2, 0xFF400000);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "zero-tiles"));
  // The untiled middle pieces are not hit (and not divided by zero); the corners still are.
  EXPECT_FALSE(shape.hitTest(2, 0, Rect(0, 0, 6, 5)));
  EXPECT_FALSE(shape.hitTest(0, 2, Rect(0, 0, 6, 5)));
  EXPECT_FALSE(shape.hitTest(3, 2, Rect(0, 0, 6, 5)));
  EXPECT_TRUE(shape.hitTest(5, 4, Rect(0, 0, 6, 5)));
}

TEST_F(ShapeTest, CheckedRectTickPairs) {
  struct Case {
    int size;
    // The tick's polyline points for each pair.
    std::vector<std::array<int, 6>> pairs;
  };
  const Case cases[] = {
      {14, {{2, 8, 5, 11, 11, 5}, {2, 7, 5, 10, 11, 4}}},
      {4, {{0, 2, 1, 3, 3, 1}}},
  };
  for (const Case& c : cases) {
    CheckedRectShapeProps props;
    // The box itself is fully transparent, so the tick alone leaves pixels to compare.
    props.colors = EdgeColors{0, 0, 0, 0, 0};
    props.colorCheck = kRed;
    props.boxSize = c.size;
    CheckedRectShape shape(props);
    EXPECT_EQ(shape.getMinimumWidth(), c.size);
    auto canvas = ImageBARGB::create(c.size, c.size, true);
    shape.draw(*canvas, 0, 0, c.size, c.size, 255);
    auto expected = ImageBARGB::create(c.size, c.size, true);
    for (const auto& p : c.pairs) {
      expected->drawLine(p[0], p[1], p[2], p[3], kRed);
      expected->drawLine(p[2], p[3], p[4], p[5], kRed);
    }
    // The box size in the label tells which case failed.
    EXPECT_TRUE(imagesEqual(*expected, *canvas, "tick" + std::to_string(c.size)));
  }
}

TEST_F(ShapeTest, CheckedRectOpacityFadesOnlyTheBody) {
  CheckedRectShapeProps props;
  props.colors = EdgeColors{kRed, kGreen, kBlue, kWhite, kGrey};
  // No visible tick, so the body pixel probed below is not painted over.
  props.colorCheck = 0;
  props.boxSize = 8;
  props.boxMargin = 2;
  CheckedRectShape shape(props);
  // The margin counts on both sides: 8 + 2 * 2 = 12.
  EXPECT_EQ(shape.getMinimumHeight(), 12);
  auto canvas = ImageBARGB::create(14, 12, true);
  shape.draw(*canvas, 0, 0, 14, 12, 128);
  // Box at (2, 2), 8 pixels.
  EXPECT_EQ(canvas->getPixel(2, 5), kRed);
  EXPECT_EQ(canvas->getPixel(5, 2), kGreen);
  // The last column of the box is 2 + 8 - 1 = 9.
  EXPECT_EQ(canvas->getPixel(9, 5), kBlue);
  EXPECT_EQ(canvas->getPixel(5, 9), kWhite);
  // The borders above kept their full colours at opacity 128; the body alone takes it as its
  // alpha.
  EXPECT_EQ(canvas->getPixel(5, 5) >> 24, 128u);
  // Column 1 is in the margin and stays untouched.
  EXPECT_EQ(canvas->getPixel(1, 5), 0u);
}

TEST_F(ShapeTest, DoubleCircleIgnoresOpacity) {
  DoubleCircleShapeProps props;
  props.colorOuterFill = kWhite;
  props.colorOuterLine = kRed;
  props.colorInnerFill = kGreen;
  // Half transparent, so the result depends on what already lies under the inner line.
  props.colorInnerLine = 0x80000000;
  DoubleCircleShape shape(props);
  // Twice the centre offset of 12 plus the centre pixel itself: 2 * 12 + 1 = 25.
  EXPECT_EQ(shape.getMinimumWidth(), 25);
  auto full = ImageBARGB::create(30, 30, true);
  auto half = ImageBARGB::create(30, 30, true);
  shape.draw(*full, 0, 0, 30, 30, 255);
  shape.draw(*half, 0, 0, 30, 30, 128);
  EXPECT_TRUE(imagesEqual(*full, *half, "circle"));
  // Centre at (margin + outer radius, h / 2).
  auto expected = ImageBARGB::create(30, 30, true);
  // The order has to match the shape's: each line goes over its own fill, and the inner circle
  // over the outer one. The half transparent inner line would blend differently over another
  // background.
  expected->fillCircle(12, 15, 8, kWhite);
  expected->drawCircle(12, 15, 8, kRed);
  expected->fillCircle(12, 15, 4, kGreen);
  expected->drawCircle(12, 15, 4, 0x80000000);
  EXPECT_TRUE(imagesEqual(*expected, *full, "circle-expected"));
}

TEST_F(ShapeTest, TriangleIsCentredAndPointsItsWay) {
  struct Case {
    int dir;
    Rect box;  // bounding box of the triangle's pixels
    int firstRowWidth;
  };
  const Case cases[] = {
      {0, Rect(4, 5, 12, 11), 2},   // pointing up: the first drawn row is the narrow one
      {2, Rect(4, 4, 12, 11), 12},  // pointing down
  };
  for (const Case& c : cases) {
    TriangleInFilledRectShapeProps props;
    // With a transparent rectangle the red pixels belong to the triangle alone, so its bounding
    // box can be read off the canvas.
    props.rect.colors = EdgeColors{0, 0, 0, 0, 0};
    props.colorTriangle = kRed;
    props.triangleDir = c.dir;
    TriangleInFilledRectShape shape(props);
    // This leaves 2 pixels on either side of the 12 pixel wide triangle.
    EXPECT_EQ(shape.getMinimumWidth(), 16);
    auto canvas = ImageBARGB::create(20, 20, true);
    shape.draw(*canvas, 0, 0, 20, 20, 255);
    // Start values outside the 20 x 20 canvas, so the first red pixel replaces all four. Without
    // any red pixel the size comes out negative and the comparison fails.
    int minX = 99, minY = 99, maxX = -1, maxY = -1;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (canvas->getPixel(x, y) == kRed) {
          minX = std::min(minX, x);
          minY = std::min(minY, y);
          maxX = std::max(maxX, x);
          maxY = std::max(maxY, y);
        }
    // Both ends are inclusive, hence the + 1: columns 4 to 15 make 12, centred as (20 - 12) / 2 =
    // 4.
    EXPECT_EQ(Rect(minX, minY, maxX - minX + 1, maxY - minY + 1), c.box) << c.dir;
    int first = 0;
    // Each comparison adds 1 for a red pixel, which gives the width of the topmost row.
    for (int x = 0; x < 20; ++x) first += canvas->getPixel(x, c.box.y) == kRed;
    EXPECT_EQ(first, c.firstRowWidth) << c.dir;
  }
  // An unknown direction draws only the rectangle.
  TriangleInFilledRectShapeProps props;
  props.triangleDir = 7;
  auto canvas = ImageBARGB::create(20, 20, true);
  TriangleInFilledRectShape(props).draw(*canvas, 0, 0, 20, 20, 255);
  auto expected = ImageBARGB::create(20, 20, true);
  // The expected picture comes from the plain rectangle shape with the same properties.
  FilledRectShape(props.rect).draw(*expected, 0, 0, 20, 20, 255);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "no-triangle"));
}

TEST_F(ShapeTest, RoundRectBodyAndEdges) {
  RoundRectShapeProps props;
  props.colors = EdgeColors{kRed, kGreen, kBlue, kWhite, kGrey};
  props.borderWidth = 2;
  props.borderRadius = 4;
  RoundRectShape shape(props);
  auto canvas = ImageBARGB::create(20, 16, true);
  shape.draw(*canvas, 0, 0, 20, 16, 255);
  // The probes sit at the middle of each side, clear of the corners rounded with radius 4.
  EXPECT_EQ(canvas->getPixel(10, 0), kGreen);
  EXPECT_EQ(canvas->getPixel(10, 15), kWhite);
  EXPECT_EQ(canvas->getPixel(0, 8), kRed);
  EXPECT_EQ(canvas->getPixel(19, 8), kBlue);
  EXPECT_EQ(canvas->getPixel(10, 8), kGrey);
  // Nothing at opacity 0.
  auto empty = ImageBARGB::create(20, 16, true);
  shape.draw(*empty, 0, 0, 20, 16, 0);
  EXPECT_TRUE(imagesEqual(*ImageBARGB::create(20, 16, true), *empty, "transparent"));
}

TEST_F(ShapeTest, CompositeDrawsBothAndTakesTheTighterSizes) {
  loader.images[1] = solid(6, 3, kRed);
  SingleImageShapeProps top;
  top.image = 1;
  auto image = std::make_shared<SingleImageShape>(top);
  CheckedRectShapeProps bottomProps;
  bottomProps.boxSize = 4;
  auto bottom = std::make_shared<CheckedRectShape>(bottomProps);
  CompositeShapeProps props{bottom, image, Insets{1, 2, 3, 4}};
  CompositeShape shape(props);
  shape.attach();
  // Attaching the composite attaches its parts, which is what loads the image.
  EXPECT_EQ(image->getAttachCount(), 1);
  EXPECT_EQ(shape.getMaximumWidth(), 6);
  EXPECT_EQ(shape.getMaximumHeight(), 3);
  // The minimum is the larger of the two parts, taken for each axis alone: width from 6 and 4,
  // height from 3 and 4. The minimum height of 4 may therefore exceed the maximum height of 3.
  EXPECT_EQ(shape.getMinimumWidth(), 6);
  EXPECT_EQ(shape.getMinimumHeight(), 4);
  // The insets are those given in the properties.
  EXPECT_EQ(shape.getInsets(), (Insets{1, 2, 3, 4}));
  auto canvas = ImageBARGB::create(8, 8, true);
  shape.draw(*canvas, 0, 0, 8, 8, 255);
  auto expected = ImageBARGB::create(8, 8, true);
  // Bottom first, then top, both over the whole rectangle. The image is still attached through the
  // composite, so it can be drawn directly here.
  bottom->draw(*expected, 0, 0, 8, 8, 255);
  image->draw(*expected, 0, 0, 8, 8, 255);
  EXPECT_TRUE(imagesEqual(*expected, *canvas, "composite"));
  shape.detach();
  EXPECT_EQ(image->getAttachCount(), 0);
}

}  // namespace
}  // namespace vell::wul
