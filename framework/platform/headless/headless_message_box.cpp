/*
 * Answers message boxes without showing anything. Each request is recorded, then answered from the
 * first source that has something: the queued answers, the default a test set, the request's own
 * default button. One mutex guards records and answers, so a box may come from another thread
 * while the test reads them.
 */
#include "framework/platform/headless/headless_message_box.h"

#include <deque>
#include <mutex>

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform {
namespace {

struct BoxState {
  std::mutex lock;
  std::vector<MessageBoxRequest> shown;
  std::deque<int> answers;
  int defaultAnswer = -1;
};

BoxState& boxes() {
  static BoxState* s = new BoxState;
  return *s;
}

}  // namespace

namespace headless {

int HeadlessBackend::showMessageBox(const MessageBoxRequest& request) {
  auto& s = boxes();
  std::lock_guard<std::mutex> l(s.lock);
  s.shown.push_back(request);
  if (!s.answers.empty()) {
    const int a = s.answers.front();
    s.answers.pop_front();
    return a;
  }
  // Zero counts as a set default, so it makes each unscripted box report that it could not be
  // shown.
  return s.defaultAnswer >= 0 ? s.defaultAnswer : request.defaultId;
}

std::vector<MessageBoxRequest> messageBoxes() {
  std::lock_guard<std::mutex> l(boxes().lock);
  // Copied under the lock, so the caller can walk the list while more boxes arrive.
  return boxes().shown;
}
void clearMessageBoxes() {
  std::lock_guard<std::mutex> l(boxes().lock);
  boxes().shown.clear();
}
void queueMessageBoxAnswer(int id) {
  std::lock_guard<std::mutex> l(boxes().lock);
  boxes().answers.push_back(id);
}
void setDefaultMessageBoxAnswer(int id) {
  std::lock_guard<std::mutex> l(boxes().lock);
  boxes().defaultAnswer = id;
}
void resetMessageBoxes() {
  std::lock_guard<std::mutex> l(boxes().lock);
  boxes().shown.clear();
  boxes().answers.clear();
  boxes().defaultAnswer = -1;
}

}  // namespace headless
}  // namespace vell::platform
