#include "engine/media/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vell::dsound {
namespace {

// One source sample widened to the 16-bit range.
template <bool Eight>
inline std::int32_t sampleAt(const std::uint8_t* data, std::uint32_t index) {
  if constexpr (Eight) {
    return (static_cast<std::int32_t>(data[index]) - 128) * 256;
  } else {
    std::int16_t v;
    std::memcpy(&v, data + static_cast<std::size_t>(index) * 2, 2);
    return v;
  }
}

// Linear interpolation at a 15-bit fraction: (s1 - s0) x frac stays within 31 bits.
inline std::int32_t lerp(std::int32_t s0, std::int32_t s1, std::uint32_t frac15) {
  return s0 + (((s1 - s0) * static_cast<std::int32_t>(frac15)) >> 15);
}

inline std::uint32_t fraction15(std::uint64_t pos) { return static_cast<std::uint32_t>(pos >> 17) & 0x7FFF; }

// The voice's frames as the kernel reads them: sample (frame, channel).
template <bool Stereo, bool Eight>
struct Frames {
  const std::uint8_t* data;
  std::int32_t left(std::uint32_t frame) const { return sampleAt<Eight>(data, Stereo ? frame * 2 : frame); }
  std::int32_t right(std::uint32_t frame) const { return sampleAt<Eight>(data, Stereo ? frame * 2 + 1 : frame); }
};

// Mixes n output frames from `pos` on, every one of whose source frame and its neighbour lie
// inside the buffer (no wrap inside the run).
template <bool Stereo, bool Eight>
void mixRun(const Frames<Stereo, Eight>& f, std::uint64_t pos, std::uint64_t step, std::uint32_t n, std::int32_t* acc,
            std::int32_t gainLeft, std::int32_t gainRight) {
  for (std::uint32_t i = 0; i < n; ++i, pos += step) {
    const auto idx = static_cast<std::uint32_t>(pos >> 32);
    const std::uint32_t frac = fraction15(pos);
    const std::int32_t l = lerp(f.left(idx), f.left(idx + 1), frac);
    const std::int32_t r = Stereo ? lerp(f.right(idx), f.right(idx + 1), frac) : l;
    acc[2 * i] += (l * gainLeft) >> 16;
    acc[2 * i + 1] += (r * gainRight) >> 16;
  }
}

// Mixes up to `frames` output frames of a buffer from its position; the position is moved on
// (wrapping when looping). Answers the count of source frames passed (beyond the buffer's size
// when it wrapped) and whether a one-shot buffer reached its end.
template <bool Stereo, bool Eight>
std::uint64_t mixVoice(const std::uint8_t* data, std::uint32_t bufferFrames, bool looping, std::uint64_t& position,
                       std::uint64_t step, std::uint32_t frames, std::int32_t* acc, std::int32_t gainLeft,
                       std::int32_t gainRight, bool& ended) {
  const Frames<Stereo, Eight> f{data};
  const std::uint64_t end = static_cast<std::uint64_t>(bufferFrames) << 32;
  const std::uint64_t lastPair = static_cast<std::uint64_t>(bufferFrames - 1) << 32;
  const std::uint64_t start = position;
  std::uint64_t pos = position;
  std::uint64_t wrapped = 0;
  ended = false;
  for (std::uint32_t o = 0; o < frames;) {
    std::uint32_t n;
    if (pos < lastPair) {
      // Every output whose source frame has its neighbour inside the buffer.
      const std::uint64_t run = (lastPair - pos + step - 1) / step;
      n = static_cast<std::uint32_t>(std::min<std::uint64_t>(run, frames - o));
      mixRun(f, pos, step, n, acc + 2 * o, gainLeft, gainRight);
    } else {
      // The last frame: its neighbour is the first one when looping, else silence.
      n = 1;
      const auto idx = static_cast<std::uint32_t>(pos >> 32);
      const std::uint32_t frac = fraction15(pos);
      const std::int32_t l = lerp(f.left(idx), looping ? f.left(0) : 0, frac);
      const std::int32_t r = Stereo ? lerp(f.right(idx), looping ? f.right(0) : 0, frac) : l;
      acc[2 * o] += (l * gainLeft) >> 16;
      acc[2 * o + 1] += (r * gainRight) >> 16;
    }
    pos += step * n;
    o += n;
    if (pos >= end) {
      if (!looping) {
        ended = true;
        position = 0;
        return bufferFrames - (start >> 32);
      }
      wrapped += (pos / end) * end;
      pos %= end;
    }
  }
  position = pos;
  return ((pos + wrapped) >> 32) - (start >> 32);
}

using MixFn = std::uint64_t (*)(const std::uint8_t*, std::uint32_t, bool, std::uint64_t&, std::uint64_t, std::uint32_t,
                                std::int32_t*, std::int32_t, std::int32_t, bool&);

MixFn mixFunction(const WaveFormat& format) {
  const bool stereo = format.nChannels == 2;
  if (format.wBitsPerSample == 8) return stereo ? &mixVoice<true, true> : &mixVoice<false, true>;
  return stereo ? &mixVoice<true, false> : &mixVoice<false, false>;
}

}  // namespace

std::int32_t attenuationGain(std::int32_t attenuation) {
  if (attenuation <= DSBVOLUME_MIN) return 0;
  if (attenuation >= 0) return 0x10000;
  return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

void SoundMixer::mixBuffer(DirectSoundBuffer& b, std::int32_t* acc, std::uint32_t frames) {
  const std::uint64_t step = (static_cast<std::uint64_t>(b.frequency_) << 32) / platform::kAudioSampleRate;
  const auto startFrame = static_cast<std::uint32_t>(b.position_ >> 32);
  bool ended = false;
  const std::uint64_t passed = mixFunction(b.format_)(b.data_.data(), b.frames_, b.looping_, b.position_, step, frames,
                                                      acc, b.gainLeft_, b.gainRight_, ended);
  if (ended) b.playing_ = false;
  if (passed == 0) return;
  // A notification fires once the frame holding its byte has been mixed.
  for (const NotifyPosition& n : b.notifications_) {
    const std::uint32_t frame = n.offset / b.format_.nBlockAlign;
    const std::uint32_t ahead = (frame + b.frames_ - startFrame) % b.frames_;
    if (ahead < passed) fired_.push_back(n.event);
  }
}

void SoundMixer::render(std::int16_t* out, std::uint32_t frames) {
  acc_.assign(static_cast<std::size_t>(frames) * 2, 0);
  fired_.clear();
  {
    std::lock_guard<std::mutex> l(lock_);
    for (DirectSoundBuffer* b : playing_) mixBuffer(*b, acc_.data(), frames);
    std::erase_if(playing_, [](const DirectSoundBuffer* b) { return !b->playing_; });
  }
  for (std::size_t i = 0; i < acc_.size(); ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc_[i], -32768, 32767));
  }
  for (auto& e : fired_) {
    if (e) e->set();
  }
  fired_.clear();
}

void SoundMixer::settle() { waitForSoundWorkersIdle(); }

std::shared_ptr<DirectSoundBuffer> SoundMixer::createBuffer(const BufferDesc& desc) {
  const WaveFormat& f = desc.format;
  if (desc.flags & DSBCAPS_PRIMARYBUFFER) return nullptr;
  if (f.wFormatTag != WAVE_FORMAT_PCM || (f.nChannels != 1 && f.nChannels != 2) ||
      (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
      f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) {
    return nullptr;
  }
  if (desc.bytes < DSBSIZE_MIN || desc.bytes > DSBSIZE_MAX || desc.bytes % f.nBlockAlign != 0) return nullptr;
  return std::shared_ptr<DirectSoundBuffer>(new DirectSoundBuffer(shared_from_this(), desc));
}

}  // namespace vell::dsound
