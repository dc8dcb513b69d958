#include "engine/app/instance_command_receiver.h"

#include "framework/core/log.h"
#include "framework/core/window.h"

namespace kiv {
namespace {

// The words quoted for the log. They come from another process: a control character (a line
// break, an escape sequence) is written "\xHH", and a quote or a backslash gets a backslash
// before it, so no word can forge a log line or a word boundary.
std::u16string joined(const std::vector<std::u16string>& words) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (const auto& w : words) {
    if (!out.empty()) out += u' ';
    out += u'"';
    for (const char16_t c : w) {
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        out += u"\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
      }
    }
    out += u'"';
  }
  return out;
}

}  // namespace

InstanceCommandReceiver::InstanceCommandReceiver(std::shared_ptr<vell::core::Window> mainWindow)
    : window_(std::move(mainWindow)) {}

InstanceCommandReceiver::~InstanceCommandReceiver() { server_.close(); }

bool InstanceCommandReceiver::listen(const std::u16string& id) {
  if (id.empty()) return false;
  if (server_.listen(id)) return true;
  vell::core::logPrintf(3, u"Cannot receive commands from other instances of this program.");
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
  if (words.size() >= 2 && words[0] == u"MainWindow" && words[1] == u"Active") {
    if (auto w = window_.lock()) {
      if (w->isMinimized()) w->showNormal();
      w->activate();
    }
    return;
  }
  if (handler_) {
    handler_(words);
    return;
  }
  // Nothing runs these yet; a "QuickLoad" path is only shown, never opened here.
  vell::core::logPrintf(4, u"Command from another instance: %s", joined(words));
}

}  // namespace kiv
