/*
 * Runs a script command that asks the player for a line of text and stores it in a script
 * variable. inputString reads the options and opens the window, and the script stays blocked until
 * OK, Enter or Escape closes it. The window's frame event then leads to onFrameEvent, which stores
 * the text, and finishCommand, which drops the window and lets the script go on. running_ marks
 * the time in between, and only then can writeState save the command; readState opens the window
 * again from the saved options.
 */
#include "engine/windows/input_string.h"

#include "engine/script/command_options.h"
#include "engine/script/variable_manager.h"
#include "framework/io/i18n.h"
#include "framework/io/stream.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::KeyEvent;
using vell::imagecompo::makeComponent;

// ---------------------------------------------------------------- InputStringWindowWul

InputStringWindowWul::InputStringWindowWul(vell::imagecompo::Component* parent, const std::u16string& prompt,
                                           std::int32_t keptValue, std::int32_t maxLength)
    : Frame(parent, "", "kiv-inputs"), prompt_(prompt), keptValue_(keptValue), maxLength_(maxLength) {
  setFocusable(true);
  promptLabel_ = makeComponent<vell::wul::TextLabel>(this, "prompt", "kiv-inputs-prompt");
  promptLabel_->setText(prompt);
  promptLabel_->setVisible(true);
  body_ = makeComponent<vell::wul::Panel>(this, "body", "kiv-inputs-body");
  body_->setFocusable(true);
  body_->setVisible(true);
  edit_ = makeComponent<vell::wul::EditBox>(body_.get(), "edit-box", "kiv-inputs-edit");
  edit_->setMaxLength(maxLength);
  edit_->setVisible(true);
  ok_ = makeComponent<vell::wul::PushButton>(body_.get(), "ok-button", "kiv-inputs-ok");
  ok_->setText(vell::i18n::translate("OK"));
  // onAction checks for this first value, 1, before it closes the window.
  ok_->setActionEvent(1, 0, 0);
  ok_->setVisible(true);

  addKeyListener(&keys_);
  // The focus may be on the frame or in the edit box, so both get the same key handler.
  edit_->addKeyListener(&keys_);
  ok_->addActionListener(this);
}

InputStringWindowWul::~InputStringWindowWul() {
  // keys_ is a member of this window, so it is taken off both components before it is destroyed.
  removeKeyListener(&keys_);
  edit_->removeKeyListener(&keys_);
  ok_->removeActionListener(this);
}

void InputStringWindowWul::open(bool takeFocus) {
  // Packed first, because centring depends on the final size.
  pack();
  centerInParent();
  setVisible(true);
  if (takeFocus) requestFocus();
  // Not exclusive: input inside the frame reaches its widgets, input elsewhere comes to it.
  pushCapture(this, false);
  // Done whatever takeFocus says, from the outside in; the last request is for the edit box, so
  // typing goes there.
  requestFocus();
  body_->requestFocus();
  edit_->requestFocus();
  if (edit_->getCaretPosition() < edit_->getLength()) edit_->setCaretPosition(edit_->getLength(), false);
}

void InputStringWindowWul::onAction(const vell::core::ActionEvent& event) {
  // The isOpen test makes a press after the window has closed do nothing.
  if (isOpen() && event.source == vell::wul::eventSourceOf(ok_.get()) && event.values[0] == 1) close();
}

namespace {
// Escape is no cancel here: it closes the window just as Enter does, and the text is stored either
// way.
bool closesWindow(const KeyEvent& event) {
  return event.kind == KeyEvent::kPressed &&
         (vell::wul::matchKeyCommand(u"Basic.Enter", event) || vell::wul::matchKeyCommand(u"Basic.Escape", event));
}
}  // namespace

bool InputStringWindowWul::KeyHandler::acceptKey(const KeyEvent& event) {
  // Keys other than these two are declined, which leaves them to the edit box.
  return window_.isOpen() && closesWindow(event);
}

void InputStringWindowWul::KeyHandler::onKeyPressed(const KeyEvent& event) {
  if (window_.isOpen() && closesWindow(event)) window_.close();
}

// ---------------------------------------------------------------- InputStringCmdExecutorWul

InputStringCmdExecutorWul::InputStringCmdExecutorWul(VariableManager* variables, vell::imagecompo::Component* parent)
    : variables_(variables), parent_(parent) {}

InputStringCmdExecutorWul::~InputStringCmdExecutorWul() {
  if (window_) {
    // Unregistered before close, so that closing cannot call back into an executor being
    // destroyed.
    window_->removeFrameListener(this, &InputStringCmdExecutorWul::onFrameEvent);
    window_->close();
  }
}

const InputStringCmdExecutorWul::CommandRow* InputStringCmdExecutorWul::commandTable() {
  // Static because the caller gets a pointer to it; the row with the null handler marks the end.
  static const CommandRow rows[] = {
      {0x150, false, &InputStringCmdExecutorWul::inputString},
      {0, false, nullptr},
  };
  return rows;
}

void InputStringCmdExecutorWul::inputString() {
  std::u16string prompt;
  tolvex::VariableRef variable;
  std::int32_t keptValue = 20;
  std::int32_t maxLength = InputStringWindowWul::kDefaultMaxLength;
  readOptions(*currentReader(), {{0, prompt}, {1, variable}, {2, keptValue}, {3, maxLength}});
  // Without a variable there is nowhere to put the text, so the command ends at once and no window
  // opens.
  if (variable.empty()) {
    endBlockingCommand();
    return;
  }
  openWindow(prompt, keptValue, maxLength);
  variable_ = variable;
  // Set last: until then onFrameEvent ignores whatever the window reports.
  running_ = true;
}

void InputStringCmdExecutorWul::openWindow(const std::u16string& prompt, std::int32_t keptValue, std::int32_t maxLength) {
  // A window left from before is closed without its listener, so its text is not stored.
  if (window_) {
    window_->removeFrameListener(this, &InputStringCmdExecutorWul::onFrameEvent);
    window_->close();
  }
  window_ = makeComponent<InputStringWindowWul>(parent_, prompt, keptValue, maxLength);
  window_->open(true);
  // Added after open, because onFrameEvent takes any event of this window as its closing.
  window_->addFrameListener(this, &InputStringCmdExecutorWul::onFrameEvent);
}

void InputStringCmdExecutorWul::onFrameEvent(const vell::wul::FrameEvent& event) {
  if (!running_ || !window_ || event.source != window_.get()) return;
  // Read before finishCommand, which releases the window and clears the variable reference.
  if (variables_) variables_->setVariableString(variable_, window_->getText());
  finishCommand(true);
}

void InputStringCmdExecutorWul::finishCommand(bool endCommand) {
  running_ = false;
  if (window_) {
    window_->removeFrameListener(this, &InputStringCmdExecutorWul::onFrameEvent);
    window_->close();
    window_.reset();
  }
  variable_ = tolvex::VariableRef();
  if (endCommand)
    endBlockingCommand();
  else
    detach();
}

// The text is thrown away and the variable keeps its former value; the executor detaches instead
// of ending the command.
void InputStringCmdExecutorWul::abort() { finishCommand(false); }

void InputStringCmdExecutorWul::writeState(vell::io::OutputStream& out) {
  if (!running_ || !window_ || !variables_) throw vell::io::IOException();
  // readState reads the same four values in this order. The text typed so far is not among them,
  // so a restored window does not bring it back.
  variables_->writeVariableRef(out, variable_);
  vell::io::writeWString(out, window_->getPrompt());
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(window_->getKeptValue()));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(window_->getMaxLength()));
}

void InputStringCmdExecutorWul::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                          bool) {
  if (!variables_) throw vell::io::IOException();
  const tolvex::VariableRef variable = variables_->readVariableRef(in);
  const std::u16string prompt = vell::io::readWString(in, kMaxSavedPromptUnits);
  // The casts to unsigned and back keep a negative value: -1 is written as 0xFFFFFFFF and read as
  // -1.
  const auto keptValue = static_cast<std::int32_t>(vell::io::readUInt32(in));
  const auto maxLength = static_cast<std::int32_t>(vell::io::readUInt32(in));
  // Everything is read before this point, so a read that throws leaves the executor without a
  // reader or a window.
  attach(reader, decoder);
  openWindow(prompt, keptValue, maxLength);
  variable_ = variable;
  running_ = true;
}

}  // namespace kiv
