#pragma once
// The main menu: the user command "MainMenu" pauses the scenario and opens a modal frame at the
// pointer with one button per item of the scenario's menu tree (main_menu_items.h).
//
// Buttons: a single command runs its user command (the menu hides while it runs and closes when
// it ends, so a command with a window of its own keeps the menu away until that window closes);
// a toggle shows selected while only its off command can start and runs the other command of
// the pair (the menu stays); an outside item opens its file, folder, URL or program and closes
// the menu, or, when nothing can open it, tells the player so and closes with that message (the
// desktop's opener answers on the main loop meanwhile: the game goes on, the menu waits);
// cancel closes it; a sub-menu button opens its panel beside itself, also after the pointer rests
// on it for 250 ms (resting on a button outside an open sub-menu closes that sub-menu the same
// way). Only the player's pointing counts: a button that lies under the resting pointer as the
// menu opens (a menu pushed back into the screen) opens nothing until the pointer moves. Escape while the frame itself holds the focus, and a press on the
// frame's background or anywhere outside it, close the menu. While a command the menu started
// runs, keys, presses and hovering are ignored.
//
// Style classes: "kiv-mainmenu" (the frame), "kiv-mainmenu-item-button" (ids "button" + the
// item's id), "kiv-mainmenu-item-button-submenu" (sub-menu buttons), "kiv-mainmenu-submenu"
// (the sub-menu panels, children of the frame; the frame does not clip them). A sub-menu
// button's style may give "view-opening-left", the view it takes while its panel would open to
// its left (its arrow pointing that way).
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/user_cmd.h"
#include "engine/windows/main_menu_items.h"
#include "engine/windows/message_box.h"
#include "framework/core/event_message.h"
#include "framework/core/main_loop.h"
#include "framework/core/timer_task.h"
#include "framework/platform/shell.h"
#include "framework/ui/button.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"

namespace vell::imagecompo {
class ScreenInputComponent;
}

namespace kiv {

class PauseState;
class SecReader;

// ShellExecuteW's "open" of an outside item's path, with the scenario folder as the working
// folder. Windows-style names are mapped: "\" separates folders, a relative path lies in the
// scenario folder and is found whatever the case of its letters; "name.exe" is the program
// "name" beside it (or a program of that very name), started directly with its folder as the
// working folder; a URL ("scheme:..."), a document or a folder goes to the desktop (xdg-open).
// Never through a shell. What is known at once: whether anything started; for the desktop, its
// opening, which tells later whether a program took the item.
struct OutsideOpening {
  bool started = false;
  std::shared_ptr<vell::platform::ShellOpening> desktop;
};
OutsideOpening openExternalPath(const std::u16string& path, const std::u16string& scenarioFolder);
// Whether an outside item's path names a folder.
bool isFolderPath(const std::u16string& path, const std::u16string& scenarioFolder);

class MainMenuWindowWul final : public vell::wul::Frame,
                                public vell::core::ActionListener,
                                public UserCmdSender,
                                public vell::imagecompo::RoutedMouseEventListener,
                                public vell::core::ChangeListener,
                                public vell::core::TimerTask {
 public:
  enum State : std::int32_t { kIdle = 0, kBusy = 1, kClosed = 2 };
  static constexpr std::uint32_t kHoverMs = 250;

  // What a button does; each kind is local to the operation that makes its button.
  class ButtonResponse {
   public:
    explicit ButtonResponse(MainMenuWindowWul& window) : window_(window) {}
    virtual ~ButtonResponse() = default;
    virtual void action() = 0;
    virtual void selectedChanged(bool selected) { (void)selected; }
    // The pointer rested on the button: the sub-menus that do not hold it close.
    virtual void hovered(vell::wul::AbstractButton& button);

   protected:
    MainMenuWindowWul& window_;
  };

  // The loop (may be null) is where the desktop's answer about an outside item is heard; without
  // one the menu closes as soon as the opener starts.
  MainMenuWindowWul(vell::imagecompo::Component* parent, const mainmenu::ItemList& items, UserCmdManager& commands,
                    const SecReader* scenario, vell::core::MainLoop* mainLoop = nullptr);
  ~MainMenuWindowWul() override;

  // Sized, shown (with the focus when asked) and modal: input outside the frame comes to it.
  void open(bool takeFocus);
  void close() override;
  // Near the point of the parent, within the parent; where the style says when it is absolute.
  void locateAt(std::int32_t x, std::int32_t y);

  void userCmdFinished(UserCmd& command, std::int32_t result) override;
  void onAction(const vell::core::ActionEvent& event) override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void run() override;

  State getState() const { return state_; }
  // Every button made, all levels, in creation order.
  std::vector<vell::wul::AbstractButton*> buttons() const;
  vell::wul::AbstractButton* findButton(const std::string& id) const;
  // The visible sub-menu panels, outermost first.
  const std::vector<vell::wul::Panel*>& openSubMenus() const { return openSubMenus_; }
  // The message telling that an outside item could not be opened, while it shows.
  MessageBoxWul* notOpenedBox() const { return notOpened_.get(); }

 private:
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(MainMenuWindowWul& window) : window_(window) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent&) override { return true; }

   private:
    MainMenuWindowWul& window_;
  };
  using Response = std::pair<boost::intrusive_ptr<vell::wul::AbstractButton>, std::unique_ptr<ButtonResponse>>;
  struct SubMenu {
    boost::intrusive_ptr<vell::wul::AbstractButton> button;
    boost::intrusive_ptr<vell::wul::Panel> panel;
    std::shared_ptr<vell::wul::ButtonView> rightView, leftView;
  };
  struct Placement {
    vell::Point at;
    bool opensLeft;
  };
  // Watches the desktop's opening of an outside item on the main loop.
  class DesktopWatch final : public vell::core::MainLoopSignalWaitObject {
   public:
    explicit DesktopWatch(MainMenuWindowWul& window) : window_(window) {}
    bool getHandle(vell::platform::Event*& handle) override;
    bool onSignaled() override;

   private:
    MainMenuWindowWul& window_;
  };
  class Answers final : public vell::core::MessageListener {
   public:
    explicit Answers(MainMenuWindowWul& window) : window_(window) {}
    void onBoxClosed(const MessageBoxEvent&) { window_.onNotOpenedClosed(); }

   private:
    MainMenuWindowWul& window_;
  };

  void addItems(vell::wul::UIComponent* container, const mainmenu::ItemList& items, UserCmdManager& commands);
  void addItemCancel(vell::wul::UIComponent* container, const mainmenu::ItemCancel& item);
  void addItemSingleCommand(vell::wul::UIComponent* container, const mainmenu::ItemSingleCommand& item,
                            UserCmdManager& commands);
  void addItemToggleCommand(vell::wul::UIComponent* container, const mainmenu::ItemToggleCommand& item,
                            UserCmdManager& commands);
  void addItemOpenExternal(vell::wul::UIComponent* container, const mainmenu::ItemOpenExternal& item,
                           UserCmdManager& commands);
  void addItemSubMenu(vell::wul::UIComponent* container, const mainmenu::ItemSubMenu& item, UserCmdManager& commands);
  boost::intrusive_ptr<vell::wul::AbstractButton> makeItemButton(vell::wul::UIComponent* container,
                                                                 const mainmenu::Item& item, const char* classSuffix);
  void addButtonResponse(boost::intrusive_ptr<vell::wul::AbstractButton> button,
                         std::unique_ptr<ButtonResponse> response);
  ButtonResponse* responseOf(const void* eventSource) const;
  void runUserCmd(bool hideFirst, const std::shared_ptr<UserCmd>& command);
  void openSubMenu(vell::wul::Panel* panel, vell::wul::AbstractButton* button, vell::wul::UIComponent* container);
  void placeSubMenu(vell::wul::Panel* panel, vell::wul::AbstractButton* button);
  // Where the panel opens beside its button (in the frame's coordinates), and on which side.
  Placement subMenuPlace(vell::wul::Panel* panel, vell::wul::AbstractButton* button) const;
  // The arrows of the sub-menu buttons in the container point the way their panels would open.
  void pointArrows(const vell::imagecompo::Component* container);
  // The screen's last pointer position; none outside a screen.
  std::optional<vell::Point> pointerPosition() const;
  void tellNotOpened(bool folder);
  void onNotOpenedClosed();
  // An outside item: the menu closes once it has opened, else tells that it could not be opened.
  void openOutside(const std::u16string& path, const std::u16string& scenarioFolder);
  void onDesktopAnswered();
  void stopWatchingDesktop();
  // Hides and forgets the open sub-menus after position `keep` (all for 0).
  void closeSubMenusAfter(std::size_t keep);

  const SecReader* scenario_;
  std::vector<Response> responses_;
  std::vector<vell::wul::Panel*> openSubMenus_;
  State state_ = kIdle;
  boost::intrusive_ptr<vell::wul::AbstractButton> hovered_;
  std::vector<SubMenu> subMenus_;
  std::optional<vell::Point> pointAtOpen_;
  bool pointerMoved_ = false;
  std::unique_ptr<MessageBoxWul> notOpened_;
  vell::core::MainLoop* mainLoop_;
  // Kept until the window goes: the loop may still look at its event in the pass that served it.
  std::shared_ptr<vell::platform::ShellOpening> desktop_;
  bool desktopFolder_ = false;
  bool watchingDesktop_ = false;
  DesktopWatch desktopWatch_{*this};
  Answers answers_{*this};
  KeyHandler keys_{*this};
};

// The user command "MainMenu".
class UserCmdMainMenuWul final : public UserCmd, public vell::core::MessageListener {
 public:
  // The loop (may be null) is handed to the menu windows.
  UserCmdMainMenuWul(vell::imagecompo::ScreenInputComponent* parent, std::shared_ptr<PauseState> pauseState,
                     std::shared_ptr<UserCmdManager> commands, const SecReader* scenario,
                     vell::core::MainLoop* mainLoop);
  ~UserCmdMainMenuWul() override;

  void setItems(mainmenu::ItemList items) { items_ = std::move(items); }
  const mainmenu::ItemList& getItems() const { return items_; }
  // Pauses and opens a new window at the pointer; the command runs until the window closes.
  void execute() override;
  MainMenuWindowWul* getWindow() const { return window_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);

  vell::imagecompo::ScreenInputComponent* parent_;
  std::shared_ptr<PauseState> pauseState_;
  // Weak: the manager holds this command.
  std::weak_ptr<UserCmdManager> commands_;
  const SecReader* scenario_;
  vell::core::MainLoop* mainLoop_;
  mainmenu::ItemList items_;
  boost::intrusive_ptr<MainMenuWindowWul> window_;
};

}  // namespace kiv
