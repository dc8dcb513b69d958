// Program entry of the game. Until the application object exists this runs the main loop with
// a timer task that reports three ticks and ends the loop.
#include <cstdio>

#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/core/clock.h"
#include "framework/core/unhandled.h"
#include "framework/platform/platform.h"

namespace {
class Ticker : public vell::core::TimerTask {
 public:
  void run() override {
    std::printf("tick %d\n", ++count);
    std::fflush(stdout);
    if (count == 3) {
      cancel();
      vell::platform::postQuitMessage(0);
    }
  }
  int count = 0;
};
}  // namespace

int main() {
  vell::platform::initialize();
  vell::core::initClock();
  vell::core::MainLoop loop;
  vell::core::MainLoopMsgPumpWin32 pump;
  loop.addTimeWaitObject(&pump);
  loop.addTimeWaitObject(&vell::core::GlobalTimerTaskManager::getInstance());
  loop.addTimeWaitObject(&vell::core::MessagePump::getInstance());
  Ticker ticker;
  ticker.scheduleFixedRate(500, 500);
  vell::core::runMainLoopGuarded(loop);
  vell::platform::shutdown();
  return pump.exitCode();
}
