#pragma once
// A program of the build run as a player runs it, but in a test's own folders: a fresh folder
// under the system's temporary folder with "config", "data" and "run" in it (and the others the
// test names), which the child's XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point to.
// The child still running when the sandbox goes is killed, and the folder is removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vell::testsupport {

// What a child's environment has in place of the test's own.
struct ProgramEnvironment {
  std::vector<std::string> unset;
  std::vector<std::pair<std::string, std::string>> set;
  std::filesystem::path errorsTo = {};  // not empty: the child's standard error goes into this file
};

class ProgramSandbox {
 public:
  using Environment = ProgramEnvironment;

  // `prefix` begins the folder's name; `folders` are made in it besides the three.
  explicit ProgramSandbox(const std::string& prefix, std::initializer_list<const char*> folders = {})
      : dir(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(std::random_device{}()) +
                                                      std::to_string(std::random_device{}()))) {
    for (const char* sub : {"config", "data", "run"}) std::filesystem::create_directories(dir / sub);
    for (const char* sub : folders) std::filesystem::create_directories(dir / sub);
    // The runtime folder is the user's alone, as the session's is.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  }
  ~ProgramSandbox() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ProgramSandbox(const ProgramSandbox&) = delete;
  ProgramSandbox& operator=(const ProgramSandbox&) = delete;

  // Starts the program (`args` after its path) in the folders; `child` is its process, or -1
  // when none could be made. The environment is made before the fork: the child only execs.
  pid_t start(const std::string& program, const std::vector<std::string>& args, const Environment& env = {}) {
    std::vector<std::pair<std::string, std::string>> set = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                                            {"XDG_DATA_HOME", (dir / "data").string()},
                                                            {"XDG_RUNTIME_DIR", (dir / "run").string()}};
    set.insert(set.end(), env.set.begin(), env.set.end());
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& [n, v] : set) replaced = replaced || n == name;
      for (const auto& n : env.unset) replaced = replaced || n == name;
      if (!replaced) entries.push_back(entry);
    }
    for (const auto& [name, value] : set) entries.push_back(name + "=" + value);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errors = env.errorsTo.string();
    child = ::fork();
    if (child == 0) {
      if (!errors.empty()) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return child;
  }

  // Waits until the child ends; its status as waitpid gives it (-1 when there is no child).
  int wait() {
    if (child <= 0) return -1;
    int status = -1;
    ::waitpid(child, &status, 0);
    child = -1;
    return status;
  }

  // Kills the child, when there is one, and reaps it.
  void stop() {
    if (child <= 0) return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }

  const std::filesystem::path dir;
  pid_t child = -1;
};

}  // namespace vell::testsupport
