#pragma once
// Auto mode: every click wait ends by itself after a time that grows with the text just shown,
// and, with voice waiting on, not before the voice has ended and 200 ms more. The manager is a
// hook of the click wait; its ticks (33 ms apart) count the time, so the countdown follows the
// ticks, not the clock. It shows its own marks (one while the time runs, which may follow the
// countdown's progress, one while it waits for the voice) in place of the click-wait mark.
//
//   wait = max(new characters, 4) x ms per character + 100 ms per line + 200 ms
//   new characters: what the text areas appended since the last measurement, at most the
//   elements they hold; lines: 1 + the lines beyond the first of every area. Switching auto
//   mode on takes the text already shown as measured: only what is still to show counts.
//
//   0x68  0 the one voice id, 1 (true) no voice ids, 2 voice ids (repeatable; the first 100)
//   0x69  auto mode off
//   0x6A  a whole mark description from the defaults: 0 fixed (0) or following (1), 1-6 as
//         0x62, 16 frame time, 17 a frame's picture, 32 all text areas, 33 the selected one,
//         34 a layer id, 49 use progress; 48 which to replace: 0 the timed mark (the default),
//         1 the voice mark, other values nothing
//
// Game context: "ACMC", u32 voice id count (at most 100) and the ids, u8 1 and the timed and the
// voice mark's "TWMS" blocks (u8 0 and nothing when there is no mark manager). Auto mode itself
// is not saved: a loaded game starts with it off.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/events/click_wait.h"
#include "engine/events/user_cmd.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "engine/text/text_wait_mark.h"
#include "framework/core/event_message.h"
#include "framework/core/timer_task.h"

namespace kiv {

class AutoClickManager;
class LayerManager;

// The countdown's progress 0..10000 while the timed wait runs, else 0.
class AutoClickProgress final : public TextWaitMarkProgress {
 public:
  explicit AutoClickProgress(const AutoClickManager& owner) : owner_(owner) {}
  std::int32_t getProgress() const override;

 private:
  const AutoClickManager& owner_;
};

class AutoClickManager final : public ClickCmdHook, public vell::core::TimerTask, public ContextHolder {
 public:
  enum AutoState : std::int32_t { kIdle = 0, kTimed = 1, kVoice = 2, kAfterVoice = 3 };
  static constexpr std::uint32_t kTag = 0x434D4341;  // "ACMC"
  static constexpr std::size_t kMaxVoiceIds = 100;
  static constexpr std::uint32_t kTickMs = 33;
  static constexpr std::uint32_t kAfterVoiceMs = 200;
  static constexpr std::int32_t kDefaultWaitPerChar = 100;
  // Whether the sound of that id exists and plays.
  using SoundPlaying = std::function<bool(std::int32_t id)>;

  AutoClickManager();
  ~AutoClickManager() override;

  void setClickCmdExecutor(ClickCmdExecutor* executor);
  void setSoundPlaying(SoundPlaying playing) { soundPlaying_ = std::move(playing); }
  void setLayerManager(LayerManager* layers) { layers_ = layers; }
  void setWaitMarkManager(TextWaitMarkManager* marks) { waitMarks_ = marks; }

  void setEnabled(bool on);
  bool isEnabled() const { return enabled_; }
  // Told of every change of auto mode (changed bit 1, the new value) through posted messages.
  void addListener(vell::core::ChangeListener* listener);
  void removeListener(vell::core::ChangeListener* listener);

  // (new characters, lines) since the last measurement.
  std::pair<std::uint32_t, std::uint32_t> measureNewText();
  // The text shown now counts as measured; what is appended but not shown yet stays new.
  void skipShownText();
  bool isVoicePlaying() const;

  void onClickWaitBegin() override;
  void onClickWaitEnd() override;
  void onClickExecutorGone() override { clickExecutor_ = nullptr; }
  void run() override;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  std::int32_t waitPerChar = kDefaultWaitPerChar;
  bool voiceWait = true;
  std::vector<std::int32_t> voiceIds;
  TextWaitMarkSpec timedMarkSpec;
  TextWaitMarkSpec voiceMarkSpec;

  std::int32_t autoState() const { return autoState_; }
  std::uint32_t elapsed() const { return elapsed_; }
  std::uint32_t waitTime() const { return waitTime_; }
  bool clickWaiting() const { return clickWaiting_; }
  const std::shared_ptr<AutoClickProgress>& progress() const { return progress_; }
  // The reader names the marks' pictures in saves (null: none).
  void setSecReader(const SecReader* reader) { reader_ = reader; }

 private:
  void beginAutoWait();
  void stopAutoWait();
  void startTimedWait();
  void startVoiceWait();
  void finishClickWait();
  template <class F>
  void forEachTextArea(F f) const;

  ClickCmdExecutor* clickExecutor_ = nullptr;
  SoundPlaying soundPlaying_;
  LayerManager* layers_ = nullptr;
  TextWaitMarkManager* waitMarks_ = nullptr;
  const SecReader* reader_ = nullptr;
  std::shared_ptr<AutoClickProgress> progress_;
  bool enabled_ = false;
  std::vector<vell::core::ChangeListener*> listeners_;
  std::int32_t autoState_ = kIdle;
  bool clickWaiting_ = false;
  std::uint32_t elapsed_ = 0;
  std::uint32_t waitTime_ = 0;
  std::uint32_t textCount_ = 0;
};

class AutoClickCmdExecutor final : public NoBlockCodeCmdExecutorImpl<AutoClickCmdExecutor> {
 public:
  explicit AutoClickCmdExecutor(AutoClickManager& manager) : manager_(manager) {}
  static const CommandRow* commandTable();

  void setVoiceIds();  // 0x68
  void turnOff();      // 0x69
  void setMark();      // 0x6A

 private:
  AutoClickManager& manager_;
};

// The auto mode's user commands: "AutoClickOn" (enabled while off), "AutoClickOff" and
// "AutoClickOffExclusive" (priority 1, exclusive; both enabled while on), "AutoClickToggle"
// (always enabled). Each finishes at once with result 1.
class UserCmdAutoClick : public UserCmd, public vell::core::ChangeListener {
 public:
  enum Kind { kOn, kOff, kToggle };
  UserCmdAutoClick(std::shared_ptr<AutoClickManager> manager, Kind kind, std::u16string name, std::int32_t priority = 0,
                   bool exclusive = false);
  ~UserCmdAutoClick() override;
  void execute() override;
  void onChanged(const vell::core::ChangeEvent& event) override;

 private:
  void updateEnabled();

  std::shared_ptr<AutoClickManager> manager_;
  Kind kind_;
  UserCmdDisabler disabler_;
};

}  // namespace kiv
