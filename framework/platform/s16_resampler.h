#pragma once
// Sound frames from libavcodec converted to interleaved 16-bit samples of a fixed rate and
// channel count. The converter is made anew whenever a frame's sample format, rate or layout
// differs from the last frame's (a stream may change them midway). For the platform's FFmpeg
// code only: it holds libswresample's types.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <vector>

namespace vell::platform::detail {

class S16Resampler {
 public:
  S16Resampler(int outChannels, int outRate);
  ~S16Resampler();
  S16Resampler(const S16Resampler&) = delete;
  S16Resampler& operator=(const S16Resampler&) = delete;

  // Ready for frames like `f`; false when no converter takes them.
  bool fit(const AVFrame& f);
  bool ready() const { return swr_ != nullptr; }
  // Converts `inSamples` frames of `in` (null and 0: what the converter still holds) and appends
  // them to `out` (bytes or 16-bit samples); answers the frames appended.
  template <class T>
  int append(const std::uint8_t* const* in, int inSamples, std::vector<T>& out) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2);
    const int room = swr_ ? swr_get_out_samples(swr_, inSamples) : 0;
    if (room <= 0) return 0;
    const std::size_t perFrame = static_cast<std::size_t>(outChannels_) * 2 / sizeof(T);
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(room) * perFrame);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + old);
    const int n = swr_convert(swr_, &dst, room, const_cast<const std::uint8_t**>(in), inSamples);
    out.resize(old + static_cast<std::size_t>(n > 0 ? n : 0) * perFrame);
    return n > 0 ? n : 0;
  }
  // What the converter holds back, in 1/`base` seconds.
  std::int64_t delay(std::int64_t base) const { return swr_ ? swr_get_delay(swr_, base) : 0; }
  // Drops what the converter holds back (a seek).
  void reset();

 private:
  void release();

  const int outChannels_;
  const int outRate_;
  AVChannelLayout outLayout_{};
  SwrContext* swr_ = nullptr;
  // What the converter was made for.
  int inFormat_ = -1;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
};

}  // namespace vell::platform::detail
