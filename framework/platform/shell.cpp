/*
 * Answers questions about the user, the local time and $PATH, and starts helper programs. Every
 * start goes through spawnChild, which hands back a pid that must be reaped exactly once:
 * ChildProcess does so in wait() or its destructor, while startProgram and ShellOpening leave it
 * to a detached thread. runProgram ties the ChildProcess steps together: start, read until both
 * pipes end, then wait. ShellOpening shares its outcome between its thread and its callers under a
 * mutex.
 */
#include "framework/platform/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/platform/backend.h"
#include "framework/platform/utf.h"

// POSIX leaves it to the program to declare this; children started here inherit this environment.
extern char** environ;

namespace vell::platform {
namespace {

// The password entry of the effective user, through a buffer of the size the system asks for.
template <typename F>
auto withPasswordEntry(F&& use) -> decltype(use(std::declval<const passwd&>())) {
  // sysconf gives -1 when the system names no size, hence the fallback.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
  // ERANGE means the buffer was too small, so it grows fourfold: from 16384 bytes the sixth and
  // last attempt has 16 MiB.
  for (int attempt = 0; attempt < 6; ++attempt, size *= 4) {
    std::string buf(size, '\0');
    passwd entry;
    passwd* result = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &result);
    if (rc == ERANGE) continue;
    if (rc != 0 || !result) break;
    // The strings in `entry` point into `buf`, so `use` must return a value that owns its data,
    // never one of those pointers.
    return use(entry);
  }
  return {};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// posix_spawnp of argv (argv[0] looked up in $PATH when it has no "/"), its standard input on
// /dev/null, its outputs on the given descriptors (-1: /dev/null), in `folder` (empty: this
// process's). The child starts with the default signal dispositions and an empty signal mask.
bool spawnChild(const std::vector<std::string>& argv, int outFd, int errFd, const std::string& folder, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) return false;
  // An argument reaches the child as a C string, so an embedded NUL would silently cut it short.
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves the copy without close-on-exec, so the child keeps descriptor 1 or 2 while the
  // original pipe ends close at exec.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The folder changes in the child only; this process, whose current folder is shared by its
  // threads, stays where it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The dispositions of these two signals cannot be changed, so they are left out of the set to
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // Blocked and ignored signals would otherwise survive exec, and the program could, for instance,
  // miss a SIGTERM.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // These pointers borrow the strings of `argv`, which outlive the spawn call; the list must end
  // with a null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The error is the return value itself, not errno.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

}  // namespace

std::u16string detail::systemUserName() {
  return withPasswordEntry([](const passwd& p) -> std::u16string {
    return p.pw_name ? utf8ToUtf16(p.pw_name) : std::u16string();
  });
}

std::u16string getUserName() { return detail::backend().userName(); }

std::u16string getHomeDirectory() {
  const char* home = std::getenv("HOME");
  std::string dir;
  if (home && home[0] == '/') {
    dir = home;
  } else {
    dir = withPasswordEntry([](const passwd& p) -> std::string {
      return (p.pw_dir && p.pw_dir[0] == '/') ? std::string(p.pw_dir) : std::string();
    });
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return utf8ToUtf16(dir);
}

bool toLocalDateTime(std::int64_t seconds, LocalDateTime& out) {
  const auto t = static_cast<time_t>(seconds);
  // Catches a time_t narrower than 64 bits, where the cast would change the value.
  if (static_cast<std::int64_t>(t) != seconds) return false;
  tm parts;
  if (!::localtime_r(&t, &parts)) return false;
  // tm counts years from 1900 and months from 0, so 124 and 0 become January 2024.
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  out.weekday = parts.tm_wday;
  return true;
}

std::optional<std::string> findProgram(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  // Moving past the separator ends the loop too: for "/a:/b" `pos` goes 0, 3, 6, and 6 exceeds the
  // length 5.
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // relative entries would depend on the current folder
    const std::string candidate = dir + "/" + name;
    struct stat st;
    // The file type is tested as well because a folder with search permission also passes access()
    // with X_OK.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // Without the kill first, wait() would block for as long as the program chose to run.
    kill();
    wait();
  }
  closeFd(outFd_);
  closeFd(errFd_);
}

bool ChildProcess::start(const std::vector<std::string>& argv) {
  if (pid_ > 0 || argv.empty()) return false;
  int outPipe[2];
  int errPipe[2];
  // With close-on-exec set from the outset, a child spawned by another thread at this moment does
  // not carry the write end past exec and so hold off the end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  pid_t pid = -1;
  // This process's write ends are closed right after the spawn: while it held one, readOutput
  // would never see the end of that stream.
  const bool started = spawnChild(argv, outPipe[1], errPipe[1], std::string(), pid);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!started) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return false;
  }
  pid_ = pid;
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  out_.clear();
  err_.clear();
  return true;
}

// Makes one poll and at most one read of 4096 bytes per stream, so callers loop on it. A timeout
// with no data also returns true, as long as a stream is open.
bool ChildProcess::readOutput(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = pollfd{outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = pollfd{errFd_, POLLIN, 0};
  if (n == 0) return false;
  const int ready = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
  // A signal that interrupts the poll is no end of output; the caller simply asks again.
  if (ready < 0) return errno == EINTR;
  for (int i = 0; i < n; ++i) {
    // A hang-up is read as well: data may still be in the pipe, and only a read of 0 bytes marks
    // its end.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // A reference to the member, so that closeFd below sets outFd_ or errFd_ itself to -1 and
    // later calls skip it.
    int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
    std::string& sink = fds[i].fd == outFd_ ? out_ : err_;
    char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      sink.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closeFd(fd);
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

void ChildProcess::kill() {
  // The test matters: kill() with -1 would signal every process this user may signal. The pid
  // stays set, because the child still has to be reaped by wait().
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Once reaped, the number may be given to another process, so it must not be signalled or waited
  // for again; a second wait() returns -1.
  pid_ = -1;
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

// Nobody waits for it: a thread reaps it whenever it ends, so it leaves no zombie.
void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool startProgram(const std::vector<std::string>& argv, const std::u16string& workingFolder) {
  pid_t pid = -1;
  if (!spawnChild(argv, -1, -1, utf16ToUtf8(workingFolder), pid)) return false;
  reapInBackground(pid);
  return true;
}

std::shared_ptr<ShellOpening> ShellOpening::start(const std::u16string& target, const std::u16string& workingFolder) {
  pid_t pid = -1;
  if (target.empty() || !spawnChild({"xdg-open", utf16ToUtf8(target)}, -1, -1, utf16ToUtf8(workingFolder), pid))
    return nullptr;
  // The constructor is private, so make_shared cannot reach it. The thread's own reference keeps
  // the object alive even if the caller drops his.
  std::shared_ptr<ShellOpening> opening(new ShellOpening);
  // The opener's end is looked for on this thread, never on the caller's; one still running
  // after the patience is waited for here as well, so it leaves no zombie.
  std::thread([opening, pid] {
    constexpr int kStepMs = 20;
    // 2000 ms in steps of 20 ms makes up to 100 checks.
    for (int waited = 0; waited < kPatienceMs; waited += kStepMs) {
      int status = 0;
      // With WNOHANG the result is 0 while the opener still runs, which falls through to the
      // sleep.
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        opening->finish(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::kOpened : Outcome::kFailed);
        return;
      }
      if (r < 0 && errno != EINTR) {
        opening->finish(Outcome::kFailed);
        return;
      }
      ::usleep(kStepMs * 1000);
    }
    // The outcome is published before the blocking wait, so callers are not held up by an opener
    // that stays in the foreground.
    opening->finish(Outcome::kOpened);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return opening;
}

ShellOpening::Outcome ShellOpening::outcome() const {
  std::lock_guard<std::mutex> l(lock_);
  return outcome_;
}

bool ShellOpening::wait() {
  std::unique_lock<std::mutex> l(lock_);
  // The predicate covers an outcome set before this call as well as spurious wake-ups.
  known_.wait(l, [this] { return outcome_ != Outcome::kPending; });
  return outcome_ == Outcome::kOpened;
}

void ShellOpening::finish(Outcome outcome) {
  {
    std::lock_guard<std::mutex> l(lock_);
    outcome_ = outcome;
    // Set before the lock lets wait() see the outcome: whoever has heard it finds the event set.
    finished_.set();
  }
  known_.notify_all();
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::function<void()>& whileWaiting) {
  ProgramResult result;
  ChildProcess child;
  if (!child.start(argv)) return result;
  result.started = true;
  // Both pipes are drained before the wait: a program that filled a pipe nobody reads would block
  // and never exit. The callback also runs after each piece of output, not just after 50 ms of
  // silence.
  while (child.readOutput(50)) {
    if (whileWaiting) whileWaiting();
  }
  result.exitCode = child.wait();
  result.output = child.output();
  result.errorOutput = child.errorOutput();
  return result;
}

}  // namespace vell::platform
