/*
 * Holds the display page's values and converts them between the stored settings, the mode lists
 * and the controls. Opening the page loads the values first and builds the lists second, so that
 * the lists can take in the stored values; the controls then carry indexes into these lists. On
 * the way back, the controls are collected into the values before these are saved. An entry of 0
 * in a list is shown as "自動".
 */
#include "tools/settings/screen_page.h"

#include <algorithm>

#include "framework/core/wformat.h"
#include "tools/settings/settings_key.h"

namespace proptool {
namespace {

// A DWORD read as a flag; a missing value or one of another type gives the default.
bool readFlag(GameSettingsKey& key, std::string_view name, bool defaultValue) {
  // Any stored number other than 0 counts as true.
  return key.readInt(name, defaultValue ? 1 : 0) != 0;
}

// Gives -1 for a value that is not in the list, which a combo box takes as no selection.
template <typename T>
int indexOf(const std::vector<T>& list, const T& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

template <typename T>
void appendMissing(std::vector<T>& list, const T& value) {
  if (indexOf(list, value) < 0) list.push_back(value);
}

// An index outside the list, such as the -1 of an empty selection, leaves the value as it was.
template <typename T>
void takeSelection(const std::vector<T>& list, int index, T& value) {
  if (index >= 0 && static_cast<std::size_t>(index) < list.size()) value = list[static_cast<std::size_t>(index)];
}

std::u16string numberOrAuto(int value, const char16_t* format) {
  return value == 0 ? std::u16string(u"自動") : vell::core::wformat(format, value);
}

}  // namespace

CKivScreenPropertyPage::CKivScreenPropertyPage(const AppInfo& info) : info_(info) { applyDefaults(); }

void CKivScreenPropertyPage::applyDefaults() {
  values_ = Values{};
  // The setting is stored as a negation: the fallback 1 means "do not change", so changeMode
  // starts as false unless the scenario forces 0.
  values_.changeMode = info_.getDefaultValue("NoChangeDisplayMode", 1) == 0;
  values_.fit = info_.getDefaultValue("FitScreenInFullscreenMode", 1) != 0;
  values_.resizable = info_.getDefaultValue("WindowResizable", 0) != 0;
}

// Starts from the defaults, so each setting missing from the key keeps the scenario's forced
// default or the built-in one.
void CKivScreenPropertyPage::loadSettings() {
  applyDefaults();
  GameSettingsKey key(info_, false);
  // Negated twice, once to turn the default into the stored sense and once to turn the result
  // back. With changeMode false the default is 1, so a missing value gives false again, while a
  // stored 0 gives true.
  values_.changeMode = !readFlag(key, "NoChangeDisplayMode", !values_.changeMode);
  const int width = key.readInt("FullscreenWidth", values_.width);
  const int height = key.readInt("FullscreenHeight", values_.height);
  // A resolution counts only whole.
  if (width != 0 && height != 0) {
    // A stored width of 1024 with a height of 0 changes neither value.
    values_.width = width;
    values_.height = height;
  }
  values_.bits = key.readInt("FullscreenBits", values_.bits);
  values_.frequency = key.readInt("FullscreenFreq", values_.frequency);
  values_.fit = readFlag(key, "FitScreenInFullscreenMode", values_.fit);
  // The fallback -1 lies outside the accepted range 0 to 2, so a missing or unknown method keeps
  // the default.
  const int method = key.readInt("FullscreenStretchMethod", -1);
  if (method >= 0 && method <= 2) values_.stretchMethod = method;
  values_.resizable = readFlag(key, "WindowResizable", values_.resizable);
}

void CKivScreenPropertyPage::fillDisplayModeLists() {
  // Index 0 of each list is the 0 entry, shown as "自動"; it is there even when the display reports
  // no modes.
  resolutions_.assign(1, Resolution{0, 0});
  depths_.assign(1, 0);
  rates_.assign(1, 0);
  std::vector<Resolution> modes;
  std::vector<int> depths;
  std::vector<int> rates;
  // The game's client size is the lower limit, so smaller resolutions are not offered.
  enumDisplayModes(modes, depths, rates, info_.clientWidth, info_.clientHeight, kMinDepth, kMinRate);
  for (const auto& r : modes) appendMissing(resolutions_, r);
  for (int d : depths) appendMissing(depths_, d);
  for (int r : rates) appendMissing(rates_, r);
  // A value stored earlier stays selectable when the display no longer offers it.
  appendMissing(resolutions_, Resolution{values_.width, values_.height});
  appendMissing(depths_, values_.bits);
  appendMissing(rates_, values_.frequency);
}

// The one rule for what is enabled, shared by the page and its view; it works on a copy and
// touches no page state.
CKivScreenPropertyPage::Controls CKivScreenPropertyPage::enableByChecks(Controls c) {
  c.modeControlsEnabled = c.changeModeChecked;
  c.radiosEnabled = c.fitChecked;
  return c;
}

CKivScreenPropertyPage::Controls CKivScreenPropertyPage::updateControls() const {
  Controls c;
  c.changeModeChecked = values_.changeMode;
  // Compared as a pair, so width and height must match in the same entry.
  c.resolution = indexOf(resolutions_, Resolution{values_.width, values_.height});
  c.depth = indexOf(depths_, values_.bits);
  c.rate = indexOf(rates_, values_.frequency);
  c.fitChecked = values_.fit;
  c.keepFitChecked = values_.stretchMethod == 0;
  c.keepCoverChecked = values_.stretchMethod == 1;
  c.fillChecked = values_.stretchMethod == 2;
  c.resizableChecked = values_.resizable;
  return enableByChecks(c);
}

// The indexes must refer to the lists as they were when the controls were shown, so the lists must
// not be rebuilt in between.
void CKivScreenPropertyPage::collectControls(const Controls& c) {
  values_.changeMode = c.changeModeChecked;
  // Starts from the current resolution, which therefore survives when nothing is selected.
  Resolution r{values_.width, values_.height};
  takeSelection(resolutions_, c.resolution, r);
  values_.width = r.width;
  values_.height = r.height;
  takeSelection(depths_, c.depth, values_.bits);
  takeSelection(rates_, c.rate, values_.frequency);
  values_.fit = c.fitChecked;
  // No radio checked falls back to method 0, the same as the keepFit radio.
  values_.stretchMethod = c.keepFitChecked ? 0 : c.keepCoverChecked ? 1 : c.fillChecked ? 2 : 0;
  values_.resizable = c.resizableChecked;
}

bool CKivScreenPropertyPage::saveSettings() {
  GameSettingsKey key(info_, true);
  if (!key.isOpen()) return false;
  // Written negated, matching the way loadSettings() reads it.
  key.writeBool("NoChangeDisplayMode", !values_.changeMode);
  key.writeInt("FullscreenWidth", values_.width);
  key.writeInt("FullscreenHeight", values_.height);
  key.writeInt("FullscreenBits", values_.bits);
  key.writeInt("FullscreenFreq", values_.frequency);
  key.writeBool("FitScreenInFullscreenMode", values_.fit);
  key.writeInt("FullscreenStretchMethod", values_.stretchMethod);
  key.writeBool("WindowResizable", values_.resizable);
  // The writes are not checked one by one; a failure among them is asked for here, after all have
  // been tried.
  return !key.hasError();
}

// Leaves the mode lists alone, so indexes in the result still fit the combo boxes already on
// screen.
CKivScreenPropertyPage::Controls CKivScreenPropertyPage::reloadDefaults() {
  applyDefaults();
  return updateControls();
}

// The order matters: the lists take in the loaded values, and the controls look those values up in
// the lists.
CKivScreenPropertyPage::Controls CKivScreenPropertyPage::initialize() {
  loadSettings();
  fillDisplayModeLists();
  return updateControls();
}

// One text per list entry in the same order, so a position in the combo box is a position in
// resolutions_.
std::vector<std::u16string> CKivScreenPropertyPage::resolutionTexts() const {
  std::vector<std::u16string> texts;
  for (const Resolution& r : resolutions_) {
    texts.push_back(r.width == 0 && r.height == 0 ? std::u16string(u"自動")
                                                  : vell::core::wformat(u"%d x %d", r.width, r.height));
  }
  return texts;
}

std::vector<std::u16string> CKivScreenPropertyPage::depthTexts() const {
  std::vector<std::u16string> texts;
  for (int d : depths_) texts.push_back(numberOrAuto(d, u"%d ビット"));
  return texts;
}

std::vector<std::u16string> CKivScreenPropertyPage::rateTexts() const {
  std::vector<std::u16string> texts;
  for (int r : rates_) texts.push_back(numberOrAuto(r, u"%d ヘルツ"));
  return texts;
}

}  // namespace proptool
