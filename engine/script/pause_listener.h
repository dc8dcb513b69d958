#pragma once
// The listener side of the scenario pause counter. It lives here, below the events library that
// owns the counter, because the interpreter (the decoder) is itself one of its listeners.
#include <cstdint>

#include "framework/core/message.h"

namespace kiv {

class PauseState;

struct PauseEvent {
  enum Kind : std::int32_t { kPaused = 0, kResumed = 1 };
  PauseState* source = nullptr;
  std::int32_t kind = kPaused;
};

// Told of the counter's transitions through posted messages, on the main thread.
class PauseListener : public vell::core::MessageListener {
 public:
  ~PauseListener() override = default;
  virtual void paused(const PauseEvent& event) = 0;
  virtual void resumed(const PauseEvent& event) = 0;
};

}  // namespace kiv
