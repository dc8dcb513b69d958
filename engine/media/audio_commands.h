#pragma once
// The sound commands 0x110-0x119 and the sound natives: how the scenario reaches the audio
// manager. Every command ends at once except 0x116, which waits (polling every 50 ms) until a
// sound stops playing.
//
// Id ranges (0x113, 0x114, 0x115 and the range-delete native) are inclusive and end at their
// last id, also when it is the largest int. 0x114 and 0x115 take at most 512 ids; 0x113 and
// the native walk only the sounds the range holds.
//
// Saved state of a running wait: i32 sound id, u8 skippable (0 or 1). A restored wait polls
// again, so it ends at once when the sound no longer plays after the load.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"
#include "framework/core/timer_task.h"

namespace kiv {

class AudioManager;
class ExecSpeed;
class NativeFunctionManager;

class AudioCmdExecutor final : public CodeCmdExecutorImpl<AudioCmdExecutor>, public vell::core::TimerTask {
 public:
  static constexpr std::int32_t kWaitCode = 0x116;
  static constexpr std::size_t kMaxListedIds = 512;
  static constexpr std::uint32_t kPollMs = 50;

  AudioCmdExecutor(AudioManager& manager, ExecSpeed& execSpeed) : manager_(manager), execSpeed_(execSpeed) {}
  ~AudioCmdExecutor() override;
  static const CommandRow* commandTable();

  void execute(std::int32_t code, CodeReader& reader, Decoder& decoder) override;
  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;
  // The poll of a running wait.
  void run() override;

  void cmdCreateAndPlay();  // 0x110
  void cmdStop();           // 0x111
  void cmdCreate();         // 0x112
  void cmdDelete();         // 0x113
  void cmdPlay();           // 0x114
  void cmdStopList();       // 0x115
  void cmdWait();           // 0x116
  void cmdSetProperties();  // 0x117
  void cmdFadeVolume();     // 0x118
  void cmdGetProperties();  // 0x119

  bool waiting() const { return waiting_; }

 private:
  void beginWait(std::int32_t id, bool skippable);
  void endWait();

  AudioManager& manager_;
  ExecSpeed& execSpeed_;
  bool waiting_ = false;
  std::int32_t waitId_ = 0;
  bool skippable_ = false;
};

// Registers the nine sound natives, bound to the manager. Their arguments are 32-bit integer
// cells read in place below the top cell, the first deepest; a result goes into the cell below
// the first argument.
void initAudioFunctions(NativeFunctionManager& natives, AudioManager& manager);

}  // namespace kiv
