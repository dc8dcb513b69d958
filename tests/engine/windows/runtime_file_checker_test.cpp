// The missing-file window: the names sorted as a sorted list box shows them, a long list cut with
// the count of the rest, the answers of its buttons and the ones Enter and Escape stand for.
#include "engine/windows/runtime_file_checker.h"

#include <gtest/gtest.h>

#include "framework/platform/headless/headless_message_box.h"
#include "tests/support/headless_test.h"

namespace kiv {
namespace {

namespace headless = vell::platform::headless;

class RuntimeFileChecker : public vell::testsupport::HeadlessTest {};

std::u16string listedPart(const std::u16string& text) {
  const std::u16string head = u"The following files is missing.\n\n";
  const std::u16string tail = u"\nTry re-install and restart application.";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_GE(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

TEST_F(RuntimeFileChecker, ListsTheNamesSortedAndCutsALongList) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 25; ++i) many.push_back(u"f" + std::u16string(1, static_cast<char16_t>(u'A' + 24 - i)));
  std::u16string firstTwenty;
  for (int i = 0; i < 20; ++i) firstTwenty += u"f" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"\n";
  const struct Case {
    std::vector<std::u16string> names;
    std::u16string listed;
  } cases[] = {
      {{u"zeta.dat (/g/zeta.dat)", u"Alpha.dat (/g/Alpha.dat)", u"beta.dat (/g/beta.dat)"},
       u"Alpha.dat (/g/Alpha.dat)\nbeta.dat (/g/beta.dat)\nzeta.dat (/g/zeta.dat)\n"},
      // Letters compare without case; equal ones keep a fixed order.
      {{u"b", u"B", u"a", u"A_"}, u"a\nA_\nB\nb\n"},
      {{u"only"}, u"only\n"},
      {many, firstTwenty + u"... (+5)\n"},
  };
  for (const Case& c : cases) {
    headless::clearMessageBoxes();
    RuntimeFileCheckerWindow window(&c.names);
    window.doModal(nullptr);
    const auto boxes = headless::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(listedPart(boxes[0].text), c.listed);
    EXPECT_EQ(boxes[0].owner, 0u);
  }
}

TEST_F(RuntimeFileChecker, AbortIsTheDefaultAndTheEscapeAnswer) {
  const std::vector<std::u16string> names = {u"gone.dat"};
  RuntimeFileCheckerWindow window(&names);
  headless::queueMessageBoxAnswer(RuntimeFileCheckerWindow::kContinue);
  EXPECT_EQ(window.doModal(nullptr), 1);
  headless::queueMessageBoxAnswer(RuntimeFileCheckerWindow::kAbort);
  EXPECT_EQ(window.doModal(nullptr), 2);
  const auto boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  const auto& box = boxes[0];
  EXPECT_EQ(box.caption, u"Runtime File Checker Error");
  ASSERT_EQ(box.buttons.size(), 2u);
  EXPECT_EQ(box.buttons[0].id, 2);
  EXPECT_EQ(box.buttons[0].label, u"Abort");
  EXPECT_EQ(box.buttons[1].id, 1);
  EXPECT_EQ(box.buttons[1].label, u"Continue");
  EXPECT_EQ(box.defaultId, 2);  // Enter
  EXPECT_EQ(box.escapeId, 2);   // Escape and the close box
}

}  // namespace
}  // namespace kiv
