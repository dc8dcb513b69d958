// The mesh layer: models read from pux archives (and refused from elsewhere), the drawn
// picture with and without depth, its rectangle, its attributes and commands 0x194/0x195, and
// its block "M3DL".
#include "engine/scene/mesh3d_layer.h"

#include <gtest/gtest.h>

#include "framework/gl/depth_buffer.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/canvas.h"
#include "tests/engine/scene/special_scene.h"
#include "tests/support/image_dump.h"
#include "tests/support/pux_writer.h"
#include "tests/support/v3m_writer.h"

namespace scenetest {
namespace {

using kiv::Mesh3DLayer;
namespace m3 = kiv::mesh3dattr;
namespace attr = kiv::attr;
namespace v3m = vell::testsupport::v3m;

constexpr std::int32_t kW = 160, kH = 120;
// Resources: 0 the quad in an archive, 1 the same file plain, 2 the archive entry under another
// kind, 3 an entry that is no model, then the pictures: 4 "tex" (green), 5 "red".
enum Resource { kPuxQuad, kPlainQuad, kWrongKind, kBroken, kTexture, kRed };

Command createMesh(std::int32_t id, std::initializer_list<std::pair<int, double>> values) {
  Command c(0x194);
  c.option(0, value::integer(id));
  for (const auto& [index, v] : values) c.option(attrTag(index), value::real(v));
  return c;
}

std::shared_ptr<vell::image::Image> solid(std::uint32_t rgb) {
  auto p = vell::image::ImageBRGB::create(4, 4, 4);
  p->setRect(0, 0, 4, 4, rgb);
  return p;
}

class MeshLayers : public SpecialSceneTest {
 protected:
  void playMeshes(StreamBuilder& s) {
    const std::vector<std::uint8_t> quad = v3m::write(v3m::quadFile(false));
    const std::string bytes(quad.begin(), quad.end());
    folder.path /= "";
    std::ofstream(folder.path / "quad.v3m", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    vell::testsupport::PuxArchive archive;
    archive.blocks = {{1, ""}, {2, bytes}, {3, "not a model"}};
    archive.blocks[0].data = vell::testsupport::puxCollection(
        {{vell::testsupport::puxDataChild("quad.v3m", 2), vell::testsupport::puxDataChild("junk.v3m", 3)}});
    archive.rootBlockId = 1;
    const std::string pux = vell::testsupport::writePux(archive);
    std::ofstream(folder.path / "models.pux", std::ios::binary).write(pux.data(), static_cast<std::streamsize>(pux.size()));
    InterpScenarioPlan plan;
    plan.resources = {{"quad", "mesh3d", "file-pux", {{"path", "models.pux"}, {"arc-path", "/quad.v3m"}}},
                      {"plain", "mesh3d", "file", {{"path", "quad.v3m"}}},
                      {"wrong", "image", "file-pux", {{"path", "models.pux"}, {"arc-path", "/quad.v3m"}}},
                      {"junk", "mesh3d", "file-pux", {{"path", "models.pux"}, {"arc-path", "/junk.v3m"}}}};
    build(s, plan, {{"tex", solid(0x00FF00)}, {"red", solid(0xFF0000)}}, kW, kH);
    scene->layers.registerType(std::make_shared<kiv::Mesh3DLayerType>(&scene->run->reader, scene->cameras));
    meshCommands = std::make_unique<kiv::Mesh3DLayerCmdExecutor>(scene->layers);
    scene->run->decoder->addExecutor(meshCommands.get());
    ASSERT_TRUE(scene->play());
  }
  void TearDown() override {
    // The special layers leave the layer manager before the scene goes.
    special.reset();
    scene.reset();
    meshCommands.reset();
    SpecialSceneTest::TearDown();
  }
  std::unique_ptr<kiv::Mesh3DLayerCmdExecutor> meshCommands;
};

TEST_F(MeshLayers, OnlyModelsInsideArchivesLoad) {
  StreamBuilder s;
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}}))
      .command(createMesh(2, {{m3::kMeshSrc, kPlainQuad}}))
      .command(createMesh(3, {{m3::kMeshSrc, kWrongKind}}))
      .command(createMesh(4, {{m3::kMeshSrc, kBroken}}))
      .command(createMesh(5, {{m3::kMeshSrc, kPuxQuad}}))
      .command(Command(0x195).option(0, value::integer(5)).option(attrTag(m3::kMeshSrc), value::real(kBroken)));
  playMeshes(s);
  EXPECT_TRUE(scene->layer<Mesh3DLayer>(1)->hasModel());
  for (int id : {2, 3, 4}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(scene->layer<Mesh3DLayer>(id)->hasModel());
    EXPECT_EQ(scene->layer<Mesh3DLayer>(id)->meshSource(), -1);
  }
  EXPECT_EQ(scene->layer<Mesh3DLayer>(5)->meshSource(), kPuxQuad) << "a model that does not read keeps the old one";
  EXPECT_TRUE(scene->layer<Mesh3DLayer>(5)->hasModel());
}

// The quad is 100 x 100 pixels at z 50 behind the screen plane; camera 0 shows the plane z = 0
// as the screen, so the quad appears a little smaller, centred on the screen's centre line.
TEST_F(MeshLayers, DrawsTheTexturedModelInsideItsProjectedRectangle) {
  StreamBuilder s;
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}, {m3::kX, 30}, {m3::kY, 110}}));
  playMeshes(s);
  auto layer = scene->layer<Mesh3DLayer>(1);
  ASSERT_TRUE(layer);
  const vell::Rect r = layer->getRect();
  EXPECT_GT(r.width, 80);
  EXPECT_LT(r.width, 100);
  EXPECT_EQ(r.width, r.height);
  EXPECT_GT(r.x, 30);
  const auto picture = scene->render();
  // Green inside the rectangle, black outside.
  std::int64_t green = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = picture->pixelAddress(x, y);
      const bool inside = x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
      if (p[1] == 0xFF && p[0] == 0 && p[2] == 0) ++green;
      else if (!inside) {
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
      }
      if (green && !inside && p[1] != 0) ADD_FAILURE() << "drawn outside at " << x << "," << y;
    }
  EXPECT_GT(green, static_cast<std::int64_t>(r.width - 2) * (r.height - 2));
  const std::uint8_t* centre = picture->pixelAddress(r.x + r.width / 2, r.y + r.height / 2);
  EXPECT_EQ(centre[1], 0xFF);
}

TEST_F(MeshLayers, AModelBehindTheCameraHasAnEmptyRectangleAndDrawsNothing) {
  StreamBuilder s;
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}, {m3::kZ, -1e6}}));
  playMeshes(s);
  EXPECT_TRUE(scene->layer<Mesh3DLayer>(1)->getRect().isEmpty());
  auto black = vell::image::ImageBRGB::create(kW, kH, 4);
  black->setRect(0, 0, kW, kH, 0);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*black, *scene->render(), "mesh-behind"));
}

// Two quads overlapping: the nearer hides the farther whichever draws last, with depth tests;
// without them the one drawn last covers.
TEST_F(MeshLayers, DepthTestedMeshesHideEachOtherAndTheBufferIsClearedOncePerCanvas) {
  StreamBuilder s;
  // Layer 1 (z order -1, drawn after 2) is the farther one.
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}, {m3::kX, -60}, {m3::kY, 110}, {m3::kZ, 200}, {m3::kDepthTest, 0.5}}))
      .command(createMesh(2, {{m3::kMeshSrc, kPuxQuad}, {m3::kX, 50}, {m3::kY, 110}, {m3::kZ, 10}}));
  playMeshes(s);
  auto far = scene->layer<Mesh3DLayer>(1);
  auto near = scene->layer<Mesh3DLayer>(2);
  EXPECT_EQ(far->getValue(m3::kDepthTest), 1) << "0.5 switches depth testing on";
  // The two share a texture: they are told apart by their depths where both cover.
  const vell::Rect both = vell::Rect::intersection(far->getRect(), near->getRect());
  ASSERT_FALSE(both.isEmpty());
  auto picture = vell::image::ImageBRGB::create(kW, kH, 4);
  picture->setRect(0, 0, kW, kH, 0);
  vell::imagecompo::Canvas canvas(picture);
  scene->root->render(canvas);
  ASSERT_TRUE(canvas.hasDepthBuffer());
  EXPECT_TRUE(canvas.depthCleared);
  // Where both are drawn the depth is the nearer one's: the farther, drawn last, lost the test.
  const std::int32_t* cells = canvas.getDepthBuffer()->pixels();
  const int stride = canvas.getDepthBuffer()->rowStride() / 4;
  const std::int32_t atBoth = cells[(both.y + both.height / 2) * stride + both.x + both.width / 2];
  const std::int32_t atFarOnly = cells[(far->getRect().y + 2) * stride + far->getRect().x + 2];
  EXPECT_LT(atBoth, atFarOnly);
  // A second render into the same canvas does not clear again: a cell made nearest stays and
  // keeps the quad from that pixel; after the frame's flag is reset, the next render clears.
  const int px = far->getRect().x + 2, py = far->getRect().y + 2;
  std::int32_t* cell = canvas.getDepthBuffer()->pixels() + py * stride + px;
  const auto redraw = [&] {
    picture->setRect(0, 0, kW, kH, 0);
    *cell = -0x40000000;
    scene->root->render(canvas);
    return picture->pixelAddress(px, py)[1];
  };
  EXPECT_EQ(redraw(), 0) << "not cleared within the frame";
  canvas.depthCleared = false;
  EXPECT_EQ(redraw(), 0xFF) << "cleared at the first depth-tested draw of a new frame";
}

TEST_F(MeshLayers, ValuesAndTheSavedBlock) {
  StreamBuilder s;
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}, {m3::kX, 30}, {m3::kRZ, 15}, {m3::kAutoZMax, 7.9}, {attr::kOpacity, 0.5}}));
  playMeshes(s);
  auto layer = scene->layer<Mesh3DLayer>(1);
  EXPECT_EQ(layer->getValue(m3::kAutoZMax), 7);
  EXPECT_EQ(layer->getValue(m3::kSX), 1);
  EXPECT_EQ(layer->getValue(attr::kZ), -1);
  EXPECT_EQ(layer->getValue(73), 0);
  EXPECT_EQ(layer->getAttributeInfo(m3::kMeshSrc)->resourceKind, 4);
  vell::io::ByteArrayOutputStream out;
  layer->save(out);
  ASSERT_EQ(out.length(), 8u + 73 * 8);
  kiv::Mesh3DLayerType type(&scene->run->reader, scene->cameras);
  vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  auto loaded = std::dynamic_pointer_cast<Mesh3DLayer>(type.load(in));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->hasModel());
  EXPECT_EQ(loaded->getRect(), layer->getRect());
  for (int i = 0; i < m3::kCount; ++i) EXPECT_EQ(loaded->getValue(i), layer->getValue(i)) << i;
  std::vector<std::uint8_t> foreign(out.buffer(), out.buffer() + out.length());
  foreign[3] = 'X';
  vell::io::MemoryInputStream foreignIn(foreign.data(), foreign.data() + foreign.size());
  EXPECT_FALSE(type.load(foreignIn));
  vell::io::MemoryInputStream shortIn(out.buffer(), out.buffer() + 100);
  EXPECT_THROW(type.load(shortIn), vell::io::IOFormatException);
}

TEST_F(MeshLayers, ACameraThatComesLaterMovesTheModel) {
  StreamBuilder s;
  s.command(createMesh(1, {{m3::kMeshSrc, kPuxQuad}, {m3::kX, 30}, {m3::kY, 110}, {m3::kCameraId, 4}}));
  playMeshes(s);
  auto layer = scene->layer<Mesh3DLayer>(1);
  const vell::Rect identity = layer->getRect();
  EXPECT_EQ(identity, vell::Rect(30, 10, 100, 100)) << "no camera 4: the identity camera";
  scene->cameras.createDefaultCamera(4, vell::Rect(0, 0, kW, kH));
  scene->cameras.setCameraParameters(4, {});
  scene->cameras.getOrCreateEntry(4).notify();
  EXPECT_NE(layer->getRect(), identity);
}

}  // namespace
}  // namespace scenetest
