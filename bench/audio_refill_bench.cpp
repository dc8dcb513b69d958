// Streaming refills on a loaded two-core machine: how long after a position notification the
// pooled worker has refilled the ring of a streaming buffer (wake-up, the buffer's lock, the
// reader's read of one 3/8 s segment). The process keeps itself on two processors beside four
// threads that spin at the same priority, and reports the 50th and 99th percentiles and the worst
// case; a refill must come well within one segment (375 ms), or the ring plays stale audio.
//
// Reference, in the same run and under the same load: a thread woken through a plain condition
// variable that copies one segment's bytes, the wake-up the operating system gives any thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/direct_sound.h"
#include "engine/media/sound_buffer.h"
#include "engine/media/sync_event.h"
#include "engine/media/wave_reader.h"
#include "framework/platform/headless/headless_audio.h"
#include "framework/platform/platform.h"
#include "framework/platform/processor_affinity.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kCores = 2;
constexpr unsigned kSpinners = 4;
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSegmentFrames = (3 * kRate + 7) / 8;  // 16538
constexpr std::uint32_t kSegmentBytes = kSegmentFrames * 4;
constexpr double kSegmentMs = 375.0;

// Threads that keep both processors busy at the workers' own priority.
class Load {
 public:
  Load() {
    for (unsigned i = 0; i < kSpinners; ++i) {
      threads_.emplace_back([this] {
        double x = 1;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 1000; ++k) x = x * 1.0000001 + 1e-9;
          benchmark::DoNotOptimize(x);
        }
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// An endless 16-bit stereo clip made as it is read; each read notes when it ended.
class TimedReader final : public vell::dsound::WaveReader {
 public:
  void close() override {}
  bool isOpen() const override { return true; }
  bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(position_ + i);
    position_ += bytes;
    *got = bytes;
    lastReadEnd_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    return true;
  }
  bool seek(std::uint32_t frame) override {
    position_ = std::uint64_t{frame} * 4;
    return true;
  }
  std::uint32_t tell() override { return static_cast<std::uint32_t>(position_ / 4); }
  bool isEnd() override { return false; }
  vell::dsound::WaveFormat getFormat() const override { return {1, 2, kRate, kRate * 4, 4, 16}; }
  std::uint32_t getLength() const override { return 0x30000000; }
  std::int32_t getLoopCount() const override { return -1; }
  bool isStreamed() const override { return true; }

  Clock::rep lastReadEnd() const { return lastReadEnd_.load(std::memory_order_acquire); }

 private:
  std::uint64_t position_ = 0;
  std::atomic<Clock::rep> lastReadEnd_{0};
};

void report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) {
    state.SkipWithError("nothing measured");
    return;
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["p99_of_segment"] = at(0.99) / kSegmentMs;
  state.counters["refills"] = static_cast<double>(ms.size());
}

bool onTwoCores(benchmark::State& state) {
  if (vell::platform::limitToProcessors(kCores)) return true;
  state.SkipWithError("cannot keep the process on two processors");
  return false;
}

void BM_StreamRefillAfterNotification(benchmark::State& state) {
  if (!onTwoCores(state)) return;
  vell::platform::selectHeadless();
  vell::platform::initialize();
  vell::dsound::DirectSound device;
  if (!device.create(0)) {
    state.SkipWithError("no sound device");
    return;
  }
  auto reader = std::make_shared<TimedReader>();
  vell::dsound::StreamSoundBuffer buffer;
  if (!buffer.create(device, reader) || !buffer.playFromStart() || buffer.segmentBytes() != kSegmentBytes) {
    state.SkipWithError("no streaming buffer");
    return;
  }
  const Load load;
  // Notifications come as the frame holding segmentBytes x k (k = 1..7) and the ring's last byte
  // is mixed: each round pumps up to the frame before the next one, then that frame alone.
  const std::uint64_t ringFrames = std::uint64_t{kSegmentFrames} * vell::dsound::kStreamSegments;
  std::uint64_t mixed = 0;
  std::uint32_t k = 1;
  std::vector<double> ms;
  for (auto _ : state) {
    const std::uint64_t cycle = mixed / ringFrames * ringFrames;
    const std::uint64_t crossing = cycle + (k < 8 ? std::uint64_t{k} * kSegmentFrames : ringFrames - 1);
    vell::platform::headless::pumpAudio(static_cast<std::uint32_t>(crossing - mixed), kSegmentFrames, false);
    vell::dsound::waitForSoundWorkersIdle();
    const Clock::rep before = reader->lastReadEnd();
    const Clock::rep notified = Clock::now().time_since_epoch().count();
    vell::platform::headless::pumpAudio(1, 1, false);
    vell::dsound::waitForSoundWorkersIdle();
    mixed = crossing + 1;
    k = k % 8 + 1;
    // The last notification of a ring finds nothing played to refill: its segment comes with
    // the next one.
    if (reader->lastReadEnd() != before)
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(reader->lastReadEnd() - notified)).count());
  }
  report(state, std::move(ms));
}
BENCHMARK(BM_StreamRefillAfterNotification)->Iterations(1600)->Unit(benchmark::kMillisecond);

// Reference: a thread waiting on a condition variable copies one segment when woken.
void BM_StreamRefillAfterNotification_ReferenceConditionVariable(benchmark::State& state) {
  if (!onTwoCores(state)) return;
  std::mutex lock;
  std::condition_variable wake, done;
  bool requested = false, finished = false, quit = false;
  Clock::rep filledAt = 0;
  std::vector<std::uint8_t> source(kSegmentBytes, 0x5A), ring(kSegmentBytes);
  std::thread worker([&] {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      wake.wait(l, [&] { return requested || quit; });
      if (quit) return;
      requested = false;
      std::memcpy(ring.data(), source.data(), ring.size());
      filledAt = Clock::now().time_since_epoch().count();
      finished = true;
      done.notify_one();
    }
  });
  const Load load;
  std::vector<double> ms;
  for (auto _ : state) {
    Clock::rep notified;
    {
      std::lock_guard<std::mutex> l(lock);
      finished = false;
      requested = true;
      notified = Clock::now().time_since_epoch().count();
    }
    wake.notify_one();
    std::unique_lock<std::mutex> l(lock);
    done.wait(l, [&] { return finished; });
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(filledAt - notified)).count());
  }
  {
    std::lock_guard<std::mutex> l(lock);
    quit = true;
  }
  wake.notify_one();
  worker.join();
  report(state, std::move(ms));
}
BENCHMARK(BM_StreamRefillAfterNotification_ReferenceConditionVariable)->Iterations(1600)->Unit(benchmark::kMillisecond);

}  // namespace
