/*
 * Moves a model's geometry by a matrix and measures the box around its posed vertices. Points are
 * row vectors, so the fourth matrix row holds the translation, and results are divided by w. The
 * transform rewrites vertex positions and bone matrices together, so poses keep their meaning in
 * the new space. The bounds follow the index buffers and change nothing.
 */
#include <cstring>
#include <limits>

#include "framework/gl/v3m/v3m.h"

namespace vell::gl {

void transformVertexBuffer(v3m::V3MVertexBuffer& buffer, const Matrix44& m) {
  if (!buffer.data) return;
  std::vector<std::uint8_t>& bytes = buffer.data->bytes;
  for (std::uint32_t i = 0; i < buffer.vertexCount; ++i) {
    // Widened before multiplying, so a large index times the stride cannot wrap at 32 bits.
    const std::uint64_t at = static_cast<std::uint64_t>(i) * buffer.stride + buffer.positionOffset;
    // The reader guarantees this; a buffer built some other way is never written outside.
    if (at + 12 > bytes.size()) return;
    float p[3];
    std::memcpy(p, bytes.data() + at, sizeof p);
    // Copies of the inputs, since p is overwritten one component at a time.
    const float x = p[0], y = p[1], z = p[2];
    const float w = ((x * m(0, 3) + y * m(1, 3)) + z * m(2, 3)) + m(3, 3);
    const float q = 1.0f / w;
    p[0] = (((x * m(0, 0) + y * m(1, 0)) + z * m(2, 0)) + m(3, 0)) * q;
    p[1] = (((x * m(0, 1) + y * m(1, 1)) + z * m(2, 1)) + m(3, 1)) * q;
    p[2] = (((x * m(0, 2) + y * m(1, 2)) + z * m(2, 2)) + m(3, 2)) * q;
    std::memcpy(bytes.data() + at, p, sizeof p);
  }
}

}  // namespace vell::gl

namespace vell::gl::v3m {

void V3MModel::applyTransform(V3MFile& file, const Matrix44& m) {
  const std::shared_ptr<V3MModel>& model = file.model;
  if (!model) return;
  for (const auto& vb : model->vertexBuffers) transformVertexBuffer(*vb, m);
  const std::optional<Matrix44> inv = m.inverse();
  if (!inv) return;
  for (const auto& bone : model->bones) {
    Matrix44 b;
    // Each bone B becomes inverse(m) * B * m: a moved vertex is taken back, posed as before, then
    // moved again. Products of such matrices keep that form, because the inner m * inverse(m)
    // cancels.
    Matrix44::multiply(b, *inv, bone->matrix);
    bone->matrix.setProduct(b, m);
  }
}

// Only vertices reached through a subset's indices count, each posed by its mesh's bone.
std::array<float, 6> V3MModel::computeBounds(const std::shared_ptr<V3MModel>& model) {
  std::array<float, 6> zero{};
  if (!model) return zero;
  const float inf = std::numeric_limits<float>::infinity();
  float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  for (const auto& mesh : model->meshes) {
    Matrix44 w;
    if (mesh->bone) {
      w = mesh->bone->getWorldMatrix();
    } else {
      w.identity();
    }
    const V3MVertexBuffer* vb = mesh->vertexBuffer.get();
    const V3MIndexBuffer* ib = mesh->indexBuffer.get();
    if (vb == nullptr || ib == nullptr || !vb->data || !ib->data) continue;
    for (const auto& subset : mesh->subsets) {
      if (subset->indexCount == 0) continue;
      for (std::uint64_t k = subset->startIndex; k < static_cast<std::uint64_t>(subset->startIndex) + subset->indexCount;
           ++k) {
        // Later k are larger still, so the subset ends here, while a bad vertex index below skips
        // one entry.
        if (k >= ib->indexCount) break;
        const std::uint32_t index = ib->getIndex(static_cast<std::uint32_t>(k));
        if (index >= vb->vertexCount) continue;
        const std::uint64_t at = static_cast<std::uint64_t>(index) * vb->stride + vb->positionOffset;
        if (at + 12 > vb->data->bytes.size()) continue;
        float p[3];
        std::memcpy(p, vb->data->bytes.data() + at, sizeof p);
        const float x = p[0], y = p[1], z = p[2];
        const float pw = ((x * w(0, 3) + y * w(1, 3)) + z * w(2, 3)) + w(3, 3);
        // Rejects both zero and NaN.
        if (!(pw > 0) && !(pw < 0)) continue;
        const float c[3] = {((((x * w(0, 0) + y * w(1, 0)) + z * w(2, 0)) + w(3, 0)) / pw),
                            ((((x * w(0, 1) + y * w(1, 1)) + z * w(2, 1)) + w(3, 1)) / pw),
                            ((((x * w(0, 2) + y * w(1, 2)) + z * w(2, 2)) + w(3, 2)) / pw)};
        for (int a = 0; a < 3; ++a) {
          if (c[a] < lo[a]) lo[a] = c[a];
          if (c[a] > hi[a]) hi[a] = c[a];
        }
      }
    }
  }
  // With no point accepted, lo is still +inf and hi -inf, so the zero box is returned.
  if (hi[0] >= lo[0] && hi[1] >= lo[1] && hi[2] >= lo[2]) return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  return zero;
}

}  // namespace vell::gl::v3m
