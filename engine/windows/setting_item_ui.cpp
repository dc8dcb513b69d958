/*
 * Builds the controls that edit single setting items and carries values between control and item.
 * Each constructor fills its control from the item and only then registers as change listener, so
 * the set-up is not taken for a player's change. After that, an event runs through onChanged into
 * setIntValue or setStringValue, which write the item and tell the callback, while refresh copies
 * the item back into the control. The setters return at once for an equal value, which ends that
 * loop. Font entries share one process-wide set of sample options and drawn images, so the options
 * must be loaded before the first sample is drawn.
 */
#include "engine/windows/setting_item_ui.h"

#include "engine/script/sec_reader.h"
#include "engine/script/user_settings.h"
#include "framework/image/image.h"
#include "framework/io/i18n.h"
#include "framework/screen/text_rasterizer.h"
#include "framework/ui/image_label.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_label.h"

namespace kiv {

using vell::imagecompo::makeComponent;

namespace {

// Takes the reference by value and hands it back, so creating and showing fit into one expression.
// The pointer must not be null.
template <class T>
boost::intrusive_ptr<T> shown(boost::intrusive_ptr<T> c) {
  c->setVisible(true);
  return c;
}

template <class T>
boost::intrusive_ptr<T> make(vell::imagecompo::Component* parent, std::string id, std::string className) {
  return shown(makeComponent<T>(parent, std::move(id), std::move(className)));
}

boost::intrusive_ptr<vell::wul::TextLabel> makeLabel(vell::imagecompo::Component* parent, std::string id,
                                                     std::string className, const std::u16string& text) {
  auto label = make<vell::wul::TextLabel>(parent, std::move(id), std::move(className));
  label->setText(text);
  // The label must not take pointer input itself: in a font entry it lies on a radio button, which
  // has to get the press.
  label->setPointerTransparent(true);
  return label;
}

// A missing or empty caption gives an empty string without a lookup. When the lookup returns null,
// the caption is shown untranslated.
std::u16string translatedCaption(const std::optional<std::u16string>& caption) {
  if (!caption || caption->empty()) return {};
  const char16_t* t = vell::i18n::translateWide(caption->c_str());
  return t ? std::u16string(t) : *caption;
}

// Font samples, process-wide.
struct FontSamples {
  std::u16string text = u"\u3042\u30a2Aa01";
  std::int32_t height = SettingItemUIFontString::kDefaultSampleHeight;
  // The key is the face alone. Text, height and colour are not part of it, so an image drawn under
  // older options is still found after they change.
  std::map<std::u16string, std::shared_ptr<vell::image::Image>> cache;
};

// Created on the first call, so no other static object depends on its start-up order. Access takes
// no lock, so all users must stay on one thread.
FontSamples& samples() {
  static FontSamples s;
  return s;
}

}  // namespace

// ---------------------------------------------------------------- SettingItemUI

SettingItemUI::SettingItemUI(vell::imagecompo::Component* parent, std::string id, std::string className,
                             SettingItem& item, SettingItemValueChangedCallback* callback)
    : Panel(parent, std::move(id), std::move(className)),
      item_(item),
      intAtBuild_(item.getValue()),
      stringAtBuild_(item.getString()),
      callback_(callback) {
  // Both the integer and the string value have been copied by now, whatever the item's kind;
  // revert() later picks the one that applies. Showing the panel here is why makeSettingItemUI can
  // use plain makeComponent instead of make.
  setVisible(true);
}

void SettingItemUI::addNameLabel() {
  // The returned reference is dropped, so the label lives on through its parent alone.
  makeLabel(this, "name_" + item_.getNameBytes(), "kiv-config-setting-item-name", item_.getTitle());
}

void SettingItemUI::setIntValue(std::int32_t value) {
  // An equal value ends here without a callback. This also stops the echo when refresh() moves a
  // control to the item's value and the control reports that as a change.
  if (value == item_.getValue()) return;
  if (value >= item_.getMin() && value <= item_.getMax()) item_.setValue(value);
  // Runs after the store, so a receiver, which is given just the name, can read the new value from
  // the item. It also runs when the range check refused the value: with a range of 0 to 100 and 50
  // stored, a call with 120 leaves 50 and still notifies.
  if (callback_) callback_->valueChanged(item_.getName());
}

void SettingItemUI::setStringValue(const std::u16string& value) {
  if (value == item_.getString()) return;
  item_.setString(value);
  if (callback_) callback_->valueChanged(item_.getName());
}

// Works through the setters, so the callback hears of a revert only if the value had changed since
// the build. Items that are not storable, and kinds that are neither integer nor string, are left
// alone.
void SettingItemUI::revert() {
  if (!item_.isStorable()) return;
  if (SettingItem::isIntegerKind(item_.getKind()))
    setIntValue(intAtBuild_);
  else if (SettingItem::isStringKind(item_.getKind()))
    setStringValue(stringAtBuild_);
}

// Goes straight to the item, past the setters, so callback_ is not called from here. The control
// shows the default after a refresh().
void SettingItemUI::resetToDefaults() { item_.resetToDefault(); }

// ---------------------------------------------------------------- radio buttons

SettingItemUIRadioButton::SettingItemUIRadioButton(vell::imagecompo::Component* parent, std::string id,
                                                   std::string className, SettingItem& item,
                                                   SettingItemValueChangedCallback* callback)
    : SettingItemUI(parent, std::move(id), std::move(className), item, callback) {
  addNameLabel();
  auto panel = make<vell::wul::Panel>(this, "", "kiv-config-setting-item-radio-panel");
  // Both ends are included and buttons are appended in value order, so a button's index is its
  // value minus the minimum. A range of 2 to 4 gives choice2, choice3 and choice4 at indexes 0, 1
  // and 2.
  for (std::int32_t v = item.getMin(); v <= item.getMax(); ++v) {
    auto button = make<vell::wul::RadioButton>(panel.get(), "choice" + std::to_string(v),
                                               "kiv-config-setting-item-radio-button");
    button->setText(item.getChoiceCaption(v).value_or(u""));
    group_.append(button);
  }
  const std::int32_t index = item.getValue() - item.getMin();
  // A stored value outside the range has no button and selects nothing here. The listener is added
  // below, after this selection, so onChanged does not see it.
  if (index >= 0 && index < group_.size() && index != group_.getSelectedIndex()) group_.getButton(index)->setSelected(true);
  group_.addChangeListener(this);
}

SettingItemUIRadioButton::~SettingItemUIRadioButton() { group_.removeChangeListener(this); }

void SettingItemUIRadioButton::refresh() {
  const std::int32_t index = item_.getValue() - item_.getMin();
  // A value below the minimum would give a negative index; the selection then stays as it was.
  if (index >= 0) group_.setSelectedIndex(index);
}

void SettingItemUIRadioButton::onChanged(const vell::core::ChangeEvent& event) {
  // With no button selected the index is -1, which would turn into the minimum less one and cause
  // a callback for a value nobody chose.
  if (event.source != &group_ || group_.getSelectedIndex() < 0) return;
  setIntValue(item_.getMin() + group_.getSelectedIndex());
}

// ---------------------------------------------------------------- slider

std::int32_t SettingItemUISlider::unitStep(std::int32_t min, std::int32_t max) {
  // Widened to 64 bits because the distance between two 32-bit values can exceed 32 signed bits,
  // as from -2000000000 to 2000000000.
  const std::int64_t range = static_cast<std::int64_t>(max) - min;
  // The division comes first and drops the remainder: a range of 999 gives 1, 1000 gives 10, 2500
  // gives 20 and 10000 gives 100.
  return range >= 1000 ? static_cast<std::int32_t>(range / 1000 * 10) : 1;
}

SettingItemUISlider::SettingItemUISlider(vell::imagecompo::Component* parent, std::string id, std::string className,
                                         SettingItem& item, SettingItemValueChangedCallback* callback)
    : SettingItemUI(parent, std::move(id), std::move(className), item, callback) {
  addNameLabel();
  auto panel = make<vell::wul::Panel>(this, "", "kiv-config-setting-item-slider-panel");
  makeLabel(panel.get(), "", "kiv-config-setting-item-slider-dec-text", translatedCaption(item.getMinCaption()));
  slider_ = make<vell::wul::Slider>(panel.get(), "slider_" + item.getNameBytes(), "kiv-config-setting-item-slider");
  makeLabel(panel.get(), "", "kiv-config-setting-item-slider-inc-text", translatedCaption(item.getMaxCaption()));
  // The limits are set before the value, so the value is never applied against the limits of a new
  // slider.
  slider_->setMinimum(item.getMin());
  slider_->setMaximum(item.getMax());
  slider_->setValue(item.getValue(), true);
  const std::int32_t step = unitStep(item.getMin(), item.getMax());
  slider_->setUnitIncrement(step);
  slider_->setBlockIncrement(2 * step);
  slider_->addChangeListener(this);
}

// The slider is reference-counted and may outlive this widget, so it must not keep a pointer to a
// destroyed listener.
SettingItemUISlider::~SettingItemUISlider() { slider_->removeChangeListener(this); }

void SettingItemUISlider::refresh() { slider_->setValue(item_.getValue(), true); }

void SettingItemUISlider::onChanged(const vell::core::ChangeEvent& event) {
  // Compared for equality, so an event that reports anything besides the value change is ignored.
  if (event.source != vell::wul::eventSourceOf(slider_.get()) || event.changed != vell::wul::SliderBase::kValueEvent)
    return;
  setIntValue(slider_->getValue());
}

// ---------------------------------------------------------------- checkbox

SettingItemUICheckbox::SettingItemUICheckbox(vell::imagecompo::Component* parent, std::string id,
                                             std::string className, SettingItem& item,
                                             SettingItemValueChangedCallback* callback)
    : SettingItemUI(parent, std::move(id), std::move(className), item, callback) {
  // The title is the button's own text, which is why addNameLabel() is not called here.
  button_ = make<vell::wul::ToggleButton>(this, "checkbox_" + item.getNameBytes(), "kiv-config-setting-item-checkbox");
  button_->setText(item.getTitle());
  button_->setSelected(item.getValue() != 0);
  button_->addChangeListener(this);
}

SettingItemUICheckbox::~SettingItemUICheckbox() { button_->removeChangeListener(this); }

void SettingItemUICheckbox::refresh() {
  const bool on = item_.getValue() != 0;
  // Any value but 0 counts as on. The button is touched only if its state differs, so a refresh
  // without a change raises no event.
  if (button_->isSelected() != on) button_->setSelected(on);
}

void SettingItemUICheckbox::onChanged(const vell::core::ChangeEvent& event) {
  // The changed field is tested as a bit mask: an event may report several state changes at once,
  // and those without the selected bit, such as a mere press, do not write the item.
  if (event.source != button_->getSource() || !(event.changed & vell::wul::ButtonModel::kSelected)) return;
  setIntValue(button_->isSelected() ? 1 : 0);
}

// ---------------------------------------------------------------- drop-down lists

SettingItemUIDropDownListString::SettingItemUIDropDownListString(vell::imagecompo::Component* parent, std::string id,
                                                                 std::string className, SettingItem& item,
                                                                 SettingItemValueChangedCallback* callback)
    : SettingItemUIDropDownListString(parent, std::move(id), std::move(className), item, callback, "dropdown_",
                                      "kiv-config-setting-item-dropdownlist") {}

SettingItemUIDropDownListString::SettingItemUIDropDownListString(vell::imagecompo::Component* parent, std::string id,
                                                                 std::string className, SettingItem& item,
                                                                 SettingItemValueChangedCallback* callback,
                                                                 const char* listPrefix, const char* listClass)
    : SettingItemUI(parent, std::move(id), std::move(className), item, callback) {
  addNameLabel();
  // The prefix and class are the only differences between the plain list and the font list, which
  // is why both come in as parameters.
  list_ = make<vell::wul::DropDownList>(this, listPrefix + item.getNameBytes(), listClass);
  // The count is asked again after each entry: a list of faces may grow while it is read.
  for (std::int32_t i = 0; i < item.getStringChoiceCount(); ++i) list_->addItem(item.getChoiceCaption(i).value_or(u""));
  // Selects the item's present string. Called from a constructor, this runs the version of this
  // class even while a derived widget is being built, so an override further down would not take
  // part.
  refresh();
  list_->addChangeListener(this);
}

SettingItemUIDropDownListString::~SettingItemUIDropDownListString() { list_->removeChangeListener(this); }

void SettingItemUIDropDownListString::refresh() {
  const std::int32_t index = list_->findItem(item_.getString());
  // An index at or past the count matches no entry; the selection is then left alone and the item
  // keeps its string.
  if (index < list_->getItemCount()) list_->setSelectedIndex(index);
}

void SettingItemUIDropDownListString::onChanged(const vell::core::ChangeEvent& event) {
  if (event.source != vell::wul::eventSourceOf(list_.get()) || event.changed != vell::wul::DropDownList::kSelectedWord)
    return;
  const std::int32_t index = list_->getSelectedIndex();
  if (index < 0 || index >= list_->getItemCount()) return;
  // The item stores the entry's text and not its index, so a stored choice does not depend on the
  // order of the list.
  setStringValue(list_->getSelectedText());
}

// ---------------------------------------------------------------- font list

SettingItemUIFontString::SettingItemUIFontString(vell::imagecompo::Component* parent, std::string id,
                                                 std::string className, SettingItem& item,
                                                 SettingItemValueChangedCallback* callback)
    : SettingItemUIDropDownListString(parent, std::move(id), std::move(className), item, callback, "font_",
                                      "kiv-config-setting-item-font") {
  // The base constructor has already added the faces and selected one, so the factory is set on a
  // filled list.
  list_->setItemFactory(&SettingItemUIFontString::createEntry);
}

void SettingItemUIFontString::loadSampleOptions(const SecReader* scenario) {
  const SecOptionMapPtr window = scenario ? scenario->getOptionMap("ConfigWindow") : nullptr;
  // The fallbacks, an empty text and a height of 0, are values the checks below refuse, so an
  // option that is not given leaves the current setting in place. Samples already in the cache are
  // not redrawn, so call this before the first one is requested.
  const std::u16string text = getMapOptionString(window, "FontSampleText", u"");
  if (!text.empty()) samples().text = text;
  const std::int32_t height = getMapOptionInt(window, "FontSampleHeight", 0);
  if (height >= 1 && height <= 1023) samples().height = height;
}

// The reference points into the shared state, so its content changes with a later
// loadSampleOptions or resetSamples.
const std::u16string& SettingItemUIFontString::sampleText() { return samples().text; }
std::int32_t SettingItemUIFontString::sampleHeight() { return samples().height; }
std::size_t SettingItemUIFontString::cachedSampleCount() { return samples().cache.size(); }
// Replaces options and cache together, so no image drawn with the old text or height can be found
// afterwards.
void SettingItemUIFontString::resetSamples() { samples() = FontSamples(); }

vell::wul::AbstractButtonRef SettingItemUIFontString::createEntry(vell::wul::Panel* parent,
                                                                  const std::u16string& face) {
  auto entry = make<vell::wul::RadioButton>(parent, "", "kiv-config-setting-item-font-item");
  auto name = makeLabel(entry.get(), "", "kiv-config-setting-item-font-item-fontname", face);
  // The sample takes its colour from the name label's style, so the label has to exist first. If
  // the style gives no number, opaque white is used.
  const vell::wul::LayoutProperty color =
      vell::wul::getStyleLayoutProperty(name.get(), "text-color", vell::wul::LayoutProperty{});
  const std::uint32_t argb =
      color.kind == vell::wul::LayoutProperty::Number ? static_cast<std::uint32_t>(color.value) : 0xFFFFFFFFu;
  auto sample = make<vell::wul::ImageLabel>(entry.get(), "", "kiv-config-setting-item-font-item-sample");
  sample->setPointerTransparent(true);
  sample->setImage(getSampleImage(face, argb));
  return entry;
}

std::shared_ptr<vell::image::Image> SettingItemUIFontString::getSampleImage(const std::u16string& face,
                                                                            std::uint32_t argb) {
  FontSamples& s = samples();
  if (const auto it = s.cache.find(face); it != s.cache.end()) return it->second;
  const std::int32_t h = s.height;
  // At the default height of 16 the image is 64 by 16 pixels. The width is fixed and does not
  // follow the length of the text.
  std::shared_ptr<vell::image::Image> image = vell::image::ImageBARGB::create(4 * h, h, true);
  vell::image::TextRasterizer text;
  text.setFontParams(face, h, 0, 400, false, false, false);
  text.setBodyColor(argb);
  // The vertical position is the baseline, so passing the ascent puts the top of the glyphs at the
  // top edge of the image.
  text.draw(*image, 0, text.getFontAscent(), s.text);
  // Stored only after drawing has finished, so an exception on the way leaves no half-drawn sample
  // in the cache.
  s.cache.emplace(face, image);
  return image;
}

// ---------------------------------------------------------------- by kind

boost::intrusive_ptr<SettingItemUI> makeSettingItemUI(vell::imagecompo::Component* parent, SettingItem& item,
                                                      SettingItemUI::SettingItemValueChangedCallback* callback) {
  // An item whose narrow name is "volume" gets the id "panel_volume".
  const std::string id = "panel_" + item.getNameBytes();
  const std::string cls = "kiv-config-setting-item-panel";
  switch (item.getKind()) {
    case SettingItem::kChoice:
      return makeComponent<SettingItemUIRadioButton>(parent, id, cls, item, callback);
    case SettingItem::kLinear:
      return makeComponent<SettingItemUISlider>(parent, id, cls, item, callback);
    case SettingItem::kBoolean:
      return makeComponent<SettingItemUICheckbox>(parent, id, cls, item, callback);
    case SettingItem::kString:
      return makeComponent<SettingItemUIDropDownListString>(parent, id, cls, item, callback);
    case SettingItem::kStringChoice:
      return makeComponent<SettingItemUIFontString>(parent, id, cls, item, callback);
    default:
      // Callers must check for null before using the widget.
      return nullptr;
  }
}

}  // namespace kiv
