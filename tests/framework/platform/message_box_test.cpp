/*
 * Checks two things about message boxes: how type flags are turned into a request with buttons, a
 * default id and an escape id, and how the headless backend answers and records what is shown.
 * Answers are scripted before the call. Boxes opened from flags and boxes built by hand go through
 * the same script and end up in the same record.
 */
#include "framework/platform/message_box.h"

#include <gtest/gtest.h>

#include "framework/platform/headless/headless_message_box.h"
#include "tests/support/headless_test.h"

namespace vell::platform {
namespace {

class MessageBoxTest : public testsupport::HeadlessTest {};

// Reduces the request to its ids in display order, so comparing vectors checks the order of the
// buttons as well as which ones are there.
std::vector<int> ids(const MessageBoxRequest& r) {
  std::vector<int> v;
  for (const auto& b : r.buttons) v.push_back(b.id);
  return v;
}

TEST(MessageBoxRequest, ButtonsDefaultsAndEscapeFollowTheTypeFlags) {
  struct Case {
    std::uint32_t type;
    std::vector<int> buttons;
    int defaultId;
    int escapeId;
  };
  // The default button is picked by position: MB_YESNOCANCEL with MB_DEFBUTTON3 gives the third of
  // three, IDCANCEL. Escape gives IDCANCEL where that button exists, otherwise IDNO, IDABORT or
  // IDOK depending on the set.
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {0x52000, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDABORT},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, IDYES, IDNO},  // no fourth button: the first
      {0xF, {IDOK}, IDOK, IDOK},                               // unknown set
  };
  for (const auto& c : cases) {
    const auto r = makeMessageBoxRequest(0x10, u"t", u"c", c.type);
    EXPECT_EQ(ids(r), c.buttons) << std::hex << c.type;
    EXPECT_EQ(r.defaultId, c.defaultId) << std::hex << c.type;
    EXPECT_EQ(r.escapeId, c.escapeId) << std::hex << c.type;
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.owner, 0x10u);
  }
  EXPECT_EQ(makeMessageBoxRequest(0, u"", u"", MB_YESNO).buttons[0].label, u"Yes");
}

TEST_F(MessageBoxTest, HeadlessRecordsAndAnswersAsScripted) {
  // Nothing scripted: the default button, as if Enter was pressed.
  EXPECT_EQ(messageBox(0, u"Question?", u"Title", MB_YESNO | MB_DEFBUTTON2), IDNO);
  headless::queueMessageBoxAnswer(IDYES);
  // Queued answers are used in the order they were added, so IDYES goes to the first box below and
  // 0 to the second. The 0 comes back unchanged although no button has that id.
  headless::queueMessageBoxAnswer(0);
  EXPECT_EQ(messageBox(0x20, u"Again?", u"Title", MB_YESNO), IDYES);
  EXPECT_EQ(messageBox(0, u"Fails", u"Title", MB_OK), 0);
  // With the queue used up, this answer takes the place of the request's own default, which would
  // be IDOK for MB_OKCANCEL.
  headless::setDefaultMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(messageBox(0, u"d", u"Title", MB_OKCANCEL), IDCANCEL);

  MessageBoxRequest custom;
  custom.text = u"The following files is missing.";
  custom.caption = u"Runtime File Checker Error";
  custom.buttons = {{2, u"Abort"}, {1, u"Continue"}};
  custom.defaultId = 1;
  custom.escapeId = 2;
  headless::queueMessageBoxAnswer(2);
  EXPECT_EQ(showMessageBox(custom), 2);

  // Four boxes came through messageBox and one through showMessageBox. The record keeps them in
  // the order shown, so the custom box is at index 4.
  const auto shown = headless::messageBoxes();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].text, u"Question?");
  EXPECT_EQ(shown[1].owner, 0x20u);
  EXPECT_EQ(shown[1].text, u"Again?");
  EXPECT_EQ(shown[4].caption, u"Runtime File Checker Error");
  EXPECT_EQ(shown[4].buttons[1].label, u"Continue");

  headless::clearMessageBoxes();
  EXPECT_TRUE(headless::messageBoxes().empty());
}

TEST_F(MessageBoxTest, ResetForgetsScriptedAnswers) {
  headless::queueMessageBoxAnswer(IDNO);
  headless::setDefaultMessageBoxAnswer(IDCANCEL);
  testsupport::resetFrameworkState();
  // IDYES is the plain default of MB_YESNO. Had the queued answer survived the reset this would be
  // IDNO, and had the scripted default survived, IDCANCEL.
  EXPECT_EQ(messageBox(0, u"x", u"y", MB_YESNO), IDYES);
  EXPECT_EQ(headless::messageBoxes().size(), 1u);
}

}  // namespace
}  // namespace vell::platform
