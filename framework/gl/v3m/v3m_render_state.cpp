/*
 * Draws a loaded model into the target image as textured triangles. drawMesh transforms the mesh's
 * vertices once, without dividing by w; drawSubset picks them by index and looks up the material's
 * texture by name; drawTriangle clips, divides and hands the resulting fan to a span function
 * chosen for the pixel formats. Target, transform, depth buffer and opacity are read as they stand
 * at the call, so they and the textures must be set before drawing. A subset whose texture is not
 * found is skipped without an error.
 */
#include "framework/gl/v3m/v3m_render_state.h"

#include <cstring>

#include "framework/gl/clip.h"
#include "framework/gl/rasterize.h"
#include "framework/gl/span_select.h"

namespace vell::gl::v3m {

// A name already present keeps its first image; the new one is dropped.
void V3MRenderState::addTexture(const std::string& name, std::shared_ptr<image::Image> image) {
  textures.emplace(name, std::move(image));
}

image::Image* V3MRenderState::findTexture(const std::string& name) const {
  const auto it = textures.find(name);
  return it == textures.end() ? nullptr : it->second.get();
}

SpanTarget V3MRenderState::makeSpanTarget(const image::Image& texture) const {
  SpanTarget t;
  if (target != nullptr) {
    t.targetPixels = target->pixelAddress(0, 0);
    t.targetStride = target->rowStride();
    t.targetWidth = target->width();
    t.targetHeight = target->height();
  }
  t.texturePixels = texture.pixelAddress(0, 0);
  t.textureStride = texture.rowStride();
  t.textureWidth = texture.width();
  t.textureHeight = texture.height();
  t.depthPixels = depthPixels;
  t.depthStride = depthStride;
  t.depthWidth = depthWidth;
  t.depthHeight = depthHeight;
  t.opacity = opacity;
  t.blendMode = 0;
  return t;
}

// Meshes are drawn in list order with no sorting, so with opacity below 255 that order can show.
void V3MRenderState::drawModel(const std::shared_ptr<V3MModel>& model) {
  if (!model) return;
  for (const auto& mesh : model->meshes) drawMesh(mesh);
}

void V3MRenderState::drawMesh(const std::shared_ptr<V3MMesh>& mesh) {
  if (!mesh) return;
  const V3MVertexBuffer* vb = mesh->getVertexBuffer().get();
  if (vb == nullptr || vb->vertexCount == 0 || !vb->data) return;
  Matrix44 bone;
  if (mesh->bone) {
    bone = mesh->bone->getWorldMatrix();
  } else {
    bone.identity();
  }
  Matrix44 m;
  // Points are row vectors, so they meet the bone first and the transform second.
  Matrix44::multiply(m, bone, transform);

  const std::vector<std::uint8_t>& bytes = vb->data->bytes;
  const std::uint64_t stride = vb->stride;
  // Texture coordinates only where they fit in the vertex; a vertex without them takes (0, 0).
  const bool hasTexCoords = static_cast<std::uint64_t>(vb->texCoordOffset) + 8 <= stride;
  std::vector<ClipVertex> vertices;
  vertices.reserve(vb->vertexCount);
  for (std::uint32_t i = 0; i < vb->vertexCount; ++i) {
    const std::uint64_t base = i * stride;
    // The reader makes every vertex's position fit; stop rather than read past the data.
    if (base + vb->positionOffset + 12 > bytes.size()) break;
    float p[3];
    std::memcpy(p, bytes.data() + base + vb->positionOffset, sizeof p);
    float uv[2] = {0, 0};
    if (hasTexCoords && base + vb->texCoordOffset + 8 <= bytes.size()) {
      std::memcpy(uv, bytes.data() + base + vb->texCoordOffset, sizeof uv);
    }
    const float x = p[0], y = p[1], z = p[2];
    vertices.push_back(ClipVertex{((x * m(0, 0) + y * m(1, 0)) + z * m(2, 0)) + m(3, 0),
                                  ((x * m(0, 1) + y * m(1, 1)) + z * m(2, 1)) + m(3, 1),
                                  ((x * m(0, 2) + y * m(1, 2)) + z * m(2, 2)) + m(3, 2),
                                  ((x * m(0, 3) + y * m(1, 3)) + z * m(2, 3)) + m(3, 3), uv[0], uv[1]});
  }
  const V3MIndexBuffer* ib = mesh->getIndexBuffer().get();
  for (const auto& subset : mesh->subsets) drawSubset(subset, ib, vertices);
}

void V3MRenderState::drawSubset(const std::shared_ptr<V3MSubset>& subset, const V3MIndexBuffer* indexBuffer,
                                const std::vector<ClipVertex>& vertices) {
  // Reading admits types 1 to 5, but only 4 is drawn, as separate triangles of three indices each.
  if (!subset || subset->primitiveType != 4 || indexBuffer == nullptr || !indexBuffer->data) return;
  const V3MMaterial* material = subset->getMaterial().get();
  if (material == nullptr) return;
  const image::Image* texture = findTexture(material->textureName);
  // A texture without pixels has nothing to sample.
  if (texture == nullptr || texture->width() < 1 || texture->height() < 1 || texture->pixelAddress(0, 0) == nullptr) {
    return;
  }
  // Left-over indices are ignored: 7 give two triangles.
  const std::uint32_t n = subset->indexCount / 3;
  for (std::uint32_t t = 0; t < n; ++t) {
    const std::uint64_t at = static_cast<std::uint64_t>(subset->startIndex) + 3 * static_cast<std::uint64_t>(t);
    // Validated at reading; kept so that an index is never read past the buffer.
    if (at + 3 > indexBuffer->indexCount) return;
    const std::uint32_t i0 = indexBuffer->getIndex(static_cast<std::uint32_t>(at));
    const std::uint32_t i1 = indexBuffer->getIndex(static_cast<std::uint32_t>(at + 1));
    const std::uint32_t i2 = indexBuffer->getIndex(static_cast<std::uint32_t>(at + 2));
    // An index out of range costs only its own triangle.
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    drawTriangle(*texture, vertices[i0], vertices[i1], vertices[i2]);
  }
}

void V3MRenderState::drawTriangle(const image::Image& texture, const ClipVertex& a, const ClipVertex& b,
                                  const ClipVertex& c) {
  const Rect clip = target != nullptr ? target->clipRect() : Rect();
  if (clip.width < 1 || clip.height < 1) return;
  const float left = static_cast<float>(clip.x);
  const float top = static_cast<float>(clip.y);
  const float right = static_cast<float>(clip.right());
  const float bottom = static_cast<float>(clip.bottom());

  const ClipVertex in[3] = {a, b, c};
  ClipVertex bufferA[9], bufferB[9], out[9];
  // Clipping comes before the divide. No viewport step follows, so the transform must already
  // yield pixel coordinates times w. A convex polygon gains at most one corner per clip plane, so
  // 9 entries hold a triangle cut by six planes.
  ClipVertex* end = clipPolygon(in, in + 3, bufferA, bufferB, out, left, top, right, bottom);
  if (end - out < 3) return;

  const float tw = static_cast<float>(texture.width());
  const float th = static_cast<float>(texture.height());
  for (ClipVertex* v = out; v != end; ++v) {
    // With w = 4, x = 400 becomes 100, and u = 0.5 in a texture 256 wide becomes 128 * 0.25 = 32.
    // w then holds 0.25, so the texel comes back as 32 / 0.25 = 128. u / w and 1 / w are linear
    // across the screen, which u itself is not under perspective.
    const float q = 1.0f / v->w;
    v->x = v->x * q;
    v->y = v->y * q;
    v->z = v->z * q;
    v->u = (v->u * tw) * q;
    v->v = (v->v * th) * q;
    v->w = q;
    // Rounding in the divide can move a clipped corner slightly outside the rectangle.
    clampPointToRect(*v, clip);
  }

  const SpanTarget st = makeSpanTarget(texture);
  const int targetChannels = target != nullptr ? target->channelFlags() : 0;
  const bool translucent = opacity < 255;
  // Depth testing needs both the switch and a buffer; otherwise the plain selection is used. A
  // null result leaves the triangle undrawn.
  const SpanFunction fn = depthTest && depthPixels != nullptr
                              ? selectSpanFunctionDepth(targetChannels, texture.channelFlags(), false, translucent, bilinear)
                              : selectSpanFunction(targetChannels, texture.channelFlags(), false, translucent, bilinear);
  if (fn == nullptr) return;
  rasterizeFanCulled(out, end, fn, &st);
}

}  // namespace vell::gl::v3m
