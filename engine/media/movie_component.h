#pragma once
// The movie component: it owns a movie graph (movie_graph.h), listens to it and, for every new
// frame, wraps the frame's memory in an ImageBRGB without copying and hands it to its owner
// (`imageUpdated`); an empty image means there is no picture. It keeps the frame buffer behind
// the image it handed out, so the renderer's pool does not reuse that memory while it may be
// drawn. A frame notice older than the graph's current frame is stale and changes nothing, so
// of two frames announced before the main thread looks, only the newest is shown.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "engine/media/movie_graph.h"

namespace vell::image {
class Image;
}

namespace vell::movie {

class MovieComponentImpl : public MovieListener {
 public:
  MovieComponentImpl(core::MainLoop* mainLoop, std::shared_ptr<dsound::DirectSound> device);
  ~MovieComponentImpl() override;
  MovieComponentImpl(const MovieComponentImpl&) = delete;
  MovieComponentImpl& operator=(const MovieComponentImpl&) = delete;

  MemoryVideoGraph& getGraph() { return *graph_; }
  void addMovieListener(MovieListener* listener) { graph_->addMovieListener(listener); }
  void removeMovieListener(MovieListener* listener) { graph_->removeMovieListener(listener); }
  std::int32_t getState() { return graph_->getState(); }
  std::int32_t getCurrentPosition() { return graph_->getCurrentPosition(); }
  std::int32_t getStopPosition() { return graph_->getStopPosition(); }
  // No picture, the graph closed: before a new source is opened.
  void reset();

  void frameUpdated(const MovieEvent& event) override;

 protected:
  // The owner shows the image (empty: no picture).
  virtual void imageUpdated(const std::shared_ptr<image::Image>& image) = 0;

 private:
  std::unique_ptr<MemoryVideoGraph> graph_;
  std::shared_ptr<image::Image> image_;
  std::shared_ptr<MemoryVideoSample> frame_;
};

}  // namespace vell::movie
