// Bone world matrices, baking a transform into a model, and the bounding box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "framework/gl/v3m/v3m.h"
#include "framework/io/stream_memory.h"
#include "tests/support/v3m_writer.h"

namespace vell::gl::v3m {
namespace {

namespace w = vell::testsupport::v3m;

std::shared_ptr<V3MFile> read(const w::Obj& o) {
  const auto bytes = w::write(o);
  io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  return readFile(in);
}

std::array<float, 16> scale(float s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

// The point (x, y, z, 1) times m.
std::array<float, 3> apply(const Matrix44& m, float x, float y, float z) {
  return {x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0), x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1),
          x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)};
}

std::array<float, 3> position(const V3MVertexBuffer& vb, int i) {
  std::array<float, 3> p;
  std::memcpy(p.data(), vb.data->bytes.data() + static_cast<std::size_t>(i) * vb.stride, 12);
  return p;
}

Matrix44 diag(float a, float b, float c, float d) {
  Matrix44 m;
  return m.setScale(a, b, c, d);
}

TEST(V3MTransformTest, WorldMatrixIsLocalTimesParentTimesGrandparent) {
  // Leaf: move by (1, 0, 0); middle: scale by 2; root: move by (0, 10, 0).
  const auto f = read(w::boneChainFile(w::translation(0, 10, 0), scale(2), w::translation(1, 0, 0)));
  const auto& bones = f->model->bones;
  ASSERT_EQ(bones.size(), 3u);
  const auto leafWorld = bones[2]->getWorldMatrix();
  const auto p = apply(leafWorld, 0, 0, 0);
  EXPECT_EQ(p[0], 2);  // the reverse order would give (1, 20, 0)
  EXPECT_EQ(p[1], 10);
  EXPECT_EQ(bones[2]->getParent(), bones[1]);
  // A bone without parent has its own matrix.
  const auto root = bones[0]->getWorldMatrix();
  EXPECT_EQ(std::memcmp(root.m, bones[0]->matrix.m, sizeof root.m), 0);
}

TEST(V3MTransformTest, BakingMapsVerticesAndBones) {
  const float a = 0.3f;
  Matrix44 rz;
  rz.setRotationZ(a);
  Matrix44 ry;
  ry.setRotationY(0.7f);
  std::array<float, 16> rzArr, ryArr;
  std::memcpy(rzArr.data(), rz.m, 64);
  std::memcpy(ryArr.data(), ry.m, 64);
  const auto f = read(w::boneChainFile(w::translation(1, 2, 3), rzArr, ryArr));
  // Put (1, 2, 3) into the first vertex.
  const float p123[3] = {1, 2, 3};
  std::memcpy(f->model->vertexBuffers[0]->data->bytes.data(), p123, 12);
  V3MModel::applyTransform(*f, diag(100, -100, 100, 1));
  const auto p = position(*f->model->vertexBuffers[0], 0);
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[1], -200);
  EXPECT_EQ(p[2], 300);
  EXPECT_EQ(position(*f->model->vertexBuffers[0], 2)[1], -100);  // (1, 1, 0.5)
  const Matrix44& t = f->model->bones[0]->matrix;
  EXPECT_FLOAT_EQ(t(3, 0), 100);
  EXPECT_FLOAT_EQ(t(3, 1), -200);
  EXPECT_FLOAT_EQ(t(3, 2), 300);
  EXPECT_FLOAT_EQ(t(3, 3), 1);
  // A rotation about z turns the other way; one about y keeps its rotation part.
  Matrix44 back;
  back.setRotationZ(-a);
  const Matrix44& z = f->model->bones[1]->matrix;
  const Matrix44& y = f->model->bones[2]->matrix;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(z(r, c), back(r, c), 1e-5) << r << "," << c;
      EXPECT_NEAR(y(r, c), ry(r, c), 1e-5) << r << "," << c;
    }
  }
}

TEST(V3MTransformTest, SingularBakeMovesVerticesButLeavesBones) {
  const auto f = read(w::boneChainFile(w::translation(1, 2, 3), scale(2), w::identity()));
  const Matrix44 before = f->model->bones[0]->matrix;
  V3MModel::applyTransform(*f, diag(2, 0, 2, 1));
  EXPECT_EQ(std::memcmp(before.m, f->model->bones[0]->matrix.m, sizeof before.m), 0);
  EXPECT_EQ(position(*f->model->vertexBuffers[0], 1)[0], 2);
  EXPECT_EQ(position(*f->model->vertexBuffers[0], 2)[1], 0);
}

TEST(V3MTransformTest, ZeroWIsNotSkipped) {
  const auto f = read(w::quadFile());
  V3MModel::applyTransform(*f, diag(1, 1, 1, 0));
  const auto p = position(*f->model->vertexBuffers[0], 0);  // (0, 0, 0.5): 0 * inf is NaN
  EXPECT_TRUE(std::isnan(p[0]));
  EXPECT_TRUE(std::isinf(p[2]));
}

// A model with one mesh over a vertex buffer of the given positions and index list.
std::shared_ptr<V3MModel> boundsModel(const std::vector<w::Vertex>& v, const std::vector<std::uint32_t>& idx,
                                      std::uint32_t start, std::uint32_t count, std::uint32_t primitive = 4) {
  using namespace w;
  Obj m = model(3, kNone, {vertexBuffer(10, 0x2, 20, static_cast<std::uint32_t>(v.size()), packVertices(v, 0x2, 20)),
                           indexBuffer(11, 4, static_cast<std::uint32_t>(idx.size()), packIndices32(idx)),
                           mesh(13, "m", 10, 11, kNone, {subset(14, primitive, start, count, 0, 0, kNone)})});
  return read(file({{m}}))->model;
}

TEST(V3MTransformTest, BoundsCountWhatTheSubsetsReach) {
  const std::array<float, 6> zeros{};
  EXPECT_EQ(V3MModel::computeBounds(nullptr), zeros);
  EXPECT_EQ(V3MModel::computeBounds(std::make_shared<V3MModel>()), zeros);
  EXPECT_EQ(V3MModel::computeBounds(boundsModel({{1, 2, 3, 0, 0}}, {0}, 0, 0)), zeros);
  EXPECT_EQ(V3MModel::computeBounds(boundsModel({{1, 2, 3, 0, 0}}, {0}, 0, 1)), (std::array<float, 6>{1, 2, 3, 1, 2, 3}));
  // Any primitive type counts; the index equal to the vertex count is skipped; vertex 1 is
  // never reached.
  EXPECT_EQ(V3MModel::computeBounds(boundsModel({{1, 2, 3, 0, 0}, {50, 50, 50, 0, 0}, {-1, 5, 0, 0, 0}}, {0, 3, 2}, 0, 3, 2)),
            (std::array<float, 6>{-1, 2, 0, 1, 5, 3}));
  // Every reached vertex with w = 0 (baked with a zero last column) counts nothing.
  auto zeroW = boundsModel({{1, 2, 3, 0, 0}}, {0}, 0, 1);
  auto bone = std::make_shared<V3MBone>();
  bone->matrix.setScale(1, 1, 1, 0);
  zeroW->meshes[0]->bone = bone;
  EXPECT_EQ(V3MModel::computeBounds(zeroW), zeros);
}

TEST(V3MTransformTest, BoundsGoThroughTheMeshBone) {
  auto m = boundsModel({{1, 2, 3, 0, 0}, {2, 2, 2, 0, 0}}, {0, 1}, 0, 2);
  auto bone = std::make_shared<V3MBone>();
  bone->matrix.setTranslation(10, 0, 0);
  m->meshes[0]->bone = bone;
  EXPECT_EQ(V3MModel::computeBounds(m), (std::array<float, 6>{11, 2, 2, 12, 2, 3}));
}

}  // namespace
}  // namespace vell::gl::v3m
