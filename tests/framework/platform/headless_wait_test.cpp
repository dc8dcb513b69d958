/*
 * Checks waiting on a virtual clock, then the UTF-8 and UTF-16 conversions. A wait answers the
 * index of a signalled handle, the number of handles when input is queued, or WAIT_TIMEOUT. With
 * nothing ready, the clock jumps to the next scheduled action or to the timeout.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "framework/platform/headless/headless.h"
#include "framework/platform/platform.h"
#include "framework/platform/utf.h"
#include "tests/support/headless_test.h"

namespace vell::platform {
namespace {

class HeadlessWaitTest : public testsupport::HeadlessTest {};

TEST_F(HeadlessWaitTest, TimeoutAdvancesVirtualTimeWithoutSleeping) {
  const auto t0 = headless::nowMs();
  EXPECT_EQ(msgWaitForMultipleObjects({}, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(headless::nowMs() - t0, 5000u);
  EXPECT_EQ(msgWaitForMultipleObjects({}, 0), WAIT_TIMEOUT);
  EXPECT_EQ(headless::nowMs() - t0, 5000u);
}

TEST_F(HeadlessWaitTest, ScriptedActionsEndTheWaitAtTheirTime) {
  Event ev(true);
  Event* handles[] = {&ev};
  const auto t0 = headless::nowMs();
  headless::scheduleAfter(300, [&] { ev.set(); });
  EXPECT_EQ(msgWaitForMultipleObjects(handles, INFINITE), 0u);
  EXPECT_EQ(headless::nowMs() - t0, 300u);
  // Manual reset: still signalled.
  EXPECT_EQ(msgWaitForMultipleObjects(handles, 0), 0u);
  headless::scheduleAfter(50, [] { postMessage(0, WM_USER, 0, 0); });
  // The event must be reset first, or the wait would return 0 at once instead of reaching the
  // message at 300 + 50 = 350 ms.
  ev.reset();
  EXPECT_EQ(msgWaitForMultipleObjects(handles, 1000), 1u);  // input queued
  EXPECT_EQ(headless::nowMs() - t0, 350u);
}

TEST_F(HeadlessWaitTest, LowestSignalledHandleWinsAndInputComesAfterHandles) {
  Event a(false), b(false);
  Event* handles[] = {&a, &b};
  b.set();
  // Set after b, yet reported first: the index decides. Each wait consumes its auto-reset event,
  // which leaves b and then the message.
  a.set();
  postMessage(0, WM_USER, 0, 0);
  EXPECT_EQ(msgWaitForMultipleObjects(handles, INFINITE), 0u);
  EXPECT_EQ(msgWaitForMultipleObjects(handles, INFINITE), 1u);
  EXPECT_EQ(msgWaitForMultipleObjects(handles, INFINITE), 2u);
  // The message is still queued, but this wait does not look at input.
  EXPECT_EQ(waitForMultipleObjects(handles, 0), WAIT_TIMEOUT);
}

TEST_F(HeadlessWaitTest, AnotherThreadCanEndAnUnlimitedWait) {
  Event ev(false);
  Event* handles[] = {&ev};
  // Whether the thread runs before or after the wait begins, the event stays set until a wait
  // consumes it.
  std::thread t([&] { ev.set(); });
  EXPECT_EQ(msgWaitForMultipleObjects(handles, INFINITE), 0u);
  t.join();
}

TEST_F(HeadlessWaitTest, UnlimitedWaitWithNothingScriptedFailsLoudly) {
  struct Stall : std::runtime_error {
    Stall() : std::runtime_error("stall") {}
  };
  headless::setRealWaitGraceMs(10);
  // Throwing is what gets the test out of a wait that nothing could end.
  headless::setStallHandler([] { throw Stall(); });
  EXPECT_THROW(msgWaitForMultipleObjects({}, INFINITE), Stall);
}

TEST(Utf, ConvertsBothWaysAndReplacesInvalidInput) {
  EXPECT_EQ(utf8ToUtf16("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0x3042, 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16ToUtf8(u"a\u00E9\u3042\U0001F600"), "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
  // The literal is split because "\xFFa" would read the a as another hex digit.
  EXPECT_EQ(utf8ToUtf16("\xFF" "a\xE3\x81"), (std::u16string{0xFFFD, u'a', 0xFFFD}));
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD}));  // overlong
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace vell::platform
