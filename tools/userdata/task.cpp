#include "tools/userdata/task.h"

#include <chrono>

#include "framework/platform/platform.h"

namespace userdata {

Task::~Task() { stopThread(); }

void Task::stopThread() {
  cancel();
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::recursive_mutex> guard(lock_);
    const bool ended = finished_.wait_for(guard, std::chrono::milliseconds(kStopWaitMs),
                                          [this] { return state_ == State::Finished; });
    // The work only notices the request between blocks of data; a thread stuck in the file
    // system is still running over this object, so it is waited for to its end all the same.
    if (!ended) vell::platform::outputDebugString(u"A save-data task did not stop in time; waiting for it.\n");
  }
  thread_.join();
}

void Task::start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (thread_.joinable() || state_ != State::Created) return;
  state_ = State::Running;
  thread_ = std::thread([this] {
    run();
    std::lock_guard<std::recursive_mutex> done(lock_);
    state_ = State::Finished;
    finished_.notify_all();
  });
}

void Task::cancel() { cancelRequested_ = true; }

bool Task::isCancelRequested() const { return cancelRequested_; }

bool Task::isRunning() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return state_ == State::Running;
}

bool Task::succeeded() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return state_ == State::Finished && errors_ == 0;
}

void Task::setProgress(std::uint64_t position, std::uint64_t total) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (position > total) position = total;
  progress_.position = position;
  progress_.total = total;
  // position <= total, so the quotient is at most 10000; the product fits while position is
  // below 2^64 / 10000, far beyond any count of files.
  progress_.tenThousandths = total == 0 ? 0 : static_cast<int>(position * 10000 / total);
}

Task::Progress Task::getProgress() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return progress_;
}

void Task::addLog(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  log_.push_back(line);
}

void Task::addError(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  addLog(line);
  ++errors_;
}

std::size_t Task::getLogCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return log_.size();
}

std::u16string Task::getLogLine(std::size_t index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index < log_.size() ? log_[index] : std::u16string();
}

int Task::getErrorCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return errors_;
}

}  // namespace userdata
