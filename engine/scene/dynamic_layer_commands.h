#pragma once
// The scenario's side of the dynamic layer controller: commands 0xE0-0xE7 and twelve natives.
//
//   0xE0 define (options below), 0xE1 remove (0 id, repeatable; 1 all; 2 first then 3 last;
//   4 layer id), 0xE2 start (0 id, repeatable; 1 first, 2 last), 0xE3 chain (0 a, 1 b: b starts
//   when a ends), 0xE4 wait (0 id, 1 count default 1, 2 code position making the wait
//   skippable, 3 skippable, 4 relative: 1 counts from the present run count), 0xE5 stop (0 id,
//   1 applyFinal, 2 notify), 0xE6 stop with the final value (0 notify for what follows, 1 id
//   repeatable, 2 first, 3 last), 0xE7 unchain (0 a and 1 b, repeatable, paired in order).
//
//   0xE0: 0 animation id, 1 layer id, 7 attribute (all three required), 2 delay ms, 3 duration
//   ms (negative ignored), 4 hold (0: revert at the end), 5 relative (non-zero: values are
//   added to the start value), 6 curve (0 discrete, 1 linear, 2 cubic segments; others
//   ignored), 8 key value and 9 key time ms (repeatable), 10-13 segment x1, y1, x2, y2
//   (repeatable; x clamped to 0..1; at most 256 each), 14 from, 15 to, 16 by, 17 preload
//   images, 18-19 first and last key of a repeated range, 20 repetitions, 21 a variable
//   holding an array of 4 doubles (one segment), 22 an array of doubles, 23 an array of int32
//   (key values), 24 an array of int32 ms (key times), 25 an array of arrays of 4 doubles
//   (segments).
//
// A wait ends with a finish event of its animation, and also after an explicit stop that
// brings the run count to the target (a stop posts no finish event); skipFeed ends a skippable
// wait (continuing at its code position when it has one). A save during a wait writes
// i32 waitId, i32 waitCount, u8 skippable and the code position.
#include <cstdint>
#include <optional>

#include "engine/script/code_cmd_executor.h"
#include "framework/screen/animation.h"

namespace kiv {

class DynamicLayerController;
class ExecSpeed;
class NativeFunctionManager;
class SecReader;

class DynamicLayerControllerCmdExecutor final : public CodeCmdExecutorImpl<DynamicLayerControllerCmdExecutor>,
                                                public vell::animation::AnimationListener {
 public:
  static constexpr std::size_t kMaxSegmentValues = 256;

  DynamicLayerControllerCmdExecutor(DynamicLayerController& controller, const ExecSpeed* execSpeed,
                                    const SecReader* secReader);
  ~DynamicLayerControllerCmdExecutor() override;
  static const CommandRow* commandTable();

  void cmdE0();
  void cmdE1();
  void cmdE2();
  void cmdE3();
  void cmdE4();
  void cmdE5();
  void cmdE6();
  void cmdE7();

  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  void onAnimationEvent(const vell::animation::AnimationEvent& event) override;

  bool isWaiting() const { return waiting_; }

 private:
  // cmdE4's decision with the target count.
  void beginWait(std::int32_t id, std::int32_t target, bool skippable, std::optional<std::uint32_t> jump);
  void endWait();
  // After an explicit stop: the run count may have reached the target without an event.
  void recheckWait();

  DynamicLayerController& controller_;
  const ExecSpeed* execSpeed_;
  const SecReader* secReader_;
  bool waiting_ = false;
  bool listening_ = false;
  std::int32_t waitId_ = 0;
  std::int32_t waitCount_ = 0;
  bool waitSkippable_ = false;
  std::optional<std::uint32_t> waitJump_;
};

void initDynamicLayerControllerFunctions(NativeFunctionManager& natives, DynamicLayerController& controller);

}  // namespace kiv
