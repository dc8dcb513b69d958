#pragma once
// Command 0x150: the scenario asks the player to type a line (a hero's name, say). A small modal
// frame with the prompt, an edit box and an OK button blocks the scenario until it closes; the
// text typed so far then goes into the command's variable, whether Enter, OK or Escape closed it.
//
// Options of 0x150: tag 0 the prompt (wide string, default empty), 1 the variable that receives
// the text (without it the command ends at once and nothing shows), 2 an integer kept with the
// saved state and shown nowhere (default 20), 3 the maximum length in characters (default 20).
//
// Saved state while the frame is open (all little-endian):
//   variable      as VariableManager::writeVariableRef
//   u32 n, n x u16 the prompt (n at most 0x100000)
//   u32           the kept integer
//   u32           the maximum length
// Loading it opens the frame again with the same prompt and an empty edit box; short data raises
// IOFormatException. Saving while no frame is open raises IOException.
//
// Style classes: "kiv-inputs" (the frame), "kiv-inputs-prompt" (id "prompt"), "kiv-inputs-body"
// (id "body"), "kiv-inputs-edit" (id "edit-box"), "kiv-inputs-ok" (id "ok-button").
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/tolvex_object.h"
#include "framework/core/event_message.h"
#include "framework/ui/button.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"

namespace kiv {

class VariableManager;

class InputStringWindowWul final : public vell::wul::Frame, public vell::core::ActionListener {
 public:
  static constexpr std::int32_t kDefaultMaxLength = 20;

  InputStringWindowWul(vell::imagecompo::Component* parent, const std::u16string& prompt, std::int32_t keptValue,
                       std::int32_t maxLength);
  ~InputStringWindowWul() override;

  // Centred in the parent, shown, modal, with the focus on the edit box and the caret at the end.
  void open(bool takeFocus);
  std::u16string getText() const { return edit_ ? edit_->getText() : std::u16string(); }
  const std::u16string& getPrompt() const { return prompt_; }
  std::int32_t getKeptValue() const { return keptValue_; }
  std::int32_t getMaxLength() const { return maxLength_; }
  vell::wul::EditBox* editBox() const { return edit_.get(); }
  vell::wul::PushButton* okButton() const { return ok_.get(); }

  void onAction(const vell::core::ActionEvent& event) override;

 private:
  // On the frame and on the edit box (a member, since a component's own acceptKey has the
  // listener's signature): Enter and Escape close the frame, other keys are left to the box.
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(InputStringWindowWul& window) : window_(window) {}
    bool acceptKey(const vell::imagecompo::KeyEvent& event) override;
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;

   private:
    InputStringWindowWul& window_;
  };

  std::u16string prompt_;
  std::int32_t keptValue_;
  std::int32_t maxLength_;
  boost::intrusive_ptr<vell::wul::TextLabel> promptLabel_;
  boost::intrusive_ptr<vell::wul::Panel> body_;
  boost::intrusive_ptr<vell::wul::EditBox> edit_;
  boost::intrusive_ptr<vell::wul::PushButton> ok_;
  KeyHandler keys_{*this};
};

class InputStringCmdExecutorWul final : public CodeCmdExecutorImpl<InputStringCmdExecutorWul>,
                                        public vell::core::MessageListener {
 public:
  static constexpr std::uint32_t kMaxSavedPromptUnits = 0x100000;

  // Neither is owned; the parent receives the frames (the game's screen area).
  InputStringCmdExecutorWul(VariableManager* variables, vell::imagecompo::Component* parent);
  ~InputStringCmdExecutorWul() override;

  static const CommandRow* commandTable();
  void inputString();

  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  bool isRunning() const { return running_; }
  InputStringWindowWul* getWindow() const { return window_.get(); }

 private:
  void openWindow(const std::u16string& prompt, std::int32_t keptValue, std::int32_t maxLength);
  void onFrameEvent(const vell::wul::FrameEvent& event);
  // Back to idle; the command ends unless the decoder is clearing it.
  void finishCommand(bool endCommand);

  VariableManager* variables_;
  vell::imagecompo::Component* parent_;
  boost::intrusive_ptr<InputStringWindowWul> window_;
  bool running_ = false;
  tolvex::VariableRef variable_;
};

}  // namespace kiv
