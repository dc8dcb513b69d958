/*
 * Fills one settings tab from a list of words and plays a sample text that shows how fast messages
 * appear. init turns each word into a category, a setting widget, a preview or the audio rows, and
 * keeps the parts that hold values in one list, over which revert, resetToDefaults and refresh
 * run. A changed widget calls back valueChanged, which restarts the previews when the setting
 * concerns timing. A preview is a timer task with three states: start begins the reveal, run
 * advances it, waits after the last character, then starts again or stops. Settings are looked up
 * when a pass starts or ends, so they must be handed over before start.
 */
#include "engine/windows/general_config_panel.h"

#include <algorithm>

#include "engine/layers/virtual_font.h"
#include "engine/script/sec_reader.h"
#include "engine/windows/audio_config_panel.h"
#include "framework/io/i18n.h"
#include "framework/ui/scrollable_panel.h"
#include "framework/ui/text_renderer.h"

namespace kiv {

using vell::i18n::translated;
using vell::imagecompo::makeComponent;

namespace {

constexpr std::uint32_t kRestartDelayMs = 100;
constexpr std::uint32_t kAutoStartDelayMs = 500;
constexpr std::uint32_t kRepeatDelayMs = 10;
// Matters only when the wait per character is negative, since waitTime otherwise gives 300 or
// more; the delay is cast to unsigned and must not be below zero.
constexpr std::int32_t kMinimumWaitMs = 33;
constexpr std::int32_t kWaitWithoutSettingsMs = 500;
constexpr std::int32_t kWaitAfterTextMs = 300;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Counts a surrogate pair as one character and a lone half as one too: "a" followed by a pair is
// three units but gives 2.
std::int32_t characterCount(const std::u16string& text) {
  std::int32_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++n)
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- background opacity

MessagePreviewBGOpacityController::MessagePreviewBGOpacityController(
    boost::intrusive_ptr<vell::wul::TextLabel> label, std::int32_t divisor,
    const std::shared_ptr<SettingItemAnyInt>& item)
    : label_(std::move(label)), item_(item), divisor_(divisor == 0 ? 1 : divisor) {
  // Registered first and applied at once, so the label has the right opacity before any change
  // arrives.
  item->addObserver(this);
  apply();
}

MessagePreviewBGOpacityController::~MessagePreviewBGOpacityController() {
  // The item is held weakly and may be gone before the preview; then there is nothing left to
  // unregister from.
  if (const auto item = item_.lock()) item->removeObserver(this);
}

void MessagePreviewBGOpacityController::settingItemChanged(SettingItemObservable&) { apply(); }

void MessagePreviewBGOpacityController::apply() {
  const auto item = item_.lock();
  // With the item gone, the label keeps the opacity it was last given.
  if (!item || !label_) return;
  // A value above the divisor is full opacity, not more.
  const std::int64_t opacity = static_cast<std::int64_t>(item->getValue()) * 255 / divisor_;
  // With divisor 100, a value of 50 gives 50 * 255 / 100 = 127, 150 gives 382 and is cut to 255,
  // and a negative value gives 0. The product is 64-bit because a value above 8,421,504 times 255
  // no longer fits in 32 bits.
  label_->setBackgroundOpacity(static_cast<std::int32_t>(std::clamp<std::int64_t>(opacity, 0, 255)));
}

// ---------------------------------------------------------------- preview

MessagePreviewPanel::MessagePreviewPanel(vell::imagecompo::Component* parent, std::string id, std::string className)
    : Panel(parent, std::move(id), std::move(className)) {
  setVisible(true);
  label_ = makeComponent<vell::wul::TextLabel>(this, "", "kiv-config-message-preview-text");
  label_->setVisible(true);
  // The text takes no pointer input itself, so a click on it can count as one on the panel, whose
  // listener restarts the preview.
  label_->setPointerTransparent(true);
  setMessage(translated("This is a preview of the message presentation."));
  addRoutedListener(vell::imagecompo::kListLeftPressed, this);
}

MessagePreviewPanel::~MessagePreviewPanel() {
  // Cancelled first, so that no run is still due while the parts it uses are taken down.
  cancel();
  removeRoutedListener(vell::imagecompo::kListLeftPressed, this);
  if (fonts_) fonts_->removeListener(this);
  opacity_.reset();
}

void MessagePreviewPanel::setMessage(const std::u16string& text) {
  message_ = text;
  // While a pass runs only the stored text changes, and the next step cuts from the new one. If
  // that is shorter than the position reached, run goes straight to its end.
  if (!isRunning()) {
    position_ = static_cast<std::int32_t>(message_.size());
    showPosition();
  }
}

void MessagePreviewPanel::setVirtualFont(std::shared_ptr<VirtualFontNameTable> table, const std::u16string& id) {
  // A null table or an empty id leaves the font set earlier in place.
  if (!table || id.empty()) return;
  if (fonts_ && fonts_ != table) fonts_->removeListener(this);
  fonts_ = std::move(table);
  virtualFont_ = id;
  applyFont();
  fonts_->addListener(this);
}

void MessagePreviewPanel::applyFont() {
  // The id stays in virtualFont_, so when the label has no renderer yet, a later change of the
  // font table tries again.
  if (!fonts_ || virtualFont_.empty() || !label_->getTextRenderer()) return;
  // The style's renderer is shared by every label of the class: the preview draws with a copy.
  if (!ownRenderer_) {
    // Everything is copied through this reference before setTextRenderer replaces the renderer it
    // points to. Later calls skip the block and change only the face of the copy.
    const vell::wul::TextRenderer& shared = *label_->getTextRenderer();
    auto own = std::make_shared<vell::wul::TextRenderer>();
    own->setFont(shared.fontDesc());
    own->setStrikeout(shared.getStrikeout());
    own->setUnderline(shared.getUnderline());
    own->setBodyColor(shared.getBodyColor());
    own->setBodyBlur(shared.getBodyBlur().x, shared.getBodyBlur().y, shared.getBodyBlur().scale);
    own->setBodyShift(shared.getBodyShift().x, shared.getBodyShift().y);
    own->setDecorColor(shared.getDecorColor());
    own->setDecorBlur(shared.getDecorBlur().x, shared.getDecorBlur().y, shared.getDecorBlur().scale);
    own->setDecorShift(shared.getDecorShift().x, shared.getDecorShift().y);
    own->setLineSpacing(shared.getLineSpacing());
    own->setLetterSpacing(shared.getLetterSpacing());
    label_->setTextRenderer(own);
    ownRenderer_ = true;
  }
  label_->getTextRenderer()->setFace(fonts_->getFontName(virtualFont_));
  // A label not laid out yet has an empty rectangle and nothing to redraw.
  if (!label_->getRect().isEmpty()) label_->invalidate();
}

void MessagePreviewPanel::setBGOpacitySetting(const std::u16string& name, std::int32_t divisor) {
  if (!settings_ || !label_ || name.empty()) return;
  // Only an integer item of the scenario will do; for any other kind, or an unknown name, the
  // current controller stays.
  auto item = std::dynamic_pointer_cast<SettingItemAnyInt>(settings_->findItem(name));
  if (!item) return;
  // The new controller registers and applies its value before the old one is destroyed, whose
  // destructor only unregisters, so the new opacity stands.
  opacity_ = std::make_unique<MessagePreviewBGOpacityController>(label_, divisor, item);
}

std::int32_t MessagePreviewPanel::characterPeriod() const {
  if (!settings_) return basePeriod_;
  const auto speed = std::dynamic_pointer_cast<SettingItemUserMessageSpeed>(settings_->findItem(u"UserMessageSpeed"));
  if (!speed) return basePeriod_;
  return scaledCharacterWait(basePeriod_, speed->getSpeedPercent());
}

std::int32_t MessagePreviewPanel::waitTime() const {
  if (!settings_) return kWaitWithoutSettingsMs;
  // The engine's wait per character is a linear item of its own (a scenario's item of that name
  // is not it).
  const std::shared_ptr<SettingItem> wait = settings_->findItem(u"AutoClickWait");
  if (!wait || wait->getKind() != SettingItem::kLinear || std::dynamic_pointer_cast<SettingItemAnyInt>(wait))
    return kWaitWithoutSettingsMs;
  // Uses the whole message, not the part shown: 20 characters at 50 ms give 20 * 50 + 300 = 1300
  // ms. The sum is 64-bit and capped, so a long text cannot overflow the result.
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(characterCount(message_)) * wait->getValue() + kWaitAfterTextMs,
                             INT32_MAX));
}

void MessagePreviewPanel::start(std::uint32_t delayMs) {
  state_ = kRevealing;
  position_ = 0;
  // Fixed for the whole pass, because run measures its lateness against the same period; a new
  // speed counts from the next start. The minimum of 1 keeps the timer's period above zero.
  periodInUse_ = std::max(characterPeriod(), 1);
  // The text shown so far stays until the first character's turn.
  scheduleFixedRate(delayMs, static_cast<std::uint32_t>(periodInUse_));
}

// Leaves the whole text on show and the state idle, so a following setMessage is drawn at once.
void MessagePreviewPanel::stop() {
  cancel();
  state_ = kIdle;
  position_ = static_cast<std::int32_t>(message_.size());
  showPosition();
}

// position_ counts UTF-16 units, not characters, so it can be used directly as the length to cut.
void MessagePreviewPanel::showPosition() {
  label_->setText(message_.substr(0, static_cast<std::size_t>(std::clamp<std::int32_t>(
                                         position_, 0, static_cast<std::int32_t>(message_.size())))));
}

void MessagePreviewPanel::run() {
  if (state_ == kRevealing) {
    const std::int32_t length = static_cast<std::int32_t>(message_.size());
    // Not entered for an empty message, which goes straight to the wait below.
    if (position_ < length) {
      const auto at = static_cast<std::size_t>(position_);
      // Steps over a pair in one go, so half a character is never shown: for "a", a pair and "b"
      // the position goes 0, 1, 3, 4.
      position_ += at + 1 < message_.size() && isHighSurrogate(message_[at]) && isLowSurrogate(message_[at + 1]) ? 2 : 1;
    }
    if (position_ < length) {
      // A run a whole period late: the fixed-rate timer catches up with more runs, so only the
      // last of them draws.
      const std::uint64_t late = firedPass() > firedDue() ? firedPass() - firedDue() : 0;
      // The period is scaled from milliseconds to nanoseconds: at 15 ms, a run less than
      // 15,000,000 ns late still draws. The position has advanced either way.
      if (late < static_cast<std::uint64_t>(periodInUse_) * 1'000'000u) showPosition();
      return;
    }
    // The last step draws however late it is, so the full text is on show during the wait.
    position_ = length;
    showPosition();
    state_ = kWaiting;
    scheduleOnce(static_cast<std::uint32_t>(std::max(waitTime(), kMinimumWaitMs)));
  } else if (state_ == kWaiting) {
    // repeat_ counts the passes still to come after this one: 0 ends here, 1 plays once more and
    // is then 0, and a negative value such as the initial -1 is never counted down and repeats
    // without end.
    if (repeat_ == 0) {
      stop();
      return;
    }
    if (repeat_ > 0) --repeat_;
    start(kRepeatDelayMs);
  }
}

void MessagePreviewPanel::onChanged(const vell::core::ChangeEvent&) { applyFont(); }

void MessagePreviewPanel::onLeftPressed(vell::imagecompo::RoutedEventArgs& args) {
  args.handled = true;
  // repeat_ is left as it stands, so a click after a finished "Test" run, which has used it up to
  // 0, plays the text once.
  if (isRunning()) stop();
  start(0);
}

// ---------------------------------------------------------------- "Test" button

MessagePreviewControlButton::MessagePreviewControlButton(vell::imagecompo::Component* parent, std::string id,
                                                         std::string className)
    : PushButton(parent, std::move(id), std::move(className)) {
  addActionListener(&handler_);
}

// handler_ is destroyed before the PushButton base it is registered with, so it has to be taken
// off here.
MessagePreviewControlButton::~MessagePreviewControlButton() { removeActionListener(&handler_); }

namespace {

// Searches depth first, starting with the component itself, and gives the first preview in child
// order or null.
MessagePreviewPanel* findPreview(vell::imagecompo::Component* c) {
  if (!c) return nullptr;
  if (auto* p = dynamic_cast<MessagePreviewPanel*>(c)) return p;
  for (vell::imagecompo::Component* child : c->getChildren())
    if (MessagePreviewPanel* p = findPreview(child)) return p;
  return nullptr;
}

}  // namespace

void MessagePreviewControlButton::Handler::onAction(const vell::core::ActionEvent& event) {
  if (event.source != button_.getSource()) return;
  const std::int32_t mode = event.values[0];
  if (mode != 0 && mode != 1) return;
  MessagePreviewPanel* preview = findPreview(button_.owner_);
  if (!preview) return;
  // Set again at each press because run uses the count up; the mode serves directly as the number
  // of extra passes.
  preview->setRepeat(mode);
  if (preview->isRunning()) preview->stop();
  preview->start(0);
}

// ---------------------------------------------------------------- general panel

GeneralConfigPanel::GeneralConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className)
    : Panel(parent, std::move(id), std::move(className)) {
  setVisible(true);
}

vell::wul::Panel* GeneralConfigPanel::addCategory() {
  auto category = makeComponent<vell::wul::Panel>(this, getId() + "-cat" + std::to_string(categories_.size()),
                                                  "kiv-config-category-panel");
  category->setVisible(true);
  // The local reference ends with this method, so the raw pointers kept here rely on the parent
  // holding the child.
  categories_.push_back(category.get());
  return category.get();
}

void GeneralConfigPanel::init(const ConfigContext& context, const SecOptionMapPtr& tab) {
  if (!tab) return;
  // Made before the list is read, so there is a panel for items ahead of the first "-"; a tab
  // without "Items" keeps this one empty category.
  vell::wul::Panel* category = addCategory();
  const SecOptionTuplePtr items = tab->findAs<SecOptionTuple>("Items");
  if (!items) return;
  for (const SecOptionPtr& node : items->items) {
    const auto text = secOptionAs<SecOptionString>(node);
    if (!text) continue;
    const std::u16string& word = text->value;
    if (word == u"-") {
      category = addCategory();
    } else if (!word.empty() && word[0] == u'@') {
      // Any other word starting with "@" is dropped here and never looked up as a setting name.
      if (word == u"@MessagePreview")
        addMessagePreview(category, context);
      else if (word == u"@AudioClasses")
        addAudioClasses(category, context);
    } else if (context.settings) {
      const std::shared_ptr<SettingItem> item = context.settings->findItem(word);
      if (!item) continue;
      // The widget reports its changes to this panel through valueChanged and joins the list for
      // revert, reset and refresh; a setting without a widget is passed over.
      if (auto widget = makeSettingItemUI(category, *item, this)) children_.push_back(widget.get());
    }
  }
}

MessagePreviewPanel* GeneralConfigPanel::addMessagePreview(vell::wul::Panel* category, const ConfigContext& context) {
  auto preview = makeComponent<MessagePreviewPanel>(category, "", "kiv-config-message-preview");
  // Comes first, since both start and setBGOpacitySetting look items up in these settings.
  preview->setSettings(context.settings);
  // The options belong to the whole window, not to the tab, so every preview gets the same ones.
  const SecOptionMapPtr window = context.scenario ? context.scenario->getOptionMap("ConfigWindow") : nullptr;
  const std::int32_t period = getMapOptionInt(window, "MessagePreviewPeriod", 0);
  if (period > 0) preview->setBasePeriod(period);
  const std::u16string font = getMapOptionString(window, "MessagePreviewVirtualFont", u"");
  if (!font.empty()) preview->setVirtualFont(context.fonts, font);
  const std::u16string message = getMapOptionString(window, "MessagePreviewMessage", u"");
  if (!message.empty()) preview->setMessage(message);
  const std::int32_t manual = getMapOptionInt(window, "MessagePreviewManualMode", 0);
  if (manual != 0) {
    auto button = makeComponent<MessagePreviewControlButton>(preview.get(), "", "kiv-config-message-preview-start");
    button->setVisible(true);
    button->setText(translated("Test"));
    // The value is the number of extra passes: manual mode 1 sends 0 for one pass, any other
    // nonzero mode sends 1 for two.
    button->setActionEvent(manual == 1 ? 0 : 1, 0, 0);
    // The button looks for its preview from the owner downwards, so the owner must be a component
    // above the preview.
    button->setOwner(this);
  } else if (!preview->isRunning()) {
    preview->start(kAutoStartDelayMs);
  }
  preview->setBGOpacitySetting(getMapOptionString(window, "MessagePreviewBGOpacitySettingItemAnyName", u""),
                               getMapOptionInt(window, "MessagePreviewBGOpacityDivisor", 1));
  // Kept apart from children_: a preview holds no setting value to revert or reset, and only
  // valueChanged needs it.
  previews_.push_back(preview.get());
  return preview.get();
}

AudioConfigPanel* GeneralConfigPanel::addAudioClasses(vell::wul::Panel* category, const ConfigContext& context) {
  auto scroller = makeComponent<vell::wul::ScrollablePanel>(category, "", "kiv-config-audio-panel");
  scroller->setVisible(true);
  auto audio = makeComponent<AudioConfigPanel>(scroller->getWindow(), "", "kiv-config-audio-panel-content");
  // The rows are created inside the scroller's inner window and must also be named as its content.
  scroller->setContent(audio.get());
  audio->init(context.audio, context.scenario);
  children_.push_back(audio.get());
  return audio.get();
}

void GeneralConfigPanel::revert() {
  for (ConfigPanel* p : children_) p->revert();
}

void GeneralConfigPanel::resetToDefaults() {
  for (ConfigPanel* p : children_) p->resetToDefaults();
}

void GeneralConfigPanel::refresh() {
  for (ConfigPanel* p : children_) p->refresh();
}

void GeneralConfigPanel::valueChanged(const std::u16string& itemName) {
  // Only these two settings enter into the preview's timing.
  if (itemName != u"UserMessageSpeed" && itemName != u"AutoClickWait") return;
  for (MessagePreviewPanel* p : previews_) {
    // Stopping drops the pending start, so while a value keeps changing the delay begins anew each
    // time and the full text stays on show.
    if (p->isRunning()) p->stop();
    p->start(kRestartDelayMs);
  }
}

}  // namespace kiv
