#pragma once
// Test signals and their measures: sines, a "counter" clip whose every frame tells its own index
// (so mixed output shows which source frames played, and in which order), and the energy at one
// frequency (Goertzel).
#include <cmath>
#include <cstdint>
#include <vector>

namespace vell::testsupport {

// Interleaved samples: channel c of frame i is amplitude x sin(2 pi f i / rate + c x phaseStep).
inline std::vector<std::int16_t> sineWave(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate,
                                          double frequency, double amplitude, double phaseStep = 0.0) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate + c * phaseStep);
      out[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int16_t>(std::lround(v));
    }
  }
  return out;
}

// Stereo: left = i mod 30000 + 1, right = i / 30000 + 1 (never 0, so silence is told apart).
inline std::vector<std::int16_t> counterClip(std::uint32_t frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    out[2 * i] = static_cast<std::int16_t>(i % 30000 + 1);
    out[2 * i + 1] = static_cast<std::int16_t>(i / 30000 + 1);
  }
  return out;
}

// The source frame of a counter frame, -1 for silence.
inline std::int64_t counterFrame(std::int16_t left, std::int16_t right) {
  if (left == 0 && right == 0) return -1;
  return static_cast<std::int64_t>(right - 1) * 30000 + (left - 1);
}

// The share (0..1) of one channel's energy that lies at `frequency`.
inline double toneShare(const std::vector<std::int16_t>& samples, std::uint32_t channels, std::uint32_t channel,
                        std::uint32_t rate, double frequency, std::size_t first = 0, std::size_t frames = 0) {
  const std::size_t total = samples.size() / channels;
  if (frames == 0 || first + frames > total) frames = total > first ? total - first : 0;
  const double w = 2.0 * M_PI * frequency / rate;
  double s1 = 0, s2 = 0, energy = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = samples[(first + i) * channels + channel];
    energy += x * x;
    const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  if (energy == 0) return 0;
  const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
  return 2.0 * power / (frames * energy);
}

}  // namespace vell::testsupport
