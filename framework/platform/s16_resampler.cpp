/*
 * Manages a libswresample context that converts decoded frames to one fixed 16-bit output format.
 * The context is kept while frames look alike and rebuilt when they change, and the remembered
 * input format is valid only while a context exists.
 */
#include "framework/platform/s16_resampler.h"

namespace vell::platform::detail {

S16Resampler::S16Resampler(int outChannels, int outRate) : outChannels_(outChannels), outRate_(outRate) {
  av_channel_layout_default(&outLayout_, outChannels);
}

S16Resampler::~S16Resampler() {
  release();
  av_channel_layout_uninit(&outLayout_);
}

void S16Resampler::release() {
  swr_free(&swr_);
  av_channel_layout_uninit(&inLayout_);
  inFormat_ = -1;
  inRate_ = 0;
}

bool S16Resampler::fit(const AVFrame& f) {
  if (swr_ && inFormat_ == f.format && inRate_ == f.sample_rate && av_channel_layout_compare(&inLayout_, &f.ch_layout) == 0) {
    return true;
  }
  // Released before the frame is checked, so a refused frame leaves `ready` false. Samples the old
  // converter still held are lost unless the caller drained them with `append` first.
  release();
  if (f.sample_rate <= 0 || f.ch_layout.nb_channels <= 0) return false;
  // FFmpeg 5.1 takes the layouts without const.
  if (swr_alloc_set_opts2(&swr_, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, const_cast<AVChannelLayout*>(&f.ch_layout),
                          static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    swr_free(&swr_);
    return false;
  }
  inFormat_ = f.format;
  inRate_ = f.sample_rate;
  av_channel_layout_copy(&inLayout_, &f.ch_layout);
  return true;
}

void S16Resampler::reset() {
  // Initializing again keeps the configured formats, so the next similar frame needs no rebuild.
  if (swr_) swr_init(swr_);
}

}  // namespace vell::platform::detail
