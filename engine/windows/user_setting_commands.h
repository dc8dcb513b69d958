#pragma once
// The scenario's access to the user settings: command 0xB8 copies a setting into script
// variables, 0xB9 sets one, and two natives give a setting's value inside an expression.
//
// 0xB8 options: 0 the item's name; 1 (variable) whether it exists; 2 (variable) its integer
// value, else 3 (default 0); 4 (variable) its string value, else 5 (default empty); 6
// (variable) its value class: 0 the integer kinds, 1 the string kinds, -2 any other kind, -1
// no such item. An empty name stores nothing.
// 0xB9 options: 0 the name; 1 an integer value, used for an integer item; 2 a string value, used
// for a string item (the item's own setter decides what it takes).
// Other tags are evaluated and dropped; a tag given twice takes the later value.
//
// Natives: {47C1EE86-2DE8-4A7A-AC19-049207153FAF} (name, default int) -> the item's integer
// value when it exists with an integer kind, else the default;
// {9A271DE2-9C84-4D99-9A17-10F73CAAFBF0} (name, default string) -> the same for the string kinds.
#include <memory>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class NativeFunctionManager;
class UserSettingManager;
class VariableManager;

class UserSettingCmdExecutor final : public NoBlockCodeCmdExecutorImpl<UserSettingCmdExecutor> {
 public:
  static constexpr std::int32_t kClassInteger = 0;
  static constexpr std::int32_t kClassString = 1;
  static constexpr std::int32_t kClassOther = -2;
  static constexpr std::int32_t kClassMissing = -1;

  // The variables outlive the executor.
  UserSettingCmdExecutor(std::shared_ptr<UserSettingManager> settings, VariableManager* variables);
  static const CommandRow* commandTable();

  void cmdGetUserSetting();  // 0xB8
  void cmdSetUserSetting();  // 0xB9

 private:
  std::shared_ptr<UserSettingManager> settings_;
  VariableManager* variables_;
};

void initUserSettingFunctions(NativeFunctionManager& natives, std::shared_ptr<UserSettingManager> settings,
                              VariableManager* variables);

}  // namespace kiv
