#include "engine/events/exec_speed.h"

#include <algorithm>

#include "framework/core/event_message.h"

namespace kiv {

bool ExecSpeed::isCheckPointRead() const {
  return checkList_ && checkPoint < checkList_->bitCount() && checkList_->bits[checkPoint];
}

void ExecSpeed::setCheckPoint(std::uint32_t id) {
  const bool wasRead = isCheckPointRead();
  if (checkList_ && checkPoint != kNoCheckPoint && checkPoint < checkList_->bitCount()) {
    checkList_->bits[checkPoint] = true;
  }
  checkPoint = id;
  const bool nowRead = isCheckPointRead();
  validateMode();
  if (wasRead != nowRead) fireEvent(ExecSpeedEvent::kReadStateChanged);
  if (nowRead && mode == kOff && canAutoFastForward()) {
    speed = -1;
    mode = kAuto;
    fireEvent(ExecSpeedEvent::kModeChanged);
  }
}

void ExecSpeed::validateMode() {
  bool keep = true;
  switch (mode) {
    case kAuto:
      keep = canAutoFastForward() && isCheckPointRead();
      break;
    case kOn:
      keep = isAllowed();
      break;
    case kForced:
      keep = enabled;
      break;
    default:
      return;
  }
  if (!keep) {
    mode = kOff;
    fireEvent(ExecSpeedEvent::kModeChanged);
  }
}

void ExecSpeed::fireEvent(const ExecSpeedEvent::Kind kind) {
  const ExecSpeedEvent event{this, kind};
  auto handler =
      kind == ExecSpeedEvent::kModeChanged ? &ExecSpeedListener::modeChanged : &ExecSpeedListener::readStateChanged;
  for (ExecSpeedListener* l : listeners_) {
    if (l) vell::core::postEvent(l, event, handler);
  }
}

void ExecSpeed::addListener(ExecSpeedListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void ExecSpeed::removeListener(ExecSpeedListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

}  // namespace kiv
