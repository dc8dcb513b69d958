/*
 * Builds the settings window with its tabs from the scenario, and runs it as a command that pauses
 * the game while the window is open. One index ties a tab's header button, its panel and its entry
 * in panels_ together, and the reset button and the selection events carry that index. Reset asks
 * first and acts in onResetAnswer(); Cancel reverts all panels, while the other ways of closing
 * keep the changes. Closing ends in the command's onFrameEvent(), which resumes the game, finishes
 * the command and lets go of the window.
 */
#include "engine/windows/config_window.h"

#include "engine/events/pause_state.h"
#include "engine/script/sec_reader.h"
#include "engine/windows/audio_config_panel.h"
#include "engine/windows/general_config_panel.h"
#include "engine/windows/key_map_config_panel.h"
#include "engine/windows/setting_item_ui.h"
#include "framework/io/i18n.h"
#include "framework/screen/screen_input_component.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/scrollable_panel.h"

namespace kiv {

using vell::i18n::translated;
using vell::imagecompo::makeComponent;

namespace {

template <class T>
boost::intrusive_ptr<T> make(vell::imagecompo::Component* parent, std::string id, std::string className) {
  auto c = makeComponent<T>(parent, std::move(id), std::move(className));
  c->setVisible(true);
  return c;
}

// The index is the tab's place in the scenario list, skipped entries included. If the second of
// three entries is skipped, the panels are tab0-panel and tab2-panel, while the header buttons are
// tab0 and tab1.
std::string tabPanelId(std::size_t index) { return "tab" + std::to_string(index) + "-panel"; }

}  // namespace

// ---------------------------------------------------------------- TabHeader

TabHeader::TabHeader(vell::imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "TabHeader") {
  setVisible(true);
  setFocusable(true);
  group_.addChangeListener(this);
}

TabHeader::~TabHeader() { group_.removeChangeListener(this); }

vell::wul::RadioButton* TabHeader::addTab(const std::u16string& label) {
  // The group's size before the append is the new button's index, so the first one is "tab0".
  auto button = make<vell::wul::RadioButton>(this, "tab" + std::to_string(group_.size()), "tab-header-button");
  button->setText(label);
  group_.append(button);
  return button.get();
}

// Shows the panel at the index and hides the others; an index that matches no panel, such as -1,
// hides them all. Nothing happens until setBody() has been given a body.
void TabHeader::showTab(std::int32_t index) {
  if (!body_) return;
  for (std::size_t i = 0; i < tabPanels_.size(); ++i) {
    const bool visible = static_cast<std::int32_t>(i) == index;
    // Panels already in the right state are skipped, so only those that change are redrawn.
    if (tabPanels_[i]->isVisible() == visible) continue;
    tabPanels_[i]->setVisible(visible);
    tabPanels_[i]->invalidate();
  }
}

void TabHeader::onChanged(const vell::core::ChangeEvent& event) {
  if (event.source != &group_) return;
  showTab(group_.getSelectedIndex());
}

// ---------------------------------------------------------------- ConfigWindowWul

ConfigWindowWul::ConfigWindowWul(vell::imagecompo::Component* parent, const ConfigContext& context,
                                 std::shared_ptr<MessageBoxFactory> boxes)
    : Frame(parent, "", "kiv-config"), boxes_(std::move(boxes)) {
  setFocusable(true);
  addKeyListener(&keys_);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);

  header_ = make<vell::wul::Panel>(this, "header", "kiv-config-header");
  caption_ = make<vell::wul::TextLabel>(header_.get(), "caption", "kiv-config-caption");
  caption_->setText(translated("User Settings"));
  caption_->setPointerTransparent(true);
  body_ = make<vell::wul::Panel>(this, "body", "kiv-config-body");
  tabHeader_ = makeComponent<TabHeader>(body_.get(), "config-tab-header", "kiv-config-tab-header");
  tabBody_ = make<vell::wul::Panel>(body_.get(), "config-tab-body", "tab-body-panel");
  // The body is set before the tabs are built, because showTab() does nothing without one.
  tabHeader_->setBody(tabBody_.get());

  buildTabs(context);
  // The window starts listening only once the tabs exist, so building them does not trigger
  // refreshes.
  tabHeader_->group().addChangeListener(this);
  // Without any tabs in the scenario there is no button 0, and the window opens with only its
  // header and footer filled.
  if (vell::wul::AbstractButton* first = tabHeader_->group().getButton(0); first && tabHeader_->group().getSelectedIndex() != 0)
    first->setSelected(true);
  // Until the group's change arrives, only the first tab shows.
  tabHeader_->showTab(0);

  footer_ = make<vell::wul::Panel>(this, "footer", "kiv-config-footer");
  ok_ = makeButton(footer_.get(), "ok-button", "kiv-config-ok", "OK", kActionOk, 0);
  cancel_ = makeButton(footer_.get(), "cancel-button", "kiv-config-cancel", "Cancel", kActionCancel, 0);

  // Sizing waits until all parts exist, and centering needs the final size.
  pack();
  centerInParent();
}

// Undoes each registration made while building, since the listeners are plain pointers to this
// window or its members.
ConfigWindowWul::~ConfigWindowWul() {
  tabHeader_->group().removeChangeListener(this);
  removeKeyListener(&keys_);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
  ok_->removeActionListener(this);
  cancel_->removeActionListener(this);
  for (vell::wul::PushButton* b : resetButtons_) b->removeActionListener(this);
}

boost::intrusive_ptr<vell::wul::PushButton> ConfigWindowWul::makeButton(vell::wul::UIComponent* parent, const char* id,
                                                                        const char* className, const char* caption,
                                                                        std::int32_t action, std::int32_t value) {
  auto b = make<vell::wul::PushButton>(parent, id, className);
  b->setText(translated(caption));
  b->setActionEvent(action, value, 0);
  b->addActionListener(this);
  return b;
}

// Adds a header button and a panel together for each usable entry, in the same order, which keeps
// their indexes equal. An entry that is not a map or has an unknown type adds neither.
void ConfigWindowWul::buildTabs(const ConfigContext& context) {
  const SecOptionMapPtr window = context.scenario ? context.scenario->getOptionMap("ConfigWindow") : nullptr;
  const SecOptionTuplePtr tabs = window ? window->findAs<SecOptionTuple>("Tabs") : nullptr;
  if (!tabs) return;
  for (std::size_t i = 0; i < tabs->items.size(); ++i) {
    const SecOptionMapPtr tab = secOptionAs<SecOptionMap>(tabs->items[i]);
    if (!tab) continue;
    const std::u16string name = getMapOptionString(tab, "Name", u"");
    const std::u16string type = getMapOptionString(tab, "Type", u"");
    // A tab without a label is left out like one without a type: every tab stays labelled by
    // the scenario.
    if (type.empty() || name.empty()) continue;
    if (type == u"General") {
      tabHeader_->addTab(name);
      auto panel = makeComponent<GeneralConfigPanel>(tabBody_.get(), tabPanelId(i), "kiv-config-general-panel");
      panel->init(context, tab);
      addTabPanel(panel.get(), panel.get());
    } else if (type == u"Audio") {
      tabHeader_->addTab(name);
      // An outer panel holds the scroller, so the reset footer added by addTabPanel() stays in
      // view instead of scrolling with the rows. The outer panel is what gets shown and hidden,
      // while the inner one answers to revert, reset and refresh.
      auto panel = make<vell::wul::Panel>(tabBody_.get(), tabPanelId(i), "kiv-config-audio-type-panel");
      auto scroller = make<vell::wul::ScrollablePanel>(panel.get(), "", "kiv-config-audio-panel");
      auto audio = makeComponent<AudioConfigPanel>(scroller->getWindow(), "", "kiv-config-audio-panel-content");
      scroller->setContent(audio.get());
      audio->init(context.audio, context.scenario);
      addTabPanel(panel.get(), audio.get());
    } else if (type == u"Key") {
      tabHeader_->addTab(name);
      auto panel = makeComponent<KeyMapConfigPanel>(tabBody_.get(), tabPanelId(i), "kiv-config-key-map-panel");
      addTabPanel(panel.get(), panel.get());
    }
  }
}

void ConfigWindowWul::addTabPanel(vell::wul::UIComponent* tabPanel, ConfigPanel* panel) {
  auto footer = make<vell::wul::Panel>(tabPanel, "", "kiv-config-tab-footer");
  auto reset = makeButton(footer.get(), "reset-button", "kiv-config-reset", "Reset Tab", kActionReset,
                          static_cast<std::int32_t>(panels_.size()));
  resetButtons_.push_back(reset.get());
  tabPanels_.emplace_back(tabPanel);
  tabHeader_->addTabPanel(tabPanel);
  // A null panel would add a tab without an entry here, and the indexes of later tabs would no
  // longer match; the calls in buildTabs() all pass one.
  if (panel) panels_.push_back(panel);
}

void ConfigWindowWul::open(bool takeFocus) {
  show(takeFocus);
  invalidateVisualBounds();
  pushCapture(this, false);
}

// Releases the capture taken in open() before the frame closes. The test at the top makes a second
// call do nothing, so the capture is released once.
void ConfigWindowWul::close() {
  if (!isOpen()) return;
  releaseCapture(this);
  Frame::close();
}

void ConfigWindowWul::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen()) return;
  switch (event.values[0]) {
    case kActionOk:
      close();
      return;
    case kActionCancel:
      // Reverting comes before closing, because closing can make the command drop its reference to
      // this window.
      for (ConfigPanel* p : panels_) p->revert();
      close();
      return;
    case kActionReset:
      askReset(event.values[1]);
      return;
    default:
      return;
  }
}

void ConfigWindowWul::askReset(std::int32_t tab) {
  // Refuses an index without a panel, a second question while one is open, and a window without a
  // box factory.
  if (tab < 0 || tab >= static_cast<std::int32_t>(panels_.size()) || resetPending_ || !boxes_) return;
  // The box is placed under the window's parent, not in the window itself, whose input is switched
  // off below.
  std::unique_ptr<MessageBoxBase> box =
      boxes_->create(getParent(), translated("Are you sure you want to reset the settings on the current tab?"),
                     MessageBoxFactory::kYesNo);
  if (!box) return;
  // An answered box stays here until the next question replaces it, so it is not destroyed from
  // within its own answer event.
  question_ = std::move(box);
  question_->addListener(&answers_, &AnswerHandler::onAnswer);
  question_->show();
  setInputEnabled(false);
  resetPending_ = true;
  resetTab_ = tab;
}

// Any answer but yes leaves the settings as they are, but every answer gives the window its input
// back and allows a new question.
void ConfigWindowWul::onResetAnswer(const MessageBoxEvent& event) {
  if (!isOpen() || !resetPending_) return;
  if (event.result == MessageBoxBase::kYes && resetTab_ >= 0 && resetTab_ < static_cast<std::int32_t>(panels_.size())) {
    ConfigPanel* p = panels_[static_cast<std::size_t>(resetTab_)];
    p->resetToDefaults();
    // The reset changes only the stored settings, so the controls have to be read in again.
    p->refresh();
  }
  resetPending_ = false;
  setInputEnabled(true);
}

void ConfigWindowWul::onChanged(const vell::core::ChangeEvent& event) {
  // The group also sends events with another change code; only code 0 is handled, with the value
  // as the tab index.
  if (event.source != &tabHeader_->group() || event.changed != 0) return;
  // The tab coming to the front shows what the other tabs changed.
  if (event.value >= 0 && event.value < static_cast<std::int32_t>(panels_.size()))
    panels_[static_cast<std::size_t>(event.value)]->refresh();
}

void ConfigWindowWul::KeyHandler::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  if (!window_.isOpen()) return;
  // Escape closes without reverting, so changes already applied stay, as with OK. The right button
  // does the same.
  if (vell::wul::matchKeyCommand(u"Basic.Escape", event)) window_.close();
}

void ConfigWindowWul::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen()) return;
  args.handled = true;
  close();
}

// ---------------------------------------------------------------- UserCmdConfigWul

UserCmdConfigWul::UserCmdConfigWul(std::shared_ptr<UserSettingManager> settings,
                                   vell::imagecompo::ScreenInputComponent* parent,
                                   std::shared_ptr<PauseState> pauseState, std::shared_ptr<AudioManager> audio,
                                   const SecReader* scenario, std::shared_ptr<VirtualFontNameTable> fonts,
                                   std::shared_ptr<MessageBoxFactory> boxes)
    : UserCmd(u"Config"), parent_(parent), pauseState_(std::move(pauseState)), boxes_(std::move(boxes)) {
  context_.scenario = scenario;
  context_.settings = std::move(settings);
  context_.audio = std::move(audio);
  context_.fonts = std::move(fonts);
  SettingItemUIFontString::loadSampleOptions(scenario);
}

UserCmdConfigWul::~UserCmdConfigWul() {
  // Closing happens while the members are still alive, as the frame event it causes uses the pause
  // state and the window pointer.
  if (window_ && window_->isOpen()) window_->close();
}

void UserCmdConfigWul::execute() {
  auto window = makeComponent<ConfigWindowWul>(parent_, context_, boxes_);
  // The old window is closed while window_ still names it, so an event sent at once passes the
  // source test in onFrameEvent() and its resume comes before the new pause.
  if (window_ && window_->isOpen()) window_->close();
  window_ = std::move(window);
  // Listening starts before the window opens, so its closing cannot be missed and the game left
  // paused.
  window_->addFrameListener(this, &UserCmdConfigWul::onFrameEvent);
  window_->open(true);
  if (pauseState_) pauseState_->pause();
}

void UserCmdConfigWul::onFrameEvent(const vell::wul::FrameEvent& event) {
  // Events from a window that has since been replaced are ignored, so they cannot end the command
  // for the current one.
  if (!window_ || event.source != window_.get()) return;
  if (pauseState_) pauseState_->resume();
  finish(1);
  // The reference goes last, as it may be the one keeping alive the window whose event is being
  // handled.
  window_.reset();
}

}  // namespace kiv
