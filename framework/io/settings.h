#pragma once
// The settings of one application in its own key of the settings store (the registry's place on
// this system, framework/io/settings_store.h): SOFTWARE\<manufacturer>\<application>[\<sub key>]
// under the current user (or, read only, the machine). Integers and flags are DWORD values,
// texts string values. Nothing here throws: reads that cannot give the stored value answer
// their default and set the error flag, and so does every failed or impossible write.
// Value names are narrow texts in the system code page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/io/settings_store.h"

namespace vell::util {

inline constexpr SettingsRoot HKEY_CURRENT_USER = SettingsRoot::CurrentUser;
inline constexpr SettingsRoot HKEY_LOCAL_MACHINE = SettingsRoot::LocalMachine;

class AppSettings {
 public:
  class Impl;

  // A null name counts as empty.
  AppSettings(const char16_t* manufacturer, const char16_t* application);
  AppSettings(std::u16string_view manufacturer, std::u16string_view application);
  virtual ~AppSettings();
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  bool isOpen() const;
  // Set by every read that fell back to its default and every failed write; never cleared.
  bool hasError() const;
  const std::u16string& getManufacturer() const;
  const std::u16string& getApplication() const;

  // The open key has a value of that name (any type); false when no key is open.
  bool hasValue(std::string_view name) const;
  void writeBool(std::string_view name, bool value);        // DWORD 1 or 0
  void writeInt(std::string_view name, std::int32_t value);  // DWORD
  void writeString(std::string_view name, const std::u16string& value);
  // Removes, in one write, the values whose names `drop` picks; a failure sets the error flag.
  void deleteValues(const std::function<bool(std::u16string_view name)>& drop);
  // The DWORD value, else the default (and the error flag).
  std::int32_t readInt(std::string_view name, std::int32_t defaultValue);
  // The string value when its stored size (2 bytes a unit plus the terminator) is at most
  // 8,192 bytes, else the default (and the error flag).
  std::u16string readString(std::string_view name, const std::u16string& defaultValue);
  // True for a DWORD other than 0; a missing value, another type or no key read as false (and
  // set the error flag).
  bool readBool(std::string_view name);

 protected:
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class AppSettings::Impl {
 public:
  static constexpr std::size_t kMaxStringBytes = 8192;

  Impl(std::u16string manufacturer, std::u16string application);

  // Opens SOFTWARE\<manufacturer>\<application>[\<subKey>] when it exists (subKey may be empty
  // and may hold "\\"-separated levels). False when a key is open already, a name is empty or
  // the key is not there.
  bool openKey(SettingsRoot root, std::u16string_view subKey);
  // The same, creating the key and its parents when missing (not in the machine's store).
  bool createKey(SettingsRoot root, std::u16string_view subKey);
  void closeKey();
  // "SOFTWARE\<manufacturer>\<application>[\<subKey>]"; empty when a name is empty.
  static std::u16string keyPath(std::u16string_view manufacturer, std::u16string_view application,
                                std::u16string_view subKey);

  bool hasValue(std::string_view name) const;
  std::int32_t readInt(std::string_view name, std::int32_t defaultValue);
  std::u16string readString(std::string_view name, const std::u16string& defaultValue);
  bool readBool(std::string_view name);
  void writeValue(std::string_view name, StoredValue value);

  std::u16string manufacturer;
  std::u16string application;
  bool open = false;
  bool error = false;
  std::optional<SettingsKey> key;

 private:
  bool openOrCreate(SettingsRoot root, std::u16string_view subKey, bool create);
  const StoredValue* find(std::string_view name) const;
};

}  // namespace vell::util
