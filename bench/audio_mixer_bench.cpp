// One 10 ms output callback (441 frames at 44100 Hz) with 32 looping voices of mixed rates,
// channel counts, volumes and pans: our mixer against libswresample resampling the same voices
// to 44100 Hz followed by a plain sum with the same gains. The goal: at least swresample's
// speed, and the callback under 5% of its period (the "period_share" counter).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/media/sound_mixer.h"

namespace {

using namespace vell::dsound;

constexpr std::uint32_t kPeriodFrames = 441;
constexpr int kVoices = 32;

struct Voice {
  std::uint32_t rate;
  std::uint16_t channels;
  std::int32_t volume;
  std::int32_t pan;
  std::vector<std::int16_t> samples;  // two seconds, interleaved
};

std::vector<Voice> makeVoices() {
  const std::uint32_t rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
  std::vector<Voice> voices;
  for (int i = 0; i < kVoices; ++i) {
    Voice v;
    v.rate = rates[i % 8];
    v.channels = static_cast<std::uint16_t>(1 + (i / 8) % 2);
    v.volume = -(i * 60);
    v.pan = (i % 5 - 2) * 1500;
    const std::uint32_t frames = 2 * v.rate;
    v.samples.resize(static_cast<std::size_t>(frames) * v.channels);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint16_t c = 0; c < v.channels; ++c) {
        v.samples[f * v.channels + c] =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * (200.0 + 37 * i) * f / v.rate + c));
      }
    }
    voices.push_back(std::move(v));
  }
  return voices;
}

// The "period_share" counter: the thread's processor time per callback as a part of the 10 ms
// period (0.05 is the goal's 5%).
class PeriodShare {
 public:
  explicit PeriodShare(benchmark::State& state) : state_(state), start_(cpuNow()) {}
  ~PeriodShare() {
    if (state_.iterations() == 0) return;
    state_.counters["period_share"] = (cpuNow() - start_) / static_cast<double>(state_.iterations()) / 0.010;
  }

 private:
  static double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
  }
  benchmark::State& state_;
  double start_;
};

void BM_MixerCallback32Voices(benchmark::State& state) {
  const auto voices = makeVoices();
  auto mixer = std::make_shared<SoundMixer>();
  std::vector<std::shared_ptr<DirectSoundBuffer>> buffers;
  for (const Voice& v : voices) {
    const auto align = static_cast<std::uint16_t>(v.channels * 2);
    const auto bytes = static_cast<std::uint32_t>(v.samples.size() * 2);
    auto b = mixer->createBuffer(BufferDesc{DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, bytes,
                                            WaveFormat{1, v.channels, v.rate, v.rate * align, align, 16}});
    void* p = nullptr;
    std::uint32_t n = 0;
    b->lock(0, bytes, &p, &n, nullptr, nullptr);
    std::memcpy(p, v.samples.data(), n);
    b->unlock(p, n, nullptr, 0);
    b->setVolume(v.volume);
    b->setPan(v.pan);
    b->play(DSBPLAY_LOOPING);
    buffers.push_back(std::move(b));
  }
  std::vector<std::int16_t> out(kPeriodFrames * 2);
  const PeriodShare share(state);
  for (auto _ : state) {
    mixer->render(out.data(), kPeriodFrames);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SwresampleAndSum32Voices(benchmark::State& state) {
  const auto voices = makeVoices();
  struct Resampled {
    SwrContext* swr = nullptr;
    std::size_t position = 0;  // input frame
    std::int32_t gainLeft, gainRight;
  };
  std::vector<Resampled> rs(voices.size());
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Voice& v = voices[i];
    swr_alloc_set_opts2(&rs[i].swr, &stereo, AV_SAMPLE_FMT_S16, 44100, v.channels == 2 ? &stereo : &mono,
                        AV_SAMPLE_FMT_S16, static_cast<int>(v.rate), 0, nullptr);
    swr_init(rs[i].swr);
    rs[i].gainLeft = attenuationGain(v.volume + std::min(0, -v.pan));
    rs[i].gainRight = attenuationGain(v.volume + std::min(0, v.pan));
  }
  std::vector<std::int16_t> voiceOut(kPeriodFrames * 2 + 64);
  const PeriodShare share(state);
  std::vector<std::int32_t> acc(kPeriodFrames * 2);
  std::vector<std::int16_t> out(kPeriodFrames * 2);
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const Voice& v = voices[i];
      Resampled& r = rs[i];
      const std::size_t frames = v.samples.size() / v.channels;
      const int in = static_cast<int>((kPeriodFrames * static_cast<std::uint64_t>(v.rate) + 44099) / 44100);
      if (r.position + in > frames) r.position = 0;
      const auto* src = reinterpret_cast<const std::uint8_t*>(v.samples.data() + r.position * v.channels);
      auto* dst = reinterpret_cast<std::uint8_t*>(voiceOut.data());
      const int got = swr_convert(r.swr, &dst, kPeriodFrames + 32, &src, in);
      r.position += in;
      const int n = std::min<int>(got, kPeriodFrames);
      for (int f = 0; f < n; ++f) {
        acc[2 * f] += (voiceOut[2 * f] * r.gainLeft) >> 16;
        acc[2 * f + 1] += (voiceOut[2 * f + 1] * r.gainRight) >> 16;
      }
    }
    for (std::size_t k = 0; k < acc.size(); ++k) {
      out[k] = static_cast<std::int16_t>(std::clamp(acc[k], -32768, 32767));
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (Resampled& r : rs) swr_free(&r.swr);
}

BENCHMARK(BM_MixerCallback32Voices);
BENCHMARK(BM_SwresampleAndSum32Voices);

}  // namespace
