#pragma once
// Replays the voices recorded with a message as sounds of the audio manager: at most 20, under
// the ids from the first one on (replacing the sounds there), each with the replay's volume and
// its recorded class (an unset class, 0xFFFFFFFF: the replay's default class), at the centre and
// the natural pitch, deleted when they stop.
#include <cstdint>
#include <vector>

#include "engine/windows/message_history_box.h"

namespace kiv {

class AudioManager;

class MessageHistoryVoicePlayer {
 public:
  static constexpr std::size_t kMaxVoices = 20;

  // The manager is not owned; without one nothing plays.
  MessageHistoryVoicePlayer(AudioManager* audio, std::int32_t defaultClass, std::int32_t firstSoundId,
                            std::int32_t volume)
      : audio_(audio), defaultClass_(defaultClass), firstSoundId_(firstSoundId), volume_(volume) {}

  void playVoices(const std::vector<msghist::layout::Voice>& voices);

 private:
  AudioManager* audio_;
  std::int32_t defaultClass_;
  std::int32_t firstSoundId_;
  std::int32_t volume_;
};

}  // namespace kiv
