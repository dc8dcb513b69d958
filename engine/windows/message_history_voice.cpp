/*
 * Replays a message's voices in two passes: the first creates the sounds under consecutive ids,
 * the second starts them, so none plays while later ones are still being created.
 */
#include "engine/windows/message_history_voice.h"

#include <algorithm>

#include "engine/media/audio_manager.h"

namespace kiv {

void MessageHistoryVoicePlayer::playVoices(const std::vector<msghist::layout::Voice>& voices) {
  if (!audio_) return;
  const std::size_t n = std::min(voices.size(), kMaxVoices);
  for (std::size_t k = 0; k < n; ++k) {
    const msghist::layout::Voice& v = voices[k];
    const std::int32_t audioClass = v.audioClass == 0xFFFFFFFFu ? defaultClass_ : static_cast<std::int32_t>(v.audioClass);
    // With a first id of 5, three voices take ids 5, 6 and 7.
    audio_->createSound(firstSoundId_ + static_cast<std::int32_t>(k), audioClass, static_cast<std::int32_t>(v.resource),
                        volume_, 0, 0);
  }
  for (std::size_t k = 0; k < n; ++k)
    if (Sound* s = audio_->findSound(firstSoundId_ + static_cast<std::int32_t>(k))) s->play(true, true);
}

}  // namespace kiv
