// The camera commands 0xC0-0xC2 and the camera layer (0xC4, 0xC5, its attributes and its block
// "Camr"), played from written scenarios.
#include "engine/scene/camera3d_layer.h"

#include <gtest/gtest.h>

#include "engine/layers/camera3d.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/scene/special_scene.h"

namespace scenetest {
namespace {

using kiv::Camera3D;
using kiv::Camera3DLayer;
namespace cam = kiv::camattr;

// Scenarios with camera commands are played, and the tests then look at the scene's camera table,
// at the variables the read command filled and at the camera layers. A camera layer holds a
// camera's id and passes its attributes on to that camera, so tests create the camera before the
// layer that uses it. The block test does without a scene and gives the layer and its loader the
// same camera manager.
class CameraCommands : public SpecialSceneTest {};

// Game members: 16 doubles r0..r15, then "d", "s", "b"; plus int members after them.
InterpScenarioPlan doublesPlan() {
  // Variables are addressed by their position in this list: r0 to r15 take 0 to 15, then d is 16,
  // s 17, b 18 and i 19. A member inserted before the end shifts the numbers that the tests use.
  InterpScenarioPlan plan;
  for (int i = 0; i < 16; ++i) plan.gameMembers.emplace_back("r" + std::to_string(i), vell::testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("d", vell::testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("s", vell::testsupport::TypeDesc::prim(6));
  plan.gameMembers.emplace_back("b", vell::testsupport::TypeDesc::prim(0));
  plan.gameMembers.emplace_back("i", vell::testsupport::TypeDesc::prim(2));
  return plan;
}
// Position of "i": 16 doubles and three more members come before it.
constexpr std::uint32_t kIntMember = 19;

TEST_F(CameraCommands, SetOnANewIdStartsFromTheScreensDefaultCamera) {
  StreamBuilder s;
  // Only option 8, the eye's z, is given. Every other field has to come from the default camera
  // for a 320 x 240 screen.
  s.command(Command(0xC0).option(0, value::integer(5)).option(8, value::real(-2000)));
  play(s);
  const auto camera = scene->cameras.getCamera(5);
  ASSERT_TRUE(camera);
  Camera3D expected = Camera3D::makeDefault(vell::Rect(0, 0, 320, 240));
  EXPECT_EQ(camera->eyeZ, -2000.0f);
  EXPECT_EQ(camera->fovY, expected.fovY);
  EXPECT_EQ(camera->viewWidth, 320);
  EXPECT_EQ(camera->eyeX, expected.eyeX);
  EXPECT_EQ(camera->targetY, expected.targetY);
  EXPECT_EQ(camera->autoOrientMode, 1);
}

TEST_F(CameraCommands, ReadGivesTheDefaultFieldOfViewAndWhetherTheCameraExists) {
  StreamBuilder s;
  // Option 5 reads the field of view, option 3 the view width and option 32 whether the camera
  // exists; each writes to the variable it refers to.
  s.command(Command(0xC2).option(0, value::integer(0)).option(5, ref(0)).option(3, ref(kIntMember)).option(32, ref(gv::kB)))
      .command(Command(0xC2).option(0, value::integer(9)).option(6, ref(1)).option(32, ref(2)));
  play(s, doublesPlan());
  // The camera stores a float, so the expected number is a float widened to double; the double
  // 30.2209 would differ in its last digits.
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(0), static_cast<double>(30.2209f));
  EXPECT_EQ(scene->run->intVar(kIntMember), 320);
  EXPECT_EQ(scene->run->byteVar(gv::kB), 1);
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(1), 0) << "no camera 9";
}

TEST_F(CameraCommands, RemoveAllLeavesExactlyTheScreenCamera) {
  StreamBuilder s;
  s.command(Command(0xC0).option(0, value::integer(3)).option(5, value::real(60)))
      .command(Command(0xC0).option(0, value::integer(0)).option(5, value::real(45)))
      .command(Command(0xC0).option(0, value::integer(4)))
      .command(Command(0xC1).option(0, value::integer(4)));
  // The first scenario removes one camera by id and must leave the others alone. The second
  // removes all of them.
  build(s);
  ASSERT_TRUE(scene->play());
  EXPECT_TRUE(scene->cameras.getCamera(3));
  EXPECT_FALSE(scene->cameras.getCamera(4));
  StreamBuilder all;
  all.command(Command(0xC0).option(0, value::integer(3))).command(Command(0xC1).option(1, value::boolean(true)));
  // The first scene has to go before another is played in the same test.
  special.reset();
  scene.reset();
  play(all);
  int cameras = 0;
  for (const auto& [id, entry] : scene->cameras.entries())
    if (entry.camera) {
      ++cameras;
      EXPECT_EQ(id, 0);
      EXPECT_EQ(entry.camera->viewWidth, 320);
      EXPECT_EQ(entry.camera->fovY, 30.2209f);
    }
  EXPECT_EQ(cameras, 1);
}

TEST_F(CameraCommands, CameraLayerMovesItsCameraAndNeverMakesOne) {
  // Layer 10 drives camera 2, which exists, while layer 11 names camera 7, which nobody created.
  // Attributes 29, 27 and 30 are the field of view, the view width and the eye's x.
  StreamBuilder s;
  s.command(Command(0xC0).option(0, value::integer(2)))
      .command(Command(0xC4)
                   .option(0, value::integer(10))
                   .option(attrTag(cam::kCameraId), value::real(2))
                   .option(attrTag(29), value::real(50))
                   .option(attrTag(27), value::real(100.9)))
      .command(Command(0xC4).option(0, value::integer(11)).option(attrTag(cam::kCameraId), value::real(7)).option(attrTag(32), value::real(5)))
      .command(Command(0xC5).option(0, value::integer(10)).option(attrTag(30), value::real(12.5)));
  play(s);
  const auto camera = scene->cameras.getCamera(2);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->fovY, 50.0f);
  EXPECT_EQ(camera->viewWidth, 100) << "an integer parameter is truncated";
  EXPECT_EQ(camera->eyeX, 12.5f);
  auto layer = scene->layer<Camera3DLayer>(10);
  ASSERT_TRUE(layer);
  EXPECT_DOUBLE_EQ(layer->getValue(29), 50);
  EXPECT_FALSE(scene->cameras.getCamera(7)) << "a camera layer never creates a camera";
  auto orphan = scene->layer<Camera3DLayer>(11);
  ASSERT_TRUE(orphan);
  // The scenario gave this attribute 5, but an applied value lives in the camera. With no camera 7
  // there is nothing to hold it, so it reads as 0.
  EXPECT_EQ(orphan->getValue(32), 0);
  // Not applied yet, so the layer still holds the value itself and can return it without a camera.
  orphan->setValue(33, 4);
  EXPECT_EQ(orphan->getValue(33), 4) << "a pending value reads back as given";
  EXPECT_EQ(layer->getAttributeInfo(29)->scale, 10);
  EXPECT_STREQ(layer->getAttributeInfo(42)->name, "AUTO_ORIENT_MODE");
  // 42 is the last attribute; an index behind it gives null and no error.
  EXPECT_EQ(layer->getAttributeInfo(43), nullptr);
}

TEST(CameraLayerBlock, KeepsOnlyTheCameraId) {
  kiv::Camera3DManager cameras(64, 48);
  // Empties the manager first, so the layer can only work with the camera created on the next
  // line.
  cameras.clear();
  cameras.createDefaultCamera(3, vell::Rect(0, 0, 64, 48));
  Camera3DLayer layer(cameras);
  layer.setValue(cam::kCameraId, 3);
  layer.applyValues();
  vell::io::ByteArrayOutputStream out;
  layer.save(out);
  // 8 bytes of head and 25 values of 8 bytes make 208 bytes.
  ASSERT_EQ(out.length(), 8u + 25 * 8);
  kiv::Camera3DLayerType type(cameras);
  vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  auto loaded = std::dynamic_pointer_cast<Camera3DLayer>(type.load(in));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->cameraId(), 3);
  // The field of view is read from camera 3 in the manager that both layers share, so a loaded
  // layer shows its values only if that camera exists.
  EXPECT_DOUBLE_EQ(loaded->getValue(29), static_cast<double>(30.2209f));

  std::vector<std::uint8_t> foreign(out.buffer(), out.buffer() + out.length());
  // The tag stays correct and only the version behind it changes. An unknown version is turned
  // down with a null result, like a foreign block.
  foreign[4] = 1;  // version 1
  vell::io::MemoryInputStream foreignIn(foreign.data(), foreign.data() + foreign.size());
  EXPECT_FALSE(type.load(foreignIn));
  // Six bytes end inside the 8-byte head, which counts as damage and throws.
  vell::io::MemoryInputStream shortIn(out.buffer(), out.buffer() + 6);
  EXPECT_THROW(type.load(shortIn), vell::io::IOFormatException);
}

}  // namespace
}  // namespace scenetest
