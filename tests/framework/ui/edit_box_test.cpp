// The edit box: typing (code points, Backspace as character 8), selection, the editing keys,
// focus moves at the ends, the clipboard with broken surrogates, scrolling, blinking and the
// input-method position.
#include <gtest/gtest.h>

#include "framework/io/shell.h"
#include "framework/ui/button.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/text_renderer.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;

// Puts a focused edit box between two buttons on one row, so that a focus move to the left or
// right has one clear target each way.
class EditBoxTest : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    left = make<PushButton>(frame.get(), "ok", "");
    edit = make<EditBox>(frame.get(), "edit", "");
    right = make<PushButton>(frame.get(), "cancel", "");
    layOut();
    // Place the neighbours on either side of the box for the directional focus search.
    edit->setPosition(200, 80);
    left->setPosition(50, 80);
    right->setPosition(400, 80);
    edit->requestFocus();
    drain();
  }
  void TearDown() override {
    left.reset();
    edit.reset();
    right.reset();
    FrameTest::TearDown();
  }
  // The modifier is entered in the fake input's set of held keys instead of being sent as an
  // event. It must be taken out afterwards, or every later key in the test would count as shifted.
  void shiftPress(std::int32_t key) {
    in().keysDown.insert(16);
    press(key);
    in().keysDown.erase(16);
  }
  void ctrlPress(std::int32_t key) {
    in().keysDown.insert(17);
    press(key);
    in().keysDown.erase(17);
  }
  boost::intrusive_ptr<PushButton> left, right;
  boost::intrusive_ptr<EditBox> edit;
};

TEST_F(EditBoxTest, TypesCodePointsAndBackspaceArrivesAsCharacterEight) {
  ASSERT_TRUE(edit->hasFocus());
  type(U"ab");
  type(U"\U00020BB7");  // a supplementary character, delivered as one code point
  EXPECT_EQ(edit->getText(), u"ab\U00020BB7");
  // Length and caret count code points: the text is four UTF-16 units long but has three
  // characters.
  EXPECT_EQ(edit->getLength(), 3);
  EXPECT_EQ(edit->getCaretPosition(), 3);
  type(U"\x08");
  EXPECT_EQ(edit->getText(), u"ab");  // the whole character, never half a pair
  // Control characters (Tab, Ctrl+C's character) are not text.
  type(U"\x09\x03");
  EXPECT_EQ(edit->getText(), u"ab");
  // A layer that hands over UTF-16 units gets them paired.
  in().character(0xD842);
  in().character(0xDFB7);
  drain();
  EXPECT_EQ(edit->getText(), u"ab\U00020BB7");
  EXPECT_EQ(edit->getLength(), 3);
}

TEST_F(EditBoxTest, ShiftRightThreeTimesSelectsAndTypingReplaces) {
  edit->setText(u"0123456");
  edit->setCaretPosition(2, false);
  // The anchor stays where the caret was (2) while the other end moves one character per key
  // press, to 5. The end is exclusive, so characters 2, 3 and 4 are selected.
  for (int i = 0; i < 3; ++i) shiftPress(39);
  EXPECT_EQ(edit->getSelectionAnchor(), 2);
  EXPECT_EQ(edit->getSelectionEnd(), 5);
  EXPECT_EQ(edit->getSelectedText(), u"234");
  // The typed character takes the place of the three selected ones, and the caret lands right
  // behind it, at 2 + 1 = 3.
  type(U"x");
  EXPECT_EQ(edit->getText(), u"01x56");
  EXPECT_EQ(edit->getCaretPosition(), 3);
  EXPECT_FALSE(edit->hasSelection());
  // Backspace and Delete take a selection as a whole.
  edit->setSelection(0, 2);
  type(U"\x08");
  EXPECT_EQ(edit->getText(), u"x56");
  // Without a selection Delete takes the character after the caret, here the "5", and the caret
  // stays at 1.
  edit->setCaretPosition(1, false);
  press(46);
  EXPECT_EQ(edit->getText(), u"x6");
  EXPECT_EQ(edit->getCaretPosition(), 1);
}

TEST_F(EditBoxTest, LeftAtTheStartAndRightAtTheEndMoveTheFocus) {
  edit->setText(u"ab");
  // The caret is at 0 after setText, so the Left key below has nowhere to go inside the text and
  // moves the focus instead.
  press(36);  // Home at 0: nothing, not even a focus move
  EXPECT_TRUE(edit->hasFocus());
  press(37);
  EXPECT_TRUE(left->hasFocus());
  edit->requestFocus();
  drain();
  // End only moves the caret and keeps the focus, although the caret is now at the end. It takes a
  // Right key pressed there to leave the box.
  press(35);
  EXPECT_EQ(edit->getCaretPosition(), 2);
  EXPECT_TRUE(edit->hasFocus());
  press(39);
  EXPECT_TRUE(right->hasFocus());
}

TEST_F(EditBoxTest, EscapeAndEnterAreLeftToTheWindow) {
  // Stands in for a window that wants Escape (27) and Enter (13). It can receive them only if the
  // focused edit box does not take them for itself.
  struct Window : imagecompo::KeyListener {
    bool acceptKey(const imagecompo::KeyEvent& e) override { return e.keyCode == 27 || e.keyCode == 13; }
    void onKeyPressed(const imagecompo::KeyEvent& e) override { keys.push_back(e.keyCode); }
    std::vector<std::int32_t> keys;
  } window;
  frame->addKeyListener(&window);
  press(27);
  press(13);
  press(65);
  EXPECT_EQ(window.keys, (std::vector<std::int32_t>{27, 13}));
  // The listener is a local object, and the frame outlives this test body, so it has to be removed
  // before the scope ends.
  frame->removeKeyListener(&window);
  edit->setEnabled(false);
  // The event is built by hand and put to the box directly, to show that a disabled box refuses
  // even a letter key.
  imagecompo::KeyEvent e{nullptr, imagecompo::KeyEvent::kPressed, 65, false, 0};
  EXPECT_FALSE(edit->acceptKey(e));
}

// A high surrogate not followed by a low one is replaced by U+FFFD, in the middle as well as at
// the end of the text. A lone low surrogate is kept as it is. Lengths are in code points, so the
// four units of the first case count as three.
TEST_F(EditBoxTest, InsertedTextKeepsBrokenSurrogatesOutOfTheText) {
  struct Case {
    std::u16string in;
    std::u16string out;
    std::int32_t length;
  };
  const char16_t high = 0xD842, low = 0xDFB7;
  for (const Case& c : {Case{std::u16string{u'a', high, low, u'b'}, std::u16string{u'a', high, low, u'b'}, 3},
                        Case{std::u16string{u'x', high, u'y'}, u"x\uFFFDy", 3},
                        Case{std::u16string{u'x', high}, u"x\uFFFD", 2},
                        Case{std::u16string{u'x', low, u'y'}, std::u16string{u'x', low, u'y'}, 3}}) {
    // Each case starts from an empty box, so the whole text comes from the paste (Ctrl with key
    // 86) and the caret ends up at its length.
    edit->clear();
    util::copyTextToClipboard(c.in);
    ctrlPress(86);
    EXPECT_EQ(edit->getText(), c.out);
    EXPECT_EQ(edit->getLength(), c.length);
    EXPECT_EQ(edit->getCaretPosition(), c.length);
    for (char32_t cp : edit->getCodePoints()) EXPECT_NE(cp, 0u);
  }
}

TEST_F(EditBoxTest, CopyKeepsTheTextCutRemovesItPasteReplacesTheSelection) {
  edit->setText(u"hello");
  // Selection ends are exclusive: 1 to 3 in "hello" is "el".
  edit->setSelection(1, 3);
  ctrlPress(67);
  std::u16string clip;
  ASSERT_TRUE(util::pasteTextFromClipboard(clip));
  EXPECT_EQ(clip, u"el");
  EXPECT_EQ(edit->getText(), u"hello");
  // Copying leaves the text alone but drops the selection.
  EXPECT_FALSE(edit->hasSelection());
  edit->setSelection(3, 5);
  ctrlPress(88);
  EXPECT_EQ(edit->getText(), u"hel");
  ASSERT_TRUE(util::pasteTextFromClipboard(clip));
  EXPECT_EQ(clip, u"lo");
  // The clipboard still holds the "lo" that was cut, and it replaces the selected "h": "hel"
  // becomes "loel".
  edit->setSelection(0, 1);
  ctrlPress(86);
  EXPECT_EQ(edit->getText(), u"loel");
  // Letters and digits pressed as keys do nothing: their characters come as character events.
  press(65);
  EXPECT_EQ(edit->getText(), u"loel");
}

TEST_F(EditBoxTest, TheMaximumLengthTruncatesAndAFullBoxTakesNothing) {
  edit->setMaxLength(3);
  edit->setText(u"abcdef");
  EXPECT_EQ(edit->getText(), u"abc");
  // The caret is put at the end of the full box; the typed character is dropped and does not push
  // out another.
  edit->setCaretPosition(3, false);
  type(U"z");
  EXPECT_EQ(edit->getText(), u"abc");
  // insertText reports 0 when nothing fits.
  EXPECT_EQ(edit->insertText(0, u"q"), 0);
}

TEST_F(EditBoxTest, CaretMovesScrollAndTellTheInputMethod) {
  edit->setText(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const Rect area = edit->getTextArea();
  // End moves the caret behind 26 letters, more than the box is wide, so the text has to scroll
  // until the whole caret rectangle, width included, lies inside the text area.
  press(35);
  EXPECT_GT(edit->getScrollOffset(), 0);
  const Rect caret = edit->getCaretRect();
  EXPECT_LE(caret.x + caret.width, area.x + area.width);
  EXPECT_TRUE(in().imePositionSet);
  // The input method is told the caret's top left corner in screen coordinates, already corrected
  // for scrolling. After Home it is the corner of the text area.
  EXPECT_EQ(in().imePosition, screenPoint(*edit, caret.x, caret.y));
  paint();
  press(36);
  EXPECT_EQ(edit->getScrollOffset(), 0);
  EXPECT_EQ(edit->getCaretRect().x, area.x);
  EXPECT_EQ(in().imePosition, screenPoint(*edit, area.x, area.y));
  paint();
}

TEST_F(EditBoxTest, TheCaretBlinksOnlyWhileFocused) {
  EXPECT_TRUE(edit->isCaretVisible());
  // The caret is shown for 500 ms and hidden for 500 ms, starting with the shown half.
  advance(500);
  EXPECT_FALSE(edit->isCaretVisible());
  advance(500);
  EXPECT_TRUE(edit->isCaretVisible());
  advance(300);
  // Had the phase not restarted, the caret would go off 200 ms after this character. Instead it
  // stays for 499 ms and is gone at 501.
  type(U"a");  // a caret move shows it again and restarts the phase
  advance(499);
  EXPECT_TRUE(edit->isCaretVisible());
  advance(2);
  EXPECT_FALSE(edit->isCaretVisible());
  left->requestFocus();
  drain();
  EXPECT_FALSE(edit->isCaretVisible());
  // Losing the focus also ends the box's scheduled work, so an unfocused box does not go on
  // blinking unseen.
  EXPECT_FALSE(edit->isScheduled());
}

TEST_F(EditBoxTest, PointerPlacesTheCaretAndDragsASelection) {
  edit->setText(u"ABCDEF");
  TextRenderer& tr = *edit->getView()->textRenderer;
  // The width of "A" is used for every letter, so the positions below rely on a face with equal
  // widths.
  const std::int32_t adv = tr.getCharMetrics('A').advance();
  ASSERT_GT(adv, 2);
  const Rect area = edit->getTextArea();
  const Point at2 = screenPoint(*edit, area.x + 2 * adv + 1, area.y + 4);
  // The first point lies one pixel past the boundary before index 2, this one a pixel short of the
  // boundary at 5. Both must go to the nearest boundary; an advance above 2 keeps that
  // unambiguous.
  const Point at5 = screenPoint(*edit, area.x + 5 * adv - 1, area.y + 4);
  // The focus is taken away first to show that a press both focuses the box and places the caret.
  left->requestFocus();
  drain();
  in().mouseMoved(at2.x, at2.y);
  in().mousePressed(0, at2.x, at2.y, 1);
  drain();
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->getCaretPosition(), 2);
  in().mouseMoved(at5.x, at5.y, 1);
  in().mouseReleased(0, at5.x, at5.y, 0);
  drain();
  EXPECT_EQ(edit->getSelectedText(), u"CDE");
  // Positions outside the text go to its nearest end, 0 or 6. An empty box has no index to give
  // and answers -1, which callers must tell apart from 0.
  EXPECT_EQ(edit->getHitIndex(area.x - 50), 0);
  EXPECT_EQ(edit->getHitIndex(area.x + 1000), 6);
  edit->clear();
  EXPECT_EQ(edit->getHitIndex(area.x), -1);
}

TEST_F(EditBoxTest, TheCaretAndTheSelectionAreDrawnInverted) {
  // The reference is taken once and read after each paint, so the test relies on the canvas
  // keeping the same image.
  const auto& canvas = *screen->getCanvas()->getImage();
  auto rgb = [&](std::int32_t x, std::int32_t y) {
    const Point p = screenPoint(*edit, x, y);
    return canvas.getPixel(p.x, p.y) & 0xFFFFFF;
  };
  const Rect area = edit->getTextArea();
  paint();
  ASSERT_TRUE(edit->isCaretVisible());
  // Inversion works per channel: 0xFF - 0x80 = 0x7F. The pixel at offset 1 lies in the caret, the
  // one at 5 beyond it.
  EXPECT_EQ(rgb(area.x + 1, area.y + 5), 0x7F7F7Fu);  // the box's grey, inverted
  EXPECT_EQ(rgb(area.x + 5, area.y + 5), 0x808080u);
  advance(500);
  paint();
  EXPECT_EQ(rgb(area.x + 1, area.y + 5), 0x808080u);  // blinked off
  edit->setText(u"AB");
  const std::int32_t adv = edit->getView()->textRenderer->getCharMetrics('A').advance();
  edit->setSelection(0, 2);
  paint();
  // The bottom row is free of the ink of "A" and "B", which have no descenders, so the plain or
  // inverted background shows there. The first probe lies in the second selected letter, the other
  // past the end of the selection.
  const std::int32_t bottom = area.y + area.height - 1;
  EXPECT_EQ(rgb(area.x + adv + 3, bottom), 0x7F7F7Fu);
  EXPECT_EQ(rgb(area.x + 2 * adv + 3, bottom), 0x808080u);
  EXPECT_EQ(edit->getContentSize().height, edit->getView()->textRenderer->measureText(u"ABCDEFGHIJKLMN", 2).height + 2);
}

}  // namespace
}  // namespace vell::wul
