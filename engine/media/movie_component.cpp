#include "engine/media/movie_component.h"

#include "framework/image/image.h"

namespace vell::movie {

MovieComponentImpl::MovieComponentImpl(core::MainLoop* mainLoop, std::shared_ptr<dsound::DirectSound> device)
    : graph_(std::make_unique<MemoryVideoGraph>(mainLoop, std::move(device))) {
  graph_->addMovieListener(this);
}

MovieComponentImpl::~MovieComponentImpl() {
  frame_.reset();
  image_.reset();
  graph_.reset();
}

void MovieComponentImpl::reset() {
  imageUpdated(nullptr);
  image_.reset();
  frame_.reset();
  graph_->close();
}

void MovieComponentImpl::frameUpdated(const MovieEvent& event) {
  std::shared_ptr<MemoryVideoSample> frame = graph_->getCurrentFrame();
  // A newer frame, or a clearing, came after this notice.
  if (frame && frame->serial != event.frameSerial) return;
  std::shared_ptr<image::Image> image;
  if (frame) {
    image = std::make_shared<image::ImageBRGB>(image::ImageMemoryHolder{}, frame->firstRow, frame->width, frame->height,
                                               0, 0, frame->pitch, 3);
  }
  // The owner switches to the new image before the old frame's buffer goes back to the pool.
  imageUpdated(image);
  image_ = std::move(image);
  frame_ = std::move(frame);
}

}  // namespace vell::movie
