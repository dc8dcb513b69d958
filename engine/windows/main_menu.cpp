/*
 * Builds a pop-up menu from a tree of items and carries out what the player picks. Each item
 * becomes a button paired in responses_ with a ButtonResponse; action, change and hover-timer
 * events are traced back to that pair, which then runs a user command, opens a sub-menu panel,
 * hands a path to the system or closes the menu. The shared state_ gates this: in kBusy the menu
 * waits for a command, the desktop's answer or a message box, and presses, Escape and hovering do
 * nothing. UserCmdMainMenuWul wraps one window per execution, pausing before it is built and
 * resuming on its frame event; it calls locateAt before open.
 */
#include "engine/windows/main_menu.h"

#include <algorithm>
#include <any>

#include "engine/events/pause_state.h"
#include "engine/script/sec_reader.h"
#include "engine/windows/message_box.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/platform/file.h"
#include "framework/platform/shell.h"
#include "framework/screen/screen_input_component.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/style_sheet.h"

namespace kiv {

using vell::Point;
using vell::Rect;
using vell::wul::AbstractButton;
using vell::wul::Panel;
using vell::wul::UIComponent;

// ---------------------------------------------------------------- outside items

namespace {

// "scheme:..." with a scheme of two characters or more (so "C:\..." is a path).
bool isUrl(const std::u16string& text) {
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string::npos || colon < 2) return false;
  const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!letter(text[0])) return false;
  // The first character has to be a letter; digits, "+", "-" and "." count only from the second
  // on, so "http:" passes and "1ab:" does not.
  for (std::size_t i = 1; i < colon; ++i) {
    const char16_t c = text[i];
    if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return true;
}

// Compares the last four characters with ASCII capitals lowered, so "Setup.EXE" matches; a name
// shorter than four characters cannot.
bool endsWithExe(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string tail = path.substr(path.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return tail == u".exe";
}

}  // namespace

namespace {

// The local file an outside item's path names (its letters' case found as on Windows).
std::u16string localPathOf(const std::u16string& path, const std::u16string& scenarioFolder) {
  // The path must not be empty, since front() needs a character; both callers return early for an
  // empty one. A relative path is joined with no separator added, so the folder has to bring its
  // own trailing slash: "docs\a.txt" with "/games/x/" gives "/games/x/docs/a.txt".
  std::u16string local = path;
  std::replace(local.begin(), local.end(), u'\\', u'/');
  if (local.front() != u'/') local = scenarioFolder + local;
  return vell::platform::resolvePath(local);
}

}  // namespace

bool isFolderPath(const std::u16string& path, const std::u16string& scenarioFolder) {
  // Empty paths and URLs are ruled out before localPathOf, which would treat a URL as a relative
  // file name.
  if (path.empty() || isUrl(path)) return false;
  return vell::platform::getPathKind(localPathOf(path, scenarioFolder)) == vell::platform::PathKind::Directory;
}

OutsideOpening openExternalPath(const std::u16string& path, const std::u16string& scenarioFolder) {
  // 65001 is the UTF-8 code page. A program started directly has no desktop opening to wait for,
  // so openOutside closes the menu at once.
  const auto program = [&](const std::u16string& file) {
    return OutsideOpening{vell::platform::startProgram({vell::text::wideToBytes(file, 65001)}, scenarioFolder), nullptr};
  };
  // The desktop's opener tells later whether a program took the file: it fails when none can.
  const auto desktop = [&](const std::u16string& target) {
    auto opening = vell::platform::ShellOpening::start(target, scenarioFolder);
    // Braced initialisers are evaluated left to right, so the null test reads the pointer before
    // it is moved from. With parentheses that order would not be certain.
    return OutsideOpening{opening != nullptr, std::move(opening)};
  };
  if (path.empty()) return {};
  if (isUrl(path)) return desktop(path);
  const std::u16string local = localPathOf(path, scenarioFolder);
  // For "tools\Editor.exe" the tries are, in order, an executable "tools/Editor", an executable
  // "tools/Editor.exe", and then the desktop's opener with the ".exe" file itself.
  if (endsWithExe(local)) {
    // A Windows program of the game: its Linux build carries the name without ".exe".
    const std::u16string linuxBuild = vell::platform::resolvePath(local.substr(0, local.size() - 4));
    if (vell::platform::isExecutableFile(linuxBuild)) return program(linuxBuild);
    if (vell::platform::isExecutableFile(local)) return program(local);
  }
  return desktop(local);
}

// ---------------------------------------------------------------- MainMenuWindowWul

void MainMenuWindowWul::ButtonResponse::hovered(AbstractButton& button) {
  // The innermost open sub-menu that holds the button stays, with those around it.
  auto& open = window_.openSubMenus_;
  // Searches from the innermost panel outwards. With panels A, B and C open and the button in A,
  // the match is at i = 0, so one panel is kept and C and B close.
  for (std::size_t i = open.size(); i-- > 0;) {
    if (open[i]->isAncestorOf(&button)) {
      window_.closeSubMenusAfter(i + 1);
      return;
    }
  }
  // No open panel holds the button, so it sits in the frame itself and every sub-menu closes.
  window_.closeSubMenusAfter(0);
}

MainMenuWindowWul::MainMenuWindowWul(vell::imagecompo::Component* parent, const mainmenu::ItemList& items,
                                     UserCmdManager& commands, const SecReader* scenario,
                                     vell::core::MainLoop* mainLoop)
    : Frame(parent, "", "kiv-mainmenu"), scenario_(scenario), mainLoop_(mainLoop) {
  addKeyListener(&keys_);
  addRoutedListener(vell::imagecompo::kListLeftPressed, this);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);
  setFocusable(true);
  // Sub-menus open beside their buttons, outside the frame.
  setClipChildren(false);
  addItems(this, items, commands);
}

// Buttons are reference-counted and may outlive the window, so its raw listener pointers are taken
// off each one. The desktop watch goes first because the loop holds a pointer to a member of this
// window.
MainMenuWindowWul::~MainMenuWindowWul() {
  stopWatchingDesktop();
  removeKeyListener(&keys_);
  removeRoutedListener(vell::imagecompo::kListLeftPressed, this);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
  for (const Response& r : responses_) {
    r.first->removeActionListener(this);
    r.first->removeChangeListener(this);
  }
}

// The container is the frame for the top level and a sub-menu's panel below it; addItemSubMenu
// calls back here for the nested items. An item of none of these kinds gets no button.
void MainMenuWindowWul::addItems(UIComponent* container, const mainmenu::ItemList& items, UserCmdManager& commands) {
  for (const mainmenu::ItemPtr& item : items) {
    if (const auto* cancel = dynamic_cast<const mainmenu::ItemCancel*>(item.get()))
      addItemCancel(container, *cancel);
    else if (const auto* single = dynamic_cast<const mainmenu::ItemSingleCommand*>(item.get()))
      addItemSingleCommand(container, *single, commands);
    else if (const auto* toggle = dynamic_cast<const mainmenu::ItemToggleCommand*>(item.get()))
      addItemToggleCommand(container, *toggle, commands);
    else if (const auto* external = dynamic_cast<const mainmenu::ItemOpenExternal*>(item.get()))
      addItemOpenExternal(container, *external, commands);
    else if (const auto* sub = dynamic_cast<const mainmenu::ItemSubMenu*>(item.get()))
      addItemSubMenu(container, *sub, commands);
  }
}

boost::intrusive_ptr<AbstractButton> MainMenuWindowWul::makeItemButton(UIComponent* container,
                                                                      const mainmenu::Item& item,
                                                                      const char* classSuffix) {
  std::string className = "kiv-mainmenu-item-button";
  if (classSuffix && *classSuffix) className += std::string("-") + classSuffix;
  boost::intrusive_ptr<AbstractButton> button;
  // Only a toggle item needs a button with a lasting selected state, since its response acts on
  // selectedChanged.
  if (dynamic_cast<const mainmenu::ItemToggleCommand*>(&item))
    button = vell::imagecompo::makeComponent<vell::wul::ToggleButton>(container, "button" + item.getId(), className);
  else
    button = vell::imagecompo::makeComponent<vell::wul::PushButton>(container, "button" + item.getId(), className);
  button->setText(item.getName());
  button->invalidate();
  button->setVisible(true);
  return button;
}

void MainMenuWindowWul::addButtonResponse(boost::intrusive_ptr<AbstractButton> button,
                                          std::unique_ptr<ButtonResponse> response) {
  // The states are set already: from here on a change is the player's.
  button->setActionEvent(0, 0, 0);
  button->addActionListener(this);
  button->addChangeListener(this);
  // The list shares ownership of the button and owns its response. A sub-menu registers its nested
  // buttons before its own, so they stand ahead of it here.
  responses_.emplace_back(std::move(button), std::move(response));
}

namespace {

// The command can start now: it is enabled and not running.
bool canStart(const std::shared_ptr<UserCmd>& command) {
  return command && command->isEnabled() && !command->isRunning();
}

}  // namespace

void MainMenuWindowWul::addItemCancel(UIComponent* container, const mainmenu::ItemCancel& item) {
  class ButtonResponseCancel final : public ButtonResponse {
   public:
    using ButtonResponse::ButtonResponse;
    // Closes without looking at state_, unlike the responses that start something.
    void action() override { window_.close(); }
  };
  addButtonResponse(makeItemButton(container, item, ""), std::make_unique<ButtonResponseCancel>(*this));
}

void MainMenuWindowWul::addItemSingleCommand(UIComponent* container, const mainmenu::ItemSingleCommand& item,
                                             UserCmdManager& commands) {
  class ButtonResponseSingleCommand final : public ButtonResponse {
   public:
    ButtonResponseSingleCommand(MainMenuWindowWul& window, std::shared_ptr<UserCmd> command)
        : ButtonResponse(window), command_(std::move(command)) {}
    // Hides the menu first; userCmdFinished then finds it invisible and closes it when the command
    // ends.
    void action() override { window_.runUserCmd(true, command_); }

   private:
    std::shared_ptr<UserCmd> command_;
  };
  const std::shared_ptr<UserCmd> command = commands.find(item.getCommand());
  // An item whose command is not registered gets no button at all, while a known command that
  // cannot start now gets a disabled one.
  if (!command) return;
  auto button = makeItemButton(container, item, "");
  button->setEnabled(canStart(command));
  addButtonResponse(std::move(button), std::make_unique<ButtonResponseSingleCommand>(*this, command));
}

void MainMenuWindowWul::addItemToggleCommand(UIComponent* container, const mainmenu::ItemToggleCommand& item,
                                             UserCmdManager& commands) {
  class ButtonResponseToggleCommand final : public ButtonResponse {
   public:
    ButtonResponseToggleCommand(MainMenuWindowWul& window, std::shared_ptr<UserCmd> on, std::shared_ptr<UserCmd> off)
        : ButtonResponse(window), on_(std::move(on)), off_(std::move(off)) {}
    void action() override { window_.close(); }
    // The new selected state picks the command: switching on runs on_, switching off runs off_.
    // The menu is not hidden, so it returns to idle when the command ends.
    void selectedChanged(bool selected) override { window_.runUserCmd(false, selected ? on_ : off_); }

   private:
    std::shared_ptr<UserCmd> on_;
    std::shared_ptr<UserCmd> off_;
  };
  const std::shared_ptr<UserCmd> on = commands.find(item.getOnCommand());
  const std::shared_ptr<UserCmd> off = commands.find(item.getOffCommand());
  // Both halves of the pair are needed, as the button may have to run either one.
  if (!on || !off) return;
  auto button = makeItemButton(container, item, "");
  const bool onReady = canStart(on);
  const bool offReady = canStart(off);
  // Four cases: only on can start gives an enabled, unselected button; only off gives an enabled,
  // selected one; both give enabled and unselected; neither gives disabled and unselected.
  button->setEnabled(onReady || offReady);
  // Only the off command can start: the state is switched on.
  button->setSelected(offReady && !onReady);
  addButtonResponse(std::move(button), std::make_unique<ButtonResponseToggleCommand>(*this, on, off));
}

void MainMenuWindowWul::addItemOpenExternal(UIComponent* container, const mainmenu::ItemOpenExternal& item,
                                            UserCmdManager&) {
  class ButtonResponseOpenExternal final : public ButtonResponse {
   public:
    ButtonResponseOpenExternal(MainMenuWindowWul& window, std::u16string path, std::u16string folder)
        : ButtonResponse(window), path_(std::move(path)), folder_(std::move(folder)) {}
    void action() override {
      // openOutside does not check the state itself, so this keeps a second press from starting
      // another opening while the first is awaited.
      if (window_.state_ != kIdle) return;
      window_.openOutside(path_, folder_);
    }

   private:
    std::u16string path_;
    std::u16string folder_;
  };
  // The folder is read while the menu is built. Without a scenario it is empty, and a relative
  // path then goes on without a prefix.
  addButtonResponse(makeItemButton(container, item, ""),
                    std::make_unique<ButtonResponseOpenExternal>(*this, item.getPath(),
                                                                 scenario_ ? scenario_->folder() : std::u16string()));
}

void MainMenuWindowWul::addItemSubMenu(UIComponent* container, const mainmenu::ItemSubMenu& item,
                                       UserCmdManager& commands) {
  class ButtonResponseSubMenu final : public ButtonResponse {
   public:
    ButtonResponseSubMenu(MainMenuWindowWul& window, boost::intrusive_ptr<Panel> panel,
                          boost::intrusive_ptr<AbstractButton> button, UIComponent* container)
        : ButtonResponse(window), panel_(std::move(panel)), button_(std::move(button)), container_(container) {}
    void action() override { window_.openSubMenu(panel_.get(), button_.get(), container_); }
    // Replaces the base behaviour of only closing panels: openSubMenu already closes those that do
    // not hold this button, and leaves its own panel alone if it is open.
    void hovered(AbstractButton&) override { action(); }

   private:
    boost::intrusive_ptr<Panel> panel_;
    boost::intrusive_ptr<AbstractButton> button_;
    UIComponent* container_;
  };
  auto button = makeItemButton(container, item, "submenu");
  // The panel is a child of the frame even when its button lies in another panel, so all panels
  // are siblings. Nesting is known only from the container passed to openSubMenu.
  auto panel = vell::imagecompo::makeComponent<Panel>(this, "", "kiv-mainmenu-submenu");
  addItems(panel.get(), item.getItems(), commands);
  panel->setVisible(false);
  // The button's present view is saved as the right-pointing one before pointArrows can replace
  // it. pointArrows skips a button whose left view is null.
  subMenus_.push_back(SubMenu{button, panel, button->getView(),
                               vell::wul::getStyleButtonView(button.get(), "view-opening-left")});
  auto response = std::make_unique<ButtonResponseSubMenu>(*this, panel, button, container);
  addButtonResponse(std::move(button), std::move(response));
}

std::vector<AbstractButton*> MainMenuWindowWul::buttons() const {
  std::vector<AbstractButton*> out;
  for (const Response& r : responses_) out.push_back(r.first.get());
  return out;
}

AbstractButton* MainMenuWindowWul::findButton(const std::string& id) const {
  for (const Response& r : responses_)
    if (r.first->getId() == id) return r.first.get();
  return nullptr;
}

// Events carry an opaque source pointer, so each button's own source is compared with it. The
// result is null when the event comes from no button of this menu.
MainMenuWindowWul::ButtonResponse* MainMenuWindowWul::responseOf(const void* eventSource) const {
  for (const Response& r : responses_)
    if (vell::wul::eventSourceOf(r.first.get()) == eventSource) return r.second.get();
  return nullptr;
}

void MainMenuWindowWul::open(bool takeFocus) {
  pack();
  show(takeFocus);
  // Not exclusive: input on the menu reaches its buttons, input elsewhere comes to the frame.
  pushCapture(this, false);
  // The reference point for onChanged: until the pointer has left this position, rollover changes
  // are ignored.
  pointAtOpen_ = pointerPosition();
  pointerMoved_ = false;
  pointArrows(this);
}

// Walks up from the parent to the nearest screen component, which keeps the last pointer position.
std::optional<Point> MainMenuWindowWul::pointerPosition() const {
  for (const vell::imagecompo::Component* c = getParent(); c; c = c->getParent())
    if (const auto* screen = dynamic_cast<const vell::imagecompo::ScreenInputComponent*>(c))
      return screen->getLastPointerPosition();
  return std::nullopt;
}

void MainMenuWindowWul::pointArrows(const vell::imagecompo::Component* container) {
  for (const SubMenu& m : subMenus_) {
    // Only buttons lying directly in this container are updated; those in other panels are handled
    // when their own panel opens.
    if (m.button->getParent() != container || !m.leftView) continue;
    const bool left = subMenuPlace(m.panel.get(), m.button.get()).opensLeft;
    m.button->setView(left ? m.leftView : m.rightView);
    m.button->invalidate();
  }
}

void MainMenuWindowWul::close() {
  // Closing may come while the desktop's answer is still awaited, so the loop stops watching
  // first; with no watch on, this does nothing.
  stopWatchingDesktop();
  Frame::close();
  state_ = kClosed;
}

void MainMenuWindowWul::locateAt(std::int32_t px, std::int32_t py) {
  const vell::imagecompo::Component* parent = getParent();
  if (!parent) return;
  const Rect a = parent->getRect();
  const Rect s = computeBoundsInParent(vell::wul::Size{a.width, a.height});
  // An absolute style fixes the position and the given point is ignored. The arrows are not set
  // here, but open() sets them.
  if (isAbsolute()) {
    setPosition(s.x, s.y);
    return;
  }
  // The style's offset is added to the point, then the menu is pushed back inside. In a parent 800
  // wide at 0, a menu 200 wide asked for at 700 would end at 900, so x becomes 600. The far edge
  // is checked last, so a menu wider than the parent sticks out on the left.
  std::int32_t x = std::max(a.x, s.x + px);
  if (x + s.width > a.x + a.width) x = a.x + a.width - s.width;
  std::int32_t y = std::max(a.y, s.y + py);
  if (y + s.height > a.y + a.height) y = a.y + a.height - s.height;
  setPosition(x, y);
  pointArrows(this);
}

void MainMenuWindowWul::userCmdFinished(UserCmd&, std::int32_t) {
  // The menu can be closed while its command still runs; the late result must not set it back to
  // idle.
  if (state_ == kClosed) return;
  // A toggle's command has ended and the menu stays usable; a hidden menu's command ends it.
  if (isVisible())
    state_ = kIdle;
  else
    close();
}

void MainMenuWindowWul::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen()) return;
  if (ButtonResponse* r = responseOf(event.source)) r->action();
}

void MainMenuWindowWul::onChanged(const vell::core::ChangeEvent& event) {
  if (!isOpen()) return;
  ButtonResponse* r = responseOf(event.source);
  if (!r) return;
  // One event can report several flags, so selection and rollover are tested separately. state_ is
  // not checked here because runUserCmd refuses anything unless the menu is idle.
  if (event.changed & vell::wul::ButtonModel::kSelected)
    r->selectedChanged((static_cast<std::uint32_t>(event.value) & vell::wul::ButtonModel::kSelected) != 0);
  if (event.changed & vell::wul::ButtonModel::kRollover) {
    // A button that came to lie under the resting pointer as the menu opened was not pointed
    // at: only the player's moves count.
    if (!pointerMoved_) {
      // Outside a screen both positions are empty and compare equal, so hovering has no effect
      // there.
      if (pointerPosition() == pointAtOpen_) return;
      pointerMoved_ = true;
    }
    // Keeps a counted reference, so the button still exists when the timer calls run(). The flag's
    // new value is not read: entering and leaving a button both get here.
    for (const Response& entry : responses_)
      if (vell::wul::eventSourceOf(entry.first.get()) == event.source) hovered_ = entry.first;
    scheduleOnce(kHoverMs);
  }
}

void MainMenuWindowWul::run() {
  // Checked again because in the 250 ms since the rollover the menu may have closed or started a
  // command.
  if (!isOpen() || state_ != kIdle || !hovered_) return;
  if (ButtonResponse* r = responseOf(vell::wul::eventSourceOf(hovered_.get()))) r->hovered(*hovered_);
}

void MainMenuWindowWul::onLeftPressed(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen() || state_ != kIdle) return;
  // Set only when the press closes the menu; a press ignored while busy is left unhandled.
  args.handled = true;
  close();
}

void MainMenuWindowWul::onRightPressed(vell::imagecompo::RoutedEventArgs& args) { onLeftPressed(args); }

void MainMenuWindowWul::KeyHandler::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  // Only while the frame itself holds the focus: a focused button keeps Escape from the menu.
  if (!window_.isOpen() || window_.state_ != kIdle || event.target != &window_ || window_.getFocusedChild()) return;
  if (vell::wul::matchKeyCommand(u"Basic.Escape", event)) window_.close();
}

void MainMenuWindowWul::runUserCmd(bool hideFirst, const std::shared_ptr<UserCmd>& command) {
  if (state_ != kIdle || !command) return;
  // Set before the command runs, since one that ends within run() calls userCmdFinished at once;
  // setting it afterwards would overwrite the idle or closed state left by that call.
  state_ = kBusy;
  if (hideFirst) {
    setVisible(false);
    // Gives up the input capture that open() took, so a window opened by the command is not
    // competing with a hidden menu.
    releaseCapture(this);
  }
  std::any none;
  const bool started = UserCmdManager::run(*command, none, this);
  if (started) return;
  // The command did not start, so the menu must not stay busy: a hidden one closes, since nothing
  // would show it again, and a visible one becomes usable.
  if (hideFirst)
    close();
  else
    state_ = kIdle;
}

void MainMenuWindowWul::closeSubMenusAfter(std::size_t keep) {
  // Works from the innermost panel outwards, so the list stays a chain from the outermost. A
  // `keep` at or above the size changes nothing.
  while (openSubMenus_.size() > keep) {
    openSubMenus_.back()->setVisible(false);
    openSubMenus_.pop_back();
  }
}

void MainMenuWindowWul::openSubMenu(Panel* panel, AbstractButton* button, UIComponent* container) {
  // Pointing again at the button of an open panel leaves it and the panels inside it as they are.
  if (std::find(openSubMenus_.begin(), openSubMenus_.end(), panel) != openSubMenus_.end()) return;
  const auto holder = std::find(openSubMenus_.begin(), openSubMenus_.end(), container);
  // Keeps the panels up to the one holding the button. With A and B open, a button in A that opens
  // C keeps one panel, B closes and the list becomes A, C. A button in the frame is found in no
  // panel, so none is kept.
  closeSubMenusAfter(holder == openSubMenus_.end() ? 0 : static_cast<std::size_t>(holder - openSubMenus_.begin()) + 1);
  panel->setVisible(true);
  placeSubMenu(panel, button);
  openSubMenus_.push_back(panel);
  // Comes after placing, because where this panel lies decides on which side its own sub-menus
  // fit.
  pointArrows(panel);
}

void MainMenuWindowWul::placeSubMenu(Panel* panel, AbstractButton* button) {
  const Placement place = subMenuPlace(panel, button);
  panel->setPosition(place.at.x, place.at.y);
}

MainMenuWindowWul::Placement MainMenuWindowWul::subMenuPlace(Panel* panel, AbstractButton* button) const {
  // In the frame's coordinates: the button, the parent's area and the panel's styled box.
  Point corner{button->getRect().x, button->getRect().y};
  convertPointFrom(button, corner);
  const Rect b(corner.x, corner.y, button->getRect().width, button->getRect().height);
  const vell::imagecompo::Component* parent = getParent();
  // Without a parent there is no area to fit into, so the panel stays where it is and counts as
  // opening right.
  if (!parent) return Placement{Point{panel->getX(), panel->getY()}, false};
  Point origin{parent->getRect().x, parent->getRect().y};
  convertPointFrom(parent, origin);
  const std::int32_t left = origin.x, top = origin.y;
  const std::int32_t right = left + parent->getRect().width, bottom = top + parent->getRect().height;
  const Rect s = panel->computeBoundsInParent(vell::wul::Size{parent->getRect().width, parent->getRect().height});

  std::int32_t x = b.x + b.width + s.x;
  // Opens left only if the panel overflows on the right and fits wholly on the left. In an area
  // from 0 to 800, a button at 500, 150 wide, with a panel 200 wide and no offset: 650 + 200
  // passes 800 and 500 - 200 = 300 fits, so x is 300.
  const bool opensLeft = x + s.width > right && b.x - s.width >= left;
  if (opensLeft) x = b.x - s.width;
  std::int32_t y = b.y + s.y;
  // When the panel would pass the bottom, its lower edge is lined up with the button's, if it then
  // fits. In an area 600 high, a button at 500, 30 high, with a panel 200 high gives y = 330.
  if (y + s.height > bottom && b.y + b.height - s.height >= top) y = b.y + b.height - s.height;
  // If neither side fits, the panel is pushed inside and may cover its button. The right and
  // bottom edges are checked last, so an oversized panel sticks out at the left or top.
  x = std::max(x, left);
  if (x + s.width > right) x = right - s.width;
  y = std::max(y, top);
  if (y + s.height > bottom) y = bottom - s.height;
  return Placement{Point{x, y}, opensLeft};
}

void MainMenuWindowWul::openOutside(const std::u16string& path, const std::u16string& scenarioFolder) {
  // Found before opening, as it only chooses the wording of the message if the opening fails,
  // perhaps much later.
  const bool folder = isFolderPath(path, scenarioFolder);
  OutsideOpening opening = openExternalPath(path, scenarioFolder);
  if (!opening.started) {
    // Nothing could open it: the player is told, and the menu closes with the message.
    tellNotOpened(folder);
    return;
  }
  // There is nothing to wait for with a directly started program, and nowhere to wait without a
  // loop, so the menu closes at once.
  if (!opening.desktop || !mainLoop_) {
    close();
    return;
  }
  // The menu waits for the desktop's answer; the loop goes on meanwhile.
  stopWatchingDesktop();
  state_ = kBusy;
  desktop_ = std::move(opening.desktop);
  desktopFolder_ = folder;
  // The opening and this flag must both be set before the watch is added, because getHandle offers
  // no event without them.
  watchingDesktop_ = true;
  mainLoop_->addSignalWaitObject(&desktopWatch_);
}

bool MainMenuWindowWul::DesktopWatch::getHandle(vell::platform::Event*& handle) {
  // Returns no event once watching has stopped, even though desktop_ is still kept.
  if (!window_.watchingDesktop_ || !window_.desktop_) return false;
  handle = &window_.desktop_->finished();
  return true;
}

bool MainMenuWindowWul::DesktopWatch::onSignaled() {
  window_.onDesktopAnswered();
  return true;
}

void MainMenuWindowWul::onDesktopAnswered() {
  if (!watchingDesktop_ || !desktop_) return;
  const vell::platform::ShellOpening::Outcome outcome = desktop_->outcome();
  // Still undecided: the watch stays on and the menu stays busy until a later signal.
  if (outcome == vell::platform::ShellOpening::Outcome::kPending) return;
  // Ended before acting on the outcome, so one answer is handled only once.
  stopWatchingDesktop();
  if (!isOpen()) return;
  if (outcome == vell::platform::ShellOpening::Outcome::kOpened)
    close();
  else
    tellNotOpened(desktopFolder_);
}

void MainMenuWindowWul::stopWatchingDesktop() {
  // The flag makes repeated calls harmless: close(), the destructor and a new opening all call
  // this without asking whether a watch is on.
  if (!watchingDesktop_) return;
  watchingDesktop_ = false;
  if (mainLoop_) mainLoop_->removeSignalWaitObject(&desktopWatch_);
}

void MainMenuWindowWul::tellNotOpened(bool folder) {
  // Reached from idle when nothing started and from busy after the desktop's refusal; either way
  // the menu ignores input until the box is answered. The box is a child of the menu's parent, not
  // of the menu.
  state_ = kBusy;
  notOpened_ = std::make_unique<MessageBoxWul>(
      getParent(),
      vell::i18n::translate(folder ? "The folder could not be opened." : "The file could not be opened."),
      MessageBoxFactory::kOk);
  notOpened_->addListener(&answers_, &Answers::onBoxClosed);
  notOpened_->show();
}

void MainMenuWindowWul::onNotOpenedClosed() {
  // A further event after the box has been released finds none and does nothing.
  if (!notOpened_) return;
  notOpened_.reset();
  if (isOpen()) close();
}

// ---------------------------------------------------------------- UserCmdMainMenuWul

UserCmdMainMenuWul::UserCmdMainMenuWul(vell::imagecompo::ScreenInputComponent* parent,
                                       std::shared_ptr<PauseState> pauseState, std::shared_ptr<UserCmdManager> commands,
                                       const SecReader* scenario, vell::core::MainLoop* mainLoop)
    : UserCmd(u"MainMenu"),
      parent_(parent),
      pauseState_(std::move(pauseState)),
      commands_(std::move(commands)),
      scenario_(scenario),
      mainLoop_(mainLoop) {}

UserCmdMainMenuWul::~UserCmdMainMenuWul() {
  // The window reports its frame events to this command, so it is not left open when the command
  // goes.
  if (window_ && window_->isOpen()) window_->close();
}

void UserCmdMainMenuWul::execute() {
  const std::shared_ptr<UserCmdManager> commands = commands_.lock();
  // With the manager gone there is nothing to look commands up in. The command ends with 0 before
  // pausing, so no resume is owed.
  if (!commands) {
    finish(0);
    return;
  }
  pauseState_->pause();
  // A new window is built on each run, so the buttons' enabled and selected states reflect the
  // commands as they are now.
  auto window = vell::imagecompo::makeComponent<MainMenuWindowWul>(parent_, items_, *commands, scenario_, mainLoop_);
  if (window_ && window_->isOpen()) window_->close();
  window_ = std::move(window);
  window_->addFrameListener(this, &UserCmdMainMenuWul::onFrameEvent);
  // Placed before it shows: shown first, the pointer would rest on whatever button lies under it
  // at the unplaced spot, and leaving that button by the move counts as resting on it (a
  // sub-menu button would open its panel by itself).
  const Point p = parent_->getLastPointerPosition();
  window_->locateAt(p.x, p.y);
  window_->open(true);
}

void UserCmdMainMenuWul::onFrameEvent(const vell::wul::FrameEvent& event) {
  // Events of a window other than the current one are ignored, so an earlier menu cannot finish
  // this run.
  if (!window_ || event.source != window_.get()) return;
  finish(1);
  pauseState_->resume();
  // Released last, since this may be the final reference to the window that sent the event.
  window_.reset();
}

}  // namespace kiv
