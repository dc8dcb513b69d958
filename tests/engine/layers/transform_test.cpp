// The transforms of image-drawing layers and the cameras their 3D form sees through: the
// four-corner map, the transform choice, auto-Z, which layers a camera change reaches, the
// default camera's mapping, and the cameras' saved form.
#include "engine/layers/image_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/layers/camera3d.h"
#include "engine/layers/image_layer.h"
#include "framework/io/io_exception.h"
#include "tests/support/saved_bytes.h"

namespace layerstest {
namespace {

using kiv::Camera3DManager;
using kiv::ImageLayer;
using kiv::ImageTransformFree;
using vell::gl::Matrix44;
namespace attr = kiv::attr;

// (x, y, 0, 1) through m, divided by w.
std::pair<double, double> mapPoint(const Matrix44& m, double x, double y) {
  // The point is a row vector, so row 3 of the matrix holds the translation; row 2 is left out
  // because z is 0.
  const double X = x * m(0, 0) + y * m(1, 0) + m(3, 0);
  const double Y = x * m(0, 1) + y * m(1, 1) + m(3, 1);
  // For an affine matrix W is 1 and the division changes nothing. The all-zero matrix would give 0
  // / 0, so callers check for that one with isZero first.
  const double W = x * m(0, 3) + y * m(1, 3) + m(3, 3);
  return {X / W, Y / W};
}

// Compares without a tolerance, since quadMatrix refuses a set of corners with exact zeros, not
// with small numbers.
bool isZero(const Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m(r, c) != 0) return false;
  return true;
}

// The tolerance is absolute and applies to each element on its own, so a single differing element
// makes the matrices unequal.
bool nearlyEqual(const Matrix44& a, const Matrix44& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a(r, c) - b(r, c)) > eps) return false;
  return true;
}

TEST(FourCornerTransform, MapsThePictureRectangleOntoItsCornersOrRefusesCrossedOnes) {
  struct Case {
    const char* what;
    // Four x, y pairs in the order top left, top right, bottom right, bottom left, the same order
    // as `corners` below. The bow tie swaps the second and third pairs, so two edges cross; the
    // dart's third corner, (10, 10), lies inside the triangle of the other three.
    float p[8];
    bool zero;
  };
  const Case cases[] = {
      {"the picture's own corners", {0, 0, 40, 0, 40, 30, 0, 30}, false},
      {"a trapezoid", {10, 5, 90, 0, 70, 60, 20, 50}, false},
      {"a self-crossing bow tie", {0, 0, 40, 30, 40, 0, 0, 30}, true},
      {"a concave dart", {0, 0, 40, 0, 10, 10, 0, 30}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix44 m = ImageTransformFree::quadMatrix(0, 0, 40, 30, c.p);
    if (c.zero) {
      EXPECT_TRUE(isZero(m));
      continue;
    }
    const double corners[4][2] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    // Corner k of the rectangle has to land on p[2k], p[2k + 1]: for the trapezoid k = 2 takes
    // (40, 30) to (70, 60).
    for (int k = 0; k < 4; ++k) {
      const auto [x, y] = mapPoint(m, corners[k][0], corners[k][1]);
      EXPECT_NEAR(x, c.p[2 * k], 1e-3) << k;
      EXPECT_NEAR(y, c.p[2 * k + 1], 1e-3) << k;
    }
  }
  const float own[8] = {0, 0, 40, 0, 40, 30, 0, 30};
  // Four corners fix such a map only up to a common factor, which mapPoint divides away. Comparing
  // the elements with the identity pins that factor down too, and the z row with it.
  Matrix44 identity;
  identity.identity();
  EXPECT_TRUE(nearlyEqual(ImageTransformFree::quadMatrix(0, 0, 40, 30, own), identity));
}

// Layers without a picture on the cameras of an 800 x 600 screen.
class TransformTest : public ::testing::Test {
 protected:
  // clear() leaves the manager with camera 0 in place, which the tests below use without creating
  // it.
  void SetUp() override { cameras.clear(); }
  std::unique_ptr<ImageLayer> make(std::initializer_list<std::pair<int, double>> values) {
    // The layer is given the address of the fixture's cameras. The tests hold the layers in
    // locals, so these are gone before the cameras are.
    auto layer = std::make_unique<ImageLayer>(nullptr, &cameras);
    for (const auto& [index, value] : values) layer->setValue(index, value);
    layer->applyValues();
    return layer;
  }
  Camera3DManager cameras{800, 600};
};

TEST_F(TransformTest, AnUnknownTransformChoiceIsTheAffineOne) {
  // The other three values are the same in both layers and move the matrix away from the identity,
  // so the transform choice alone could make the two differ.
  const auto affine = make({{attr::kTform, 0}, {attr::kAngle, 30}, {attr::kSX, 2}, {attr::kX, 5}});
  const auto seven = make({{attr::kTform, 7}, {attr::kAngle, 30}, {attr::kSX, 2}, {attr::kX, 5}});
  EXPECT_TRUE(nearlyEqual(seven->getMatrix(), affine->getMatrix()));
  EXPECT_EQ(seven->getValue(attr::kTform), 7) << "the value itself is kept";
}

TEST_F(TransformTest, AutoZWithEqualBoundsNeverChangesZ) {
  // With both bounds at 7 the layer keeps its own z of 42 and is not pulled to 7. The 500 at kX3D
  // + 2 is the depth which the z follows once there is a range.
  const auto layer = make({{attr::kZ, 42}, {attr::kTform, 2}, {attr::k3DAutoZEnabled, 1}, {attr::k3DAutoZMin, 7},
                           {attr::k3DAutoZMax, 7}, {attr::kX3D + 2, 500}});
  EXPECT_EQ(layer->getZ(), 42);
  // With a range the z follows the depth.
  layer->setValue(attr::k3DAutoZMax, 9000);
  layer->applyValues();
  // 42 itself lies between 7 and 9000, so the two range checks alone would also pass with a z that
  // had not moved.
  EXPECT_NE(layer->getZ(), 42);
  EXPECT_GE(layer->getZ(), 7);
  EXPECT_LE(layer->getZ(), 9000);
}

TEST_F(TransformTest, ACameraChangeReachesOnlyTheLayersSeeingThroughIt) {
  cameras.createDefaultCamera(1, vell::Rect(0, 0, 800, 600));
  const auto flat = make({{attr::kX, 10}});
  // No camera id is set here, so the layer stays on camera 0 and a change of camera 1 must not
  // show in it.
  const auto onZero = make({{attr::kTform, 2}, {attr::kX3D, 10}});
  const auto onOne = make({{attr::kTform, 2}, {attr::k3DCameraId, 1}, {attr::kX3D, 10}});
  // These are copies, so they still hold the old matrices after the camera has moved.
  const Matrix44 flatBefore = flat->getMatrix(), zeroBefore = onZero->getMatrix(), oneBefore = onOne->getMatrix();
  kiv::Camera3DParameters moved;
  moved.eyeX = 200;
  cameras.setCameraParameters(1, moved);
  EXPECT_TRUE(nearlyEqual(flat->getMatrix(), flatBefore));
  EXPECT_TRUE(nearlyEqual(onZero->getMatrix(), zeroBefore));
  EXPECT_FALSE(nearlyEqual(onOne->getMatrix(), oneBefore));
  // Back to affine, the layer stops listening: a later change leaves it alone.
  onOne->setValue(attr::kTform, 0);
  onOne->applyValues();
  const Matrix44 affine = onOne->getMatrix();
  // The eye has to differ from the 200 set before: the same parameters again would tell no
  // listener, and the check would pass even for a layer still listening.
  moved.eyeX = -300;
  cameras.setCameraParameters(1, moved);
  EXPECT_TRUE(nearlyEqual(onOne->getMatrix(), affine));
}

TEST_F(TransformTest, TheDefaultCameraShowsPlaneZeroAsTheScreen) {
  // The point (123, 45) has two different, nonzero coordinates, so swapped axes, a wrong scale or
  // an offset would all show.
  const Matrix44 m = cameras.getCameraMatrix(0);
  const double X = 123 * m(0, 0) + 45 * m(1, 0) + m(3, 0);
  const double Y = 123 * m(0, 1) + 45 * m(1, 1) + m(3, 1);
  const double W = 123 * m(0, 3) + 45 * m(1, 3) + m(3, 3);
  EXPECT_NEAR(X / W, 123, 1e-3);
  EXPECT_NEAR(Y / W, 45, 1e-3);
  // Cleared, the manager has camera 0 again.
  cameras.createDefaultCamera(4, vell::Rect(0, 0, 800, 600));
  // Clearing drops camera 4 but not camera 0, so a layer on the default camera still finds one.
  cameras.clear();
  EXPECT_TRUE(cameras.getCamera(0));
  EXPECT_FALSE(cameras.getCamera(4));
}

// The manager keeps listeners as plain pointers, so a test has to remove its listener before that
// local goes out of scope.
struct CountingListener final : kiv::Camera3DListener {
  void cameraChanged() override { ++calls; }
  int calls = 0;
};

// A parameter that differs recomputes the matrices and tells the camera's listeners once; the
// same values again do neither. Moving the eye and the target together slides the picture.
TEST_F(TransformTest, AChangedParameterRecomputesTheMatricesAndTellsTheListeners) {
  cameras.createDefaultCamera(1, vell::Rect(0, 0, 800, 600));
  CountingListener listener;
  cameras.getOrCreateEntry(1).addListener(&listener);
  // A copy, because the eye and target from before the changes are needed again for the slid
  // position.
  const kiv::Camera3D before = *cameras.getCamera(1);
  kiv::Camera3DParameters same;
  same.eyeX = before.eyeX;
  cameras.setCameraParameters(1, same);
  EXPECT_EQ(listener.calls, 1) << "the first change after creation always tells";
  cameras.setCameraParameters(1, same);
  EXPECT_EQ(listener.calls, 1);
  kiv::Camera3DParameters slid;
  // Eye and target move by the same 100, so the viewing direction stays and the picture shifts the
  // other way: x = 123 appears at 123 - 100 = 23, and y stays 45.
  slid.eyeX = before.eyeX + 100;
  slid.targetX = before.targetX + 100;
  cameras.setCameraParameters(1, slid);
  EXPECT_EQ(listener.calls, 2);
  const auto [x, y] = mapPoint(cameras.getCameraMatrix(1), 123, 45);
  EXPECT_NEAR(x, 23, 1e-3);
  EXPECT_NEAR(y, 45, 1e-3);
  EXPECT_FALSE(cameras.getCamera(1)->changed);
  cameras.removeListener(1, &listener);
}

// Auto-orientation 1 turns the camera toward its target; 0 keeps it looking along +z whatever
// the target.
TEST_F(TransformTest, AutoOrientationTurnsTheCameraTowardItsTarget) {
  for (const std::int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    cameras.createDefaultCamera(1, vell::Rect(0, 0, 800, 600));
    kiv::Camera3DParameters p;
    p.autoOrientMode = mode;
    // The target lies away from the centre of the 800 x 600 screen, (400, 300), so the two modes
    // put it in different places.
    p.targetX = 500;
    p.targetY = 200;
    cameras.setCameraParameters(1, p);
    const auto [x, y] = mapPoint(cameras.getCameraMatrix(1), 500, 200);
    if (mode == 1) {
      EXPECT_NEAR(x, 400, 1e-3) << "the target at the screen's centre";
      EXPECT_NEAR(y, 300, 1e-3);
    } else {
      EXPECT_NEAR(x, 500, 1e-3) << "the plane z = 0 as the screen";
      EXPECT_NEAR(y, 200, 1e-3);
    }
  }
}

// Resetting removes every camera and tells each id's listeners, who stay registered: camera 0
// comes back at once, another id's listener hears of its camera when it is made again.
TEST_F(TransformTest, ResettingTheCamerasKeepsTheirListeners) {
  cameras.createDefaultCamera(1, vell::Rect(0, 0, 320, 240));
  CountingListener onZero, onOne;
  cameras.getOrCreateEntry(0).addListener(&onZero);
  cameras.getOrCreateEntry(1).addListener(&onOne);
  // Camera 0 is removed and made again, which makes two calls; camera 1 is only removed, which
  // makes one.
  cameras.resetDefaultCamera();
  EXPECT_EQ(onZero.calls, 2) << "removed, then made again";
  EXPECT_EQ(onOne.calls, 1);
  EXPECT_TRUE(cameras.getCamera(0));
  EXPECT_FALSE(cameras.getCamera(1));
  // The entry of id 1 outlives its camera and holds the listener, which is how the creation below
  // can reach it as its second call.
  EXPECT_EQ(cameras.entries().at(1).listeners, (std::vector<kiv::Camera3DListener*>{&onOne}));
  cameras.createDefaultCamera(1, vell::Rect(0, 0, 320, 240));
  EXPECT_EQ(onOne.calls, 2);
  cameras.removeListener(0, &onZero);
  cameras.removeListener(1, &onOne);
}

TEST(CameraBlock, IsSeventySixBytesPerCameraAndRoundTrips) {
  Camera3DManager cameras(800, 600);
  cameras.clear();
  kiv::Camera3DParameters p;
  p.viewX = 5;
  p.fovY = 0.75f;
  p.eyeZ = -900;
  p.targetX = 12;
  p.autoOrientMode = 2;
  cameras.createDefaultCamera(-2, vell::Rect(0, 0, 320, 240));
  cameras.setCameraParameters(-2, p);
  cameras.getOrCreateEntry(9);  // a listener list without a camera is not saved
  const ByteVector saved = bytesOf([&](auto& out) { cameras.write(out); });
  // A count of 4 bytes, then two cameras, 0 and -2. Each takes 19 fields of 4 bytes: the id, four
  // view values, thirteen floats and the orientation mode, so 19 * 4 = 76.
  ASSERT_EQ(saved.size(), 4u + 2 * 76u);
  // Ascending ids: -2 comes first, as its unsigned form would not.
  EXPECT_EQ(ByteVector(saved.begin(), saved.begin() + 8), Bytes().u32(2).i32(-2).data());
  // The expected bytes are built from the camera itself and so prove the layout alone; the checks
  // of viewX and autoOrientMode further down show that the parameters had reached the camera.
  const kiv::Camera3D& c = *cameras.getCamera(-2);
  Bytes camera;
  camera.i32(-2).i32(c.viewX).i32(c.viewY).i32(c.viewWidth).i32(c.viewHeight);
  for (float f : {c.fovY, c.eyeX, c.eyeY, c.eyeZ, c.rotX, c.rotY, c.rotZ, c.orientX, c.orientY, c.orientZ, c.targetX,
                  c.targetY, c.targetZ}) {
    // The floats are compared by their bit patterns, so the saved form must keep them exactly.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    camera.u32(bits);
  }
  camera.i32(c.autoOrientMode);
  EXPECT_EQ(ByteVector(saved.begin() + 4, saved.begin() + 80), camera.data());
  EXPECT_EQ(c.viewX, 5);
  EXPECT_EQ(c.autoOrientMode, 2);

  Camera3DManager other(800, 600);
  ASSERT_TRUE(readFrom(saved, [&](auto& in) { return other.read(in); }));
  EXPECT_EQ(bytesOf([&](auto& out) { other.write(out); }), saved);
  // The saved fields include no matrix, so the reading manager has to compute an equal one from
  // the parameters it read.
  EXPECT_TRUE(nearlyEqual(other.getCameraMatrix(-2), cameras.getCameraMatrix(-2)));
  // One byte less cuts into the last field of the second camera, which must end in an exception
  // and not in a partly read camera being accepted.
  const ByteVector shortBlock(saved.begin(), saved.end() - 1);
  EXPECT_THROW(readFrom(shortBlock, [&](auto& in) { return other.read(in); }), vell::io::IOException);
}

}  // namespace
}  // namespace layerstest
