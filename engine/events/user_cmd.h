#pragma once
// User commands: the named actions a player triggers from keys, buttons, menus, the scenario or
// a second instance (skip, fast-forward, auto-click, menus, save, load, quit). Whoever triggers
// one, the same rule decides whether it runs: it must be enabled (its disable count is 0 or
// less) and not already running; otherwise the trigger is ignored.
//
// Several owners may each hold one disable count on a command at the same time (a
// UserCmdDisabler, a UserCmdEnabled group, the scenario's disabled-command list); the command
// is enabled only while none does. The scenario's save and load commands alone start "Save" and
// "Load" under conditions of their own, and check only that the command is not running.
//
// Saved block of a UserCmdEnabled group: the four bytes "UCE " (55 43 45 20), then one byte, 1
// when the group is enabled, else 0. Fewer than four bytes or no flag byte raise
// IOFormatException; four other bytes make the read answer false with nothing changed.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/context_holder.h"

namespace kiv {

class UserCmd;

// Told of every change of a command's enabled or running state; reads them when told.
class UserCmdStateObserver {
 public:
  virtual ~UserCmdStateObserver() = default;
  virtual void stateChanged(UserCmd& command) = 0;
};

// Told when the execution it started finishes (the main menu sets itself; every other trigger
// leaves none).
class UserCmdSender {
 public:
  virtual ~UserCmdSender() = default;
  virtual void userCmdFinished(UserCmd& command, std::int32_t result) = 0;
};

class UserCmd {
 public:
  UserCmd(std::u16string name, std::int32_t priority = 0, bool exclusive = false)
      : name_(std::move(name)), priority_(priority), exclusive_(exclusive) {}
  virtual ~UserCmd() = default;
  UserCmd(const UserCmd&) = delete;
  UserCmd& operator=(const UserCmd&) = delete;

  virtual const std::u16string& getName() const { return name_; }
  // Order among the commands of one key: higher runs first.
  virtual std::int32_t getPriority() const { return priority_; }
  // Having run from a key, commands of lower priority on that key are skipped.
  virtual bool isExclusive() const { return exclusive_; }
  // Right before execute, with the trigger's argument.
  virtual void prepare(std::any& argument) { (void)argument; }
  // The action. One that finishes at once calls finish inside; one that waits for an answer
  // returns still running and calls finish later.
  virtual void execute() = 0;

  bool isEnabled() const { return disableCount_ <= 0; }
  bool isRunning() const { return running_; }
  std::int32_t disableCount() const { return disableCount_; }
  // The first count tells the observers.
  void disable();
  // Giving back the last count tells the observers.
  void enable();
  // Ends a running execution: the finish listener, then the observers. Nothing when idle.
  void finish(std::int32_t result);

  // The run rule without its enabled test: false while running; otherwise the listener is set
  // for this execution (null for most triggers), it runs with the argument, and the answer is
  // true.
  bool start(std::any& argument, UserCmdSender* finishListener = nullptr);
  bool start() {
    std::any none;
    return start(none);
  }

  // Appended without a check for duplicates; removal takes the first equal entry.
  void addStateObserver(UserCmdStateObserver* observer);
  void removeStateObserver(UserCmdStateObserver* observer);
  void notifyStateObservers();

 private:
  std::u16string name_;
  std::int32_t priority_;
  bool exclusive_;
  std::int32_t disableCount_ = 0;
  bool running_ = false;
  UserCmdSender* finishListener_ = nullptr;
  std::vector<UserCmdStateObserver*> stateObservers_;
};

// The one registry of user commands, by exact (case-sensitive) name.
class UserCmdManager {
 public:
  virtual ~UserCmdManager() = default;

  // Appended unless the same object is already there. Of two commands of one name, the earlier
  // is found.
  void add(std::shared_ptr<UserCmd> command);
  std::shared_ptr<UserCmd> find(const std::u16string& name) const;
  // The run rule: false when the name is unknown or the command is disabled or running;
  // otherwise it runs with the argument and the answer is true.
  bool execute(const std::u16string& name, std::any& argument, UserCmdSender* finishListener = nullptr);
  bool execute(const std::u16string& name) {
    std::any none;
    return execute(name, none);
  }
  // The rule for a trigger that holds the command itself.
  static bool run(UserCmd& command, std::any& argument, UserCmdSender* finishListener = nullptr);

  const std::vector<std::shared_ptr<UserCmd>>& commands() const { return commands_; }

 private:
  std::vector<std::shared_ptr<UserCmd>> commands_;
};

// Holds exactly one disable count on at most one command, for an owner that must keep it from
// running in some state.
class UserCmdDisabler {
 public:
  UserCmdDisabler() = default;
  ~UserCmdDisabler() { release(); }
  UserCmdDisabler(const UserCmdDisabler&) = delete;
  UserCmdDisabler& operator=(const UserCmdDisabler&) = delete;

  // Moves the count to the command (null: gives it back).
  void set(UserCmd* command);
  // true gives the count back; false holds it on the command.
  void setEnabled(UserCmd* command, bool enabled);
  void release();
  UserCmd* held() const { return held_; }

 private:
  UserCmd* held_ = nullptr;
};

// A group of commands switched on and off together; while the group is off every live member
// carries one disable count from it. A new group is off, and clear returns it to its default.
class UserCmdEnabled final : public ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x20454355;  // "UCE "

  UserCmdEnabled() = default;
  // Gives back the counts it holds, so members that outlive the group are not left disabled.
  ~UserCmdEnabled() override;
  UserCmdEnabled(const UserCmdEnabled&) = delete;
  UserCmdEnabled& operator=(const UserCmdEnabled&) = delete;

  // A dead command is not added; a live one added to an off group is disabled at once.
  void add(const std::weak_ptr<UserCmd>& command);
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  bool defaultEnabled_ = false;
  bool enabled_ = false;
  std::vector<std::weak_ptr<UserCmd>> commands_;
};

}  // namespace kiv
