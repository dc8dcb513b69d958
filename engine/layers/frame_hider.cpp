/*
 * Counts requests to hide the message frames and lets scenario commands and natives take part in
 * that count. The executor keeps its own shown flag, and the ids of the layers it listed so that
 * they can be saved. A change sets the waiting mark and calls the hider, whose notification clears
 * the mark and ends the blocking command. Deleted layers are taken out through a listener, because
 * the hider holds plain pointers to their components.
 */
#include "engine/layers/frame_hider.h"

#include <algorithm>

#include "engine/events/exec_speed.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "framework/io/stream.h"
#include "framework/screen/component.h"

namespace kiv {

// ---- FrameHider

bool FrameHider::hide(FrameHiderNotify* notify, bool immediate) {
  if (count_ == 0) {
    // Set before doHide, so that a notification arriving inside the call already finds isHidden()
    // true. Two hides need two shows: the count goes 1, 2, 1, 0, and the frames change only at the
    // first and last step.
    count_ = 1;
    doHide(notify, immediate);
    return true;
  }
  ++count_;
  return false;
}

bool FrameHider::show(FrameHiderNotify* notify, bool immediate) {
  if (count_ == 1) {
    count_ = 0;
    doShow(notify, immediate);
    return true;
  }
  --count_;
  return false;
}

// ---- KivFrameHider

bool KivFrameHider::addFrame(vell::imagecompo::Component* component) {
  if (!component || std::find(frames_.begin(), frames_.end(), component) != frames_.end()) return false;
  frames_.push_back(component);
  // A frame added while the frames are hidden (a loaded game lists its frames after hiding
  // them) goes out of sight with the others.
  if (isHidden() && component->isVisible()) component->setVisible(false);
  return true;
}

bool KivFrameHider::removeFrame(vell::imagecompo::Component* component) {
  const auto it = std::find(frames_.begin(), frames_.end(), component);
  if (!component || it == frames_.end()) return false;
  // Visibility is left alone: a frame removed while hidden stays out of sight unless someone else
  // shows it.
  frames_.erase(it);
  return true;
}

void KivFrameHider::doHide(FrameHiderNotify* notify, bool) {
  for (vell::imagecompo::Component* frame : frames_)
    if (frame->isVisible()) frame->setVisible(false);
  if (notify) notify->hidden(*this);
}

void KivFrameHider::doShow(FrameHiderNotify* notify, bool) {
  // Every listed frame is shown; which of them were visible before the hide is not remembered.
  for (vell::imagecompo::Component* frame : frames_)
    if (!frame->isVisible()) frame->setVisible(true);
  if (notify) notify->shown(*this);
}

// ---- FrameHiderCmdExecutor

FrameHiderCmdExecutor::FrameHiderCmdExecutor(FrameHider& hider, std::shared_ptr<UserCmd> hideCommand,
                                             ExecSpeed& execSpeed, LayerManager& layers,
                                             NativeFunctionManager& natives)
    : hider_(hider), hideCommand_(std::move(hideCommand)), execSpeed_(execSpeed), layers_(layers) {
  layers_.addDeleteListener(this);
  initNativeFunction(natives);
}

FrameHiderCmdExecutor::~FrameHiderCmdExecutor() { layers_.removeDeleteListener(this); }

const FrameHiderCmdExecutor::CommandRow* FrameHiderCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x50, false, &FrameHiderCmdExecutor::setFrames},
      {0x51, true, &FrameHiderCmdExecutor::showFrames},
      {0x52, true, &FrameHiderCmdExecutor::hideFrames},
      {0, false, nullptr},
  };
  return rows;
}

void FrameHiderCmdExecutor::addFrameLayer(std::int32_t id) {
  vell::imagecompo::Component* component = layers_.getComponent(id);
  // The id is recorded only if the hider accepted the component, so a frame listed there by
  // someone else enters neither this list nor the saved game.
  if (!component || !hider_.addFrame(component)) return;
  if (std::find(frameIds_.begin(), frameIds_.end(), id) == frameIds_.end()) frameIds_.push_back(id);
}

void FrameHiderCmdExecutor::removeFrameLayer(std::int32_t id, ManagedLayer* layer) {
  std::shared_ptr<ManagedLayer> found;
  if (!layer) {
    found = layers_.getLayer(id);
    layer = found.get();
  }
  vell::imagecompo::Component* component = layer ? layer->getComponent() : nullptr;
  if (!component) return;
  const auto it = std::find(frameIds_.begin(), frameIds_.end(), id);
  // An id this executor did not add leaves the hider's list untouched.
  if (it == frameIds_.end()) return;
  frameIds_.erase(it);
  hider_.removeFrame(component);
}

void FrameHiderCmdExecutor::setFramesShown(bool shown, bool immediate) {
  // Repeated requests stop here, which keeps this executor's hides and shows balanced. If the
  // player has hidden the frames too, the count is 2 and the scenario's show only lowers it to 1.
  if (shown == framesShown_) return;
  framesShown_ = shown;
  // Set before the call, because the hider may notify inside it and notified() ignores anything
  // that comes while this is false. If the hider only counted, no notification follows and the
  // mark is taken back.
  waiting_ = true;
  const bool changed = shown ? hider_.show(this, immediate) : hider_.hide(this, immediate);
  if (!changed) waiting_ = false;
}

void FrameHiderCmdExecutor::setHideCommandEnabled(bool enabled) {
  hideCommandEnabled_ = enabled;
  if (hideCommand_) disabler_.setEnabled(hideCommand_.get(), enabled);
}

void FrameHiderCmdExecutor::setFrames() {
  std::optional<bool> shown, enabled;
  // Layers are added and removed while the options are read, but hiding or showing waits until
  // afterwards, so frames named in the same command are included.
  const auto add = [&](CodeReader& r) { addFrameLayer(r.readInt()); };
  const auto remove = [&](CodeReader& r) { removeFrameLayer(r.readInt()); };
  readOptions(*reader_, {{0, shown}, {1, enabled}, {2, add}, {3, remove}});
  if (enabled) setHideCommandEnabled(*enabled);
  // Under fast-forward the frames change at once.
  if (shown) setFramesShown(*shown, execSpeed_.isOn());
  if (!waiting_) endBlockingCommand();
}

void FrameHiderCmdExecutor::showFrames() {
  setFramesShown(true, execSpeed_.isOn());
  if (!waiting_) endBlockingCommand();
}

void FrameHiderCmdExecutor::hideFrames() {
  setFramesShown(false, execSpeed_.isOn());
  if (!waiting_) endBlockingCommand();
}

void FrameHiderCmdExecutor::notified() {
  if (!waiting_) return;
  waiting_ = false;
  endBlockingCommand();
}

void FrameHiderCmdExecutor::hidden(FrameHider&) { notified(); }
void FrameHiderCmdExecutor::shown(FrameHider&) { notified(); }

void FrameHiderCmdExecutor::skipFeed() {
  // waiting_ is not cleared here; that is left to the hider's notification.
  if (waiting_) hider_.cancel();
}

void FrameHiderCmdExecutor::abort() {
  if (waiting_) hider_.cancel();
}

void FrameHiderCmdExecutor::writeState(vell::io::OutputStream&) {}

void FrameHiderCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader& reader, Decoder& decoder,
                                      bool) {
  // writeState saved nothing, so nothing is read here. The command ends at once, and the state of
  // the frames comes back through read().
  attach(reader, decoder);
  endBlockingCommand();
}

bool FrameHiderCmdExecutor::clear() {
  // Done while the frames are still listed; once removed, they would be out of the hider's reach
  // and stay hidden.
  if (!framesShown_) setFramesShown(true, true);
  setHideCommandEnabled(true);
  // The hider's list follows: an engine-owned frame that stays registered would otherwise stay
  // listed there, so it could never be added (and saved) again.
  for (std::int32_t id : frameIds_)
    if (vell::imagecompo::Component* component = layers_.getComponent(id)) hider_.removeFrame(component);
  frameIds_.clear();
  return true;
}

void FrameHiderCmdExecutor::write(vell::io::OutputStream& out) {
  out.writeByte(framesShown_ ? 1 : 0);
  out.writeByte(hideCommandEnabled_ ? 1 : 0);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(frameIds_.size()));
  for (std::int32_t id : frameIds_) vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
}

bool FrameHiderCmdExecutor::read(vell::io::InputStream& in) {
  const bool shown = vell::io::readUInt8(in) != 0;
  // A saved hide is applied before the ids are listed, so KivFrameHider hides each frame as it
  // arrives. The ids join whatever is already listed, because emptying the list is left to
  // clear().
  setFramesShown(shown, true);
  setHideCommandEnabled(vell::io::readUInt8(in) != 0);
  const std::uint32_t count = vell::io::readUInt32(in);
  // Each id is read before it is used, so a count beyond the data fails at the data's end.
  for (std::uint32_t i = 0; i < count; ++i) addFrameLayer(static_cast<std::int32_t>(vell::io::readUInt32(in)));
  return true;
}

void FrameHiderCmdExecutor::layerDeleted(int id, ManagedLayer* layer) { removeFrameLayer(id, layer); }

void FrameHiderCmdExecutor::initNativeFunction(NativeFunctionManager& natives) {
  auto bind = [&](const char* guid, void (*f)(FrameHiderCmdExecutor&, std::int32_t)) {
    // The lambda keeps `this` and a plain function pointer, so the executor must be alive whenever
    // a script calls the native.
    natives.addFunction(NativeFunctionId::parse(guid), [this, f](tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
      f(*this, call.int32Arg(0));
    });
  };
  bind("{EADF8958-0EE2-4B84-A1F3-DC605DD3D7F2}", [](FrameHiderCmdExecutor& e, std::int32_t id) { e.addFrameLayer(id); });
  bind("{68A9908A-2055-4430-83C8-2A7895C03DAC}",
       [](FrameHiderCmdExecutor& e, std::int32_t id) { e.removeFrameLayer(id); });
  bind("{F8472C54-7507-407F-9E44-64992DC6AD6E}",
       [](FrameHiderCmdExecutor& e, std::int32_t shown) { e.setFramesShown(shown != 0, true); });
}

}  // namespace kiv
