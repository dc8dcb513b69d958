/*
 * Lets the scenario run and disable user commands by name, through code commands and through
 * natives that end in the same calls. Each disable goes through the container's setEnabled, which
 * pairs one entry with at most one count on a command, and loading replays the saved names through
 * it. Loading adds to the entries already there, so the container must be cleared first, or a name
 * held in both is refused as repeated.
 */
#include "engine/events/user_cmd_commands.h"

#include "engine/events/user_cmd.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_string.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/stream.h"

namespace kiv {

using Container = UserCmdCmdExecutor::DisabledUserCmdContainer;

// ---- DisabledUserCmdContainer

bool Container::setEnabled(const std::u16string& name, bool enabled) {
  if (name.empty()) return false;
  if (enabled) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    // The count goes back to the command stored when the name was recorded, not to one looked up
    // now. Null means no command bore the name then.
    if (it->second) it->second->enable();
    entries_.erase(it);
    return true;
  }
  // A second count could not be given back later, because one enable erases the entry.
  if (entries_.count(name)) return false;
  // What could not be read back must not be recorded: the save would fail to load.
  if (name.size() > kMaxNameUnits || entries_.size() >= kMaxEntries) {
    // A name of 256 units still passes and one of 257 ends here; so does a new name once 10000 are
    // recorded.
    vell::core::logPrintf(3, vell::i18n::translate("The user command \"%s\" cannot be disabled: %s"), name,
                          name.size() > kMaxNameUnits ? vell::i18n::translate("its name is too long.")
                                                      : vell::i18n::translate("too many are disabled."));
    return false;
  }
  // The lookup happens once, here: a command registered later under a recorded name is not tied to
  // this entry.
  std::shared_ptr<UserCmd> command = manager_.find(name);
  if (command) command->disable();
  entries_.emplace(name, std::move(command));
  return true;
}

bool Container::clear() {
  // The counts are given back before the entries go, since the entries are the record of which
  // commands hold one.
  for (auto& [name, command] : entries_) {
    if (command) command->enable();
  }
  entries_.clear();
  return true;
}

void Container::write(vell::io::OutputStream& out) const {
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(entries_.size()));
  // std::map orders char16_t strings unit by unit.
  for (const auto& [name, command] : entries_) vell::io::writeWString(out, name);
}

bool Container::read(vell::io::InputStream& in) {
  const std::uint32_t count = vell::io::readUInt32(in);
  // Tested before the loop, so an excessive count is refused before a name is read or a command
  // disabled.
  if (count > kMaxEntries) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Names taken before a failure stay recorded with their counts until clear.
    if (!setEnabled(vell::io::readWString(in, kMaxNameUnits), false)) return false;
  }
  return true;
}

// ---- UserCmdCmdExecutor

UserCmdCmdExecutor::UserCmdCmdExecutor(NativeFunctionManager& natives, const SecReader* secReader,
                                       std::shared_ptr<UserCmdManager> manager)
    : secReader_(secReader),
      manager_(std::move(manager)),
      container_(std::make_shared<DisabledUserCmdContainer>(*manager_)) {
  // Comes after the members are set, because the natives copy the manager and container pointers.
  initNativeFunction(natives);
}

const UserCmdCmdExecutor::CommandRow* UserCmdCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xB0, false, &UserCmdCmdExecutor::cmdExecUserCmd},
      {0xB1, false, &UserCmdCmdExecutor::cmdSetUserCmdEnabled},
      {0, false, nullptr},
  };
  return rows;
}

void UserCmdCmdExecutor::cmdExecUserCmd() {
  std::u16string name;
  readOptions(*reader_, {{0, name}});
  if (!name.empty()) manager_->execute(name);
}

void UserCmdCmdExecutor::cmdSetUserCmdEnabled() {
  std::u16string name;
  // Optional, so that a missing flag can be told from false: without it the command changes
  // nothing instead of disabling.
  std::optional<bool> enabled;
  readOptions(*reader_, {{0, name}, {1, enabled}});
  if (!name.empty() && enabled) container_->setEnabled(name, *enabled);
}

void UserCmdCmdExecutor::initNativeFunction(NativeFunctionManager& natives) {
  const std::uint32_t codePage = secReader_ ? secReader_->stringCodePage() : 0;
  // The natives capture these shared pointers and the code page by value, not the executor, so
  // they do not depend on its lifetime.
  const std::shared_ptr<UserCmdManager> manager = manager_;
  const std::shared_ptr<DisabledUserCmdContainer> container = container_;
  natives.addFunction(0x7F264CE4, 0xF26C, 0x436A, {0x9E, 0x82, 0xEC, 0x98, 0xC0, 0x62, 0xDC, 0x31},
                      [manager, codePage](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        manager->execute(vmStringToWString(call.objectArg(0), codePage));
                      });
  natives.addFunction(0x31C7E598, 0xD01D, 0x41A8, {0x8A, 0xCC, 0xE6, 0x95, 0x36, 0x8A, 0xBA, 0x4D},
                      [container, codePage](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
                        const std::u16string name = vmStringToWString(call.objectArg(0), codePage);
                        // Any nonzero number enables; 0 disables.
                        const bool enabled = call.int32Arg(1) != 0;
                        container->setEnabled(name, enabled);
                      });
}

}  // namespace kiv
