#pragma once
// The interpreter of the scenario: a timer task that steps through the byte code with its
// CodeReader, handing text to the default executor (code -1) and each command to the executor
// registered for its 16-bit code. A command that completes at once lets it go on; a blocking
// one keeps it executing until the executor ends the command from a later event. It obeys the
// scenario pause counter, can skip through text, tells its listeners when the scenario stops,
// and saves its position, call stack and the state of a running command with the game.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/code_reader.h"
#include "engine/script/context_holder.h"
#include "engine/script/pause_listener.h"
#include "framework/core/timer_task.h"

namespace kiv {

class Decoder : public vell::core::TimerTask, public PauseListener, public ContextHolder {
 public:
  enum State : std::int32_t { kStopped = 0, kRunning = 1, kExecuting = 2, kPaused = 3, kExecutingPaused = 4 };
  static constexpr std::int32_t kNoCode = -2;
  static constexpr std::int32_t kTextCode = -1;
  static constexpr std::uint32_t kNoStart = 0xFFFFFFFF;
  static constexpr std::uint32_t kDefaultTimeSlice = 200;
  static constexpr std::size_t kInitialExecutorSlots = 1024;
  // A skip request runs text and instant commands synchronously; after this many steps (or
  // one time slice) it yields to the main loop and carries on at the next pass, so a polling
  // loop of instant commands cannot freeze the program.
  static constexpr std::uint32_t kSkipFeedStepLimit = 4096;

  Decoder(EvaluatorVariables* variables, NativeFunctionManager* natives, SecReader* scenario);
  ~Decoder() override;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Registers the executor under each of its codes; a later registration replaces an earlier
  // one; code -1 makes it the default executor.
  void addExecutor(CodeCmdExecutor* executor);
  // -1: the default executor; null for other negative codes or codes beyond the table.
  CodeCmdExecutor* getExecutor(std::int32_t code) const;
  std::size_t executorSlots() const { return executors_.size(); }
  void addListener(DecoderListener* listener);
  void removeListener(DecoderListener* listener);

  // Only when stopped: from position 0.
  void start();
  // Ends the running command; not completed stops the scenario with reason 0 first.
  void endCommand(bool completed);
  // State stopped, then every listener is told.
  void stop(std::int32_t reason);
  void skipFeed();
  bool isExecutingDefault() const {
    return (state_ == kExecuting || state_ == kExecutingPaused) && currentCode_ == kTextCode;
  }

  // One step; nothing unless running. Script errors of the command end it as failed.
  void step();
  // The task's run: one step, or steps for up to the time slice in continuous mode.
  void tick();
  void run() override { tick(); }

  void paused(const PauseEvent& event) override;
  void resumed(const PauseEvent& event) override;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;
  bool afterRead() override;
  bool resumeSavedCommand();

  CodeReader& reader() { return reader_; }
  const CodeReader& reader() const { return reader_; }
  SecReader* scenario() const { return scenario_; }
  State state() const { return state_; }
  CodeCmdExecutor* currentExecutor() const { return currentExecutor_; }
  std::int32_t currentCode() const { return currentCode_; }
  std::uint32_t currentStart() const { return currentStart_; }
  std::int32_t pauseCount() const { return pauseCount_; }
  bool continuous() const { return continuous_; }
  void setContinuous(bool on) { continuous_ = on; }
  std::uint32_t timeSlice() const { return timeSlice_; }
  void setTimeSlice(std::uint32_t ms) { timeSlice_ = ms; }
  bool hasSavedCommand() const { return savedCode_ != kNoCode; }
  std::int32_t savedCode() const { return savedCode_; }

 private:
  void beginCommand(std::int32_t code, CodeCmdExecutor* executor, std::uint32_t start);
  // At the next pass; a run already scheduled at once stays as it is (re-inserting the task for
  // every instant command would cost more than the command).
  void scheduleNow() {
    if (!isScheduled()) scheduleOnce(0);
  }
  void stepUnchecked();
  void runSkipFeed();
  void reportCommandFailure(const char* what);

  SecReader* scenario_;
  CodeReader reader_;
  std::vector<DecoderListener*> listeners_;
  State state_ = kStopped;
  std::vector<CodeCmdExecutor*> executors_;
  CodeCmdExecutor* defaultExecutor_ = nullptr;
  std::int32_t currentCode_ = kNoCode;
  CodeCmdExecutor* currentExecutor_ = nullptr;
  std::uint32_t currentStart_ = kNoStart;
  std::int32_t savedCode_ = kNoCode;
  std::uint32_t savedStart_ = kNoStart;
  std::vector<std::uint8_t> savedState_;
  std::int32_t pauseCount_ = 0;
  bool continuous_ = false;
  std::uint32_t timeSlice_ = kDefaultTimeSlice;
  // A skip request that yielded to the main loop and goes on at the next run.
  bool skipPending_ = false;
};

}  // namespace kiv
