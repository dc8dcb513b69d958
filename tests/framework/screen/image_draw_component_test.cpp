// The image drawing component: bounds and exactness from the transform, opacity, drawing
// through the span functions, alpha hit tests, non-finite transforms; and the compositor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/screen/compositor.h"
#include "framework/screen/image_draw_component.h"
#include "framework/screen/screen_input_component.h"
#include "tests/support/screen_tree_fixtures.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"

namespace vell {
namespace {

using imagecompo::ComponentCompositor;
using imagecompo::ImageDrawComponent;
using screentest::Box;
using screentest::make;
using screentest::pattern;
using screentest::solid;

gl::Matrix44 translation(float x, float y) {
  gl::Matrix44 m;
  m.setTranslation(x, y, 0);
  return m;
}

// The angle is in radians and turns around the z axis, so the image stays in the screen plane and
// only its x and y change.
gl::Matrix44 rotation(float radians) {
  gl::Matrix44 m;
  m.setRotationZ(radians);
  return m;
}

// The setters only stage values, and the getters are read after commitPendingChanges has applied
// them. Each case checks that getBounds and getRect agree on the same rounded rectangle, and that
// exactness and opacity follow from the matrix and the image format together.
TEST(ImageDrawComponent, BoundsExactnessAndOpacityFollowTheTransform) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  gl::Matrix44 nanMatrix = translation(0, 0);
  // One bad element must be enough to empty the bounds: only the x scale is not a number here, and
  // the translation stays finite.
  nanMatrix.m[0] = nan;
  struct Case {
    const char* name;
    bool alpha;
    gl::Matrix44 matrix;
    Rect bounds;
    bool exact;
    bool opaque;
  };
  // The rotation turns 40 x 30 by 45 degrees. Its corners land at x -21.21, 0, 7.07 and 28.28 and
  // at y 0, 21.21, 28.28 and 49.497; the rounded edges are -21 and 28 across, 0 and 49 down, which
  // makes 49 x 49.
  const Case cases[] = {
      {"24-bit identity", false, translation(0, 0), {0, 0, 40, 30}, true, true},
      {"ARGB identity", true, translation(0, 0), {0, 0, 40, 30}, true, false},
      {"translation 10.4 rounds and stays exact", false, translation(10.4f, 0), {10, 0, 40, 30}, true, true},
      {"translation 10.5 rounds down and is not exact", false, translation(10.5f, 0), {10, 0, 40, 30}, false, false},
      {"rotation is never exact", false, rotation(0.78539816f), {-21, 0, 49, 49}, false, false},
      {"a non-number gives empty bounds", false, nanMatrix, {0, 0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto comp = make<ImageDrawComponent>();
    comp->setImage(solid(c.alpha, 40, 30, 0xFF336699));
    comp->setMatrix(c.matrix);
    comp->commitPendingChanges();
    EXPECT_EQ(comp->getBounds(), c.bounds);
    EXPECT_EQ(comp->getRect(), c.bounds);
    // Bounds alone do not tell exactness: offsets 10.4 and 10.5 both start at 10, yet only the
    // first counts as exact.
    EXPECT_EQ(comp->isExact(), c.exact);
    // Opacity goes by the format and not by the pixels: the ARGB image is filled with alpha 255
    // and still is not opaque. A 24-bit image loses it too once the transform is not exact.
    EXPECT_EQ(comp->isOpaque(), c.opaque);
  }
}

// The second auxiliary rectangle is read as two ratios, x over y and width over height. Rect(1, 2,
// 3, 1) therefore gives 1/2 across and 3/1 down, and 40 x 30 becomes 20 x 90.
TEST(ImageDrawComponent, TheImagesOwnScaleRatiosApplyBeforeTheMatrix) {
  auto img = solid(false, 40, 30, 0xFF000000);
  img->setAuxRects(std::make_unique<image::ImageAuxRects>(image::ImageAuxRects{Rect(), Rect(1, 2, 3, 1)}));
  auto comp = make<ImageDrawComponent>();
  comp->setImage(img);
  comp->setMatrix(translation(5, 0));
  comp->commitPendingChanges();
  // x scaled by 1/2, y by 3, then moved: the translation is not scaled.
  EXPECT_EQ(comp->getBounds(), Rect(5, 0, 20, 90));
  EXPECT_FALSE(comp->isIdentityTransform());
  // The result fits a mapping from the pixel's centre: (15.5 - 5) * 2 = 21 across, and 45.5 / 3 =
  // 15.17, cut to 15, down. Mapping the pixel's corner would give 20 for x.
  const imagecompo::ImagePoint p = comp->mapToImage(5 + 10, 45);
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.x, 21);
  EXPECT_EQ(p.y, 15);
}

TEST(ImageDrawComponent, NonFiniteTransformsMapNothingAndDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf}) {
    auto comp = make<ImageDrawComponent>();
    comp->setImage(solid(true, 8, 8, 0xFFFFFFFF));
    gl::Matrix44 m = translation(0, 0);
    // Element 12 is the x translation, so the scale and rotation part of the matrix stays an
    // identity.
    m.m[12] = bad;
    comp->setMatrix(m);
    // The image is solid with alpha 255, so with a threshold of 1 a finite matrix would hit at (2,
    // 2). The miss below comes from the transform alone.
    comp->setAlphaThreshold(1);
    comp->commitPendingChanges();
    EXPECT_FALSE(comp->mapToImage(2, 2).valid);
    EXPECT_FALSE(comp->isIdentityTransform());
    EXPECT_FALSE(comp->hitTest(2, 2));
    screen2d::Canvas canvas(image::ImageBRGB::create(16, 16, 4));
    comp->drawTo(canvas);
    EXPECT_EQ(canvas.getImage()->getPixelRgb(2, 2), 0u);
    // Drawing straight through the matrix does not walk undefined rows either.
    imagecompo::drawImageTransformed(canvas.getImage().get(), comp->getImage().get(), m, 0, 0, 8, 8, 255, 0, true,
                                     nullptr);
    EXPECT_EQ(canvas.getImage()->getPixelRgb(2, 2), 0u);
  }
}

// An exact transform has to bypass interpolation: the bilinear case must give the same pixels as
// the nearest one. The pattern makes a shift by one pixel visible, which a solid colour would
// hide.
TEST(ImageDrawComponent, AnExactOpaqueImageIsCopiedPixelForPixel) {
  struct Case {
    const char* name;
    bool alpha;
    std::int32_t opacity;
    int filtering;
  };
  const Case cases[] = {{"24-bit, nearest", false, 255, 0}, {"24-bit, bilinear", false, 255, 1},
                        {"opacity above 255 draws as 255", false, 300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = pattern(c.alpha, 23, 17, 0x5A5A5A);
    auto comp = make<ImageDrawComponent>();
    comp->setImage(src);
    comp->setMatrix(translation(3, 2));
    comp->setOpacity(c.opacity);
    comp->setFiltering(c.filtering);
    comp->commitPendingChanges();
    screen2d::Canvas canvas(image::ImageBRGB::create(40, 30, 4));
    comp->drawTo(canvas);
    const image::Image& out = *canvas.getImage();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // The 23 x 17 image at (3, 2) covers x 3 to 25 and y 2 to 18. The canvas is larger on all
        // sides, so a pixel drawn past an edge is caught by the expected 0.
        const bool inside = x >= 3 && x < 26 && y >= 2 && y < 19;
        ASSERT_EQ(out.getPixelRgb(x, y), inside ? src->getPixelRgb(x - 3, y - 2) : 0u) << x << "," << y;
      }
  }
  // Opacity 0 draws nothing.
  auto comp = make<ImageDrawComponent>();
  // Opaque white on an untouched canvas, so that even a faint draw would change the pixel read
  // below.
  comp->setImage(solid(false, 4, 4, 0xFFFFFFFF));
  comp->setOpacity(0);
  comp->commitPendingChanges();
  screen2d::Canvas canvas(image::ImageBRGB::create(8, 8, 4));
  comp->drawTo(canvas);
  EXPECT_EQ(canvas.getImage()->getPixelRgb(1, 1), 0u);
}

TEST(ImageDrawComponent, TheSourceRectangleAndTheDrawingClipLimitWhatIsDrawn) {
  auto src = pattern(false, 20, 20, 7);
  auto comp = make<ImageDrawComponent>();
  comp->setImage(src);
  comp->setSourceRectEnabled(true);
  // The rectangle runs to x = 35 but the image ends at 20, which leaves a width of 20 - 5 = 15.
  // The part keeps its place in the image, so the bounds start at (5, 5) and not at the origin.
  comp->setSourceRect(Rect(5, 5, 30, 4));  // cut to the image
  comp->commitPendingChanges();
  EXPECT_EQ(comp->getBounds(), Rect(5, 5, 15, 4));
  screen2d::Canvas canvas(image::ImageBRGB::create(20, 20, 4));
  // The clip belongs to the canvas's image and leaves columns 0 to 9. Column 10 lies inside the
  // source rectangle and row 9 inside the clip, so each of the two zero checks below tests one
  // limit alone.
  canvas.getImage()->setClipRect(Rect(0, 0, 10, 20));
  comp->drawTo(canvas);
  const image::Image& out = *canvas.getImage();
  EXPECT_EQ(out.getPixelRgb(5, 5), src->getPixelRgb(5, 5));
  EXPECT_EQ(out.getPixelRgb(9, 8), src->getPixelRgb(9, 8));
  EXPECT_EQ(out.getPixelRgb(10, 5), 0u);  // outside the clip
  EXPECT_EQ(out.getPixelRgb(5, 9), 0u);   // outside the source rectangle
}

// setImage counts as a change even for the same pointer, because the pixels behind it may differ.
// setOpacity compares values instead, so staging the current value reports nothing and adds no
// dirty area.
TEST(ImageDrawComponent, CommitRestagingTheSameImageStillReportsTheChange) {
  auto screen = std::make_shared<screen2d::MemoryScreen2D>(100, 100);
  auto root = make<imagecompo::ScreenComponent>(screen);
  root->setVisible(true);
  auto img = solid(true, 10, 10, 0x80FF0000);
  auto comp = make<ImageDrawComponent>();
  root->addChild(comp.get());
  comp->setVisible(true);
  comp->setImage(img);
  comp->setMatrix(translation(20, 20));
  EXPECT_TRUE(comp->commitPendingChanges());
  // Presenting empties the dirty list. Without it the area from the first commit would still be
  // listed, and the check after the second commit could not show where its rectangle came from.
  root->present();
  comp->setImage(img);  // the same pixels may have been redrawn
  EXPECT_TRUE(comp->commitPendingChanges());
  EXPECT_EQ(root->getDirtyRects(), std::vector<Rect>({Rect(20, 20, 10, 10)}));
  root->present();
  comp->setOpacity(255);  // unchanged: nothing to report
  EXPECT_FALSE(comp->commitPendingChanges());
  EXPECT_TRUE(root->getDirtyRects().empty());
}

class HitTest : public testsupport::HeadlessTest {};

// A pixel is hit when its alpha is at least the threshold. The sprite's alpha is 0x7F = 127, so
// thresholds 0 and 127 hit it and 128 passes through to the box behind.
TEST_F(HitTest, ThresholdAboveThePixelsAlphaFallsThroughToTheComponentBelow) {
  auto screen = std::make_shared<screen2d::MemoryScreen2D>(100, 100);
  auto root = make<imagecompo::ScreenInputComponent>(screen);
  root->setVisible(true);
  auto below = make<Box>(Rect(0, 0, 100, 100), 0xFF000000);
  auto sprite = make<ImageDrawComponent>();
  root->addChild(below.get());
  // Added after the box, so the sprite lies above it and is asked first; in the other order the
  // box would cover the sprite and take the pointer in each case.
  root->addChild(sprite.get());
  below->setVisible(true);
  sprite->setVisible(true);
  sprite->setImage(solid(true, 10, 10, 0x7F00FF00));
  sprite->setMatrix(translation(10, 10));
  sprite->commitPendingChanges();
  struct Case {
    std::uint32_t threshold;
    imagecompo::InputableComponent* expected;
  };
  const Case cases[] = {{0, sprite.get()}, {127, sprite.get()}, {128, below.get()}};
  for (const Case& c : cases) {
    // The threshold takes effect in the next lookup without a commit, unlike the image and the
    // matrix, which are committed once above.
    sprite->setAlphaThreshold(c.threshold);
    const auto t = root->findPointerTarget(15, 15, imagecompo::InputableComponent::kKindLeft);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->component, c.expected) << c.threshold;
  }
  // A separate hit image decides instead of the drawn one.
  sprite->setHitImage(solid(true, 10, 10, 0xFF000000));
  // The threshold is still 128 from the last case. The hit image's alpha of 255 passes it, so the
  // sprite is found again although its drawn pixels have alpha 127.
  EXPECT_EQ(root->findPointerTarget(15, 15, imagecompo::InputableComponent::kKindLeft)->component, sprite.get());
}

// ---- Compositor

// A box that counts its paints (through the Box fixture) inside a plain target.
class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = make<Box>(Rect(0, 0, 1, 1), 0);
    target->setVisible(true);
    opaque = make<Box>(Rect(0, 0, 40, 30), 0xFF2040A0);
    sprite = make<Box>(Rect(0, 0, 10, 10), 0x80FF0000);
    target->addChild(opaque.get());
    target->addChild(sprite.get());
    // The opaque box covers x -5 to 34 and y -5 to 24, and the sprite's 10 x 10 at (5, 5) lies
    // wholly inside. The union of the children is therefore the opaque box's own rectangle.
    opaque->setPosition(-5, -5);
    sprite->setPosition(5, 5);
    opaque->setVisible(true);
    sprite->setVisible(true);
    compositor.setTarget(target.get());
  }
  boost::intrusive_ptr<Box> target, opaque, sprite;
  // Declared after the boxes, so it is destroyed before them and its target outlives it.
  ComponentCompositor compositor;
};

TEST_F(CompositorTest, ASecondCompositionWithoutInvalidationDoesNothing) {
  compositor.compose();
  ASSERT_TRUE(compositor.getCanvas());
  EXPECT_EQ(compositor.getBounds(), Rect(-5, -5, 40, 30));
  // No alpha channel is needed, since one opaque child covers the whole bounds.
  EXPECT_EQ(compositor.getCanvas()->getImage()->pixelFormat(), image::kFormatBRGB);
  EXPECT_EQ(sprite->paints, 1);
  compositor.compose();
  EXPECT_EQ(sprite->paints, 1);
  // A small dirty area redraws only there and leaves the rest of the kept image alone.
  image::Image& img = *compositor.getCanvas()->getImage();
  // Two white marks tell redrawn pixels from kept ones: (20, 20) lies outside the dirty area and
  // must survive, (1, 1) lies inside and must be painted over. Coordinates are those of the
  // target, not offsets from the image's corner.
  img.setPixel(20, 20, 0xFFFFFFFF);
  img.setPixel(1, 1, 0xFFFFFFFF);
  compositor.addDirty(Rect(0, 0, 3, 3));
  compositor.compose();
  EXPECT_EQ(sprite->paints, 1);  // outside the dirty area
  EXPECT_EQ(opaque->paints, 2);
  EXPECT_EQ(img.getPixelRgb(20, 20), 0xFFFFFFu);
  EXPECT_EQ(img.getPixelRgb(1, 1), 0x2040A0u);
  EXPECT_EQ(&img, compositor.getCanvas()->getImage().get());
}

TEST_F(CompositorTest, AnOpaqueCoverSwitchesTheCanvasBetweenRgbAndArgb) {
  compositor.compose();
  EXPECT_EQ(compositor.getCanvas()->getImage()->pixelFormat(), image::kFormatBRGB);
  opaque->setOpaque(false);
  // Just one pixel is marked dirty, yet the change of format needs a new canvas, which has nothing
  // to keep. Finding alpha 255 at (20, 20), far from that pixel, shows that the whole bounds were
  // painted.
  compositor.addDirty(Rect(0, 0, 1, 1));
  compositor.compose();
  EXPECT_EQ(compositor.getCanvas()->getImage()->pixelFormat(), image::kFormatBARGB);
  EXPECT_EQ(compositor.getCanvas()->getImage()->getPixelAlpha(20, 20), 0xFFu);  // redrawn in full
  // Growing the bounds forces a new canvas of the new size.
  sprite->setPosition(50, 5);
  compositor.addDirty(Rect(50, 5, 10, 10));
  compositor.compose();
  // The sprite now ends at x = 60, so the width is 60 - (-5) = 65; the height stays 30 because the
  // sprite still lies between the box's top and bottom.
  EXPECT_EQ(compositor.getBounds(), Rect(-5, -5, 65, 30));
  EXPECT_EQ(compositor.getCanvas()->getImage()->width(), 65);
}

TEST_F(CompositorTest, BoundsThatMoveAtTheirSizeUseThePictureAgainDrawnWhole) {
  // With alpha: the sprite reaches past the box, so part of the bounds is transparent.
  opaque->setOpaque(false);
  sprite->setPosition(40, 20);
  compositor.compose();
  // Holding a reference keeps the picture alive, so the pointer comparison after the move cannot
  // match a new picture at a recycled address.
  const std::shared_ptr<image::Image> first = compositor.getCanvas()->getImage();
  ASSERT_EQ(first->pixelFormat(), image::kFormatBARGB);
  EXPECT_EQ(compositor.getBounds(), Rect(-5, -5, 55, 35));
  // A stray pixel where neither child paints, neither before nor after the move. It disappears
  // only if the reused picture is cleared before it is drawn again.
  first->setPixel(48, -3, 0xFF123456);  // transparent before, and after the move
  // Both children move by the same (2, 1), so their union keeps its 55 x 35 size and just its
  // corner goes from (-5, -5) to (-3, -4).
  for (Box* child : {opaque.get(), sprite.get()}) child->setPosition(child->getX() + 2, child->getY() + 1);
  compositor.addDirty(compositor.getBounds());
  compositor.addDirty(Rect(-3, -4, 55, 35));
  compositor.compose();
  EXPECT_EQ(compositor.getBounds(), Rect(-3, -4, 55, 35));
  EXPECT_EQ(compositor.getCanvas()->getImage(), first) << "the same picture, at its new origin";
  // Equal to the picture a composition from nothing makes.
  ComponentCompositor fresh;
  fresh.setTarget(target.get());
  fresh.compose();
  ASSERT_TRUE(fresh.getCanvas());
  EXPECT_TRUE(testsupport::imagesEqual(*fresh.getCanvas()->getImage(), *first, "moved-composition"));
  // The image's origin is the negated left edge of the bounds, -(-3) = 3, which lets getPixel
  // below take the target's coordinates.
  EXPECT_EQ(first->originX(), 3);
  EXPECT_EQ(first->getPixel(48, -3), 0u);
}

// The target is visible and has a 1 x 1 rectangle of its own, but only visible children count
// towards the bounds. With none of them the union is empty and no canvas is made.
TEST_F(CompositorTest, ChildrenWithoutAreaSkipTheComposition) {
  opaque->setVisible(false);
  sprite->setVisible(false);
  compositor.compose();
  EXPECT_FALSE(compositor.getCanvas());
  EXPECT_TRUE(compositor.getBounds().isEmpty());
}

}  // namespace
}  // namespace vell
