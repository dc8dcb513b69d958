/*
 * Builds the place in the settings store from the scenario's manufacturer, application and
 * category names plus an optional sub key, then opens or creates it, or returns it as text.
 */
#include "engine/script/app_settings_section.h"

namespace kiv {
namespace {

// The part below SOFTWARE\M\A: [C][\subKey].
std::u16string belowApplication(const GameRegistryNames& n, const std::u16string& subKey) {
  std::u16string below = n.category;
  if (!subKey.empty()) {
    // The separator goes in only between two parts: category C with sub key K gives C\K, K alone
    // gives K.
    if (!below.empty()) below += u'\\';
    below += subKey;
  }
  return below;
}

}  // namespace

AppSettingsBase::AppSettingsBase(bool create, const SecReader* reader, const std::u16string& subKey)
    : AppSettings(readRegistryNames(reader).manufacturer, readRegistryNames(reader).application) {
  // The base class already has manufacturer and application, so only the part below them is
  // passed.
  const std::u16string below = belowApplication(readRegistryNames(reader), subKey);
  if (create)
    impl().createKey(vell::util::HKEY_CURRENT_USER, below);
  else
    impl().openKey(vell::util::HKEY_CURRENT_USER, below);
}

AppSettingsBase::~AppSettingsBase() = default;

std::u16string AppSettingsBase::keyPath(const SecReader* reader, const std::u16string& subKey) {
  const GameRegistryNames n = readRegistryNames(reader);
  if (n.manufacturer.empty() || n.application.empty()) return {};
  std::u16string path = u"SOFTWARE\\" + n.manufacturer + u"\\" + n.application;
  const std::u16string below = belowApplication(n, subKey);
  if (!below.empty()) path += u"\\" + below;
  return path;
}

}  // namespace kiv
