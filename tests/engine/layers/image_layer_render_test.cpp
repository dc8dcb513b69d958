// Image layers made by the scenario's 0x180 commands from its image resources, drawn headless:
// the pixels of each attribute and transform against a picture built here from what the
// attributes mean (nearest sampling exactly; the interpolated rotation within a tolerance).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/layers/image_layer.h"
#include "tests/support/layer_scene.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"

namespace layerstest {
namespace {

using vell::image::ImageBRGB;
using vell::testsupport::imagesEqual;
namespace attr = kiv::attr;

// Width and height differ for both the screen and the picture, so a swap of the axes changes the
// result instead of passing unnoticed.
constexpr int kW = 320, kH = 240, kSpriteW = 40, kSpriteH = 30;

// The colour of a pixel encodes its position, so a wrongly covered or uncovered pixel shows up in
// the comparison. The same function feeds the drawn scene through pictures() and the hand-built
// one through expected(), which keeps the two backgrounds equal.
std::shared_ptr<ImageBRGB> background() {
  auto img = ImageBRGB::create(kW, kH, 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = img->pixelAddress(x, y);
      // The casts wrap modulo 256: x = 300 gives 44, and x + y = 558 in the last corner gives 46.
      // Columns 256 apart are therefore equal.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
    }
  return img;
}

// Every pixel differs from its neighbours and from the background's. Opaque, so that every
// pixel it covers is a copy whichever pixel kernels draw it.
std::shared_ptr<ImageBRGB> sprite() {
  auto img = ImageBRGB::create(kSpriteW, kSpriteH, 4);
  for (int y = 0; y < kSpriteH; ++y)
    for (int x = 0; x < kSpriteW; ++x) {
      std::uint8_t* p = img->pixelAddress(x, y);
      p[0] = static_cast<std::uint8_t>(200 - x);
      p[1] = static_cast<std::uint8_t>(7 * y + 3);
      // The sum runs from 133 to 395 and wraps above 255, so the far rows jump, for example 395
      // becomes 139. That suits exact copies but would spoil an interpolated comparison, for which
      // smooth() is used.
      p[2] = static_cast<std::uint8_t>(250 - 3 * x + 5 * y);
    }
  return img;
}

// A smooth opaque picture: neighbouring pixels differ by at most 3 per channel.
std::shared_ptr<ImageBRGB> smooth() {
  auto img = ImageBRGB::create(kSpriteW, kSpriteH, 4);
  for (int y = 0; y < kSpriteH; ++y)
    for (int x = 0; x < kSpriteW; ++x) {
      std::uint8_t* p = img->pixelAddress(x, y);
      // The ranges are 40 to 157, 113 to 200 and 60 to 196, so no channel wraps. A wrap would put
      // a jump from 255 to 0 between neighbours, and a small sampling difference there would
      // become a large colour difference.
      p[0] = static_cast<std::uint8_t>(40 + 3 * x);
      p[1] = static_cast<std::uint8_t>(200 - 3 * y);
      p[2] = static_cast<std::uint8_t>(60 + 2 * x + 2 * y);
    }
  return img;
}

// The values are positions in the list pictures() returns, and draw() passes them as the image
// attribute. A change of order in one needs the same change in the other.
enum Picture { kBackground = 0, kSprite = 1, kSmooth = 2 };

std::vector<NamedPicture> pictures() { return {{"bg", background()}, {"chara", sprite()}, {"smooth", smooth()}}; }

// The point of the layer's picture drawn at a screen point (the pixel centre given).
using Inverse = std::function<std::pair<double, double>(double, double)>;

// One attribute for the picture's layer. draw() turns the index into an option tag and passes the
// value as a real.
struct RenderAttribute {
  int index;
  double value;
};

// Fixture that draws a scene with draw() and builds its counterpart with expected(). The scene
// stays in a member so that a test can still ask the layer for its state after the picture was
// rendered.
class ImageLayerRender : public vell::testsupport::HeadlessTest {
 protected:
  // Layer 1 the background, layer 2 the picture with the attributes (on top: z is minus the id).
  std::shared_ptr<ImageBRGB> draw(Picture picture, const std::vector<RenderAttribute>& attributes) {
    Command bg(0x180);
    bg.option(0, value::integer(1)).option(attrTag(attr::kImage), value::real(kBackground));
    Command layer(0x180);
    layer.option(0, value::integer(2)).option(attrTag(attr::kImage), value::real(picture));
    // The attributes become options of the same command as the image, in the order of the list, so
    // the layer is created and placed in one step.
    for (const RenderAttribute& a : attributes) layer.option(attrTag(a.index), value::real(a.value));
    StreamBuilder s;
    s.command(bg).command(layer).command(0x01);
    // The new scene is built before the assignment destroys the one of an earlier call, so in a
    // loop of draws two scenes briefly exist over the same folder.
    scene = std::make_unique<LayerScene>(folder.path, s, InterpScenarioPlan{}, pictures(), kW, kH);
    // EXPECT is used because ASSERT needs a function that returns void. After a failure here the
    // code goes on to render.
    EXPECT_TRUE(scene->play());
    EXPECT_TRUE(scene->layer<kiv::ImageLayer>(2));
    return scene->render();
  }

  // The background with the picture's pixels placed by the inverse map; `over` mixes one
  // picture pixel onto the screen pixel.
  template <class Over>
  static std::shared_ptr<ImageBRGB> expected(const vell::image::Image& picture, const Inverse& inverse, Over over) {
    // Starting from the background means that pixels the picture does not reach need no work in
    // the loop.
    auto out = background();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The inverse is asked for the centre of the screen pixel. With a plain shift by 50, pixel
        // 50 has its centre at 50.5, maps to 0.5 and takes picture column 0.
        const auto [u, v] = inverse(x + 0.5, y + 0.5);
        // Floor matters left of and above the picture: -0.5 becomes -1 and is rejected below,
        // where a plain cast would give 0 and draw an extra column or row.
        const int px = static_cast<int>(std::floor(u)), py = static_cast<int>(std::floor(v));
        if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height()) continue;
        over(out->pixelAddress(x, y), picture.pixelAddress(px, py));
      }
    return out;
  }

  // Declared before the scene, so it is destroyed after it and the folder outlasts the scene that
  // was built on its path.
  TempFolder folder;
  std::unique_ptr<LayerScene> scene;
};

// Replaces the three colour channels and leaves the fourth byte as the background has it.
void copied(std::uint8_t* d, const std::uint8_t* s) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }

// Each case pairs attributes with a hand-written inverse that uses none of the layer's own matrix
// code, so an error in that code cannot cancel out in the comparison.
TEST_F(ImageLayerRender, NearestSampledAttributesAndTransformsPlaceEveryPixel) {
  // With TFORM 1 the corners are x, y pairs from kP0X on, clockwise from the top left: (60, 50),
  // (140, 50), (140, 110), (60, 110) in the enlarging case. That is 80 x 60 for a 40 x 30 picture,
  // hence the division by 2. The identity case sets just the corner values that are not 0.
  constexpr int kTform = attr::kTform;
  struct Case {
    const char* what;
    std::vector<RenderAttribute> attributes;
    Inverse inverse;
  };
  // Two cases traced: X -0.5 floors to -1, so screen pixel 0 maps to 1.5 and shows picture column
  // 1. With SX 2 about 10, the pivot lies at screen x 40, pixels 40 and 41 map to 10.25 and 10.75,
  // and both show column 10.
  const Case cases[] = {
      {"X and Y", {{attr::kX, 50}, {attr::kY, 20}}, [](double x, double y) { return std::pair(x - 50, y - 20); }},
      {"negative X floors", {{attr::kX, -0.5}, {attr::kY, 3}}, [](double x, double y) { return std::pair(x + 1, y - 3); }},
      {"SX 2 about SOX",
       {{attr::kX, 30}, {attr::kY, 40}, {attr::kSX, 2}, {attr::kSOX, 10}},
       [](double x, double y) { return std::pair((x - 30 - 10) / 2 + 10, y - 40); }},
      {"ANGLE 90 about SOX, SOY",
       {{attr::kX, 100}, {attr::kY, 60}, {attr::kAngle, 90}, {attr::kSOX, 20}, {attr::kSOY, 15}},
       // +x turns toward +y: the picture point is the pivot plus (cy, -cx).
       [](double x, double y) {
         // The pivot lies on the screen at (120, 75). The centre of that pixel gives cx = cy = 0.5
         // and so the picture point (20.5, 14.5), which is pixel (20, 14).
         const double cx = x - 100 - 20, cy = y - 60 - 15;
         return std::pair(20 + cy, 15 - cx);
       }},
      {"SKX 45 about SOY: rows shift right by their distance below the pivot",
       {{attr::kX, 60}, {attr::kY, 50}, {attr::kSKX, 45}, {attr::kSOY, 15.5}},
       [](double x, double y) {
         // The pivot 15.5 is the centre of row 15, so each row shifts by a whole number of pixels
         // and no sample falls on a pixel edge. Row 0 has v = 0.5 and shifts by -15, starting at x
         // = 45.
         const double v = y - 50;
         return std::pair(x - 60 - (v - 15.5), v);
       }},
      {"SKY 45 about SOX: columns shift down by their distance right of the pivot",
       {{attr::kX, 60}, {attr::kY, 50}, {attr::kSKY, 45}, {attr::kSOX, 20.5}},
       [](double x, double y) {
         // The pivot 20.5 is the centre of column 20, which again keeps the shifts whole. Column 0
         // moves up by 20 and starts at y = 30.
         const double u = x - 60;
         return std::pair(u, y - 50 - (u - 20.5));
       }},
      {"MOVE_X, MOVE_Y move on the screen after the turn",
       {{attr::kX, 100}, {attr::kY, 60}, {attr::kAngle, 90}, {attr::kSOX, 20}, {attr::kSOY, 15}, {attr::kMoveX, 7},
        {attr::kMoveY, -4}},
       [](double x, double y) {
         // The move shifts the pivot on the screen from (120, 75) to (127, 71); the turn does not
         // affect its direction.
         const double cx = x - 100 - 20 - 7, cy = y - 60 - 15 + 4;
         return std::pair(20 + cy, 15 - cx);
       }},
      {"LOCAL_X, LOCAL_Y move in the picture before the turn",
       {{attr::kX, 100}, {attr::kY, 60}, {attr::kAngle, 90}, {attr::kSOX, 20}, {attr::kSOY, 15}, {attr::kLocalX, 5},
        {attr::kLocalY, 3}},
       [](double x, double y) {
         // The shift is taken off after the point was turned back. On the screen, LOCAL_X 5 thus
         // moves the picture down by 5 and LOCAL_Y 3 moves it left by 3.
         const double cx = x - 100 - 20, cy = y - 60 - 15;
         return std::pair(20 + cy - 5, 15 - cx - 3);
       }},
      {"TFORM 1 with the picture's own corners is the identity",
       {{attr::kX, 70}, {attr::kY, 80}, {kTform, 1}, {attr::kP0X + 2, kSpriteW}, {attr::kP0X + 4, kSpriteW},
        {attr::kP0X + 5, kSpriteH}, {attr::kP3Y, kSpriteH}},
       [](double x, double y) { return std::pair(x - 70, y - 80); }},
      {"TFORM 1 onto a rectangle twice the size",
       {{kTform, 1}, {attr::kP0X, 60}, {attr::kP0X + 1, 50}, {attr::kP0X + 2, 140}, {attr::kP0X + 3, 50},
        {attr::kP0X + 4, 140}, {attr::kP0X + 5, 110}, {attr::kP0X + 6, 60}, {attr::kP3Y, 110}},
       [](double x, double y) { return std::pair((x - 60) / 2, (y - 50) / 2); }},
      {"TFORM 2 at z 0 on camera 0 is the 2D placement",
       {{kTform, 2}, {attr::kX3D, 120}, {attr::kX3D + 1, 70}},
       [](double x, double y) { return std::pair(x - 120, y - 70); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto actual = draw(kSprite, c.attributes);
    EXPECT_TRUE(imagesEqual(*expected(*sprite(), c.inverse, copied), *actual, "scene"));
  }
}

TEST_F(ImageLayerRender, OpacityHalfMixesWith128) {
  const auto actual = draw(kSmooth, {{attr::kX, 10}, {attr::kY, 10}, {attr::kOpacity, 0.5}});
  // 0.5 * 255 is 127.5, which rounds up to 128. The mix below relies on that number.
  EXPECT_EQ(scene->layer<kiv::ImageLayer>(2)->getOpacity(), 128);
  const auto mix = [](std::uint8_t* d, const std::uint8_t* s) {
    // The weight is 128 of 256, exactly half, and the shift rounds down for negative differences
    // too: -3 gives -384 >> 8 = -2, where a division would give -1.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(d[c] + (((s[c] - d[c]) * 128) >> 8));
  };
  EXPECT_TRUE(imagesEqual(*expected(*smooth(), [](double x, double y) { return std::pair(x - 10, y - 10); }, mix),
                          *actual, "scene"));
}

// Bilinear sampling of a smooth picture turned by 10 degrees, against a plain bilinear sampler:
// within 3 per channel wherever all four taps lie inside the picture.
TEST_F(ImageLayerRender, InterpolatedRotationStaysCloseToAPlainBilinearSampler) {
  // These local constants are the numbers of this test; the attribute indices of similar name are
  // reached through attr::. The pivot lands on the screen at (170, 115).
  constexpr double kX = 150, kY = 100, kOx = 20, kOy = 15;
  const auto actual = draw(kSmooth, {{attr::kX, kX},
                                     {attr::kY, kY},
                                     {attr::kAngle, 10},
                                     {attr::kSOX, kOx},
                                     {attr::kSOY, kOy},
                                     {attr::kInterpolationMode, 1}});
  const auto picture = smooth();
  // Starting from a copy of the drawn picture leaves the pixels that are skipped below equal, so
  // the two dumped images differ only where a comparison took place.
  auto wanted = std::static_pointer_cast<ImageBRGB>(actual->clone());
  const double a = 10 * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
  int compared = 0, worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double cx = x + 0.5 - kX - kOx, cy = y + 0.5 - kY - kOy;
      // Turns the offset from the pivot back by 10 degrees. The final 0.5 changes from coordinates
      // with centres at .5 to tap indices: at the pivot itself u is 19.5, halfway between columns
      // 19 and 20.
      const double u = kOx + cx * cs + cy * sn - 0.5, v = kOy - cx * sn + cy * cs - 0.5;
      const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
      // All four taps must exist, so samples on the border of the picture are left out and their
      // blending is not tested here.
      if (u0 < 0 || v0 < 0 || u0 + 1 >= kSpriteW || v0 + 1 >= kSpriteH) continue;
      const double fu = u - u0, fv = v - v0;
      std::uint8_t* w = wanted->pixelAddress(x, y);
      for (int c = 0; c < 3; ++c) {
        auto tap = [&](int px, int py) { return static_cast<double>(picture->pixelAddress(px, py)[c]); };
        // Mixes along x in the upper and lower row, then the two results along y. The four weights
        // add up to 1.
        const double s = (tap(u0, v0) * (1 - fu) + tap(u0 + 1, v0) * fu) * (1 - fv) +
                         (tap(u0, v0 + 1) * (1 - fu) + tap(u0 + 1, v0 + 1) * fu) * fv;
        w[c] = static_cast<std::uint8_t>(std::lround(s));
        // The largest difference is collected instead of checked per pixel, so a failure gives one
        // message with both images.
        worst = std::max(worst, std::abs(static_cast<int>(w[c]) - actual->pixelAddress(x, y)[c]));
      }
      ++compared;
    }
  // Guards against a loop that compares nothing. The taps allow an area of 39 x 29 = 1131 pixels,
  // and a turn keeps the area, so well over 900 samples are expected.
  EXPECT_GT(compared, 900);
  // The images are dumped on failure only, since the streamed message is not evaluated when the
  // check passes.
  EXPECT_LE(worst, 3) << vell::testsupport::dumpImage(*wanted, "wanted") << " "
                      << vell::testsupport::dumpImage(*actual, "actual");
}

}  // namespace
}  // namespace layerstest
