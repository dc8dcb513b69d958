// The save-data tool's back-up and restore of 150 save files (about 25 MB) through its tasks on
// their worker thread, polled for progress as the progress dialog does, beside the command-line
// tools on the same files, as timed pairs: "zip -r" (deflate, its default level, as the tool)
// and "unzip -o". Wall-clock time, since the references are processes of their own; "ratio" is
// the command's time over the task's (above 1: the task is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/pair_timing.h"
#include "framework/platform/shell.h"
#include "framework/platform/utf.h"
#include "tools/userdata/save_tasks.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 150;
constexpr std::size_t kFileBytes = 170 * 1024;  // 150 x 170 KiB: about 25 MB

const fs::path& sandbox() {
  static const fs::path& root = *new fs::path([] {
    const fs::path p = fs::temp_directory_path() / ("vell-userdata-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(p / "config");
    fs::create_directories(p / "data");
    ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (p / "data").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(sandbox(), ignored);
    });
    return p;
  }());
  return root;
}

fs::path saveFolder() { return sandbox() / "data" / "Maker" / "Game"; }

// A save file: a 24-bit thumbnail (smooth gradients with noise, as a screenshot) and a state
// block (records of small numbers and text), so it deflates about as much as the game's.
std::string saveFile(unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(kFileBytes);
  for (int y = 0; y < 180 && bytes.size() < kFileBytes; ++y) {
    for (int x = 0; x < 240; ++x) {
      bytes.push_back(static_cast<char>(x + (random() & 7)));
      bytes.push_back(static_cast<char>(y + (random() & 7)));
      bytes.push_back(static_cast<char>((x ^ y) + (random() & 3)));
    }
  }
  while (bytes.size() < kFileBytes) {
    const std::string record = "flag" + std::to_string(random() % 1000) + "=" + std::to_string(random() % 7) + ";";
    bytes += record;
    bytes.push_back(static_cast<char>(random()));
  }
  bytes.resize(kFileBytes);
  return bytes;
}

void writeSaveFiles(const fs::path& folder) {
  fs::create_directories(folder);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "slot%03d.sdt", i);
    std::ofstream(folder / name, std::ios::binary) << saveFile(static_cast<unsigned>(i));
  }
}

std::vector<std::u16string> saveFilePaths() {
  std::vector<std::u16string> paths;
  for (const auto& e : fs::directory_iterator(saveFolder())) paths.push_back(vell::platform::utf8ToUtf16(e.path().string()));
  std::sort(paths.begin(), paths.end());
  return paths;
}

userdata::AppInfo game() {
  userdata::AppInfo info;
  info.manufacturer = u"Maker";
  info.application = u"Game";
  info.programFolder = vell::platform::utf8ToUtf16(sandbox().string()) + u"/";
  return info;
}

// Starts the task and polls it as the progress dialog's timer does, until it ends.
void runPolled(userdata::Task& task, benchmark::State& state) {
  task.start();
  while (task.isRunning()) {
    benchmark::DoNotOptimize(task.getProgress());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!task.succeeded()) state.SkipWithError("the task failed");
}

bool run(const std::vector<std::string>& argv) {
  const vell::platform::ProgramResult r = vell::platform::runProgram(argv);
  return r.started && r.exitCode == 0;
}

// Each round packs the 150 files afresh with each contender: no zip file is there before.
void BM_BackUp(benchmark::State& state) {
  writeSaveFiles(saveFolder());
  const auto files = saveFilePaths();
  const fs::path toolZip = sandbox() / "tool.zip";
  const fs::path commandZip = sandbox() / "command.zip";
  vell::bench::timeInterleaved(
      state, 1,
      {{"task",
        [&] {
          userdata::PackSaveDataTask task(vell::platform::utf8ToUtf16(toolZip.string()), files);
          runPolled(task, state);
        },
        [&] { fs::remove(toolZip); }},
       {"zip",
        [&] {
          if (!run({"sh", "-c", "cd \"$1\" && exec zip -q -r \"$2\" .", "sh", saveFolder().string(), commandZip.string()}))
            state.SkipWithError("zip failed");
        },
        [&] { fs::remove(commandZip); }}});
  state.counters["task_zip_bytes"] = static_cast<double>(fs::file_size(toolZip));
  state.counters["zip_zip_bytes"] = static_cast<double>(fs::file_size(commandZip));
}
BENCHMARK(BM_BackUp)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round replaces the 150 files of the save folder with the 150 of the archive.
void BM_Restore(benchmark::State& state) {
  writeSaveFiles(saveFolder());
  const fs::path zip = sandbox() / "restore.zip";
  {
    userdata::PackSaveDataTask pack(vell::platform::utf8ToUtf16(zip.string()), saveFilePaths());
    pack.run();
  }
  const userdata::AppInfo info = game();
  vell::bench::timeInterleaved(state, 1,
                               {{"task",
                                 [&] {
                                   userdata::UnpackSaveDataTask task(vell::platform::utf8ToUtf16(zip.string()), info);
                                   runPolled(task, state);
                                 },
                                 nullptr},
                                {"unzip",
                                 [&] {
                                   if (!run({"unzip", "-o", "-q", zip.string(), "-d", saveFolder().string()}))
                                     state.SkipWithError("unzip failed");
                                 },
                                 nullptr}});
}
BENCHMARK(BM_Restore)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
