#pragma once
// Drawing a model into an image: every vertex through its mesh bone's world matrix and the
// render transform, then every triangle of every triangle-list subset clipped, divided and
// filled through the span functions, with back-face culling and an optional depth test.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/gl/clip_vertex.h"
#include "framework/gl/matrix.h"
#include "framework/gl/span_target.h"
#include "framework/gl/v3m/v3m.h"
#include "framework/image/image.h"

namespace vell::gl::v3m {

class V3MRenderState {
 public:
  explicit V3MRenderState(const Matrix44& transform) : transform(transform) {}

  // Keeps an image already registered under the name.
  void addTexture(const std::string& name, std::shared_ptr<image::Image> image);
  image::Image* findTexture(const std::string& name) const;
  SpanTarget makeSpanTarget(const image::Image& texture) const;

  void drawModel(const std::shared_ptr<V3MModel>& model);
  void drawMesh(const std::shared_ptr<V3MMesh>& mesh);
  void drawSubset(const std::shared_ptr<V3MSubset>& subset, const V3MIndexBuffer* indexBuffer,
                  const std::vector<ClipVertex>& vertices);
  void drawTriangle(const image::Image& texture, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);

  // Model space to clip space: x/w and y/w are target pixels, z/w runs 0 (near) to 1 (far).
  Matrix44 transform;
  image::Image* target = nullptr;
  std::int32_t* depthPixels = nullptr;
  std::int32_t depthStride = 0;
  std::int32_t depthWidth = 0;
  std::int32_t depthHeight = 0;
  bool depthTest = false;
  int opacity = 255;
  bool bilinear = false;
  std::map<std::string, std::shared_ptr<image::Image>> textures;
};

}  // namespace vell::gl::v3m
