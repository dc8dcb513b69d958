#pragma once
// The one scenario pause counter of the engine. Every party that wants the scenario to stand
// still (engine windows, hidden frames, questions, the scenario's own script) holds one count
// for as long as it needs; listeners hear of the first pause and the last resume through posted
// messages.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/script/context_holder.h"
#include "engine/script/pause_listener.h"

namespace kiv {

class NativeFunctionManager;

class PauseState {
 public:
  PauseState() = default;
  PauseState(const PauseState&) = delete;
  PauseState& operator=(const PauseState&) = delete;

  // Count + 1; the first count fires a paused event.
  void pause();
  // Count - 1; giving back the last count fires a resumed event.
  void resume();
  // Posts the event to every listener, in registration order.
  void fireEvent(const PauseEvent& event);

  // Each listener once.
  void addListener(PauseListener* listener);
  void removeListener(PauseListener* listener);

  std::int32_t count() const { return count_; }
  const std::vector<PauseListener*>& listeners() const { return listeners_; }

 private:
  std::int32_t count_ = 0;
  std::vector<PauseListener*> listeners_;
};

// The scenario's own pause, saved with the game so a game paused by script loads paused.
class ScenarioPauseState final : public ContextHolder {
 public:
  // Registers itself as a holder of the game context.
  ScenarioPauseState(std::shared_ptr<PauseState> pauseState, ContextHolderList& gameHolders);

  // Takes or gives back this holder's one count; answers the previous value.
  bool setPausedByScript(bool value);
  bool pausedByScript() const { return pausedByScript_; }

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  void initNativeFunctions(NativeFunctionManager& natives);

 private:
  std::shared_ptr<PauseState> pauseState_;
  bool pausedByScript_ = false;
};

}  // namespace kiv
