#pragma once
// The user and the shell: the login name and home folder (GetUserNameW and the profile folder),
// the local calendar time of a time value, and the starting of helper programs, always with an
// argument vector (posix_spawnp), never through a shell, so no text given to a program can
// change what runs.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/event.h"

namespace vell::platform {

// The login name of the effective user (getpwuid_r); empty on failure.
std::u16string getUserName();
// $HOME when it is an absolute path, else the user's home folder from the password database;
// "/"-separated, no trailing separator (except "/"); empty on failure.
std::u16string getHomeDirectory();

struct LocalDateTime {
  int year = 0;     // full year
  int month = 0;    // 1-12
  int day = 0;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-60
  int weekday = 0;  // 0 Sunday to 6
};
// The local calendar time of `seconds` since 1970-01-01 UTC; false when it cannot be converted.
bool toLocalDateTime(std::int64_t seconds, LocalDateTime& out);

// The full path of a program found in $PATH (executable regular files only).
std::optional<std::string> findProgram(const std::string& name);

// One started program, its standard input empty (/dev/null) and its standard output and error
// read through pipes. The destructor kills a program still running and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (looked up in $PATH when it has no "/") with these arguments; false when it
  // cannot be started.
  bool start(const std::vector<std::string>& argv);
  bool isRunning() const { return pid_ > 0; }
  // Waits up to timeoutMs (-1: no limit) for output, appending what came; false once both
  // outputs are at their end.
  bool readOutput(int timeoutMs);
  const std::string& output() const { return out_; }
  const std::string& errorOutput() const { return err_; }
  // Ends the program at once (SIGKILL).
  void kill();
  // Waits for the program's end: its exit code, or -1 when a signal ended it or it cannot be had.
  int wait();

 private:
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

// Starts a program and does not wait for it (ShellExecuteW's start of a program): argv[0] is
// looked up in $PATH when it has no "/", the program runs in `workingFolder` (empty: this
// process's), its standard streams on /dev/null, and is reaped in the background whenever it
// ends. False when it cannot be started (a working folder that does not exist included).
bool startProgram(const std::vector<std::string>& argv, const std::u16string& workingFolder);
// Opens a file, folder or URL in the desktop's program for it (ShellExecuteW's "open" and
// "explore"): "xdg-open" with the target as its one argument, in `workingFolder` (empty: this
// process's), its standard streams on /dev/null. It does not wait for the opener: a thread of
// its own does, and tells how it went. The target has opened when the opener ends with success,
// or still runs after kPatienceMs (some desktops keep the file manager in the foreground; it is
// reaped whenever it ends); it has failed when the opener ends otherwise (no program takes it).
class ShellOpening {
 public:
  enum class Outcome { kPending, kOpened, kFailed };
  static constexpr int kPatienceMs = 2000;

  // Null when the opener cannot be started (or the target is empty).
  static std::shared_ptr<ShellOpening> start(const std::u16string& target, const std::u16string& workingFolder = {});
  ShellOpening(const ShellOpening&) = delete;
  ShellOpening& operator=(const ShellOpening&) = delete;

  // Any thread; never blocks.
  Outcome outcome() const;
  // Set (auto-reset) once the outcome is known: the main loop's wait can watch it.
  Event& finished() { return finished_; }
  // Blocks until the outcome is known; true when the target opened. For callers that have no
  // loop to go on with meanwhile.
  bool wait();

 private:
  ShellOpening() = default;
  void finish(Outcome outcome);

  mutable std::mutex lock_;
  std::condition_variable known_;
  Outcome outcome_ = Outcome::kPending;
  Event finished_{false};
};

struct ProgramResult {
  bool started = false;
  int exitCode = -1;  // -1 when a signal ended it
  std::string output;
  std::string errorOutput;
};
// Runs a program to its end, collecting its outputs; `whileWaiting` (may be empty) runs about
// every 50 ms meanwhile, so the caller's window can go on answering the window system.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::function<void()>& whileWaiting = {});

}  // namespace vell::platform
