/*
 * Runs three play-mode commands against the context manager, the message history and the audio
 * manager. A shared pointer that is null only skips the work that needs it; rewind and voice
 * replay still reach finish(1). A broken load in rewind and a yes to restart both end in clearAll,
 * while voice replay only reads the history and hands the voices to a player.
 */
#include "engine/app/play_mode_user_cmds.h"

#include "engine/context/context_manager.h"
#include "engine/events/pause_state.h"
#include "engine/media/audio_manager.h"
#include "engine/text/message_history.h"
#include "engine/windows/message_history_voice.h"
#include "framework/io/i18n.h"

namespace kiv {

// ---- Rewind

void UserCmdRewind::tell(const char* text) {
  // The box is kept in the member so that it outlives this call; the next message replaces it.
  box_.reset();
  if (!boxes_) return;
  box_ = boxes_->create(vell::i18n::translate(text), MessageBoxFactory::kOk);
  if (box_) box_->show();
}

void UserCmdRewind::execute() {
  if (pause_) pause_->pause();
  if (!manager_ || manager_->getQueuedCount() < 2) {
    tell("Cannot rewind the game. No previous data.");
  } else if (manager_->loadPreviousQueued() == ContextManager::LoadResult::kBroken) {
    manager_->clearAll();
    tell("Failed to load previous auto saved game data. The program will restart.");
  }
  // Reached on every outcome above, so the pause is released by the resume that follows.
  finish(1);
  if (pause_) pause_->resume();
}

// ---- Restart

void UserCmdRestart::onYes() {
  if (manager_) manager_->clearAll();
}

// ---- ReplayLastVoice

std::vector<msghist::layout::Voice> UserCmdReplayLastVoice::lastVoices(const MessageHistoryBuffer& history) {
  std::vector<msghist::layout::Voice> voices;
  const std::vector<std::uint32_t> records = history.records();
  bool inGroup = false;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const std::uint32_t pos = *it;
    switch (history.recordKind(pos)) {
      case MessageHistoryBuffer::kVoice: {
        // A short payload, like the resource 0xFFFFFFFF below, skips just this record; the walk
        // goes on.
        if (history.payloadLength(pos) < 8) break;
        const std::uint32_t resource = history.readU32At(pos + MessageHistoryBuffer::kHeaderSize);
        const std::uint32_t audioClass = history.readU32At(pos + MessageHistoryBuffer::kHeaderSize + 4);
        if (resource == 0xFFFFFFFFu) break;
        voices.push_back({resource, audioClass});
        if (voices.size() >= kMaxCollected) return voices;
        break;
      }
      // Walking backwards, a group's close is met before its open. Records open, A, page break, B,
      // close give B, A: the page break inside is passed over and the open ends the walk.
      case MessageHistoryBuffer::kNumberedGroupClose: inGroup = true; break;
      case MessageHistoryBuffer::kNumberedGroupOpen:
        inGroup = false;
        if (!voices.empty()) return voices;
        break;
      case MessageHistoryBuffer::kPageBreak:
        if (!voices.empty() && !inGroup) return voices;
        break;
      default: break;
    }
  }
  return voices;
}

void UserCmdReplayLastVoice::execute() {
  if (history_ && audio_) {
    std::vector<msghist::layout::Voice> voices = lastVoices(*history_);
    // The list is newest first, so the cut drops the oldest voices.
    if (voices.size() > kMaxPlayed) voices.resize(kMaxPlayed);
    MessageHistoryVoicePlayer(audio_.get(), defaultClass, firstSoundId, volume).playVoices(voices);
  }
  finish(1);
}

}  // namespace kiv
