#pragma once
// The play-mode user commands that reach the saved game or the sound: "Rewind" (back to the
// previous save point), "Restart" (the game from its start, after a question) and
// "ReplayLastVoice" (the voices of the last message again). Priority 0, not exclusive, no
// disable count of their own.
//
// "Rewind" holds one pause count while it runs. With fewer than two save points kept it only
// says "Cannot rewind the game. No previous data."; when every earlier point fails to load, the
// game starts over and the player is told so. The box is not waited for.
//
// "ReplayLastVoice" walks the history backwards from the newest record and collects the voices
// of the last message (at most 20, newest first): a numbered group is taken whole; a page break
// outside a group or the opening of a group ends the walk once something was collected. The
// first ten are played once, on the sound ids from the first one on, replacing what is there.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/events/play_mode_user_cmds.h"
#include "engine/windows/message_history_box.h"

namespace kiv {

class AudioManager;
class ContextManager;
class MessageHistoryBuffer;
class PauseState;

class UserCmdRewind final : public UserCmd {
 public:
  UserCmdRewind(std::shared_ptr<ContextManager> manager, std::shared_ptr<PauseState> pause,
                std::shared_ptr<MessageBoxFactory> boxes)
      : UserCmd(u"Rewind"), manager_(std::move(manager)), pause_(std::move(pause)), boxes_(std::move(boxes)) {}
  void execute() override;
  MessageBoxBase* openBox() const { return box_.get(); }

 private:
  void tell(const char* text);

  std::shared_ptr<ContextManager> manager_;
  std::shared_ptr<PauseState> pause_;
  std::shared_ptr<MessageBoxFactory> boxes_;
  std::unique_ptr<MessageBoxBase> box_;
};

class UserCmdRestart final : public UserCmdWithQuestion {
 public:
  UserCmdRestart(std::shared_ptr<ContextManager> manager, std::shared_ptr<MessageBoxFactory> boxes)
      : UserCmdWithQuestion(u"Restart", "Do you really want to restart the program?", std::move(boxes)),
        manager_(std::move(manager)) {}

 protected:
  void onYes() override;

 private:
  std::shared_ptr<ContextManager> manager_;
};

class UserCmdReplayLastVoice final : public UserCmd {
 public:
  static constexpr std::size_t kMaxCollected = 20;
  static constexpr std::size_t kMaxPlayed = 10;

  UserCmdReplayLastVoice(std::shared_ptr<MessageHistoryBuffer> history, std::shared_ptr<AudioManager> audio)
      : UserCmd(u"ReplayLastVoice"), history_(std::move(history)), audio_(std::move(audio)) {}
  void execute() override;

  // The voices of the last message, newest first.
  static std::vector<msghist::layout::Voice> lastVoices(const MessageHistoryBuffer& history);

  std::int32_t defaultClass = 0;
  std::int32_t firstSoundId = 0;
  std::int32_t volume = 10000;

 private:
  std::shared_ptr<MessageHistoryBuffer> history_;
  std::shared_ptr<AudioManager> audio_;
};

}  // namespace kiv
