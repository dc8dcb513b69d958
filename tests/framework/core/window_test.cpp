/*
 * Tests Window and its Win32 implementation on the headless window system: creation, message
 * listeners, placement, full screen, properties, icons and focus. Tests call the public Window
 * methods or imitate the user, then compare what Window reports with the state the window system
 * holds for the same handle. Much of it rests on the difference between the restored size and
 * position, which the plain getters return, and the present ones, which the getCurrent methods
 * return. Many settings count only before create(), so the order of setters and creation matters
 * in nearly each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "tests/framework/core/window_fixture.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;
namespace pf = platform;
using testsupport::RecordingListener;
using testsupport::pumpAll;

class WindowWin32Test : public testsupport::WindowTest {
 protected:
  static WindowWin32Raw& raw(Window& w) { return WindowWin32::fromWindow(&w)->getRaw(); }
  // Read afresh at each call, because the stored handle is 0 before creation and again after the
  // window is destroyed. Keep a copy when the old handle is still needed afterwards.
  static pf::HWND handle(Window& w) { return raw(w).hwnd; }

  std::unique_ptr<Window> makeCreated(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    auto win = std::make_unique<Window>();
    win->setPosition(x, y);
    win->setClientSize(w, h);
    // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
    // function that returns a window.
    EXPECT_TRUE(win->create());
    return win;
  }
};

// The expected names need the counter to stand at 0 when this test begins, whatever ran before it.
// A name set by hand gets no such number, so a second window with the same name fails to register
// its class and is left without a handle.
TEST_F(WindowWin32Test, GeneratedClassNamesCountFromZeroAndANameIsRegisteredOnce) {
  Window a, b;
  ASSERT_TRUE(a.create());
  ASSERT_TRUE(b.create());
  EXPECT_TRUE(pf::isWindowClassRegistered(u"quorbind WindowWin32RawCreateParam 0"));
  EXPECT_TRUE(pf::isWindowClassRegistered(u"quorbind WindowWin32RawCreateParam 1"));
  EXPECT_FALSE(pf::isWindowClassRegistered(u"quorbind WindowWin32RawCreateParam 2"));
  EXPECT_FALSE(a.create());  // already created

  Window c, d;
  c.setClassName(u"app-id");
  d.setClassName(u"app-id");
  EXPECT_TRUE(c.create());
  EXPECT_FALSE(d.create());  // a class of that name exists already
  EXPECT_EQ(handle(d), 0u);
}

// While WM_CREATE is handled the raw window's own handle is still 0, so a listener must use the
// handle passed with the message.
TEST_F(WindowWin32Test, CreateMessageArrivesBeforeTheHandleIsStored) {
  struct CreateSpy : RecordingListener {
    pf::LRESULT onMessage(pf::HWND h, std::uint32_t m, pf::WPARAM w, pf::LPARAM l, bool& consumed) override {
      if (m == pf::WM_CREATE) {
        createHandle = h;
        rawHandleAtCreate = rawWindow->hwnd;
      }
      return RecordingListener::onMessage(h, m, w, l, consumed);
    }
    WindowWin32Raw* rawWindow = nullptr;
    pf::HWND createHandle = 0;
    // Starts at 1 so that the 0 expected below can only come from the handler having run.
    pf::HWND rawHandleAtCreate = 1;
  } spy;
  Window w;
  spy.rawWindow = &raw(w);
  raw(w).addListener(&spy);
  ASSERT_TRUE(w.create());
  EXPECT_NE(spy.createHandle, 0u);
  EXPECT_EQ(spy.rawHandleAtCreate, 0u);
  EXPECT_EQ(handle(w), spy.createHandle);
  EXPECT_FALSE(hl::windowState(handle(w)).visible);  // hidden until shown
}

TEST_F(WindowWin32Test, AConsumingListenerStopsTheChainAndTheDefaultHandling) {
  std::vector<std::string> log;
  // Declared before the window, because its raw window calls the listeners again while it is being
  // destroyed.
  RecordingListener p(&log, "p"), q(&log, "q"), r(&log, "r");
  auto w = makeCreated(0, 0, 100, 100);
  raw(*w).addListener(&p);
  raw(*w).addListener(&q);
  raw(*w).addListener(&r);
  raw(*w).addListener(&p);  // once only
  q.consume = pf::WM_CLOSE;
  q.result = 7;
  EXPECT_EQ(pf::sendMessage(handle(*w), pf::WM_CLOSE, 0, 0), 7);
  // 16 is WM_CLOSE. The consuming listener still logs the message, the one after it never sees it,
  // and the listener's result 7 becomes the return value of sendMessage.
  EXPECT_EQ(log, (std::vector<std::string>{"p:16", "q:16"}));
  EXPECT_TRUE(pf::isWindow(handle(*w)));  // the default handling would have destroyed it

  // Not consumed: every listener sees it and the default handling closes the window.
  q.consume = 0xFFFFFFFF;
  log.clear();
  const pf::HWND h = handle(*w);
  pf::sendMessage(h, pf::WM_CLOSE, 0, 0);
  EXPECT_FALSE(pf::isWindow(h));
  EXPECT_EQ(handle(*w), 0u);
  // The default handling of WM_CLOSE destroys the window, which sends WM_DESTROY (2) and then
  // WM_NCDESTROY (130) through the same chain. The listeners stay registered although the handle
  // is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"p:16", "q:16", "r:16", "p:2", "q:2", "r:2", "p:130", "q:130", "r:130"}));

  // The raw window's destruction tells every listener, in registration order, and forgets them.
  log.clear();
  w.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"p:destroyed", "q:destroyed", "r:destroyed"}));
}

TEST_F(WindowWin32Test, AListenerRemovedDuringAMessageIsSkipped) {
  struct Remover : RecordingListener {
    pf::LRESULT onMessage(pf::HWND h, std::uint32_t m, pf::WPARAM w, pf::LPARAM l, bool& consumed) override {
      // The remover is registered first, so the victim is taken out while the message is still on
      // its way to it. Dispatch has to cope with a list that changes under it.
      if (m == pf::WM_USER) rawWindow->removeListener(victim);
      return RecordingListener::onMessage(h, m, w, l, consumed);
    }
    WindowWin32Raw* rawWindow = nullptr;
    WindowWin32RawListener* victim = nullptr;
  } remover;
  RecordingListener victim;
  auto w = makeCreated(0, 0, 50, 50);
  remover.rawWindow = &raw(*w);
  remover.victim = &victim;
  raw(*w).addListener(&remover);
  raw(*w).addListener(&victim);
  pf::sendMessage(handle(*w), pf::WM_USER, 0, 0);
  EXPECT_FALSE(victim.saw(pf::WM_USER));
  // Removal is not destruction: a listener taken out by hand gets no destroyed call.
  EXPECT_EQ(victim.destroyedCalls, 0);
}

TEST_F(WindowWin32Test, CentredPositionUsesTheOuterSizeAndClampsOnlyY) {
  // Insets are left, top, right and bottom, so the frame adds 8 to the width and 28 to the height.
  hl::setFrameInsets(4, 24, 4, 4);
  struct Case {
    std::int32_t w, h;
    pf::POINT outer;
  };
  // Worked through: x = (1024 - 648) / 2 = 188 and y = (768 - 508) / 2 = 130. The second case
  // gives y = (768 - 928) / 2 = -80, raised to 0 so that the title bar stays reachable; the third
  // gives x = (1024 - 1208) / 2 = -92, which is kept.
  const Case cases[] = {
      {640, 480, {188, 130}},   // outer 648 x 508 on 1024 x 768
      {640, 900, {188, 0}},     // taller than the screen: y = 0
      {1200, 300, {-92, 220}},  // wider than the screen: x stays negative
  };
  for (const Case& c : cases) {
    Window win;
    // Asked for before the size is known, so the position can't be worked out until create() has
    // both the size and the frame.
    win.setCenterPosition();
    win.setClientSize(c.w, c.h);
    ASSERT_TRUE(win.create());
    EXPECT_EQ(win.getCurrentPosition(), (WindowPoint{c.outer.x, c.outer.y})) << c.w << "x" << c.h;
    EXPECT_EQ(win.getClientSize(), (WindowSize{c.w, c.h}));
    EXPECT_EQ(hl::windowState(handle(win)).client.left, c.outer.x + 4);
  }
}

// These setters are ignored without an error once the window exists. setClientSize and setTitle
// are different: they act on a live window too, as the next test shows.
TEST_F(WindowWin32Test, CreationParametersChangeNothingOnceCreated) {
  auto w = makeCreated(30, 40, 200, 100);
  const pf::HWND h = handle(*w);
  w->setPosition(500, 500);
  w->setCenterPosition();
  w->setDefaultSize();
  w->setClassName(u"late");
  w->setWhiteBackground();
  EXPECT_EQ(w->getPosition(), (WindowPoint{30, 40}));
  EXPECT_EQ(w->getClientSize(), (WindowSize{200, 100}));
  EXPECT_FALSE(pf::isWindowClassRegistered(u"late"));
  w->show();
  EXPECT_EQ(hl::windowState(h).backgroundPaints, 0);  // no white class background was set
}

TEST_F(WindowWin32Test, PlacementRoundTrips) {
  hl::setFrameInsets(3, 20, 3, 3);
  auto w = std::make_unique<Window>();
  w->setTitle(u"before");
  w->setPosition(30, 40);
  w->setClientSize(320, 240);
  w->setWhiteBackground();
  ASSERT_TRUE(w->create());
  const pf::HWND h = handle(*w);
  EXPECT_EQ(hl::windowState(h).title, u"before");
  w->setTitle(u"after");
  EXPECT_EQ(hl::windowState(h).title, u"after");

  EXPECT_EQ(w->getPosition(), (WindowPoint{30, 40}));
  // The position is that of the outer frame: the client area starts at 30 + 3 and 40 + 20 and is
  // 320 by 240.
  EXPECT_EQ(hl::windowState(h).client, (pf::RECT{33, 60, 353, 300}));
  w->setClientSize(400, 300);
  EXPECT_EQ(w->getClientSize(), (WindowSize{400, 300}));
  // Takes off the frame, 406 - 6 = 400 and 323 - 23 = 300, so the client size must not change.
  w->setWindowSize(406, 323);  // outer size
  EXPECT_EQ(w->getClientSize(), (WindowSize{400, 300}));

  EXPECT_TRUE(w->isResizable());
  w->setResizable(false);
  EXPECT_FALSE(w->isResizable());
  EXPECT_FALSE(hl::windowState(h).resizable);
  w->setResizable(true);
  EXPECT_TRUE(hl::windowState(h).resizable);

  w->show();
  EXPECT_TRUE(hl::windowState(h).visible);
  EXPECT_EQ(hl::windowState(h).backgroundPaints, 1);  // painted by the default handling at once
  EXPECT_TRUE(w->hasFocus());

  // The headless call names the client origin, so with insets of 3 and 20 the outer corner lands
  // at 100, 100.
  hl::userMove(h, 103, 120);  // the user drags the window
  EXPECT_EQ(w->getPosition(), (WindowPoint{100, 100}));
  w->showMaximized();
  EXPECT_TRUE(w->isMaximized());
  // The outer frame fills 1024 x 768 and the client area lies inside it, 1018 x 745. The plain
  // getters below must go on giving the restored placement.
  EXPECT_EQ(hl::windowState(h).client, (pf::RECT{3, 20, 1021, 765}));
  EXPECT_EQ(w->getPosition(), (WindowPoint{100, 100}));
  EXPECT_EQ(w->getClientSize(), (WindowSize{400, 300}));
  EXPECT_EQ(w->getCurrentClientSize(), (WindowSize{1018, 745}));
  w->showNormal();
  EXPECT_FALSE(w->isMaximized());
  EXPECT_EQ(hl::windowState(h).client, (pf::RECT{103, 120, 503, 420}));
}

TEST_F(WindowWin32Test, WhileMaximisedSetClientSizeChangesOnlyTheRestoredSize) {
  // A panel at the top of the desktop: restored positions are kept in workspace coordinates.
  hl::setMonitors({hl::Monitor{pf::RECT{0, 0, 1024, 768}, pf::RECT{0, 32, 1024, 768}, {}, {}}});
  hl::setFrameInsets(2, 18, 2, 2);
  auto w = makeCreated(200, 150, 320, 200);
  const pf::HWND h = handle(*w);
  w->show();
  hl::userMaximize(h);
  pf::WINDOWPLACEMENT wp;
  ASSERT_TRUE(pf::getWindowPlacement(h, wp));
  // The placement counts from the work area, which begins 32 pixels down, so 150 is stored as 118.
  // getPosition() has to add the 32 back, or each round trip would shift the window.
  EXPECT_EQ(wp.rcNormalPosition.top, 150 - 32);  // workspace coordinates
  EXPECT_EQ(w->getPosition(), (WindowPoint{200, 150}));
  EXPECT_EQ(w->getClientSize(), (WindowSize{320, 200}));

  w->setClientSize(500, 400);
  EXPECT_TRUE(w->isMaximized());
  // The maximised window fills the work area of 1024 x 736; less the frame of 4 and 20 this gives
  // 1020 x 716, untouched by the new size.
  EXPECT_EQ(w->getCurrentClientSize(), (WindowSize{1020, 716}));
  EXPECT_EQ(w->getClientSize(), (WindowSize{500, 400}));
  EXPECT_EQ(w->getPosition(), (WindowPoint{200, 150}));
  pumpAll();
  hl::userRestore(h);
  EXPECT_EQ(w->getCurrentClientSize(), (WindowSize{500, 400}));
  EXPECT_EQ(w->getPosition(), (WindowPoint{200, 150}));

  // Minimised works the same way.
  hl::userMinimize(h);
  EXPECT_TRUE(w->isMinimized());
  w->setClientSize(250, 150);
  EXPECT_EQ(w->getClientSize(), (WindowSize{250, 150}));
  w->activate();  // restores a minimised window and gives it the focus
  EXPECT_FALSE(w->isMinimized());
  EXPECT_TRUE(w->hasFocus());
  EXPECT_EQ(w->getCurrentClientSize(), (WindowSize{250, 150}));
}

TEST_F(WindowWin32Test, SizeMessagesTellTheKindAndTheClientSize) {
  RecordingListener spy;
  auto w = makeCreated(10, 10, 300, 200);
  // Added after creation so that sizes reported while the window is being made are not counted.
  raw(*w).addListener(&spy);
  w->show();
  const pf::HWND h = handle(*w);
  hl::userResize(h, 320, 240);
  hl::userMaximize(h);
  hl::userMinimize(h);
  pumpAll();
  std::vector<std::pair<pf::WPARAM, pf::LPARAM>> sizes;
  for (std::size_t i = 0; i < spy.messages.size(); ++i)
    if (spy.messages[i] == pf::WM_SIZE) sizes.push_back(spy.params[i]);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], (std::pair<pf::WPARAM, pf::LPARAM>{pf::SIZE_RESTORED, pf::makeLParam(320, 240)}));
  // No frame insets are set in this test, so the maximised client area is the whole screen.
  EXPECT_EQ(sizes[1], (std::pair<pf::WPARAM, pf::LPARAM>{pf::SIZE_MAXIMIZED, pf::makeLParam(1024, 768)}));
  EXPECT_EQ(sizes[2], (std::pair<pf::WPARAM, pf::LPARAM>{pf::SIZE_MINIMIZED, 0}));
}

TEST_F(WindowWin32Test, InFullScreenStyleAndSizeChangesGoToTheSavedWindowedState) {
  auto w = makeCreated(10, 20, 300, 200);
  const pf::HWND h = handle(*w);
  WindowWin32Raw& r = raw(*w);
  const std::uint32_t liveStyle = pf::getWindowStyle(h);
  // Full screen is imitated by filling in the raw fields by hand; the real window keeps its size
  // and style. That way a change that reaches the live window instead of the saved state shows up
  // at once.
  r.fullscreen = true;
  r.savedStyle = liveStyle;
  r.savedRect = pf::RECT{10, 20, 310, 220};
  r.savedClientWidth = 300;
  r.savedClientHeight = 200;

  w->setResizable(false);
  EXPECT_EQ(pf::getWindowStyle(h), liveStyle);  // the live window is untouched
  EXPECT_EQ(r.savedStyle & pf::WS_THICKFRAME, 0u);
  EXPECT_FALSE(w->isResizable());
  w->setStylePopup();
  EXPECT_EQ(r.savedStyle & pf::WS_POPUP, pf::WS_POPUP);
  EXPECT_EQ(pf::getWindowStyle(h), liveStyle);

  w->setClientSize(640, 480);
  EXPECT_EQ(w->getClientSize(), (WindowSize{640, 480}));
  // The saved corner stays and the far edges follow the size: 10 + 640 = 650 and 20 + 480 = 500.
  EXPECT_EQ(r.savedRect, (pf::RECT{10, 20, 650, 500}));
  EXPECT_EQ(w->getPosition(), (WindowPoint{10, 20}));
  EXPECT_EQ(w->getCurrentClientSize(), (WindowSize{300, 200}));
  w->setWindowSize(700, 500);
  EXPECT_EQ(w->getClientSize(), (WindowSize{700, 500}));
  // The flag was set without a real switch, so it is taken back before the window is destroyed.
  r.fullscreen = false;
}

TEST_F(WindowWin32Test, FullscreenStateFollowsTheImplementation) {
  struct Impl : WindowWin32FullscreenImpl {
    bool setFullscreen(bool wanted) override {
      asked.push_back(wanted);
      return ok;
    }
    std::vector<bool> asked;
    bool ok = false;
  } impl;
  Window w;
  EXPECT_TRUE(w.setFullscreen(true));  // no implementation: the state alone
  EXPECT_TRUE(w.isFullscreen());
  EXPECT_TRUE(w.setFullscreen(true));
  // Installed after the first switches, so the implementation is not asked about those; the two
  // false entries at the end are the failed and the successful attempt to leave full screen.
  WindowWin32::fromWindow(&w)->setFullscreenImpl(&impl);
  EXPECT_FALSE(w.setFullscreen(false));
  EXPECT_TRUE(w.getFullscreen());  // a failed switch keeps the state
  impl.ok = true;
  EXPECT_TRUE(w.setFullscreen(false));
  EXPECT_FALSE(w.isFullscreen());
  EXPECT_EQ(impl.asked, (std::vector<bool>{false, false}));
}

TEST_F(WindowWin32Test, PropertiesAreFoundByTypeAndReleasedWhileTheWindowExists) {
  struct Feature {
    explicit Feature(Window* w) : window(w) {}
    // Writes through windowAlive without a check, so the pointer must be set before the last
    // reference goes.
    ~Feature() { *windowAlive = pf::isWindow(WindowWin32::fromWindow(window)->getRaw().hwnd); }
    Window* window;
    bool* windowAlive = nullptr;
  };
  bool aliveAtRelease = false;
  auto w = makeCreated(0, 0, 10, 10);
  auto f = std::make_shared<Feature>(w.get());
  f->windowAlive = &aliveAtRelease;
  w->setProperty("WindowMouse", std::make_shared<int>(5));
  w->setProperty("WindowKeyboard", f);
  // Leaves the window as the sole owner, so the destructor runs inside w.reset() and can tell
  // whether the handle was still valid then.
  f.reset();
  ASSERT_NE(w->findProperty<std::shared_ptr<Feature>>(), nullptr);
  // The lookup goes by the stored type and takes no name. It returns a pointer to the stored
  // shared_ptr, hence the two dereferences, and null when no property has that type.
  EXPECT_EQ(**w->findProperty<std::shared_ptr<int>>(), 5);
  EXPECT_EQ(w->findProperty<std::shared_ptr<long>>(), nullptr);
  w.reset();
  EXPECT_TRUE(aliveAtRelease);
}

TEST_F(WindowWin32Test, ShowUsesTheStartUpCommandOrMaximised) {
  auto w = makeCreated(0, 0, 100, 100);
  w->setShowMaximized();
  w->show();
  EXPECT_TRUE(hl::windowState(handle(*w)).maximized);
  auto v = makeCreated(0, 0, 100, 100);
  v->show();
  EXPECT_TRUE(hl::windowState(handle(*v)).visible);
  EXPECT_FALSE(hl::windowState(handle(*v)).maximized);
  v->destroy();
  v->destroy();  // nothing left to destroy
  // A destroyed window can't be created again, and its getters fall back to empty values instead
  // of failing.
  EXPECT_FALSE(v->create());
  EXPECT_EQ(v->getClientSize(), (WindowSize{}));
  EXPECT_FALSE(v->isResizable());
}

// Icons of a test program: "ID_ICON_2x1" is two pixels, "ID_ICON_SHORT" says 2 x 2 but has one
// pixel, any other name has none.
pf::WindowIcon testIcon(std::u16string_view name) {
  if (name == u"ID_ICON_2x1") return pf::WindowIcon{2, 1, {0xFF102030u, 0x80405060u}};
  if (name == u"ID_ICON_SHORT") return pf::WindowIcon{2, 2, {0xFF102030u}};
  return {};
}

TEST_F(WindowWin32Test, TheIconIsLoadedBySetIconAndAppliedAtCreation) {
  // The loader is shared by the whole program. Resetting it in a destructor keeps it from leaking
  // into later tests, even if this one leaves early.
  struct IconLoaderReset {
    ~IconLoaderReset() { setWindowIconLoader(nullptr); }
  } reset;
  auto iconOf = [](const char16_t* name, bool afterCreation) {
    Window w;
    if (!afterCreation) w.setIcon(name);
    EXPECT_TRUE(w.create());
    if (afterCreation) w.setIcon(name);  // too late: only creation applies an icon
    // Returns a copy, since the window and its state are gone when the lambda ends.
    return hl::windowState(handle(w)).icon;
  };
  EXPECT_TRUE(iconOf(u"ID_ICON_2x1", false).empty());  // no loader: the window system's own icon
  setWindowIconLoader(&testIcon);
  EXPECT_EQ(iconOf(u"ID_ICON_2x1", false), testIcon(u"ID_ICON_2x1"));
  EXPECT_TRUE(iconOf(u"ID_ICON_2x1", true).empty());
  EXPECT_TRUE(iconOf(u"ID_NO_ICON", false).empty());
  // Two by two needs four pixels but one is given, so the icon is refused and the window keeps an
  // empty one.
  EXPECT_EQ(iconOf(u"ID_ICON_SHORT", false), pf::WindowIcon{});  // the window system never reads past it
  EXPECT_TRUE(iconOf(u"", false).empty());
}

TEST_F(WindowWin32Test, KeyboardFocusIsTheWindowSystemsFocus) {
  Window unmade;
  // A window that was not created has handle 0, which must not be mistaken for the focused window
  // when nothing has the focus.
  EXPECT_FALSE(WindowWin32::fromWindow(&unmade)->hasKeyboardFocus());
  auto w = makeCreated(0, 0, 100, 100);
  auto v = makeCreated(200, 0, 100, 100);
  WindowWin32* first = WindowWin32::fromWindow(w.get());
  EXPECT_FALSE(first->hasKeyboardFocus());
  w->show();
  EXPECT_TRUE(first->hasKeyboardFocus());
  EXPECT_TRUE(w->hasFocus());
  v->show();  // the newly shown window takes the focus
  EXPECT_FALSE(first->hasKeyboardFocus());
  EXPECT_TRUE(WindowWin32::fromWindow(v.get())->hasKeyboardFocus());
  hl::userFocus(0);  // another program's window
  EXPECT_FALSE(WindowWin32::fromWindow(v.get())->hasKeyboardFocus());
  EXPECT_FALSE(v->hasFocus());
  w->destroy();
  // The same rule after destruction: the focus has already gone to another program, and the
  // destroyed window must not count as holding it.
  EXPECT_FALSE(first->hasKeyboardFocus());
}

}  // namespace
}  // namespace vell::core
