/*
 * Gives widget tests a complete in-memory UI: input injected into a MemoryScreen2D goes to widgets
 * under a ScreenInputComponent, and a Recorder can note the events they post. Delivery is queued,
 * so the click and key helpers drain the message pump before they return, and advance steps the
 * clock for timers. WidgetTest sets up fonts, key bindings, style sheet, screen and root;
 * FrameTest adds the frame that parents the widgets under test. Teardown runs the other way, from
 * the frame to the root to the style sheet.
 */
#pragma once
// The widget tests' world: a headless screen with injectable input under a screen input root,
// the basic key bindings, a private font setup, a fixture style sheet that gives every widget
// and every "-wul-" part its view and layout, a hand-driven clock, and a recorder of posted
// notifications.
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/font.h"
#include "framework/platform/headless/headless.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/slider.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "tests/support/style_sheet_loader.h"
#include "tests/support/headless_test.h"

namespace vell::wul::widgettest {

// Shapes inset by 1; one font for every text.
inline const char* const kFixtureSheet = R"(
box = FilledRectShape { color: #ff808080; };
font = TextRenderer { face: "IPAGothic"; height: 16px; };
bview = ButtonView { shape: box; text-renderer: font; };
abs = @position-absolute;
PushButton { view: bview; }
ToggleButton { view: bview; }
RadioButton { view: bview; }
TextLabel { text-renderer: font; }
Frame { view: FrameView { client-shape: box; }; background-shape: box; layout: OverLayout { }; }
EditBox { view: EditBoxView { shape: box; text-renderer: font; }; }
Slider { view: SliderView { thumb-button-view: bview; track-shape: box; }; }
ScrollTrack { view: ScrollTrackView { thumb-button-view: bview; }; }
Scrollbar { layout: FlowLayout { gap-col: 0px; }; }
.-wul-v-scrollbar-up { width: 16px; height: 16px; }
.-wul-v-scrollbar-down { width: 16px; height: 16px; }
.-wul-v-scrollbar-track { view: ScrollTrackView { vertical: 1; thumb-button-view: bview; };
                          width: 16px; height: 0px; spring-bottom: -1; }
.-wul-h-scrollbar-up { width: 16px; height: 16px; }
.-wul-h-scrollbar-down { width: 16px; height: 16px; }
.-wul-h-scrollbar-track { width: 0px; height: 16px; spring-right: -1; }
ListBox { layout: FlowLayout { gap-col: 0px; }; }
.-wul-listbox-content { layout: FlowLayout { flow-dir: 1; gap-col: 0px; }; width: 0px; spring-right: -1; }
.-wul-listbox-vscroll { layout: FlowLayout { flow-dir: 1; gap-col: 0px; }; width: 16px; height: 100%; }
.-wul-listbox-item-button { view: bview; width: 100%; height: 20px; }
.-wul-listbox-item-text1 { width: 50%; height: 20px; }
.-wul-listbox-item-text2 { width: 50%; height: 20px; }
DropDownList { layout: FlowLayout { gap-col: 0px; }; background-shape: box; }
.-wul-dropdownlist-selected-text { width: 0px; height: 20px; spring-right: -1; }
.-wul-dropdownlist-button { view: bview; width: 20px; height: 20px; }
.-wul-dropdownlist-listbox { width: 120px; height: 60px; }
ScrollablePanel { width: 100px; height: 80px; }
.-wul-scrollablepanel-window { layout: OverLayout { }; }
.-wul-scrollablepanel-vscroll { layout: FlowLayout { flow-dir: 1; gap-col: 0px; }; width: 16px; }
.-wul-scrollablepanel-hscroll { layout: FlowLayout { gap-col: 0px; }; height: 16px; }
ToolTip { text-renderer: font; background-shape: box; width: 60px; height: 20px; }
SliderTip { text-renderer: font; width: 40px; height: 20px; }

#frame { width: 640px; height: 480px; }
#ok { position: abs; left: 10px; top: 10px; width: 80px; height: 24px; tooltip-text: "OK"; }
#cancel { position: abs; left: 100px; top: 10px; width: 80px; height: 24px; }
#toggle { position: abs; left: 190px; top: 10px; width: 80px; height: 24px; }
#radio0 { position: abs; left: 10px; top: 40px; width: 80px; height: 24px; }
#radio1 { position: abs; left: 100px; top: 40px; width: 80px; height: 24px; }
#label { position: abs; left: 300px; top: 10px; width: 100px; height: 24px; }
#edit { position: abs; left: 10px; top: 80px; width: 120px; height: 24px; }
#slider { position: abs; left: 10px; top: 120px; width: 117px; height: 17px; }
#vslider { position: abs; left: 200px; top: 120px; width: 17px; height: 117px;
           view: SliderView { vertical: 1; thumb-button-view: bview; }; }
#bar { position: abs; left: 300px; top: 120px; width: 16px; height: 100px;
       layout: FlowLayout { flow-dir: 1; gap-col: 0px; }; }
#list { position: abs; left: 10px; top: 260px; width: 120px; height: 60px; }
#drop { position: abs; left: 200px; top: 260px; width: 120px; height: 20px; }
#scroller { position: abs; left: 400px; top: 260px; }
#content { width: 300px; height: 200px; }
)";

// Makes the two slider views from their records.
inline StyleObjectMakers widgetMakers() {
  // Starts from the default makers so that every other style object is still made as usual; the
  // two assignments must come after it or the defaults would replace them.
  StyleObjectMakers m = defaultStyleObjectMakers();
  m.scrollTrackView = [](const ScrollTrackViewProps& p) { return std::make_shared<ScrollTrackView>(p); };
  m.sliderView = [](const SliderViewProps& p) { return std::make_shared<SliderView>(p); };
  return m;
}

class WidgetTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the steps below build on it. Fonts, key bindings and
    // the style sheet are in place before the root component and any widget of a test exist.
    HeadlessTest::SetUp();
    setClockMs(1000);
    useFixtureFonts();
    KeyCommandMap basic;
    basic.addBasicBindings();
    basic.makeCurrent();
    loadSheet(kFixtureSheet);
    // The same 640 by 480 as the sheet's #frame rule and FrameTest::layOut; change the three
    // together.
    screen = std::make_shared<screen2d::MemoryScreen2D>(640, 480);
    root = imagecompo::makeComponent<imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
    root->setFocusable(true);
  }
  void TearDown() override {
    // The root goes before the style sheet is cleared and before the base fixture shuts down, so
    // that this reference does not keep a component alive past either. A test's own component
    // pointers should be gone by then too.
    root.reset();
    getStyleSheet().clear();
    HeadlessTest::TearDown();
  }

  static void useFixtureFonts() {
    // A function-local static runs its initialiser once per process, so the first test writes and
    // loads the configuration and later tests pass straight through.
    static const bool done = [] {
      const auto dir = std::filesystem::temp_directory_path() / "vell-ui-widget-fonts";
      std::filesystem::create_directories(dir);
      const auto conf = dir / "fonts.conf";
      // Opening truncates, so a file left by an earlier run is rewritten in full. The
      // configuration names just two font directories and its own cache, which keeps text metrics
      // from depending on the other fonts installed.
      std::ofstream out(conf);
      out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             "<dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
             "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
             "<cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
      // The stream must be closed before the path is handed on; otherwise buffered text might not
      // have reached the file when it is read.
      out.close();
      return platform::useFontConfigFile(conf.string());
    }();
    (void)done;
  }

  static void loadSheet(const std::string& text) {
    // The factory carries widgetMakers, so the SliderView and ScrollTrackView records in the text
    // become real view objects. It lives only for this call.
    StyleSheetObjectFactory factory(widgetMakers());
    loadTestStyleSheet(text, factory);
  }

  screen2d::MemoryScreen2DInput& in() { return screen->input(); }

  // Every posted message, including those posted while delivering.
  static void drain() {
    // Stops when dispatchOne reports that nothing was delivered. A handler that always posts
    // another message would therefore keep this loop going.
    while (core::MessagePump::getInstance().dispatchOne()) {
    }
  }
  // Moves the clock a millisecond at a time, firing timers and delivering messages.
  static void advance(std::uint64_t ms) {
    // Messages already waiting are delivered at the old time, before the clock moves; advance(0)
    // does nothing else.
    drain();
    for (std::uint64_t i = 0; i < ms; ++i) {
      // Single steps keep the order of events: with advance(3), messages from a timer due after 2
      // ms are handled before the third millisecond begins. One jump of 3 ms would let later
      // timers fire before those messages were seen.
      platform::headless::advanceMs(1);
      core::GlobalTimerTaskManager::getInstance().process();
      drain();
    }
  }
  void click(std::int32_t x, std::int32_t y) {
    // The move comes first so that the pointer is already at the target when the button goes down.
    // Nothing is delivered between the three inputs; the drain at the end handles what they
    // posted.
    in().mouseMoved(x, y);
    in().mousePressed(0, x, y, 1);
    in().mouseReleased(0, x, y, 0);
    drain();
  }
  void press(std::int32_t keyCode) {
    // Unlike click, this drains between down and up, so the effects of the key going down are
    // complete before the release arrives.
    in().key(keyCode, true);
    drain();
    in().key(keyCode, false);
    drain();
  }
  void type(const std::u32string& text) {
    // One code point at a time, with its messages delivered before the next, so each character
    // meets the state the previous one left. Only character input is sent, with no key down or up.
    for (char32_t c : text) {
      in().character(static_cast<std::int32_t>(c));
      drain();
    }
  }
  void paint() {
    // Painting the dirty areas comes before presenting, so that what is presented includes them.
    root->paintDirtyRects();
    root->present();
  }

  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<imagecompo::ScreenInputComponent> root;
};

// Shorthand for makeComponent. The static_cast forwards each argument as std::forward would,
// keeping lvalues and rvalues apart.
template <class T, class... A>
boost::intrusive_ptr<T> make(A&&... a) {
  return imagecompo::makeComponent<T>(static_cast<A&&>(a)...);
}

// Notes every change and action event as text, in delivery order.
class Recorder : public core::ChangeListener, public core::ActionListener {
 public:
  void onChanged(const core::ChangeEvent& e) override {
    // The text is the changed code, then the value: changed 2 with value 5 is logged as "change 2
    // 5".
    log.push_back("change " + std::to_string(e.changed) + " " + std::to_string(e.value));
    sources.push_back(e.source);
  }
  void onAction(const core::ActionEvent& e) override {
    // Only the first of the event's values is noted.
    log.push_back("action " + std::to_string(e.values[0]));
    sources.push_back(e.source);
  }
  // Hands over the log and leaves it empty, so the next call returns just what came in between.
  // The sources are dropped with it; look at them before calling.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    sources.clear();
    return out;
  }
  std::vector<std::string> log;
  // Entry i is the source of log[i]. The pointers own nothing and serve for comparing identity.
  std::vector<const void*> sources;
};

}  // namespace vell::wul::widgettest

#include "framework/ui/frame.h"

namespace vell::wul::widgettest {

// A shown frame "frame" over the whole screen, holding the focus, with its children placed.
class FrameTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Needs the root made by WidgetTest::SetUp. The frame is not sized or shown yet: a test adds
    // its children first and then calls layOut.
    frame = make<Frame>(root.get(), "frame", "");
  }
  void TearDown() override {
    // Released before the base class drops the root, its parent.
    frame.reset();
    WidgetTest::TearDown();
  }
  // Lays the frame's children out and shows it.
  void layOut() {
    // Size first, then show, then deliver what both posted; positions read before this call are
    // not the laid-out ones.
    frame->setSize(Size{640, 480}, Size{640, 480});
    frame->show(true);
    drain();
  }
  // The centre of a component in screen coordinates.
  Point centerOf(const imagecompo::Component& c) const {
    // Halves round down: a 117 by 17 slider is hit 58 across and 8 down from its corner.
    Point p{c.getRect().x + c.getRect().width / 2, c.getRect().y + c.getRect().height / 2};
    root->convertPointFrom(&c, p);
    return p;
  }
  Point screenPoint(const imagecompo::Component& c, std::int32_t x, std::int32_t y) const {
    Point p{x, y};
    root->convertPointFrom(&c, p);
    return p;
  }
  void clickOn(const imagecompo::Component& c) {
    // The position is read at the time of the call, so the component must already be laid out.
    const Point p = centerOf(c);
    click(p.x, p.y);
  }

  boost::intrusive_ptr<Frame> frame;
};

}  // namespace vell::wul::widgettest
