// Widgets on the real SDL window inside Xvfb: a click through X input presses a button, and text
// typed through X input lands in an edit box.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_window.h"
#include "framework/ui/button.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/frame.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/wsty_parser.h"
#include "tests/support/timed_steps.h"
#include "tests/support/x11_screenshot.h"

namespace vell {
namespace {

using namespace wul;

// The ids and pixel positions here fix where the test clicks. #ok covers x 20 to 120 and y 20 to
// 50, so its middle is (70, 35); #edit is 200 by 30 at (20, 100), with its middle line at y 115.
// With the frame's one-pixel inset these lines move to y 36 and 116, the heights the scripts use.
// Moving or resizing a widget means changing the script coordinates too.
const char* const kSheet = R"(
box = FilledRectShape { color: #ff3070b0; };
abs = @position-absolute;
Frame { background-shape: FilledRectShape { color: #ffe0e0e0; }; layout: OverLayout { }; width: 320px; height: 240px; }
PushButton { view: ButtonView { shape: box; }; }
EditBox { view: EditBoxView { shape: box; }; }
#ok { position: abs; left: 20px; top: 20px; width: 100px; height: 30px; }
#edit { position: abs; left: 20px; top: 100px; width: 200px; height: 30px; }
)";

// Keeps the first value of every action in order of arrival, so a press that fires twice shows up
// as two entries instead of being hidden by a flag.
class Actions : public core::ActionListener {
 public:
  void onAction(const core::ActionEvent& e) override { values.push_back(e.values[0]); }
  std::vector<std::int32_t> values;
};

class WidgetApp : public core::App {
 public:
  WidgetApp() : App(u"e2e widgets") {}
  bool initialize() override {
    KeyCommandMap basic;
    basic.addBasicBindings();
    basic.makeCurrent();
    // Emptied before parsing, so that the rules in force come from kSheet and not from whatever
    // the sheet held before.
    getStyleSheet().clear();
    StyleSheetObjectFactory factory;
    // The end pointer is the start plus the string's length, which leaves the terminating zero out
    // of the parser's input.
    io::MemoryInputStream in(kSheet, kSheet + std::char_traits<char>::length(kSheet));
    wsty::ParseError error;
    if (!wsty::parseStyleSheet(in, &error, getStyleSheet(), factory)) return false;

    window = std::make_shared<core::Window>();
    // The test's scripts find the window by this exact title, anchored at both ends, so the two
    // must change together.
    window->setTitle(u"vell e2e widgets");
    window->setPosition(100, 80);
    window->setBaseClientSize(320, 240);
    window->setClientSize(320, 240);
    // The mouse and keyboard objects below are built on this window, so a failed creation has to
    // leave before them.
    if (!window->create()) return false;
    mouse = std::make_shared<core::WindowMouse>(*window);
    keyboard = std::make_shared<core::WindowKeyboard>(*window);
    window->setProperty("WindowMouse", mouse);
    window->setProperty("WindowKeyboard", keyboard);
    screen = std::make_shared<screen2d::Screen2DByWindow>(window);
    root = imagecompo::makeComponent<imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
    root->setFocusable(true);
    frame = imagecompo::makeComponent<Frame>(root.get(), "frame", "");
    // The names "ok" and "edit" are what the sheet's #ok and #edit rules select; with another name
    // a widget would lose its position and size.
    ok = imagecompo::makeComponent<PushButton>(frame.get(), "ok", "");
    edit = imagecompo::makeComponent<EditBox>(frame.get(), "edit", "");
    // 42 is the value the test expects back in values[0] of the action.
    ok->setActionEvent(42, 0, 0);
    ok->addActionListener(&actions);
    frame->pack();
    frame->show(true);
    flipper = std::make_unique<imagecompo::ScreenComponentFliper>(root.get());
    // The loop gets a plain pointer, while the member keeps ownership of the object.
    getMainLoop().addTimeWaitObject(flipper.get());
    setMainWindow(window);
    return true;
  }

  std::shared_ptr<core::Window> window;
  std::shared_ptr<core::WindowMouse> mouse;
  std::shared_ptr<core::WindowKeyboard> keyboard;
  std::shared_ptr<screen2d::Screen2DByWindow> screen;
  boost::intrusive_ptr<imagecompo::ScreenInputComponent> root;
  boost::intrusive_ptr<Frame> frame;
  boost::intrusive_ptr<PushButton> ok;
  boost::intrusive_ptr<EditBox> edit;
  std::unique_ptr<imagecompo::ScreenComponentFliper> flipper;
  Actions actions;
};

TEST(WidgetsE2e, AClickPressesTheButtonAndTypedTextReachesTheEditBox) {
  core::AppWin32::initializeProcess({u"e2e"});
  WidgetApp app;
  // Starting at -1 makes a step that never ran fail the checks for 0 at the end.
  int clickRc = -1, typeRc = -1;
  std::vector<std::int32_t> actionsAfterClick;
  using Step = testsupport::TimedSteps::Step;
  // Each input waits for what it makes: the button's action, the box's focus, the typed text.
  testsupport::TimedSteps driver(700, std::vector<Step>{
      Step(
          [&] {
            // The frame's content starts one pixel in (its background shape's inset).
            clickRc = testsupport::runBashScript(
                "w=$(xdotool search --name '^vell e2e widgets$' | head -1)\n"
                "xdotool windowfocus --sync $w\n"
                "xdotool mousemove --window $w --sync 70 36\n"
                "xdotool click 1\n");
          },
          [&] { return !app.actions.values.empty(); }),
      Step(
          [&] {
            // Copied before the second click, so the result of the button press can be judged
            // apart from anything the click on the edit box adds. The |= below keeps an earlier
            // failure: clickRc ends as 0 only when both scripts returned 0.
            actionsAfterClick = app.actions.values;
            // The click is delivered through the message pump: the box has the focus only once
            // the loop has run, so the typing comes in the next step.
            clickRc |= testsupport::runBashScript(
                "w=$(xdotool search --name '^vell e2e widgets$' | head -1)\n"
                "xdotool mousemove --window $w --sync 100 116\n"
                "xdotool click 1\n");
          },
          [&] { return app.edit->hasFocus(); }),
      Step(
          [&] {
            // Five letters and one BackSpace leave "Hell", which shows that a plain key press is
            // handled as well as typed characters.
            typeRc = testsupport::runBashScript(
                "w=$(xdotool search --name '^vell e2e widgets$' | head -1)\n"
                "xdotool windowfocus --sync $w\n"
                "xdotool type --delay 30 'Hello'\n"
                "xdotool key --delay 30 BackSpace\n");
          },
          [&] { return app.edit->getText() == u"Hell"; }),
  });
  // Scheduled before run(), whose loop has to be turning for the steps to go forward.
  driver.scheduleOnce(700);
  EXPECT_TRUE(app.run());
  EXPECT_EQ(clickRc, 0);
  EXPECT_EQ(typeRc, 0);
  EXPECT_EQ(actionsAfterClick, (std::vector<std::int32_t>{42}));
  // Still a single 42 after the whole run: neither the click on the edit box nor the typing
  // pressed the button again.
  EXPECT_EQ(app.actions.values, (std::vector<std::int32_t>{42}));
  EXPECT_EQ(app.edit->getText(), u"Hell");
}

}  // namespace
}  // namespace vell
