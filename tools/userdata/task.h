#pragma once
// One piece of work of the save-data tool (back up, restore, delete), run once on its own worker
// thread while the progress dialog polls it. The dialog's thread and the worker share the
// progress, the log and the error count under the task's lock; the cancel request is the only
// other thing they share. A task fails when it added an error line.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace userdata {

class Task {
 public:
  Task() = default;
  // Asks the work to stop and waits for the thread (stopThread).
  virtual ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // The work itself; `start` calls it on the worker thread (tests may call it directly).
  virtual void run() = 0;

  // Starts the worker thread once; a second call does nothing.
  void start();
  // Asks the work to stop; it looks at the request between blocks of data.
  void cancel();
  bool isCancelRequested() const;
  // The thread was started and has not ended.
  bool isRunning() const;
  // The thread has ended and no error line was added.
  bool succeeded() const;

  struct Progress {
    int tenThousandths = 0;
    std::uint64_t position = 0;
    std::uint64_t total = 0;
  };
  // A position above the total counts as the total.
  void setProgress(std::uint64_t position, std::uint64_t total);
  Progress getProgress() const;

  void addLog(const std::u16string& line);
  void addError(const std::u16string& line);
  std::size_t getLogCount() const;
  // Empty beyond the end.
  std::u16string getLogLine(std::size_t index) const;
  int getErrorCount() const;

  // How long the destructor waits for a thread asked to stop before it says so.
  static constexpr int kStopWaitMs = 60000;

 protected:
  // Asks the work to stop and waits for the thread to end. The thread runs the derived class's
  // `run`, so every derived destructor calls this first, before its members go.
  void stopThread();

 private:
  enum class State { Created, Running, Finished };

  std::thread thread_;
  std::atomic<bool> cancelRequested_{false};
  mutable std::recursive_mutex lock_;
  std::condition_variable_any finished_;
  State state_ = State::Created;
  Progress progress_;
  std::vector<std::u16string> log_;
  int errors_ = 0;
};

}  // namespace userdata
