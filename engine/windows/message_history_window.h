#pragma once
// The message history (the backlog): the user command "MessageHistory" pauses the scenario and
// opens a modal frame with the past messages laid out as pages in a MessageHistoryBox and a
// vertical scroll bar beside it, scrolled to the newest message.
//
// The wheel scrolls six lines of the box's font a notch (animated); turned towards the player at
// the newest message it hides the window, which closes 300 ms later unless the wheel turns away
// again (shown where it was) or on towards the player (another 300 ms). Escape (not while so
// hidden), the right button anywhere, and the close button close it. A page's load button asks
// "Do you want to load the selected point?"; Yes goes back to that queued save point. A refused
// jump keeps the game as it was, a jump that broke the game state clears it; either way the
// window closes and the player is told ("Failed to load game." and the restart notice), the
// scenario staying paused until the notice is answered.
//
// Style classes: "kiv-msghist" (the frame), "kiv-msghist-header" with "kiv-msghist-caption",
// "kiv-msghist-body" with "kiv-msghist-box" and "kiv-msghist-scroll", "kiv-msghist-footer" with
// "kiv-msghist-close"; the box's own are in message_history_box.h.
//
// Scenario option "UserCmdMsgHist" (a map): "CopyEnabled" (0; not 0: a click copies a page's
// text), "AudioVolume" (10000), "AudioObjectId" (1: the first sound id of a replay),
// "AudioClassId" (0: the class of a voice recorded without one).
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/context/context_manager.h"
#include "engine/events/user_cmd.h"
#include "engine/script/message_box_factory.h"
#include "engine/windows/message_history_box.h"
#include "engine/windows/message_history_voice.h"
#include "framework/core/event_message.h"
#include "framework/core/timer_task.h"
#include "framework/ui/button.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"
#include "framework/ui/scroll_bar.h"
#include "framework/ui/text_label.h"

namespace kiv {

class AudioManager;
class MessageHistoryBuffer;
class PauseState;
class SecReader;

class MessageHistoryWindowWul final : public vell::wul::Frame,
                                      public vell::imagecompo::RoutedMouseEventListener,
                                      public vell::core::ActionListener,
                                      public vell::core::ChangeListener,
                                      public vell::core::TimerTask {
 public:
  static constexpr std::uint32_t kWheelCloseMs = 300;
  static constexpr std::int32_t kWheelNotch = 120;
  static constexpr std::int32_t kLinesPerNotch = 6;

  // None of the pointers is owned; each may be null.
  MessageHistoryWindowWul(vell::imagecompo::Component* parent, const MessageHistoryBuffer* history, bool copyEnabled,
                          ContextManager* context, MessageBoxFactory* boxes);
  ~MessageHistoryWindowWul() override;

  void setVoicePlayer(std::unique_ptr<MessageHistoryVoicePlayer> player);
  // Shown (with the focus when asked), modal (input outside the frame comes to it), the keyboard
  // on the scroll bar.
  void open(bool takeFocus);
  void close() override;

  // The answer of a failed jump for the player ("" when none failed).
  const std::u16string& loadFailure() const { return loadFailure_; }
  bool isClosingByWheel() const { return closing_; }

  MessageHistoryBox* box() const { return box_.get(); }
  vell::wul::Scrollbar* scrollBar() const { return scroll_.get(); }
  vell::wul::PushButton* closeButton() const { return close_.get(); }
  MessageBoxBase* question() const { return question_.get(); }

  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onWheel(vell::imagecompo::RoutedEventArgs& args) override;
  void onAction(const vell::core::ActionEvent& event) override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void run() override;

 private:
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(MessageHistoryWindowWul& window) : window_(window) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent&) override { return window_.isOpen() && !window_.closing_; }

   private:
    MessageHistoryWindowWul& window_;
  };

  // The question's answers come here (the window has a listener base on every path).
  class QuestionHandler final : public vell::core::MessageListener {
   public:
    explicit QuestionHandler(MessageHistoryWindowWul& window) : window_(window) {}
    void onAnswer(const MessageBoxEvent& event) { window_.onQuestionAnswered(event); }

   private:
    MessageHistoryWindowWul& window_;
  };

  std::int32_t wheelLineHeight() const;
  void cancelWheelClose();
  void askLoadPoint(std::uint32_t serial);
  void onQuestionAnswered(const MessageBoxEvent& event);

  const MessageHistoryBuffer* history_;
  bool copyEnabled_;
  ContextManager* context_;
  MessageBoxFactory* boxes_;
  boost::intrusive_ptr<vell::wul::Panel> header_;
  boost::intrusive_ptr<vell::wul::TextLabel> caption_;
  boost::intrusive_ptr<vell::wul::Panel> body_;
  boost::intrusive_ptr<MessageHistoryBox> box_;
  boost::intrusive_ptr<vell::wul::Scrollbar> scroll_;
  boost::intrusive_ptr<vell::wul::Panel> footer_;
  boost::intrusive_ptr<vell::wul::PushButton> close_;
  std::unique_ptr<MessageHistoryVoicePlayer> voicePlayer_;
  bool closing_ = false;
  std::unique_ptr<MessageBoxBase> question_;
  std::uint32_t askedSerial_ = 0;
  std::u16string loadFailure_;
  KeyHandler keys_{*this};
  QuestionHandler answers_{*this};
};

// The user command "MessageHistory".
class UserCmdMsgHistWul final : public UserCmd, public vell::core::MessageListener {
 public:
  struct Options {
    bool copyEnabled = false;
    std::int32_t audioVolume = 10000;
    std::int32_t audioObjectId = 1;
    std::int32_t audioClassId = 0;
  };
  // The scenario's "UserCmdMsgHist" map.
  static Options readOptions(const SecReader* scenario);

  UserCmdMsgHistWul(const MessageHistoryBuffer* history, vell::imagecompo::Component* parent,
                    std::shared_ptr<PauseState> pauseState, AudioManager* audio, const Options& options,
                    ContextManager* context, std::shared_ptr<MessageBoxFactory> boxes);
  ~UserCmdMsgHistWul() override;

  // Pauses and opens a new window; the command runs until the window (and a failure notice after
  // it) closes.
  void execute() override;
  MessageHistoryWindowWul* getWindow() const { return window_.get(); }
  MessageBoxBase* getNotice() const { return notice_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);
  void onNoticeClosed(const MessageBoxEvent& event);
  void end();

  const MessageHistoryBuffer* history_;
  vell::imagecompo::Component* parent_;
  std::shared_ptr<PauseState> pauseState_;
  AudioManager* audio_;
  Options options_;
  ContextManager* context_;
  std::shared_ptr<MessageBoxFactory> boxes_;
  boost::intrusive_ptr<MessageHistoryWindowWul> window_;
  std::unique_ptr<MessageBoxBase> notice_;
};

}  // namespace kiv
