#pragma once
// The user and the shell: the login name and home folder (GetUserNameW and the profile folder),
// the local calendar time of a time value, and the starting of helper programs, always with an
// argument vector (posix_spawnp), never through a shell, so no text given to a program can
// change what runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// ShellExecuteW's "open" of a document, folder or URL: "xdg-open" with the target as its one
// argument, started as startProgram does (so its outcome is not known here).
bool openWithDesktop(const std::u16string& target, const std::u16string& workingFolder);
// Opens a file or folder in the desktop's program for it (ShellExecuteW's "open" and
// "explore"): "xdg-open" with the target as its one argument, its standard streams on
// /dev/null. True when it started and did not fail within a short wait; one still running then
// (some desktops start the file manager in the foreground) counts as success and is reaped in
// the background. It runs in `workingFolder` (empty: this process's).
bool shellOpen(const std::u16string& target, const std::u16string& workingFolder = {});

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
