/*
 * Carries out requests sent by a second instance of the program. The main loop takes the wait
 * event from getHandle and calls onSignaled when it fires; that drains the server's queue, and
 * dispatch maps each message's first word to an action on the window or the user commands. listen
 * has to succeed first, as getHandle offers no event before that.
 */
#include "engine/app/instance_command_receiver.h"

#include <any>

#include "engine/events/user_cmd.h"
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/io/i18n.h"

namespace kiv {

InstanceCommandReceiver::InstanceCommandReceiver(std::shared_ptr<vell::core::Window> mainWindow,
                                                 std::shared_ptr<UserCmdManager> userCmds)
    : window_(std::move(mainWindow)), userCmds_(std::move(userCmds)) {}

InstanceCommandReceiver::~InstanceCommandReceiver() { server_.close(); }

bool InstanceCommandReceiver::listen(const std::u16string& id) {
  if (id.empty()) return false;
  if (server_.listen(id)) return true;
  vell::core::logPrintf(3, vell::i18n::translate("Cannot receive commands from other instances of this program."));
  return false;
}

bool InstanceCommandReceiver::getHandle(vell::platform::Event*& handle) {
  if (!server_.isListening()) return false;
  handle = &server_.event();
  return true;
}

bool InstanceCommandReceiver::onSignaled() {
  processPending();
  return true;
}

void InstanceCommandReceiver::processPending() {
  for (const auto& message : server_.takeMessages()) dispatch(vell::platform::splitInstanceMessage(message));
}

void InstanceCommandReceiver::dispatch(const std::vector<std::u16string>& words) {
  if (words.size() < 2) return;
  const std::u16string& request = words[0];
  const std::u16string& argument = words[1];
  if (request == u"MainWindow") {
    if (argument != u"Active") return;
    // The window is held weakly, so the receiver does not keep it alive; once it is gone the
    // request does nothing.
    if (auto w = window_.lock()) {
      if (w->isMinimized()) w->showNormal();
      w->activate();
    }
  } else if (request == u"UserCmdExec") {
    if (userCmds_) userCmds_->execute(argument);
  } else if (request == u"QuickLoad") {
    if (userCmds_ && userCmds_->find(u"QuickLoad")) {
      // The path travels as a std::any holding a std::u16string, so the command has to cast to
      // exactly that type.
      std::any path = argument;
      userCmds_->execute(u"QuickLoad", path);
    }
  }
}

}  // namespace kiv
