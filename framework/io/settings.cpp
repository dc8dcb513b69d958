/*
 * Gives an application typed settings stored as values of one key, with AppSettings passing its
 * calls to an Impl that holds the key and the open and error flags. The constructors only keep the
 * two names: a key must be opened or created through Impl, which derived classes reach with
 * impl(), before reads find values or writes succeed. Reads use the values the key holds in
 * memory, while a write goes through the key to its file.
 */
#include "framework/io/settings.h"

#include "framework/io/settings_detail.h"

namespace vell::util {

// ---- AppSettings::Impl

AppSettings::Impl::Impl(std::u16string m, std::u16string a) : manufacturer(std::move(m)), application(std::move(a)) {}

// With the names "m" and "a" and the sub key "s" this gives "SOFTWARE\m\a\s"; without a sub key
// the path ends after "a".
std::u16string AppSettings::Impl::keyPath(std::u16string_view manufacturer, std::u16string_view application,
                                          std::u16string_view subKey) {
  if (manufacturer.empty() || application.empty()) return {};
  std::u16string path = u"SOFTWARE\\";
  path += manufacturer;
  path += u'\\';
  path += application;
  if (!subKey.empty()) {
    path += u'\\';
    path += subKey;
  }
  return path;
}

bool AppSettings::Impl::openOrCreate(SettingsRoot root, std::u16string_view subKey, bool create) {
  // An open key has to be closed first; it is not swapped for another. A refusal or a failed open
  // here leaves the error flag alone.
  if (open || manufacturer.empty() || application.empty()) return false;
  key = SettingsKey::open(root, keyPath(manufacturer, application, subKey), create);
  open = key.has_value();
  return open;
}

bool AppSettings::Impl::openKey(SettingsRoot root, std::u16string_view subKey) {
  return openOrCreate(root, subKey, false);
}

bool AppSettings::Impl::createKey(SettingsRoot root, std::u16string_view subKey) {
  return openOrCreate(root, subKey, true);
}

void AppSettings::Impl::closeKey() {
  key.reset();
  open = false;
}

// The pointer leads into the key's own values, so it must not be kept across a write or closeKey.
const StoredValue* AppSettings::Impl::find(std::string_view name) const {
  return key ? key->find(detail::valueNameToWide(name)) : nullptr;
}

bool AppSettings::Impl::hasValue(std::string_view name) const { return find(name) != nullptr; }

std::int32_t AppSettings::Impl::readInt(std::string_view name, std::int32_t defaultValue) {
  const StoredValue* v = find(name);
  if (!v || v->type != StoredValue::Type::Dword) {
    error = true;
    return defaultValue;
  }
  // Undoes the cast in writeInt: -1 is stored as 4294967295 and read back as -1.
  return static_cast<std::int32_t>(v->dword);
}

std::u16string AppSettings::Impl::readString(std::string_view name, const std::u16string& defaultValue) {
  const StoredValue* v = find(name);
  // The limit covers the whole stored text and its terminator: 4095 units make 8192 bytes and
  // pass, 4096 make 8194 and fail. Units after a NUL count too, although they are cut off below.
  if (!v || v->type != StoredValue::Type::String || 2 * v->text.size() + 2 > kMaxStringBytes) {
    error = true;
    return defaultValue;
  }
  // The text as a zero-terminated string gives it: up to its first NUL.
  return v->text.substr(0, v->text.find(u'\0'));
}

bool AppSettings::Impl::readBool(std::string_view name) {
  const StoredValue* v = find(name);
  if (!v || v->type != StoredValue::Type::Dword) {
    error = true;
    return false;
  }
  return v->dword != 0;
}

void AppSettings::Impl::writeValue(std::string_view name, StoredValue value) {
  value.name = detail::valueNameToWide(name);
  // Without an open key the value is dropped and only the flag tells of it.
  if (!key || !key->set(std::move(value))) error = true;
}

// ---- AppSettings

namespace {
// Building a string from a null pointer is undefined behaviour, so null is caught here.
std::u16string orEmpty(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
}  // namespace

AppSettings::AppSettings(const char16_t* manufacturer, const char16_t* application)
    : impl_(std::make_unique<Impl>(orEmpty(manufacturer), orEmpty(application))) {}

AppSettings::AppSettings(std::u16string_view manufacturer, std::u16string_view application)
    : impl_(std::make_unique<Impl>(std::u16string(manufacturer), std::u16string(application))) {}

AppSettings::~AppSettings() { impl_->closeKey(); }

bool AppSettings::isOpen() const { return impl_->open; }
bool AppSettings::hasError() const { return impl_->error; }
const std::u16string& AppSettings::getManufacturer() const { return impl_->manufacturer; }
const std::u16string& AppSettings::getApplication() const { return impl_->application; }

bool AppSettings::hasValue(std::string_view name) const { return impl_->hasValue(name); }

// Stored like any integer, so readInt gives 1 or 0 for it.
void AppSettings::writeBool(std::string_view name, bool value) { writeInt(name, value ? 1 : 0); }

void AppSettings::writeInt(std::string_view name, std::int32_t value) {
  StoredValue v;
  v.type = StoredValue::Type::Dword;
  v.dword = static_cast<std::uint32_t>(value);
  impl_->writeValue(name, std::move(v));
}

void AppSettings::writeString(std::string_view name, const std::u16string& value) {
  StoredValue v;
  v.type = StoredValue::Type::String;
  v.text = value;
  impl_->writeValue(name, std::move(v));
}

void AppSettings::deleteValues(const std::function<bool(std::u16string_view name)>& drop) {
  // The names offered to drop come from the file as it is read again for this write, not from the
  // values in memory.
  if (!impl_->key || !impl_->key->removeValues(drop)) impl_->error = true;
}

std::int32_t AppSettings::readInt(std::string_view name, std::int32_t defaultValue) {
  return impl_->readInt(name, defaultValue);
}

std::u16string AppSettings::readString(std::string_view name, const std::u16string& defaultValue) {
  return impl_->readString(name, defaultValue);
}

bool AppSettings::readBool(std::string_view name) { return impl_->readBool(name); }

}  // namespace vell::util
