#pragma once
// Scenario commands 0xB0 (run a user command by name) and 0xB1 (enable or disable one by name),
// their two natives, and the commands the scenario has disabled, saved with the game.
//
// The scenario's disables are recorded by name, each holding one count on the command of that
// name: disabling a command twice and enabling it once leaves it enabled, and enabling a name the
// scenario never disabled takes nothing from another owner's count. A name that no command bears
// is recorded too, so it can be enabled again.
//
// Saved block of the disabled commands (little-endian, no tag)
//   u32 count, then per entry in ascending name order (UTF-16 unit by unit): u32 n and n UTF-16
//   units.
// Reading
//   Short data and a name longer than kMaxNameUnits raise IOFormatException; a count above
//   kMaxEntries, an empty or a repeated name answer false. Names are bound to the commands of
//   this run.
// Recording keeps within the same limits, so every state the scenario can make can be saved and
// loaded: a longer name or one name more is refused and reported.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace kiv {

class NativeFunctionManager;
class SecReader;
class UserCmd;
class UserCmdManager;

class UserCmdCmdExecutor final : public NoBlockCodeCmdExecutorImpl<UserCmdCmdExecutor>, public ContextHolder {
 public:
  class DisabledUserCmdContainer {
   public:
    static constexpr std::uint32_t kMaxEntries = 10000;
    static constexpr std::uint32_t kMaxNameUnits = 256;

    explicit DisabledUserCmdContainer(UserCmdManager& manager) : manager_(manager) {}
    DisabledUserCmdContainer(const DisabledUserCmdContainer&) = delete;
    DisabledUserCmdContainer& operator=(const DisabledUserCmdContainer&) = delete;

    // false when nothing changed: an empty name, enabling a name not recorded, disabling one
    // already recorded, or a name beyond the saved limits.
    bool setEnabled(const std::u16string& name, bool enabled);
    bool clear();
    void write(vell::io::OutputStream& out) const;
    bool read(vell::io::InputStream& in);

    const std::map<std::u16string, std::shared_ptr<UserCmd>>& entries() const { return entries_; }

   private:
    UserCmdManager& manager_;
    std::map<std::u16string, std::shared_ptr<UserCmd>> entries_;
  };

  // Registers the two natives.
  UserCmdCmdExecutor(NativeFunctionManager& natives, const SecReader* secReader,
                     std::shared_ptr<UserCmdManager> manager);
  static const CommandRow* commandTable();

  void cmdExecUserCmd();        // 0xB0
  void cmdSetUserCmdEnabled();  // 0xB1

  // {7F264CE4-F26C-436A-9E82-EC98C062DC31} execUserCmd(name) and
  // {31C7E598-D01D-41A8-8ACC-E695368ABA4D} setUserCmdEnabled(name, enabled).
  void initNativeFunction(NativeFunctionManager& natives);

  DisabledUserCmdContainer& disabledCommands() { return *container_; }

  bool clear() override { return container_->clear(); }
  void write(vell::io::OutputStream& out) override { container_->write(out); }
  bool read(vell::io::InputStream& in) override { return container_->read(in); }

 private:
  const SecReader* secReader_;
  std::shared_ptr<UserCmdManager> manager_;
  std::shared_ptr<DisabledUserCmdContainer> container_;
};

}  // namespace kiv
