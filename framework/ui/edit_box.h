#pragma once
// The single-line text field: text kept as Unicode code points, a blinking caret, an inverted
// selection, horizontal scrolling that keeps the caret in view, typed characters (input-method
// results included), the editing keys, the clipboard, and the caret position reported to the
// input method so its composition window follows the caret.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/timer_task.h"
#include "framework/screen/input_component.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/ui_component.h"

namespace vell::wul {

// UTF-16 to code points. A surrogate pair gives one code point; a high surrogate without its low
// half becomes U+FFFD and the unit after it is kept; a lone low surrogate is kept as it is.
std::vector<char32_t> utf16ToCodePoints(const std::u16string& text);
std::u16string codePointsToUtf16(const char32_t* begin, const char32_t* end);

class EditBox : public UIComponent,
                public core::TimerTask,
                public imagecompo::KeyListener,
                public imagecompo::RoutedMouseEventListener,
                public imagecompo::FocusListener {
 public:
  static constexpr std::int32_t kDefaultMaxLength = 0x3FFFFFFF;
  static constexpr std::uint32_t kBlinkMs = 500;
  static constexpr char32_t kReplacement = 0xFFFD;

  EditBox(imagecompo::Component* parent, std::string id, std::string className);
  ~EditBox() override;

  void setView(std::shared_ptr<EditBoxView> view);
  const std::shared_ptr<EditBoxView>& getView() const { return view_; }
  void setEnabled(bool on);
  bool isEnabled() const { return enabled_; }
  void setMaxLength(std::int32_t n) { maxLength_ = n < 0 ? 0 : n; }
  std::int32_t getMaxLength() const { return maxLength_; }

  // ---- Text
  void setText(const std::u16string& text);
  std::u16string getText() const;
  std::u16string getTextRange(std::int32_t from, std::int32_t to) const;
  std::u16string getSelectedText() const;
  const std::vector<char32_t>& getCodePoints() const { return text_; }
  std::int32_t getLength() const { return static_cast<std::int32_t>(text_.size()); }
  // The number of code points inserted.
  std::int32_t insertText(std::int32_t index, const std::u16string& text);
  void insertAtCaret(const std::u16string& text);
  void clear();

  // ---- Caret and selection
  void setCaretPosition(std::int32_t index, bool extendSelection);
  std::int32_t getCaretPosition() const { return caret_; }
  void setSelection(std::int32_t anchor, std::int32_t end);
  void clearSelection();
  void deleteSelection();
  bool hasSelection() const;
  std::int32_t getSelectionAnchor() const { return anchor_; }
  std::int32_t getSelectionEnd() const { return end_; }
  bool isCaretVisible() const { return caretVisible_; }
  std::int32_t getScrollOffset() const { return scrollX_; }
  const Rect& getCaretRect() const { return caretRect_; }

  // ---- Clipboard
  void cut();
  void copy();
  void paste();

  // ---- Geometry
  // The component rectangle less the insets of the current state's shape; empty without one.
  Rect getTextArea();
  // The index whose character midpoint lies right of x; the length past the last one; -1 for
  // an empty text.
  std::int32_t getHitIndex(std::int32_t x);

  // ---- Component
  void paint(imagecompo::Canvas& canvas) override;
  bool hitTest(std::int32_t x, std::int32_t y) override;
  Size getContentSize() override;
  Insets getBorderInsets() override;
  bool isFocusCandidate() const override { return enabled_; }
  // Every key but Escape and Enter (left to the enclosing window) while enabled.
  bool acceptKey(const imagecompo::KeyEvent& event) override;

  // ---- Timer, keys, pointer, focus
  void run() override;
  void onKeyPressed(const imagecompo::KeyEvent& e) override;
  void onKeyTyped(const imagecompo::KeyEvent& e) override;
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onLeftReleased(imagecompo::RoutedEventArgs& a) override;
  void onMoved(imagecompo::RoutedEventArgs& a) override;
  void onFocusGained(const imagecompo::FocusEvent& e) override;
  void onFocusLost(const imagecompo::FocusEvent& e) override;

 private:
  enum State { kNormal, kFocusedState, kDisabled };
  State currentState();
  Shape* currentShape();
  std::int32_t caretWidth() const;
  std::int32_t caretHeight() const;
  std::int32_t advanceOf(char32_t c) const;
  std::int32_t penXAt(std::int32_t index);
  void updateCaretRect();
  void restartBlink();
  void insertCodePoint(char32_t c);
  void eraseRange(std::int32_t from, std::int32_t to);

  std::shared_ptr<EditBoxView> view_;
  bool enabled_ = true;
  std::vector<char32_t> text_;
  std::int32_t caret_ = 0;
  std::int32_t maxLength_ = kDefaultMaxLength;
  std::int32_t anchor_ = 0;
  std::int32_t end_ = 0;
  bool caretVisible_ = false;
  bool focused_ = false;
  std::int32_t scrollX_ = 0;
  std::int32_t scrollY_ = 0;
  Rect caretRect_;
  // A high surrogate typed as its own character, waiting for its low half.
  char32_t pendingHigh_ = 0;
};

}  // namespace vell::wul
