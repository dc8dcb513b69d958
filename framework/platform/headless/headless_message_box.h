#pragma once
// Test controls of the headless message boxes: every box shown is recorded, and answered from a
// queue of scripted answers, else with the default answer.
#include <vector>

#include "framework/platform/message_box.h"

namespace vell::platform::headless {

// The boxes shown since the last clear, oldest first.
std::vector<MessageBoxRequest> messageBoxes();
void clearMessageBoxes();
// The next box answers `id` (answers are used in the order queued); 0 simulates a box that
// could not be shown.
void queueMessageBoxAnswer(int id);
// The answer when no scripted answer is left; -1 (the default) means the box's default button,
// as if the user pressed Enter.
void setDefaultMessageBoxAnswer(int id);
// Clears the records, the queue and the default answer (part of headless::reset).
void resetMessageBoxes();

}  // namespace vell::platform::headless
