#pragma once
// The engine's section of the settings store and the game's identity. The scenario names the
// key through its option map "Registry" (Manufacturer, Application, Category), so each title has
// its own section, shared with the companion tools:
//   SOFTWARE\<Manufacturer>\<Application>[\<Category>][\<sub key>]
// The names are used as the scenario gives them: the store escapes every path component, so no
// name can reach outside its folder. With an empty manufacturer or application nothing is
// opened; reads give their defaults and writes are skipped.
#include <string>

#include "engine/script/game_identity.h"
#include "framework/io/settings.h"

namespace kiv {

class SecReader;

class AppSettingsBase : public vell::util::AppSettings {
 public:
  // Opens (with `create`: creates when missing) the section, or its sub key when not empty.
  AppSettingsBase(bool create, const SecReader* reader, const std::u16string& subKey);
  ~AppSettingsBase() override;

  // "SOFTWARE\M\A[\C][\subKey]" for the scenario's names; empty when M or A is empty.
  static std::u16string keyPath(const SecReader* reader, const std::u16string& subKey);
};

class AppSettingsReader : public AppSettingsBase {
 public:
  AppSettingsReader(const SecReader* reader, const std::u16string& subKey = {})
      : AppSettingsBase(false, reader, subKey) {}
};

class AppSettingsWriter : public AppSettingsBase {
 public:
  AppSettingsWriter(const SecReader* reader, const std::u16string& subKey = {})
      : AppSettingsBase(true, reader, subKey) {}
};

}  // namespace kiv
