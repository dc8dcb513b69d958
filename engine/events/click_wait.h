#pragma once
// The click wait (0x60) and its mark (0x61-0x63). The scenario waits until the player presses
// the left button on the scene (a press a layer or widget handled does not count) or a key bound
// to "Basic.Enter"; the click-wait mark shows after the text meanwhile. While fast-forward is on
// the wait becomes a timed pause of the effective speed in ms (none at all below 1 ms) without
// hooks or mark; switching fast-forward off during the pause turns it into an ordinary wait.
// While the decoder is paused input is ignored, but a timed pause still runs out.
//
// Hooks (the auto-click) hear when each ordinary wait begins and ends, and may end it; a hook that
// shows a mark of its own at the beginning keeps the executor from showing its own.
//
//   0x61  0 frame time in ms for the frames after it (500), 1 a frame's picture (repeatable)
//   0x62  0 fixed (0) or following the text (1), anything else or none: no change; 1, 2 x and
//         y, 3 line placement 0-4, 4 inline placement 0-3, 5 cross and 6 inline offset
//   0x63  0 all text areas, 1 the selected one (true), 2 a layer id (repeatable, the first 256)
//
// Game context: the mark description as a "TWMS" block. A wait in progress is saved by the
// decoder as its running command (no bytes of its own) and begins again when loaded.
#include <cstdint>
#include <vector>

#include "engine/events/exec_speed.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "engine/text/text_wait_mark.h"
#include "framework/core/timer_task.h"
#include "framework/screen/input_component.h"

namespace kiv {

class SecReader;

class ClickCmdHook {
 public:
  virtual void onClickWaitBegin() = 0;
  virtual void onClickWaitEnd() = 0;
  // The executor is going away: the hook must not reach it any more.
  virtual void onClickExecutorGone() {}

 protected:
  ~ClickCmdHook() = default;
};

class ClickCmdExecutor final : public CodeCmdExecutorImpl<ClickCmdExecutor>,
                               public vell::imagecompo::RoutedMouseEventListener,
                               public vell::imagecompo::KeyListener,
                               public ContextHolder,
                               public ExecSpeedListener,
                               public vell::core::TimerTask {
 public:
  enum WaitState : std::int32_t { kIdle = 0, kWaiting = 1, kTimedPause = 2 };
  static constexpr std::size_t kMaxLayerIds = 256;

  // Not owned; the screen area may be null (no input reaches the wait), the reader too (the
  // mark's pictures are saved as none).
  ClickCmdExecutor(vell::imagecompo::InputableComponent* screenArea, ExecSpeed* execSpeed,
                   TextWaitMarkManager* waitMarks, const SecReader* reader);
  ~ClickCmdExecutor() override;
  static const CommandRow* commandTable();

  void waitClick();      // 0x60
  void setMarkFrames();  // 0x61
  void setMarkPlace();   // 0x62
  void setMarkLayers();  // 0x63

  // False when no wait began (one is running, or fast-forward at the fastest speed).
  bool beginWait(bool paused);
  void endWait(bool finishCommand);
  void addHook(ClickCmdHook* hook);
  void removeHook(ClickCmdHook* hook);

  std::int32_t waitState() const { return waitState_; }
  bool isPaused() const { return paused_; }
  TextWaitMarkSpec& waitMarkSpec() { return spec_; }
  const TextWaitMarkSpec& waitMarkSpec() const { return spec_; }

  // ---- The running command
  void pause() override;
  void resume() override;
  void skipFeed() override { endWait(true); }
  void abort() override { endWait(true); }
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  // ---- Input and time
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
  bool acceptKey(const vell::imagecompo::KeyEvent& event) override;
  void run() override;
  void modeChanged(const ExecSpeedEvent& event) override;
  void readStateChanged(const ExecSpeedEvent&) override {}

  // ---- ContextHolder: the mark description
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  void listen();
  void stopListening();

  vell::imagecompo::InputableComponent* screenArea_;
  ExecSpeed* execSpeed_;
  TextWaitMarkManager* waitMarks_;
  const SecReader* reader_;
  std::int32_t waitState_ = kIdle;
  bool paused_ = false;
  bool speedListening_ = false;
  std::vector<ClickCmdHook*> hooks_;
  TextWaitMarkSpec spec_;
};

// The option rows the mark commands share with the choice executor: 0x61 / 0x72 (frames) and
// 0x62 / 0x73 (placement) applied to a description.
void readWaitMarkFrames(CodeReader& reader, TextWaitMarkSpec& desc);
void readWaitMarkPlace(CodeReader& reader, TextWaitMarkSpec& desc);

}  // namespace kiv
