// A controller on the real SDL path: SDL's virtual joystick stands in for the device, and its
// axis and button changes arrive at the keyboard listeners as the controller keys.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_joy_to_key.h"
#include "framework/core/window_keyboard.h"
#include "framework/platform/platform.h"
#include "tests/support/timed_steps.h"

namespace vell {
namespace {

struct Presses : core::WindowKeyboardListener {
  void onKey(core::WindowKeyboardEvent& e) override {
    if (!e.repeat) codes.push_back(e.pressed ? e.code : -e.code);
  }
  std::vector<std::int32_t> codes;
};

class JoyApp : public core::App {
 public:
  JoyApp() : App(u"e2e joystick") {}
  bool initialize() override {
    window = std::make_shared<core::Window>();
    window->setTitle(u"vell e2e joystick");
    window->setClientSize(200, 100);
    if (!window->create()) return false;
    keyboard = std::make_shared<core::WindowKeyboard>(*window);
    joy = std::make_shared<core::WindowJoyToKey>(*window);
    keyboard->addListener(&presses);
    setMainWindow(window);
    return true;
  }
  Presses presses;
  std::shared_ptr<core::Window> window;
  std::shared_ptr<core::WindowKeyboard> keyboard;
  std::shared_ptr<core::WindowJoyToKey> joy;
};

TEST(JoystickE2e, AVirtualControllersStickAndButtonBecomeKeys) {
  core::AppWin32::initializeProcess({u"e2e"});
  JoyApp app;
  SDL_Joystick* stick = nullptr;
  using Step = testsupport::TimedSteps::Step;
  // Each change of the stick waits until the key it makes (or takes back) has arrived.
  auto heard = [&](std::size_t count) { return [&, count] { return app.presses.codes.size() >= count; }; };
  testsupport::TimedSteps steps(150, std::vector<Step>{
      Step([&] {
        // Video (and with it the controllers) is up once the application runs.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr);
        app.joy->setEnabled(true);
      }),
      Step([&] { SDL_JoystickSetVirtualAxis(stick, 0, -32768); }, heard(1)),  // full left
      Step([&] { SDL_JoystickSetVirtualAxis(stick, 0, 0); }, heard(2)),
      Step([&] { SDL_JoystickSetVirtualButton(stick, 0, 1); }, heard(3)),
      Step([&] { SDL_JoystickSetVirtualButton(stick, 0, 0); }, heard(4)),
      Step([&] { SDL_JoystickSetVirtualAxis(stick, 1, 32767); }, heard(5)),  // full down
      Step([] {}),
  });
  steps.scheduleOnce(200);
  EXPECT_TRUE(app.run());
  app.joy.reset();
  if (stick) SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(0);
  EXPECT_EQ(app.presses.codes, (std::vector<std::int32_t>{272, -272, 288, -288, 275}));
}

}  // namespace
}  // namespace vell
