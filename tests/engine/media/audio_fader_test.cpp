// The fader on its tick clock: fades advance in 10 ms ticks, whatever the wall time.
#include "engine/media/audio_fader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// Keeps the volume each handle was last given.
class VolumeTarget final : public AudioFaderTarget {
 public:
  void setFadeVolume(std::int32_t handle, std::int32_t volume) override {
    volumes[handle] = volume;
    sent.push_back(volume);
  }
  std::int32_t getCurrentVolume(std::int32_t handle) override { return volumes.count(handle) ? volumes[handle] : 10000; }
  std::map<std::int32_t, std::int32_t> volumes;
  std::vector<std::int32_t> sent;
};

struct Fading : ::testing::Test {
  Fading() { fader.setTarget(&target); }
  std::int32_t fade(std::int32_t handle, std::int32_t to, std::int32_t ms) {
    const std::int32_t index = fader.addFade(handle, to, ms);
    fader.startFade(index);
    return index;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) fader.tick();
  }
  VolumeTarget target;
  AudioFader fader{AudioFader::Timer::kManual};
};

TEST_F(Fading, ASecondIsAHundredTicksOnAStraightLine) {
  fade(1, 0, 1000);
  EXPECT_TRUE(fader.isTimerRunning());
  fader.tick();
  EXPECT_EQ(target.volumes[1], 9900);
  ticks(98);
  EXPECT_EQ(target.volumes[1], 100);
  EXPECT_TRUE(fader.isTimerRunning());
  fader.tick();
  EXPECT_EQ(target.volumes[1], 0);
  // Done: the record stops running and so does the timer; later ticks send nothing.
  EXPECT_EQ(fader.runningCount(), 0);
  EXPECT_FALSE(fader.isTimerRunning());
  ticks(3);
  EXPECT_EQ(target.sent.size(), 100u);
}

TEST_F(Fading, AFadeShorterThanTwoTicksTakesTwo) {
  target.volumes[4] = 1000;
  fade(4, 7000, 15);
  fader.tick();
  EXPECT_EQ(target.volumes[4], 1000 + 10 * 6000 / 15);
  fader.tick();
  EXPECT_EQ(target.volumes[4], 7000);
  EXPECT_FALSE(fader.isTimerRunning());
}

TEST_F(Fading, LongFadesKeepTheirLine) {
  // Five minutes: 30000 ticks, where a 32-bit product would have overflowed after 214 s.
  fade(2, 0, 300000);
  ticks(25000);
  EXPECT_EQ(target.volumes[2], static_cast<std::int32_t>(250000LL * -10000 / 300000 + 10000));
  ticks(4999);
  EXPECT_EQ(target.volumes[2], 1);
  fader.tick();
  EXPECT_EQ(target.volumes[2], 0);
}

TEST_F(Fading, ANewFadeOfAVoiceReplacesItsRunningOneFromWhereItStands) {
  fade(3, 0, 1000);
  ticks(50);
  ASSERT_EQ(target.volumes[3], 5000);
  const std::int32_t second = fade(3, 10000, 100);
  EXPECT_EQ(fader.runningCount(), 1);
  fader.tick();
  EXPECT_EQ(target.volumes[3], 5500);
  ticks(9);
  EXPECT_EQ(target.volumes[3], 10000);
  // The freed record is reused.
  EXPECT_EQ(second, 0);
}

TEST_F(Fading, FinishingAppliesTheTargetRemovingDoesNot) {
  const std::int32_t a = fade(1, 2000, 1000);
  const std::int32_t b = fade(2, 3000, 1000);
  fader.tick();
  const std::int32_t bHalfway = target.volumes[2];
  fader.finishFade(a);
  EXPECT_EQ(target.volumes[1], 2000);
  fader.removeFade(b);
  EXPECT_EQ(target.volumes[2], bHalfway);
  EXPECT_FALSE(fader.isTimerRunning());
  // The clock stands still while nothing fades.
  const std::int32_t clock = fader.clock();
  EXPECT_EQ(clock, 10);
  // A finished fade is no longer running; finishing it again applies nothing.
  target.volumes[1] = 1;
  fader.finishFade(a);
  EXPECT_EQ(target.volumes[1], 1);
}

TEST_F(Fading, RefusedWithoutTargetOrHandle) {
  EXPECT_EQ(fader.addFade(-1, 0, 100), -1);
  AudioFader alone(AudioFader::Timer::kManual);
  EXPECT_EQ(alone.addFade(1, 0, 100), -1);
  fader.startFade(-1);
  fader.startFade(7);
  EXPECT_FALSE(fader.isTimerRunning());
}

TEST(FaderThread, TicksEveryTenMillisecondsWhileAFadeRuns) {
  VolumeTarget target;
  AudioFader fader;
  fader.setTarget(&target);
  fader.startFade(fader.addFade(1, 0, 50));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fader.isTimerRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(fader.isTimerRunning());
  // Five ticks, on the timer thread.
  EXPECT_EQ(fader.clock(), 50);
  EXPECT_EQ(target.sent, (std::vector<std::int32_t>{8000, 6000, 4000, 2000, 0}));
  // A second fade wakes the same thread again.
  fader.startFade(fader.addFade(1, 10000, 20));
  while (fader.isTimerRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(fader.clock(), 70);
  EXPECT_EQ(target.volumes[1], 10000);
}

}  // namespace
}  // namespace kiv
