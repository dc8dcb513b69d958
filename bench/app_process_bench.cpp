// Start-up of the game measured from process start: the built program is spawned with no
// argument on the headless platform, so it plays the sample scenario beside it, in a private
// settings, data and runtime folder. Beside it the references: spawning /bin/true, the cost of a
// process alone, and a program that loads the game's shared libraries and exits, which tells the
// loading apart from the game's own work (the benchmark first checks that the dynamic loader
// gives both the same set, and counts it).
//
// The end of the engine assembly is read from the program's own log: with
// "--log-level DebugString:4" the information lines go to standard error, each through a pipe as
// it is written, and the assembly's last line marks it. The sample then waits for the player's
// clicks, which a headless process never gets, so the game is killed there. The first presented
// frame cannot be seen from outside a headless process: bench/app_startup_bench.cpp times it in
// process, and the end-to-end game test under Xvfb from process start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/app_sandbox.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Inherited by the spawned programs.
const std::filesystem::path& sandbox() {
  return vell::bench::appSandbox("vell_bench_app_process_" + std::to_string(::getpid()));
}

struct Spawned {
  pid_t pid = -1;
  int errFd = -1;  // read end of the child's standard error, when piped
};

// Standard output always goes to /dev/null; standard error to a pipe or to /dev/null.
Spawned spawn(const std::vector<std::string>& args, bool pipeErr) {
  Spawned s;
  int fds[2] = {-1, -1};
  if (pipeErr && ::pipe2(fds, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (pipeErr)
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (::posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipeErr) {
    ::close(fds[1]);
    s.errFd = fds[0];
  }
  return s;
}

int waitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> gameArgs() {
  sandbox();
  return {VELL_PROGRAM_PATH, "--log-level", "DebugString:4"};
}

// Iteration time: spawn to the end of the assembly, the game then killed (its waits would hold it
// for ever).
void BM_SampleToAssembly(benchmark::State& state) {
  const auto args = gameArgs();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Spawned s = spawn(args, true);
    if (s.pid < 0) {
      state.SkipWithError("cannot spawn the game");
      break;
    }
    Clock::time_point assemblyAt{};
    std::string seen;
    char buf[4096];
    while (assemblyAt == Clock::time_point{}) {
      const ssize_t n = ::read(s.errFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
      if (seen.find("Engine assembly complete") != std::string::npos) assemblyAt = Clock::now();
    }
    ::kill(s.pid, SIGKILL);
    ::close(s.errFd);
    waitExit(s.pid);
    if (assemblyAt == Clock::time_point{}) {
      state.SkipWithError("the game did not complete its assembly");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(assemblyAt - t0).count());
  }
}
BENCHMARK(BM_SampleToAssembly)->UseManualTime()->Unit(benchmark::kMillisecond);

void spawnToExit(benchmark::State& state, const std::vector<std::string>& args) {
  sandbox();  // the same environment as the game's
  for (auto _ : state) {
    Spawned s = spawn(args, false);
    if (s.pid < 0 || waitExit(s.pid) != 0) {
      state.SkipWithError("the reference program failed");
      break;
    }
  }
}

// Reference: a process that does nothing.
void BM_ReferenceSpawnTrue(benchmark::State& state) { spawnToExit(state, {"/bin/true"}); }
BENCHMARK(BM_ReferenceSpawnTrue)->UseRealTime()->Unit(benchmark::kMillisecond);

// The shared libraries the dynamic loader maps for a program, by name (it lists them and stops
// before the program runs).
std::set<std::string> loadedLibraries(const std::string& program) {
  std::set<std::string> names;
  FILE* out = ::popen(("LD_TRACE_LOADED_OBJECTS=1 '" + program + "'").c_str(), "r");
  if (!out) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, out)) {
    const std::string l(line);
    const std::size_t from = l.find_first_not_of(" \t");
    if (from != std::string::npos) names.insert(l.substr(from, l.find_first_of(" \t\n", from) - from));
  }
  ::pclose(out);
  return names;
}

// Reference: a process that loads the game's shared libraries and does nothing; the rest of the
// game's time is its own.
void BM_ReferenceSpawnLibrariesOnly(benchmark::State& state) {
  const auto game = loadedLibraries(VELL_PROGRAM_PATH), reference = loadedLibraries(VELL_LOAD_REFERENCE_PATH);
  if (game.empty() || game != reference) {
    std::string differ;
    for (const auto& n : game)
      if (!reference.count(n)) differ += " -" + n;
    for (const auto& n : reference)
      if (!game.count(n)) differ += " +" + n;
    state.SkipWithError(("the reference loads other libraries than the game:" + differ).c_str());
    return;
  }
  spawnToExit(state, {VELL_LOAD_REFERENCE_PATH});
  state.counters["libraries"] = static_cast<double>(reference.size());
}
BENCHMARK(BM_ReferenceSpawnLibrariesOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
