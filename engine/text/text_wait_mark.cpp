/*
 * Saves and loads the description of an animated mark and displays that mark inside text area
 * layers. The manager's show() collects the layer ids, builds one TextWaitMark for each text area
 * found, fills it with frames, places it through the area's markPosition() and then starts it. A
 * mark steps through its frames by a timer, or picks the frame from a progress source when it has
 * one. Frames and progress source have to be set before start(), which decides from them whether
 * and how often to run. The manager owns the marks and the areas receive plain pointers, so hide()
 * detaches each mark before letting it go.
 */
#include "engine/text/text_wait_mark.h"

#include <algorithm>
#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_resource.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {

using vell::io::readByteFlag;
using vell::io::writeByteFlag;

// A count read from the block, each entry taking at least `entryBytes`: one that the data left
// cannot hold is damage, not a reason to reserve memory.
std::uint32_t readCount(vell::io::InputStream& in, std::uint32_t entryBytes) {
  const std::uint32_t n = vell::io::readUInt32(in);
  // A stream that cannot tell what is left skips the check. The product is taken in 64 bits: a
  // count of 0x40000000 at 8 bytes each would wrap to 0 in 32 bits and pass.
  const std::optional<std::uint64_t> left = in.remaining();
  if (left && static_cast<std::uint64_t>(n) * entryBytes > *left) throw vell::io::IOFormatException();
  return n;
}

}  // namespace

void saveTextWaitMarkSpec(vell::io::OutputStream& out, const TextWaitMarkSpec& desc, const SecReader* reader) {
  vell::io::writeUInt32(out, TextWaitMarkSpec::kTag);
  writeByteFlag(out, desc.fixedPosition);
  for (std::int32_t v : {desc.x, desc.y, desc.linePlacement, desc.inlinePlacement, desc.crossOffset, desc.inlineOffset})
    vell::io::writeInt32(out, v);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(desc.frames.size()));
  for (const TextWaitMarkSpec::Frame& f : desc.frames) {
    if (reader)
      writeResourceRef(out, f.image, *reader);
    else
      vell::io::writeUInt32(out, 0);
    vell::io::writeInt32(out, f.ms);
  }
  writeByteFlag(out, desc.allTextAreas);
  writeByteFlag(out, desc.selectedTextArea);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(desc.layerIds.size()));
  for (std::int32_t id : desc.layerIds) vell::io::writeInt32(out, id);
  writeByteFlag(out, desc.useProgress);
}

void loadTextWaitMarkSpec(vell::io::InputStream& in, TextWaitMarkSpec& desc, const SecReader* reader) {
  // The target is reset at once, so a read that throws leaves defaults behind and not the caller's
  // earlier values.
  desc = TextWaitMarkSpec();
  {
    if (vell::io::readUInt32(in) != TextWaitMarkSpec::kTag) throw vell::io::IOFormatException();
    TextWaitMarkSpec s;
    s.fixedPosition = readByteFlag(in);
    for (std::int32_t* v : {&s.x, &s.y, &s.linePlacement, &s.inlinePlacement, &s.crossOffset, &s.inlineOffset})
      *v = vell::io::readInt32(in);
    // Without a reader a frame is two 32-bit values, the zero in place of a name and the time,
    // hence at least 8 bytes.
    const std::uint32_t frames = readCount(in, 8);
    s.frames.reserve(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
      TextWaitMarkSpec::Frame f;
      if (reader) {
        f.image = readResourceRef(in, *reader);
      } else if (vell::io::readUInt32(in) != 0) {
        throw vell::io::IOFormatException();  // a name that nothing can resolve
      }
      f.ms = vell::io::readInt32(in);
      s.frames.push_back(f);
    }
    s.allTextAreas = readByteFlag(in);
    s.selectedTextArea = readByteFlag(in);
    const std::uint32_t ids = readCount(in, 4);
    s.layerIds.reserve(ids);
    for (std::uint32_t i = 0; i < ids; ++i) s.layerIds.push_back(vell::io::readInt32(in));
    s.useProgress = readByteFlag(in);
    // Only a whole block replaces the defaults.
    desc = std::move(s);
  }
}

// ---- TextWaitMark

void TextWaitMark::clearFrames(std::size_t reserve) {
  frames_.clear();
  frames_.reserve(reserve);
  bounds_ = vell::Rect();
}

void TextWaitMark::addFrame(std::shared_ptr<vell::image::Image> image, std::int32_t ms) {
  // The rectangle puts the image's origin at 0,0: a 20 by 20 image with origin 10,10 covers
  // -10,-10 to 10,10. This has to precede the move below, which empties the pointer. A null image
  // adds nothing to the bounds but still counts as a frame with its time.
  if (image) vell::uniteRect(bounds_, vell::Rect(-image->originX(), -image->originY(), image->width(), image->height()));
  frames_.push_back({std::move(image), ms});
}

void TextWaitMark::setProgressSource(const std::shared_ptr<TextWaitMarkProgress>& progress) {
  progressMode_ = true;
  progress_ = progress;
}

void TextWaitMark::rewind() {
  current_ = 0;
  elapsed_ = 0;
  ticks_ = 1;
}

void TextWaitMark::start() {
  rewind();
  // With fewer than two frames nothing changes over time, so a timer left from before is stopped
  // and none is set.
  if (frames_.size() < 2) return cancel();
  ticks_ = ticksToNextChange();
  scheduleFixedDelay(static_cast<std::uint32_t>(ticks_) * kTickMs, static_cast<std::uint32_t>(ticks_) * kTickMs);
}

std::int32_t TextWaitMark::ticksToNextChange() const {
  // Progress can change at any moment, so it is polled on each tick. The test for no frames also
  // protects the clamp below, whose upper limit would be -1.
  if (progressMode_ || frames_.empty()) return 1;
  const std::int32_t n = static_cast<std::int32_t>(frames_.size());
  const std::int64_t left = std::int64_t{frames_[static_cast<std::size_t>(std::clamp(current_, 0, n - 1))].ms} - elapsed_;
  constexpr std::int64_t tick = kTickMs;
  // Rounds up to whole ticks: were a tick 10 ms, 25 ms left would give (25 + 9) / 10 = 3. The
  // lower limit of 1 keeps a frame time of zero from asking for no delay, and the upper one keeps
  // the product with kTickMs within 32 bits.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((left + tick - 1) / tick, 1, INT32_MAX / tick));
}

void TextWaitMark::paint(vell::imagecompo::Canvas& canvas) {
  if (current_ < 0 || static_cast<std::size_t>(current_) >= frames_.size()) return;
  const auto& image = frames_[static_cast<std::size_t>(current_)].image;
  if (!image || !canvas.getImage()) return;
  if (auto* target = dynamic_cast<vell::image::ImageBitmap*>(canvas.getImage().get()))
    target->drawAt(image.get(), 0, 0, 255);
}

void TextWaitMark::run() {
  const std::int32_t n = static_cast<std::int32_t>(frames_.size());
  if (n < 2) {
    cancel();
    return;
  }
  if (progressMode_) {
    const auto source = progress_.lock();
    // The source is held weakly. Once it is gone the mark keeps its present frame and the timer
    // goes on.
    if (!source) return;
    invalidate(bounds_);
    const std::int64_t p = std::clamp(source->getProgress(), 0, 10000);
    // Maps 0 to 10000 onto the frames: with 4 frames, 5000 gives 2, and 10000 gives 4, which is
    // cut to the last index, 3.
    current_ = static_cast<std::int32_t>(std::min<std::int64_t>(n - 1, p * n / 10000));
    return;
  }
  elapsed_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(INT32_MAX, std::int64_t{elapsed_} + std::int64_t{ticks_} * kTickMs));
  const std::int32_t shown = frames_[static_cast<std::size_t>(std::clamp(current_, 0, n - 1))].ms;
  if (elapsed_ >= shown) {
    invalidate(bounds_);
    // The overrun is carried into the next frame instead of being dropped. With 10 ms ticks and
    // frames of 25 ms, the first change comes at 30 ms and leaves 5, so the next wait is 2 ticks,
    // not 3.
    elapsed_ -= shown;
    current_ = current_ + 1 >= n ? 0 : current_ + 1;
  }
  // The ticks that change nothing pass without a run.
  const std::int32_t ticks = ticksToNextChange();
  // The timer is set again only when the wait changes length. A mark that is no longer scheduled
  // is not brought back to life here.
  if (ticks != ticks_ && isScheduled()) {
    const std::uint32_t ms = static_cast<std::uint32_t>(ticks) * kTickMs;
    scheduleFixedDelay(ms, ms);
  }
  ticks_ = ticks;
}

// ---- TextWaitMarkManager

TextWaitMarkManager::TextWaitMarkManager(const SecReader* reader, LayerManager* layers, TextAreaLayerSelector* selector)
    : reader_(reader), layers_(layers), selector_(selector) {}

TextWaitMarkManager::~TextWaitMarkManager() { hide(); }

void TextWaitMarkManager::show(const TextWaitMarkSpec& desc, const std::shared_ptr<TextWaitMarkProgress>& progress) {
  // Earlier marks go first, so a description without frames simply ends the display.
  hide();
  if (desc.frames.empty()) return;
  std::vector<std::int32_t> ids;
  if (desc.allTextAreas) {
    if (layers_) ids = layers_->findLayersByType(textarealayer::TextAreaLayer::kTypeName);
  } else {
    if (desc.selectedTextArea && selector_)
      if (const auto id = selector_->getSelectedId()) ids.push_back(*id);
    ids.insert(ids.end(), desc.layerIds.begin(), desc.layerIds.end());
  }
  // The selected area may also be listed by id. Sorting and removing repeats turns 7, 3, 7 into 3,
  // 7, so no area gets two marks.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (std::int32_t id : ids) {
    const auto area = layers_ ? std::dynamic_pointer_cast<textarealayer::TextAreaLayer>(layers_->getLayer(id)) : nullptr;
    // An id with no layer, or with a layer of another type, is passed over.
    if (!area) continue;
    auto mark = vell::imagecompo::makeComponent<TextWaitMark>();
    mark->clearFrames(desc.frames.size());
    for (const TextWaitMarkSpec::Frame& f : desc.frames)
      mark->addFrame(reader_ ? loadImageResource(f.image, *reader_) : nullptr, f.ms);
    if (progress && desc.useProgress) mark->setProgressSource(progress);
    marks_.push_back(mark);
    // The size is known only after all frames are added, and markPosition() needs it.
    const vell::Rect& b = mark->bounds();
    const vell::Point at = area->markPosition(desc.fixedPosition, desc.x, desc.y, desc.linePlacement,
                                              desc.inlinePlacement, desc.crossOffset, desc.inlineOffset, b.width,
                                              b.height);
    mark->setRect(b);
    mark->setPosition(at.x, at.y);
    area->addChild(mark.get());
  }
  for (const auto& mark : marks_) {
    if (!mark->bounds().isEmpty()) mark->setVisible(true);
    mark->start();
    mark->invalidate();
  }
  shown_ = true;
}

void TextWaitMarkManager::hide() {
  for (const auto& mark : marks_) {
    if (mark->isScheduled()) mark->cancel();
    mark->setVisible(false);
    // The parent got a plain pointer, so the mark must leave it before marks_ is cleared. A second
    // call finds an empty list and does nothing more.
    if (vell::imagecompo::Component* parent = mark->getParent()) parent->removeChild(mark.get());
  }
  marks_.clear();
  shown_ = false;
}

}  // namespace kiv
