#pragma once
// The game's programs under a benchmark run in a private settings store, data and runtime
// folder on the headless platform, so that a run never touches the user's and every run starts
// from the same state. The folder is removed at exit.
//
//   const std::filesystem::path& sandbox() { return vell::bench::appSandbox("vell_bench_app_startup"); }
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vell::bench {

// Made on the first call as `folderName` under the temporary folder, emptied, and set in this
// process's environment (inherited by the programs it spawns): the headless platform and the
// XDG config, data and runtime folders inside it. A process has one: later calls return it
// whatever they name.
inline const std::filesystem::path& appSandbox(const std::string& folderName) {
  // Never destroyed: the removal at exit still needs it.
  static const std::filesystem::path& root = *new std::filesystem::path([&] {
    const auto p = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::remove_all(p);
    for (const char* sub : {"config", "data", "run"}) std::filesystem::create_directories(p / sub);
    std::filesystem::permissions(p / "run", std::filesystem::perms::owner_all);
    ::setenv("VELL_PLATFORM", "headless", 1);
    ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (p / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (p / "run").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(appSandbox({}), ignored);
    });
    return p;
  }());
  return root;
}

}  // namespace vell::bench
