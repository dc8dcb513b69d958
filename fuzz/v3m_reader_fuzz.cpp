// The model file reader over arbitrary bytes, and what the mesh layer does with a model that
// loads: bake its transform, compute its bounds and draw it with and without the depth test.
// Every read of vertex, index and texture data must stay inside its buffer.
#include <cstddef>
#include <cstdint>

#include "framework/gl/depth_buffer.h"
#include "framework/gl/v3m/v3m.h"
#include "framework/gl/v3m/v3m_render_state.h"
#include "framework/image/image.h"
#include "framework/io/stream_memory.h"

using namespace vell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  io::MemoryInputStream in(data, data + size);
  std::shared_ptr<gl::v3m::V3MFile> file;
  try {
    file = gl::v3m::readFile(in);
  } catch (const io::IOException&) {
    return 0;
  }
  try {
    file->validate();
  } catch (const io::IOFormatException&) {
  }
  gl::Matrix44 bake;
  gl::v3m::V3MModel::applyTransform(*file, bake.setScale(100, -100, 100, 1));
  (void)gl::v3m::V3MModel::computeBounds(file->model);
  if (!file->model) return 0;

  auto target = image::ImageBARGB::create(24, 16);
  gl::DepthBuffer depth(24, 16);
  depth.clear();
  gl::Matrix44 place;
  place.setScale(0.08f, -0.08f, 1, 1);
  place(3, 0) = 4;
  place(3, 1) = 3;
  gl::v3m::V3MRenderState state(place);
  state.target = target.get();
  auto rgb = image::ImageBRGB::create(5, 3);
  auto argb = image::ImageBARGB::create(3, 7);
  bool flip = false;
  for (const auto& m : file->model->materials) {
    state.addTexture(m->textureName, flip ? std::shared_ptr<image::Image>(rgb) : std::shared_ptr<image::Image>(argb));
    flip = !flip;
  }
  state.addTexture("tex", rgb);
  for (bool depthTest : {false, true}) {
    state.depthTest = depthTest;
    state.depthPixels = depth.pixels();
    state.depthStride = depth.rowStride();
    state.depthWidth = depth.width();
    state.depthHeight = depth.height();
    state.bilinear = depthTest;
    state.opacity = depthTest ? 128 : 255;
    state.drawModel(file->model);
  }
  return 0;
}
