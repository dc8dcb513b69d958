/*
 * Looks up user settings by name for script code, through two commands and two natives. The
 * commands read tagged options, find the item, and either copy its value into variables or write a
 * new value to it. The natives take a name and a fallback from the call and return one value. All
 * four rely on valueClass to decide whether the item's integer or string accessor may be used; a
 * missing item or another kind gives the fallback on reading and no change on writing.
 */
#include "engine/windows/user_setting_commands.h"

#include <optional>
#include <string>

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/user_settings.h"
#include "engine/script/variable_manager.h"
#include "engine/script/vm_string.h"

namespace kiv {
namespace {

// A result of kClassInteger or kClassString also proves the item non-null, which is why callers
// dereference it after comparing the class alone.
std::int32_t valueClass(const SettingItem* item) {
  if (!item) return UserSettingCmdExecutor::kClassMissing;
  if (SettingItem::isIntegerKind(item->getKind())) return UserSettingCmdExecutor::kClassInteger;
  if (SettingItem::isStringKind(item->getKind())) return UserSettingCmdExecutor::kClassString;
  return UserSettingCmdExecutor::kClassOther;
}

}  // namespace

UserSettingCmdExecutor::UserSettingCmdExecutor(std::shared_ptr<UserSettingManager> settings,
                                               VariableManager* variables)
    : settings_(std::move(settings)), variables_(variables) {}

const UserSettingCmdExecutor::CommandRow* UserSettingCmdExecutor::commandTable() {
  // The returned pointer carries no length, so the row with the null handler marks the end; new
  // rows go before it.
  static const CommandRow rows[] = {
      {0xB8, false, &UserSettingCmdExecutor::cmdGetUserSetting},
      {0xB9, false, &UserSettingCmdExecutor::cmdSetUserSetting},
      {0, false, nullptr},
  };
  return rows;
}

void UserSettingCmdExecutor::cmdGetUserSetting() {
  std::u16string name;
  tolvex::VariableRef exists, intValue, stringValue, kindClass;
  std::int32_t intDefault = 0;
  std::u16string stringDefault;
  readOptions(*reader_, {{0, name},
                         {1, exists},
                         {2, intValue},
                         {3, intDefault},
                         {4, stringValue},
                         {5, stringDefault},
                         {6, kindClass}});
  // Tested after readOptions, so the options are evaluated even when the command then stores
  // nothing.
  if (name.empty()) return;
  const std::shared_ptr<SettingItem> item = settings_ ? settings_->findItem(name) : nullptr;
  const std::int32_t cls = valueClass(item.get());
  setVariableBool(exists, item != nullptr);
  setVariableInt(kindClass, cls);
  // Both value variables are written whatever the class. For a string item holding "abc" with an
  // integer default of 5, the integer variable gets 5 and the string variable gets "abc".
  setVariableInt(intValue, cls == kClassInteger ? item->getValue() : intDefault);
  if (variables_) variables_->setVariableString(stringValue, cls == kClassString ? item->getString() : stringDefault);
}

void UserSettingCmdExecutor::cmdSetUserSetting() {
  std::u16string name;
  // Optionals tell an option that was left out from one given as 0 or as an empty string, which
  // are passed on to the item.
  std::optional<std::int32_t> intValue;
  std::optional<std::u16string> stringValue;
  readOptions(*reader_, {{0, name}, {1, intValue}, {2, stringValue}});
  if (name.empty() || !settings_) return;
  const std::shared_ptr<SettingItem> item = settings_->findItem(name);
  const std::int32_t cls = valueClass(item.get());
  // An item has one class, so at most one of these applies: given both 7 and "x", a string item
  // takes "x" and the 7 is dropped.
  if (intValue && cls == kClassInteger) item->setValue(*intValue);
  if (stringValue && cls == kClassString) item->setString(*stringValue);
}

void initUserSettingFunctions(NativeFunctionManager& natives, std::shared_ptr<UserSettingManager> settings,
                              VariableManager* variables) {
  // Captures the shared pointer by value, so the registered natives keep the settings alive. The
  // variables are captured as a raw pointer and must outlive the natives.
  const auto find = [settings](const std::u16string& name) {
    return settings ? settings->findItem(name) : nullptr;
  };
  natives.addFunction(NativeFunctionId::parse("{47C1EE86-2DE8-4A7A-AC19-049207153FAF}"),
                      [find, variables](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 2);
                        const std::uint32_t codePage = variables ? variables->secReader().stringCodePage() : 0;
                        const std::u16string name = vmStringToWString(call.objectArg(0), codePage);
                        const std::int32_t fallback = call.int32Arg(1);
                        const std::shared_ptr<SettingItem> item = find(name);
                        call.returnInt32(valueClass(item.get()) == UserSettingCmdExecutor::kClassInteger
                                             ? item->getValue()
                                             : fallback);
                      });
  natives.addFunction(NativeFunctionId::parse("{9A271DE2-9C84-4D99-9A17-10F73CAAFBF0}"),
                      [find, variables](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 2);
                        const std::uint32_t codePage = variables ? variables->secReader().stringCodePage() : 0;
                        const std::u16string name = vmStringToWString(call.objectArg(0), codePage);
                        const std::u16string fallback = vmStringToWString(call.objectArg(1), codePage);
                        const std::shared_ptr<SettingItem> item = find(name);
                        if (!variables) return;
                        const bool own = valueClass(item.get()) == UserSettingCmdExecutor::kClassString;
                        // The fallback, too, comes back as a newly made string, not as the object
                        // passed in.
                        const tolvex::ObjectRef s = variables->newString(own ? item->getString() : fallback);
                        call.returnObject(s.get());
                      });
}

}  // namespace kiv
