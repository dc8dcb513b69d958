#include "engine/events/exec_speed.h"

#include <algorithm>

#include "engine/events/cpm_check_list.h"
#include "framework/core/event_message.h"
#include "framework/io/stream.h"

namespace kiv {

bool ExecSpeed::isCheckPointRead() const { return checkList_ && checkList_->isRead(checkPoint); }

void ExecSpeed::turnOn(std::int32_t s) {
  if ((mode != kOff && mode != kAuto) || !isAllowed()) return;
  speed = s == -1 ? -1 : std::clamp(s, 0, kMaxSpeed);
  const bool wasOff = mode == kOff;
  mode = kOn;
  if (wasOff) fireEvent(ExecSpeedEvent::kModeChanged);
}

void ExecSpeed::turnOff() {
  if (mode == kOff) return;
  mode = kOff;
  fireEvent(ExecSpeedEvent::kModeChanged);
}

void ExecSpeed::setEnabled(bool value) {
  if (value == enabled) return;
  enabled = value;
  validateMode();
  fireEvent(ExecSpeedEvent::kReadStateChanged);
}

void ExecSpeed::setCheckPoint(std::uint32_t id) {
  const bool wasRead = isCheckPointRead();
  // The point being left counts as read from now on.
  if (checkList_ && checkPoint != kNoCheckPoint) checkList_->markRead(checkPoint);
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
  if (!keep) turnOff();
}

void ExecSpeed::reset(std::uint32_t point, bool enabledFlag) {
  turnOff();
  checkPoint = point;
  enabled = enabledFlag;
  fireEvent(ExecSpeedEvent::kReadStateChanged);
  fireEvent(ExecSpeedEvent::kModeChanged);
}

bool ExecSpeed::clear() {
  reset(kNoCheckPoint, true);
  return true;
}

void ExecSpeed::write(vell::io::OutputStream& out) {
  out.writeByte(enabled ? 1 : 0);
  if (checkList_) {
    checkList_->writeCheckPoint(out, checkPoint);
  } else {
    vell::io::writeUInt32(out, 0);
    vell::io::writeUInt32(out, checkPoint);
  }
}

bool ExecSpeed::read(vell::io::InputStream& in) {
  const bool enabledFlag = vell::io::readUInt8(in) != 0;
  std::uint32_t point = kNoCheckPoint;
  if (checkList_) {
    point = checkList_->readCheckPoint(in);
  } else {
    vell::io::readWString(in, CpmCheckList::kMaxNameUnits);
    vell::io::readUInt32(in);
  }
  reset(point, enabledFlag);
  return true;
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
