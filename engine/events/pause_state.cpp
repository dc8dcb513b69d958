/*
 * Counts pause requests and posts an event to the registered listeners when the count first leaves
 * zero and when it returns there. The script's own pause is a flag standing for one of those
 * counts, so it can be set, cleared, saved and loaded without disturbing the counts of others. Two
 * natives read and set that flag.
 */
#include "engine/events/pause_state.h"

#include <algorithm>

#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "framework/core/event_message.h"
#include "framework/io/stream.h"

namespace kiv {

// Nested pauses give one pair of events: pause, pause, resume, resume runs the count through 1, 2,
// 1, 0 and posts at the first and last step.
void PauseState::pause() {
  if (++count_ == 1) fireEvent({this, PauseEvent::kPaused});
}

// Needs an earlier matching pause: from 0 the count would drop to -1, and the next pause would
// reach 0 without an event.
void PauseState::resume() {
  if (--count_ == 0) fireEvent({this, PauseEvent::kResumed});
}

void PauseState::fireEvent(const PauseEvent& event) {
  auto handler = event.kind == PauseEvent::kPaused ? &PauseListener::paused : &PauseListener::resumed;
  for (PauseListener* l : listeners_) {
    if (l) vell::core::postEvent(l, event, handler);
  }
}

void PauseState::addListener(PauseListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void PauseState::removeListener(PauseListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

ScenarioPauseState::ScenarioPauseState(std::shared_ptr<PauseState> pauseState, ContextHolderList& gameHolders)
    : pauseState_(std::move(pauseState)) {
  gameHolders.push_back(this);
}

bool ScenarioPauseState::setPausedByScript(bool value) {
  // An unchanged value must leave the counter alone, or this holder would take a second count or
  // give back one it doesn't hold.
  if (value == pausedByScript_) return pausedByScript_;
  const bool previous = pausedByScript_;
  pausedByScript_ = value;
  if (value) {
    pauseState_->pause();
  } else {
    pauseState_->resume();
  }
  return previous;
}

bool ScenarioPauseState::clear() {
  if (pausedByScript_) {
    pausedByScript_ = false;
    pauseState_->resume();
  }
  return true;
}

void ScenarioPauseState::write(vell::io::OutputStream& out) { out.writeByte(pausedByScript_ ? 1 : 0); }

bool ScenarioPauseState::read(vell::io::InputStream& in) {
  // Through the setter, so loading a paused game while already paused adds no second count.
  setPausedByScript(vell::io::readUInt8(in) != 0);
  return true;
}

void ScenarioPauseState::initNativeFunctions(NativeFunctionManager& natives) {
  // {33116C1A-5C57-4D81-A558-A199859FAB8D}
  natives.addFunction(0x33116C1A, 0x5C57, 0x4D81, {0xA5, 0x58, 0xA1, 0x99, 0x85, 0x9F, 0xAB, 0x8D},
                      [this](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 0);
                        call.returnInt32(pausedByScript_ ? 1 : 0);
                      });
  // {EDC06A31-7F96-493F-963D-12371DB4692A}
  natives.addFunction(0xEDC06A31, 0x7F96, 0x493F, {0x96, 0x3D, 0x12, 0x37, 0x1D, 0xB4, 0x69, 0x2A},
                      [this](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1);
                        const bool value = call.int32Arg(0) != 0;
                        call.returnInt32(setPausedByScript(value) ? 1 : 0);
                      });
}

}  // namespace kiv
