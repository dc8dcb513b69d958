#include "engine/events/user_cmd.h"

#include <algorithm>

#include "framework/io/stream.h"

namespace kiv {

// ---- UserCmd

void UserCmd::disable() {
  if (disableCount_++ == 0) notifyStateObservers();
}

void UserCmd::enable() {
  if (disableCount_-- == 1) notifyStateObservers();
}

void UserCmd::finish(std::int32_t result) {
  if (!running_) return;
  running_ = false;
  if (finishListener_) finishListener_->userCmdFinished(this, result);
  notifyStateObservers();
}

bool UserCmd::start(const std::any& argument, UserCmdSender* sender) {
  if (running_) return false;
  finishListener_ = sender;
  running_ = true;
  prepare(argument);
  execute();
  if (running_) notifyStateObservers();
  return true;
}

void UserCmd::removeStateObserver(UserCmdStateObserver* observer) {
  if (!observer) return;
  const auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

void UserCmd::notifyStateObservers() {
  for (UserCmdStateObserver* o : std::vector<UserCmdStateObserver*>(observers_)) o->stateChanged(this);
}

// ---- UserCmdManager

void UserCmdManager::add(std::shared_ptr<UserCmd> command) {
  if (command && std::find(commands_.begin(), commands_.end(), command) == commands_.end())
    commands_.push_back(std::move(command));
}

std::shared_ptr<UserCmd> UserCmdManager::find(const std::u16string& name) const {
  for (const auto& c : commands_)
    if (c->getName() == name) return c;
  return nullptr;
}

bool UserCmdManager::execute(const std::u16string& name, const std::any& argument) {
  const std::shared_ptr<UserCmd> command = find(name);
  return command && command->isEnabled() && command->start(argument);
}

// ---- UserCmdEnabled

UserCmdEnabled::~UserCmdEnabled() {
  if (!enabled_)
    for (const auto& weak : commands_)
      if (const auto c = weak.lock()) c->enable();
}

void UserCmdEnabled::add(const std::weak_ptr<UserCmd>& command) {
  const auto c = command.lock();
  if (!c) return;
  commands_.push_back(command);
  if (!enabled_) c->disable();
}

void UserCmdEnabled::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  for (const auto& weak : commands_) {
    if (const auto c = weak.lock()) {
      if (enabled) c->enable();
      else c->disable();
    }
  }
}

bool UserCmdEnabled::clear() {
  setEnabled(defaultEnabled_);
  return true;
}

namespace {
constexpr char kTag[4] = {'U', 'C', 'E', ' '};
}

void UserCmdEnabled::write(vell::io::OutputStream& out) {
  out.write(kTag, 4);
  out.writeByte(enabled_ ? 1 : 0);
}

bool UserCmdEnabled::read(vell::io::InputStream& in) {
  char tag[4];
  if (in.read(tag, 4) != 4) vell::io::throwFormatError();
  if (!std::equal(tag, tag + 4, kTag)) return false;
  setEnabled(vell::io::readUInt8(in) != 0);
  return true;
}

}  // namespace kiv
