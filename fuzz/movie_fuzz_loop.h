#pragma once
// What the movie fuzz targets share: the headless platform, a main loop over its virtual clock
// (timers, posted messages and the graphs' event handles), and one scratch folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/platform.h"

namespace moviefuzz {

// Caps every wait of the loop, so a pass never waits without limit.
class LoopTick final : public vell::core::MainLoopTimeWaitObject {
 public:
  std::uint32_t getTimeout(std::uint64_t) override { return 5; }
  bool process() override { return true; }
};

struct Loop {
  Loop() {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    loop.addTimeWaitObject(&vell::core::GlobalTimerTaskManager::getInstance());
    loop.addTimeWaitObject(&vell::core::MessagePump::getInstance());
    loop.addTimeWaitObject(&tick);
    std::random_device rd;
    folder = std::filesystem::temp_directory_path() / ("vell-movie-fuzz-" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
  }
  // Passes until `done` holds or `maxMs` of virtual time have gone by.
  void runUntil(const std::function<bool()>& done, std::uint64_t maxMs) {
    const std::uint64_t until = vell::platform::headless::nowMs() + maxMs;
    while (!done() && vell::platform::headless::nowMs() <= until) loop.runPass();
  }
  std::u16string write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    const std::string s = path.string();
    return std::u16string(s.begin(), s.end());
  }

  LoopTick tick;
  vell::core::MainLoop loop;
  std::filesystem::path folder;
};

inline Loop& loop() {
  static Loop* l = new Loop();
  return *l;
}

}  // namespace moviefuzz
