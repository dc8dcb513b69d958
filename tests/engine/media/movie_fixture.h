#pragma once
// What the movie tests share: movies written by FFmpeg's encoders into a scratch folder, a main
// loop on the headless platform (timers, posted messages and the graphs' event handles; the
// players' steps are scripted on the virtual clock), and a listener that records what it is told.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/movie_graph.h"
#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/headless_test.h"
#include "tests/support/movie_writer.h"
#include "tests/support/temp_folder.h"

namespace vell::movie::testing {

// Caps every wait of the test loop, so a pass never waits without limit.
class LoopTick final : public core::MainLoopTimeWaitObject {
 public:
  std::uint32_t getTimeout(std::uint64_t) override { return 5; }
  bool process() override { return true; }
};

// The frame index a frame's first pixel shows (-1: none near).
inline int frameIndexOf(const MemoryVideoSample& frame) { return testsupport::movieFrameIndexOf(frame.firstRow); }

struct RecordingListener final : MovieListener {
  struct Entry {
    std::int32_t kind = 0;
    std::int32_t serial = 0;
    // The frame on show when told (-1: none, -2: no frame at all).
    int index = -2;
    std::uint64_t atMs = 0;
  };
  explicit RecordingListener(MemoryVideoGraph* graph = nullptr) : graph(graph) {}
  void movieEnded(const MovieEvent& e) override {
    entries.push_back({e.kind, e.loopCount, -2, platform::headless::nowMs()});
  }
  void frameUpdated(const MovieEvent& e) override {
    int index = -2;
    if (graph) {
      if (auto frame = graph->getCurrentFrame()) index = frameIndexOf(*frame);
    }
    entries.push_back({e.kind, e.frameSerial, index, platform::headless::nowMs()});
  }
  int ends() const {
    int n = 0;
    for (const Entry& e : entries) n += e.kind == MovieEvent::kEnded;
    return n;
  }
  MemoryVideoGraph* graph;
  std::vector<Entry> entries;
};

class MovieTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    loop.addTimeWaitObject(&core::GlobalTimerTaskManager::getInstance());
    loop.addTimeWaitObject(&core::MessagePump::getInstance());
    loop.addTimeWaitObject(&tick);
  }

  std::u16string makeMovie(const std::string& name, const testsupport::MoviePlan& plan) {
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(testsupport::writeMovieFile(path, plan)) << name;
    return folder.wide(name);
  }

  // Passes until `done` holds or `maxMs` of virtual time have gone by; answers `done`.
  bool runUntil(const std::function<bool()>& done, std::uint64_t maxMs = 20000) {
    const std::uint64_t until = platform::headless::nowMs() + maxMs;
    while (!done()) {
      if (platform::headless::nowMs() > until) return false;
      loop.runPass();
    }
    return true;
  }
  void runForMs(std::uint64_t ms) {
    const std::uint64_t until = platform::headless::nowMs() + ms;
    runUntil([&] { return platform::headless::nowMs() >= until; }, ms + 1);
  }

  io::testing::TempFolder folder;
  LoopTick tick;
  core::MainLoop loop;
};

}  // namespace vell::movie::testing
