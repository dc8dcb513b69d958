/*
 * Hides the scene behind a plain colour and brings it back through a crossfade played by an
 * ImageEffector. startTransition captures the area before and after the switch, toggling the
 * children and hidden_ in between, and paint leaves the drawing to the effector while it runs. The
 * executor starts the transition, holds the script, and lets go when the effector's callback
 * arrives. hidden_ and colour_ already have their final values when the crossfade starts, so they
 * are all that is saved.
 */
#include "engine/layers/screen_area.h"

#include "engine/events/exec_speed.h"
#include "engine/layers/image_effector.h"
#include "engine/script/command_options.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"

namespace kiv {

bool paintTransitionFrame(const ImageEffector& effector, const vell::imagecompo::Component& area,
                          vell::imagecompo::Canvas& canvas) {
  // During a capture the area must draw its real content, so this reports false and the caller
  // paints as usual. Otherwise true means the frame is dealt with, even if the canvas has no
  // image.
  if (effector.target() != &area || effector.isCapturing()) return false;
  if (vell::image::Image* image = canvas.getImage().get()) effector.paintFrame(*image);
  return true;
}

// ---- ScreenArea

ScreenArea::ScreenArea(ImageEffector* effector) : effector_(effector) {
  setOpaque(true);
  setFocusable(true);
}

void ScreenArea::startTransition(std::uint32_t colour, bool show, std::int32_t timeMs) {
  // Ends a running transition before the effector is claimed. If attach then fails, the area keeps
  // its state.
  effector_->finish();
  if (!effector_->attach(this)) return;
  if (show) {
    // The first picture is the bare colour: children off, hidden_ on. The scene is then switched
    // on for the second.
    setChildrenVisible(false);
    hidden_ = true;
    colour_ = colour;
    effector_->capture(ImageEffector::kBefore);
    setChildrenVisible(true);
    hidden_ = false;
  } else {
    // The mirror case: the scene is captured first and the colour second.
    setChildrenVisible(true);
    hidden_ = false;
    effector_->capture(ImageEffector::kBefore);
    setChildrenVisible(false);
    hidden_ = true;
    colour_ = colour;
  }
  effector_->capture(ImageEffector::kAfter);
  effector_->copyFromToWork();
  effector_->begin();
  effector_->start(4, timeMs);
}

void ScreenArea::paint(vell::imagecompo::Canvas& canvas) {
  canvas.clearDepthUnder(*this);
  if (paintTransitionFrame(*effector_, *this, canvas)) return;
  vell::image::Image* image = canvas.getImage().get();
  if (!image) return;
  const vell::Rect& r = getRect();
  if (hidden_) {
    // Colours arrive without alpha, so it is forced to opaque: 0xFFFFFF is filled as 0xFFFFFFFF.
    image->fillRect(r.x, r.y, r.width, r.height, 0xFF000000 | colour_);
  } else {
    image->setRect(r.x, r.y, r.width, r.height, 0);
  }
}

bool ScreenArea::clear() {
  // Another area may hold the effector, and its transition must not be cut short from here.
  if (effector_->target() == this) effector_->finish();
  hidden_ = false;
  colour_ = 0;
  setChildrenVisible(true);
  invalidate();
  return true;
}

void ScreenArea::write(vell::io::OutputStream& out) {
  out.writeByte(hidden_ ? 1 : 0);
  vell::io::writeUInt32(out, colour_);
}

bool ScreenArea::read(vell::io::InputStream& in) {
  hidden_ = vell::io::readUInt8(in) != 0;
  colour_ = vell::io::readUInt32(in);
  // The visibility of the children is not in the block; it is derived from the flag.
  setChildrenVisible(!hidden_);
  invalidate();
  return true;
}

// ---- ScreenCmdExecutor

const ScreenCmdExecutor::CommandRow* ScreenCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x90, false, &ScreenCmdExecutor::cmdShow},
      {0x91, false, &ScreenCmdExecutor::cmdHide},
      {0, false, nullptr},
  };
  return rows;
}

void ScreenCmdExecutor::cmdShow() {
  std::int32_t time = 1000, selector = 0;
  readOptions(*reader_, {{0, time}, {1, selector}});
  run(true, selector < 0 ? 0xFFFFFF : 0, time);
}

void ScreenCmdExecutor::cmdHide() {
  // The selector works the other way round from cmdShow: negative means black here and white
  // there. The differing defaults make both commands use black.
  std::int32_t time = 1000, selector = -1;
  readOptions(*reader_, {{0, time}, {1, selector}});
  run(false, selector < 0 ? 0 : 0xFFFFFF, time);
}

void ScreenCmdExecutor::run(bool show, std::uint32_t colour, std::int32_t timeMs) {
  if (speed_.isOn()) timeMs = 0;
  area_.startTransition(colour, show, timeMs);
  ImageEffector& effector = *area_.effector();
  // If the effector belongs to another area or is already idle, no callback would come for this
  // command, so it ends at once below.
  if (effector.target() == &area_ && effector.runState() != ImageEffector::kIdle) {
    waiting_ = true;
    effector.setOnFinished([this] { onTransitionFinished(); });
    return;
  }
  endBlockingCommand();
}

void ScreenCmdExecutor::onTransitionFinished() {
  // Guards against ending the command twice: a callback that arrives when nothing is waiting is
  // ignored.
  if (!waiting_) return;
  waiting_ = false;
  endBlockingCommand();
}

bool ScreenCmdExecutor::ownsEffector() const { return area_.effector()->target() == &area_; }

void ScreenCmdExecutor::pause() {
  if (ownsEffector()) area_.effector()->pause();
}

void ScreenCmdExecutor::resume() {
  if (ownsEffector()) area_.effector()->resume();
}

void ScreenCmdExecutor::skipFeed() {
  if (ownsEffector()) area_.effector()->finish();
}

void ScreenCmdExecutor::writeState(vell::io::OutputStream&) {
  if (!waiting_) throw vell::io::IOException();
}

void ScreenCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader& reader, Decoder& decoder, bool) {
  waiting_ = false;
  attach(reader, decoder);
  endBlockingCommand();
}

}  // namespace kiv
