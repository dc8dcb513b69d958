/*
 * Turns decoded pictures into a current frame that others can hold without copying. A buffer comes
 * from the pool, is filled by the player, then is rendered, which stamps it with a serial and
 * geometry and puts it in the current slot. Reference counts alone decide when its memory can be
 * used again. Set the format before rendering, since published frames take their size and pitch
 * from it.
 */
#include "engine/media/memory_video_renderer.h"

#include <cstdlib>
#include <new>

namespace vell::movie {
namespace {

// Rows start on cache lines, which libswscale's vector code writes fastest.
constexpr std::size_t kBufferAlignment = 64;

}  // namespace

MemoryVideoSample::MemoryVideoSample(std::int32_t prefixBytes, std::int32_t sizeBytes)
    : capacity(prefixBytes + sizeBytes), prefix(prefixBytes), size(sizeBytes) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128. The
  // capacity stays 100, and that is what the pool compares.
  const std::size_t bytes = (static_cast<std::size_t>(capacity) + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  buffer = static_cast<std::uint8_t*>(std::aligned_alloc(kBufferAlignment, bytes == 0 ? kBufferAlignment : bytes));
  if (!buffer) throw std::bad_alloc();
}

MemoryVideoSample::~MemoryVideoSample() { std::free(buffer); }

// Adds to the pool on each call; earlier buffers stay and can still be picked if they are large
// enough.
void MemoryVideoSamplePool::reserve(std::int32_t prefix, std::int32_t size) {
  std::lock_guard<std::mutex> l(lock_);
  for (int i = 0; i < 3; ++i) create(prefix, size);
}

std::shared_ptr<MemoryVideoSample> MemoryVideoSamplePool::acquire(std::int32_t prefix, std::int32_t size) {
  std::lock_guard<std::mutex> l(lock_);
  for (const auto& sample : samples_) {
    // The pool's own reference is the only one: nobody reads the memory any more.
    if (sample.use_count() == 1 && sample->capacity >= prefix + size) {
      sample->prefix = prefix;
      sample->size = size;
      // A reused buffer looks unpublished again; its geometry stays stale until publishFrame sets
      // it.
      sample->serial = -1;
      return sample;
    }
  }
  return create(prefix, size);
}

std::size_t MemoryVideoSamplePool::size() {
  std::lock_guard<std::mutex> l(lock_);
  return samples_.size();
}

// The caller must already hold lock_, as reserve and acquire do.
std::shared_ptr<MemoryVideoSample> MemoryVideoSamplePool::create(std::int32_t prefix, std::int32_t size) {
  auto sample = std::make_shared<MemoryVideoSample>(prefix, size);
  samples_.push_back(sample);
  return sample;
}

CMemoryVideoRenderer::CMemoryVideoRenderer(std::function<void(std::int32_t, std::int32_t)> notify)
    : notify_(std::move(notify)) {}

CMemoryVideoRenderer::~CMemoryVideoRenderer() {
  std::lock_guard<std::mutex> l(frameLock_);
  current_.reset();
}

bool CMemoryVideoRenderer::setFormat(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const std::int64_t stride = platform::movieStride(width);
  // Worked out in 64 bits so the narrowing below cannot overflow: 30000 x 30000 needs
  // 2,700,000,000 bytes and is refused, with the old format kept.
  if (stride * height > 0x7FFFFFFF) return false;
  {
    std::lock_guard<std::mutex> l(frameLock_);
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::int32_t>(stride);
    imageSize_ = stride_ * height;
    // Our pictures come top-down.
    pitch_ = stride_;
  }
  // Runs after the frame lock is released, so the pool lock is never taken inside it.
  pool_->reserve(0, imageSize_);
  return true;
}

std::shared_ptr<platform::MovieSampleBuffer> CMemoryVideoRenderer::acquireBuffer(std::size_t bytes) {
  if (bytes > 0x7FFFFFFF) return nullptr;
  return pool_->acquire(0, static_cast<std::int32_t>(bytes));
}

void CMemoryVideoRenderer::onReceiveFirstSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) {
  renderSample(buffer);
  std::lock_guard<std::mutex> l(frameLock_);
  firstSampleShown_ = true;
}

void CMemoryVideoRenderer::doRenderSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) {
  {
    // This scope must end before renderSample, because publishFrame takes the same non-recursive
    // mutex. The flag skips one picture only.
    std::lock_guard<std::mutex> l(frameLock_);
    if (firstSampleShown_) {
      // Already on show since the pause.
      firstSampleShown_ = false;
      return;
    }
  }
  renderSample(buffer);
}

void CMemoryVideoRenderer::onStopStreaming() {
  std::lock_guard<std::mutex> l(frameLock_);
  // Drops a pending skip, so the first picture after a stop is rendered.
  firstSampleShown_ = false;
}

void CMemoryVideoRenderer::renderSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) {
  auto sample = std::dynamic_pointer_cast<MemoryVideoSample>(buffer);
  if (!sample) return;
  publishFrame(std::move(sample));
}

void CMemoryVideoRenderer::publishFrame(std::shared_ptr<MemoryVideoSample> frame) {
  // The notice is queued under the frame lock, so notices reach the graph in serial order.
  std::lock_guard<std::mutex> l(frameLock_);
  // Clearing the frame uses up a serial too, which makes notices for earlier pictures outdated.
  const std::int32_t serial = ++serial_;
  if (frame) {
    frame->serial = serial;
    frame->width = width_;
    frame->height = height_;
    frame->pitch = pitch_;
    // A negative pitch would start at the last stored row: for 480 rows of 1920 bytes, 919680
    // bytes in. setFormat sets a positive pitch, so the offset is 0.
    frame->firstRow = frame->buffer + frame->prefix + (pitch_ < 0 ? static_cast<std::ptrdiff_t>(height_ - 1) * stride_ : 0);
  }
  current_ = std::move(frame);
  // Runs with frameLock_ held, so the callback must not call back into methods here that take it,
  // or it deadlocks.
  if (notify_) notify_(kFrameNotice, serial);
}

std::shared_ptr<MemoryVideoSample> CMemoryVideoRenderer::getCurrentFrame() {
  std::lock_guard<std::mutex> l(frameLock_);
  // The returned reference keeps the pool from reusing this buffer while the caller holds it; null
  // means no frame.
  return current_;
}

std::int32_t CMemoryVideoRenderer::getCurrentSerial() {
  std::lock_guard<std::mutex> l(frameLock_);
  return serial_;
}

}  // namespace vell::movie
