// One 10 ms output callback (441 frames at 44100 Hz) with 32 looping voices of mixed rates,
// channel counts, volumes and pans: our mixer (linear interpolation between neighbouring
// samples) against libswresample set to the same work (a two-tap filter) resampling the same
// voices to 44100 Hz, followed by a plain sum with the same gains. The goal: at least
// swresample's speed ("ratio", swresample over ours, at least 1), and the callback under 5% of
// its period (the "period_share" counter).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/pair_timing.h"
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

// Our mixer: the voices as looping secondary buffers, rendered into one period.
class OurMixer {
 public:
  explicit OurMixer(const std::vector<Voice>& voices) {
    for (const Voice& v : voices) {
      const auto align = static_cast<std::uint16_t>(v.channels * 2);
      const auto bytes = static_cast<std::uint32_t>(v.samples.size() * 2);
      auto b = mixer_->createBuffer(BufferDesc{DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, bytes,
                                               WaveFormat{1, v.channels, v.rate, v.rate * align, align, 16}});
      void* p = nullptr;
      std::uint32_t n = 0;
      b->lock(0, bytes, &p, &n, nullptr, nullptr);
      std::memcpy(p, v.samples.data(), n);
      b->unlock(p, n, nullptr, 0);
      b->setVolume(v.volume);
      b->setPan(v.pan);
      b->play(DSBPLAY_LOOPING);
      buffers_.push_back(std::move(b));
    }
  }
  void render() {
    mixer_->render(out_.data(), kPeriodFrames);
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  std::shared_ptr<SoundMixer> mixer_ = std::make_shared<SoundMixer>();
  std::vector<std::shared_ptr<DirectSoundBuffer>> buffers_;
  std::vector<std::int16_t> out_ = std::vector<std::int16_t>(kPeriodFrames * 2);
};

// libswresample doing the same work: each voice resampled to 44100 Hz by a filter of two taps
// (the arithmetic of our linear interpolation, where its default 32-tap filter would do far more
// work for a better sound), then summed with the same gains.
class SwresampleAndSum {
 public:
  explicit SwresampleAndSum(const std::vector<Voice>& voices) : voices_(voices), rs_(voices.size()) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const Voice& v = voices[i];
      swr_alloc_set_opts2(&rs_[i].swr, &stereo, AV_SAMPLE_FMT_S16, 44100, v.channels == 2 ? &stereo : &mono,
                          AV_SAMPLE_FMT_S16, static_cast<int>(v.rate), 0, nullptr);
      setOption(rs_[i].swr, "filter_size", 2);
      setOption(rs_[i].swr, "linear_interp", 0);
      swr_init(rs_[i].swr);
      rs_[i].gainLeft = attenuationGain(v.volume + std::min(0, -v.pan));
      rs_[i].gainRight = attenuationGain(v.volume + std::min(0, v.pan));
    }
  }
  // Without the option the two would not do the same work: no figure then.
  static void setOption(SwrContext* swr, const char* name, std::int64_t value) {
    if (av_opt_set_int(swr, name, value, 0) < 0) {
      std::fprintf(stderr, "libswresample refuses %s\n", name);
      std::abort();
    }
  }
  ~SwresampleAndSum() {
    for (Resampled& r : rs_) swr_free(&r.swr);
  }
  void render() {
    std::fill(acc_.begin(), acc_.end(), 0);
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      const Voice& v = voices_[i];
      Resampled& r = rs_[i];
      const std::size_t frames = v.samples.size() / v.channels;
      const int in = static_cast<int>((kPeriodFrames * static_cast<std::uint64_t>(v.rate) + 44099) / 44100);
      if (r.position + in > frames) r.position = 0;
      const auto* src = reinterpret_cast<const std::uint8_t*>(v.samples.data() + r.position * v.channels);
      auto* dst = reinterpret_cast<std::uint8_t*>(voiceOut_.data());
      const int got = swr_convert(r.swr, &dst, kPeriodFrames + 32, &src, in);
      r.position += in;
      const int n = std::min<int>(got, kPeriodFrames);
      for (int f = 0; f < n; ++f) {
        acc_[2 * f] += (voiceOut_[2 * f] * r.gainLeft) >> 16;
        acc_[2 * f + 1] += (voiceOut_[2 * f + 1] * r.gainRight) >> 16;
      }
    }
    for (std::size_t k = 0; k < acc_.size(); ++k) out_[k] = static_cast<std::int16_t>(std::clamp(acc_[k], -32768, 32767));
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  struct Resampled {
    SwrContext* swr = nullptr;
    std::size_t position = 0;  // input frame
    std::int32_t gainLeft = 0, gainRight = 0;
  };
  const std::vector<Voice>& voices_;
  std::vector<Resampled> rs_;
  std::vector<std::int16_t> voiceOut_ = std::vector<std::int16_t>(kPeriodFrames * 2 + 64);
  std::vector<std::int32_t> acc_ = std::vector<std::int32_t>(kPeriodFrames * 2);
  std::vector<std::int16_t> out_ = std::vector<std::int16_t>(kPeriodFrames * 2);
};

// Both in the same rounds (pair_timing.h); "period_share" is our callback's time as a part of
// the 10 ms period (0.05 is the goal's 5%).
void BM_MixerCallback32Voices(benchmark::State& state) {
  const auto voices = makeVoices();
  OurMixer ours(voices);
  SwresampleAndSum reference(voices);
  vell::bench::timeInterleaved(state, 20,
                               {{"ours", [&] { ours.render(); }, {}}, {"swresample", [&] { reference.render(); }, {}}});
  state.counters["period_share"] = state.counters["ours_us"] / 10000.0;
}

}  // namespace

BENCHMARK(BM_MixerCallback32Voices)->Iterations(200);
