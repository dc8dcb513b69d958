#pragma once
// The memory video renderer: the end of every movie graph (movie_graph.h). Instead of a window it
// keeps the newest picture in a shared frame buffer that the main thread wraps as an image
// without copying (movie_component.h).
//
// Pictures are BGR24 (the byte order of ImageBRGB), rows top-down with a stride of
// (width x 3 + 3) & ~3. The player (framework/platform/movie_player.h) asks the renderer for a
// buffer from its pool, libswscale writes the picture straight into it, and at the picture's time
// the renderer makes that very buffer the current frame: no picture is copied. A buffer goes
// back into use only when the pool is its sole holder, so a frame stays valid while the current
// slot, the movie component or an image over it holds it.
//
// Each frame published (a picture, or none when cleared) takes the next serial and is announced to
// the graph's event queue as event 0x8001 with the serial; the graph forwards it only while that
// serial is still the current one.
//
// Threads and locks: the player's threads acquire buffers (pool lock) and render (frame lock);
// the main thread reads the current frame and clears it (frame lock). The pool lock is never
// held with another; a frame notice is queued under the frame lock, which then takes the graph's
// event lock (frame lock first), so notices reach the graph in serial order.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/platform/movie_player.h"

namespace vell::movie {

// The renderer's frame notice (the first code above EC_USER).
constexpr std::int32_t kFrameNotice = 0x8001;

class MemoryVideoSample final : public platform::MovieSampleBuffer {
 public:
  MemoryVideoSample(std::int32_t prefix, std::int32_t size);
  ~MemoryVideoSample() override;
  MemoryVideoSample(const MemoryVideoSample&) = delete;
  MemoryVideoSample& operator=(const MemoryVideoSample&) = delete;

  std::uint8_t* data() override { return buffer + prefix; }

  std::uint8_t* buffer = nullptr;
  std::int32_t capacity = 0;
  std::int32_t prefix = 0;
  std::int32_t size = 0;
  // Set when published; -1 before.
  std::int32_t serial = -1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // From one row to the row below it on screen (negative for bottom-up frames).
  std::int32_t pitch = 0;
  std::uint8_t* firstRow = nullptr;
};

class MemoryVideoSamplePool {
 public:
  // Three new buffers of that shape.
  void reserve(std::int32_t prefix, std::int32_t size);
  // The first pooled buffer nobody else holds whose capacity suffices (reshaped to the request),
  // else a new one.
  std::shared_ptr<MemoryVideoSample> acquire(std::int32_t prefix, std::int32_t size);
  std::size_t size();

 private:
  std::shared_ptr<MemoryVideoSample> create(std::int32_t prefix, std::int32_t size);

  std::mutex lock_;
  std::vector<std::shared_ptr<MemoryVideoSample>> samples_;
};

class CMemoryVideoRenderer final : public platform::MovieVideoSink {
 public:
  // `notify` is the graph's event sink (IMediaEventSink::Notify): code and serial. Any thread.
  explicit CMemoryVideoRenderer(std::function<void(std::int32_t code, std::int32_t serial)> notify);
  ~CMemoryVideoRenderer() override;

  // platform::MovieVideoSink.
  bool setFormat(std::int32_t width, std::int32_t height) override;
  std::shared_ptr<platform::MovieSampleBuffer> acquireBuffer(std::size_t bytes) override;
  // The picture shown while paused; it is not rendered again when playback reaches it.
  void onReceiveFirstSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) override;
  void doRenderSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) override;
  void onStopStreaming() override;

  // One of our buffers becomes the current frame (anything else is ignored).
  void renderSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer);
  // Empty: no frame.
  void publishFrame(std::shared_ptr<MemoryVideoSample> frame);
  void clearFrame() { publishFrame(nullptr); }
  std::shared_ptr<MemoryVideoSample> getCurrentFrame();
  std::int32_t getCurrentSerial();

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t stride() const { return stride_; }
  MemoryVideoSamplePool& pool() { return *pool_; }

 private:
  std::function<void(std::int32_t, std::int32_t)> notify_;
  std::shared_ptr<MemoryVideoSamplePool> pool_ = std::make_shared<MemoryVideoSamplePool>();
  std::mutex frameLock_;
  std::shared_ptr<MemoryVideoSample> current_;
  std::int32_t serial_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t stride_ = 0;
  std::int32_t imageSize_ = 0;
  std::int32_t pitch_ = 0;
  bool firstSampleShown_ = false;
};

}  // namespace vell::movie
