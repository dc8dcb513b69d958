#pragma once
// Commands from a second instance of the program to the running one (the part WM_COPYDATA
// played): a Unix-domain socket in a folder of the user's private runtime folder
// (framework/platform/runtime_folder.h), or of the private fallback folder when the runtime
// folder's path is too long for a socket address, named from the application id by a hash. A message is the UTF-16LE bytes of NUL-separated words, sent with a 32-bit
// little-endian length and answered with one byte once the running instance has queued it, so
// messages from one sender arrive in the order sent.
//
// The server accepts only peers of the same user (SO_PEERCRED) and messages up to
// `kMaxInstanceMessageBytes`; anything else is dropped unanswered. It serves every connection at
// once on a thread of its own, each given 2 s from its acceptance for its whole message (then
// it is dropped unanswered), so a slow or stuck client holds up no other; it signals an event
// that the main loop waits on.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/platform/event.h"

namespace vell::platform {

inline constexpr std::uint32_t kMaxInstanceMessageBytes = 64 * 1024;

// The socket of an id; empty when no private folder can be had or the path would not fit a
// socket address.
std::string instanceChannelPath(const std::u16string& id);

class InstanceChannelServer {
 public:
  InstanceChannelServer();
  ~InstanceChannelServer();
  InstanceChannelServer(const InstanceChannelServer&) = delete;
  InstanceChannelServer& operator=(const InstanceChannelServer&) = delete;

  // Starts serving the id's socket (a socket left by a dead instance is replaced: the caller
  // holds the single-instance lock). False when it cannot.
  bool listen(const std::u16string& id);
  void close();
  bool isListening() const;

  // Signalled whenever a message has been queued (auto reset).
  Event& event() { return event_; }
  // Takes the queued messages, oldest first (each the text of the UTF-16 units received).
  std::deque<std::u16string> takeMessages();

 private:
  void serve();
  void queue(const std::vector<unsigned char>& bytes);

  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string path_;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::u16string> messages_;
  Event event_;
};

// Sends one message to the running instance of the id and waits (up to a few seconds) for its
// acknowledgement. False when no instance serves the id or it did not answer; callers treat
// that as "nobody there" and say nothing.
bool sendToRunningInstance(const std::u16string& id, std::u16string_view message);

// The words of a message: split at NUL units (an empty message has no words).
std::vector<std::u16string> splitInstanceMessage(std::u16string_view message);

}  // namespace vell::platform
