#pragma once
// User commands of play that need nothing beyond the interpreter, the frame hider and the
// screen: "SkipFeed" (finish the message or command at once), "SkipCommand" (finish the
// running command), "HideFrames" (hide the message frames until the player clicks a window over
// the scene) and "Exit" (leave after a question). All have priority 0, are not exclusive and
// hold no disable count of their own.
//
// "HideFrames" stays running, so it cannot run again, until the frames are back. It shares the
// frame hider's count with the scenario: frames the scenario hides too stay hidden when the
// window closes. While it runs, the game holds one pause count. The window closes on a left or
// right press, or on Enter, Escape, Space and the joystick codes 288 and 320; its message
// "Please click to return..." fades in at the bottom right and out again.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/events/user_cmd.h"
#include "engine/layers/frame_hider.h"
#include "engine/script/message_box_factory.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/screen/input_component.h"
#include "framework/screen/text_rasterizer.h"

namespace vell::core {
class Window;
}

namespace kiv {

class Decoder;
class PauseState;

class UserCmdSkipFeed final : public UserCmd {
 public:
  explicit UserCmdSkipFeed(Decoder* decoder) : UserCmd(u"SkipFeed"), decoder_(decoder) {}
  void execute() override;

 private:
  Decoder* decoder_;
};

class UserCmdSkipCommand final : public UserCmd {
 public:
  explicit UserCmdSkipCommand(Decoder* decoder) : UserCmd(u"SkipCommand"), decoder_(decoder) {}
  void execute() override;

 private:
  Decoder* decoder_;
};

class ClickWaitWindow;

class ClickWaitWindowListener {
 public:
  virtual ~ClickWaitWindowListener() = default;
  virtual void clickWaitWindowClosed(ClickWaitWindow& window) = 0;
};

// The fading line of text in the bottom right corner of the click-wait window.
class ClickWaitMessage final : public vell::core::TimerTask {
 public:
  static constexpr std::int32_t kMaxAlpha = 150;
  enum FadeState : std::int32_t { kIdle = 0, kFadingIn = 1, kHolding = 2, kFadedOut = 3 };

  ClickWaitMessage();
  void start(ClickWaitWindow* window);
  void stop();
  void run() override;
  // Draws the text at its place with the current alpha (component coordinates of the window).
  void draw(vell::imagecompo::Canvas& canvas);

  std::int32_t fadeState() const { return fadeState_; }
  std::int32_t alpha() const { return alpha_; }
  vell::Point position() const { return {x_, y_}; }
  static const std::u16string& text();

 private:
  vell::Rect textRect() const;

  std::int32_t fadeState_ = kIdle;
  ClickWaitWindow* window_ = nullptr;
  std::int32_t x_ = 0, y_ = 0;
  std::int32_t alpha_ = 0;
  vell::Rect measured_;
  vell::Rect lastDrawn_;
  vell::image::TextRasterizer rasterizer_;
};

class ClickWaitWindow final : public vell::imagecompo::InputableComponent,
                              public vell::imagecompo::RoutedMouseEventListener,
                              public vell::imagecompo::KeyListener {
 public:
  ClickWaitWindow(ClickWaitWindowListener* listener, bool messageVisible);
  ~ClickWaitWindow() override;

  // Over the whole root, focused and active.
  void open(vell::imagecompo::InputableComponent& root);
  // Closes when active: the message stops, the listener is told, the window leaves the tree.
  void close();
  void startMessage();
  bool isActive() const { return active_; }
  ClickWaitMessage* message() const { return message_.get(); }

  static bool isCloseKey(std::int32_t code);

  void paint(vell::imagecompo::Canvas& canvas) override;
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
  bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

 private:
  ClickWaitWindowListener* listener_;
  std::unique_ptr<ClickWaitMessage> message_;
  bool active_ = false;
};

class UserCmdHideFrames final : public UserCmd, public FrameHiderNotify, public ClickWaitWindowListener {
 public:
  enum HideState : std::int32_t { kIdle = 0, kHiding = 1, kHidden = 2, kShowing = 3 };

  UserCmdHideFrames(bool messageVisible, FrameHider* hider, vell::imagecompo::InputableComponent* root,
                    std::shared_ptr<PauseState> pause);
  ~UserCmdHideFrames() override;
  void execute() override;

  void hidden(FrameHider& hider) override;
  void shown(FrameHider& hider) override;
  void clickWaitWindowClosed(ClickWaitWindow& window) override;

  std::int32_t hideState() const { return hideState_; }
  ClickWaitWindow* window() const { return window_.get(); }

 private:
  void done();

  bool messageVisible_;
  FrameHider* hider_;
  vell::imagecompo::InputableComponent* root_;
  std::shared_ptr<PauseState> pause_;
  boost::intrusive_ptr<ClickWaitWindow> window_;
  std::int32_t hideState_ = kIdle;
};

// A command that asks Yes or No in an engine message box and acts on Yes.
class UserCmdWithQuestion : public UserCmd, public vell::core::MessageListener {
 public:
  UserCmdWithQuestion(std::u16string name, const char* question, std::shared_ptr<MessageBoxFactory> boxes)
      : UserCmd(std::move(name)), question_(question), boxes_(std::move(boxes)) {}
  void execute() override;
  MessageBoxBase* openBox() const { return box_.get(); }

 protected:
  // Yes: carries the command out.
  virtual void onYes() = 0;

 private:
  void onAnswer(const MessageBoxEvent& event);

  const char* question_;
  std::shared_ptr<MessageBoxFactory> boxes_;
  std::unique_ptr<MessageBoxBase> box_;
};

class UserCmdExit final : public UserCmdWithQuestion {
 public:
  UserCmdExit(std::shared_ptr<vell::core::Window> mainWindow, std::shared_ptr<MessageBoxFactory> boxes)
      : UserCmdWithQuestion(u"Exit", "Do you really want to exit the program?", std::move(boxes)),
        mainWindow_(std::move(mainWindow)) {}

 protected:
  // Destroying the main window ends the program.
  void onYes() override;

 private:
  std::shared_ptr<vell::core::Window> mainWindow_;
};

}  // namespace kiv
