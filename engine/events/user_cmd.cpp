/*
 * Runs named commands and keeps the disable counts that decide whether they may run. A trigger
 * passes through execute or run into start, which marks the command running before calling prepare
 * and execute; finish, called inside execute or later, ends that. The disabler and the group at
 * the end take and give back counts through disable and enable, and each count taken must be given
 * back once.
 */
#include "engine/events/user_cmd.h"

#include <algorithm>

#include "framework/io/stream.h"

namespace kiv {

// ---- UserCmd

void UserCmd::disable() {
  if (disableCount_++ == 0) notifyStateObservers();
}

void UserCmd::enable() {
  // The old value 1 marks the step to 0; going from 2 to 1 leaves the command disabled and tells
  // nobody.
  if (disableCount_-- == 1) notifyStateObservers();
}

void UserCmd::finish(std::int32_t result) {
  if (!running_) return;
  // Cleared before the listener is told, so the listener may start the command again, and a
  // repeated finish does nothing.
  running_ = false;
  if (finishListener_) finishListener_->userCmdFinished(*this, result);
  notifyStateObservers();
}

bool UserCmd::start(std::any& argument, UserCmdSender* finishListener) {
  if (running_) return false;
  // The listener and the running flag are set before execute because finish may be called inside
  // it; the flag also refuses a nested start.
  finishListener_ = finishListener;
  running_ = true;
  prepare(argument);
  execute();
  // One that finished inside execute has told its observers through finish.
  if (running_) notifyStateObservers();
  return true;
}

void UserCmd::addStateObserver(UserCmdStateObserver* observer) { stateObservers_.push_back(observer); }

void UserCmd::removeStateObserver(UserCmdStateObserver* observer) {
  if (!observer) return;
  const auto it = std::find(stateObservers_.begin(), stateObservers_.end(), observer);
  if (it != stateObservers_.end()) stateObservers_.erase(it);
}

void UserCmd::notifyStateObservers() {
  // An observer may remove itself while told.
  const std::vector<UserCmdStateObserver*> observers = stateObservers_;
  for (UserCmdStateObserver* o : observers) {
    if (o) o->stateChanged(*this);
  }
}

// ---- UserCmdManager

void UserCmdManager::add(std::shared_ptr<UserCmd> command) {
  if (!command || std::find(commands_.begin(), commands_.end(), command) != commands_.end()) return;
  commands_.push_back(std::move(command));
}

std::shared_ptr<UserCmd> UserCmdManager::find(const std::u16string& name) const {
  for (const auto& c : commands_) {
    if (c->getName() == name) return c;
  }
  return nullptr;
}

bool UserCmdManager::execute(const std::u16string& name, std::any& argument, UserCmdSender* finishListener) {
  // The shared pointer keeps the command alive while it runs.
  const std::shared_ptr<UserCmd> command = find(name);
  return command && run(*command, argument, finishListener);
}

bool UserCmdManager::run(UserCmd& command, std::any& argument, UserCmdSender* finishListener) {
  return command.isEnabled() && command.start(argument, finishListener);
}

// ---- UserCmdDisabler

void UserCmdDisabler::set(UserCmd* command) {
  // Without this test the count would go from 1 to 0 and back, telling the observers twice for no
  // change.
  if (command == held_) return;
  release();
  if (command) {
    command->disable();
    held_ = command;
  }
}

void UserCmdDisabler::setEnabled(UserCmd* command, bool enabled) {
  if (enabled) {
    release();
  } else {
    set(command);
  }
}

void UserCmdDisabler::release() {
  UserCmd* held = held_;
  // Emptied before enable, whose observers may call back into this holder; a second release then
  // finds nothing to give back.
  held_ = nullptr;
  if (held) held->enable();
}

// ---- UserCmdEnabled

UserCmdEnabled::~UserCmdEnabled() {
  if (enabled_) return;
  for (const auto& weak : commands_) {
    if (const auto c = weak.lock()) c->enable();
  }
}

void UserCmdEnabled::add(const std::weak_ptr<UserCmd>& command) {
  const std::shared_ptr<UserCmd> live = command.lock();
  if (!live) return;
  // A command added twice is listed twice and so carries two counts while the group is off; both
  // are given back.
  commands_.push_back(command);
  if (!enabled_) live->disable();
}

void UserCmdEnabled::setEnabled(bool enabled) {
  // A repeated call would otherwise take or give back a second count on the members.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  for (const auto& weak : commands_) {
    if (const auto c = weak.lock()) {
      if (enabled) {
        c->enable();
      } else {
        c->disable();
      }
    }
  }
}

bool UserCmdEnabled::clear() {
  setEnabled(defaultEnabled_);
  return true;
}

void UserCmdEnabled::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  out.writeByte(enabled_ ? 1 : 0);
}

bool UserCmdEnabled::read(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != kTag) return false;
  setEnabled(vell::io::readUInt8(in) != 0);
  return true;
}

}  // namespace kiv
