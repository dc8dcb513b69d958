#pragma once
// User commands: named actions the player triggers (save, load, quick save, main menu, ...),
// each one object registered by name in the one UserCmdManager. Whoever triggers a command, it
// runs only when it is enabled (no owner holds a disable count on it) and not running already.
// Several owners may hold one count each: a UserCmdEnabled group switches its commands
// together and is saved with the game.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/context_holder.h"

namespace kiv {

class UserCmd;

class UserCmdStateObserver {
 public:
  virtual ~UserCmdStateObserver() = default;
  // The command's enabled or running state changed.
  virtual void stateChanged(UserCmd* command) = 0;
};

// Told when the execution it started finishes.
class UserCmdSender {
 public:
  virtual ~UserCmdSender() = default;
  virtual void userCmdFinished(UserCmd* command, std::int32_t result) = 0;
};

class UserCmd {
 public:
  explicit UserCmd(std::u16string name, std::int32_t priority = 0, bool exclusive = false)
      : name_(std::move(name)), priority_(priority), exclusive_(exclusive) {}
  virtual ~UserCmd() = default;
  UserCmd(const UserCmd&) = delete;
  UserCmd& operator=(const UserCmd&) = delete;

  virtual const std::u16string& getName() const { return name_; }
  virtual std::int32_t getPriority() const { return priority_; }
  virtual bool isExclusive() const { return exclusive_; }
  // With the trigger's argument, right before execute.
  virtual void prepare(const std::any& argument) { (void)argument; }
  // A command that is done at once calls finish inside; one that opens a window finishes later.
  virtual void execute() = 0;

  bool isEnabled() const { return disableCount_ <= 0; }
  bool isRunning() const { return running_; }
  // One disable count more or less; observers hear when the command becomes disabled or enabled.
  void disable();
  void enable();
  // Ends the running execution: the finish listener, then the observers.
  void finish(std::int32_t result);
  // Starts it unless it is running: the sender becomes the finish listener, then prepare and
  // execute. Whether it is enabled is the trigger's test (UserCmdManager::execute makes it).
  bool start(const std::any& argument, UserCmdSender* sender = nullptr);

  void addStateObserver(UserCmdStateObserver* observer) { observers_.push_back(observer); }
  void removeStateObserver(UserCmdStateObserver* observer);
  void notifyStateObservers();

 private:
  std::u16string name_;
  std::int32_t priority_;
  bool exclusive_;
  std::int32_t disableCount_ = 0;
  bool running_ = false;
  UserCmdSender* finishListener_ = nullptr;
  std::vector<UserCmdStateObserver*> observers_;
};

class UserCmdManager {
 public:
  virtual ~UserCmdManager() = default;
  // Each object once; a later command of an equal name is found after the earlier.
  void add(std::shared_ptr<UserCmd> command);
  // The first command of exactly that name, or null.
  std::shared_ptr<UserCmd> find(const std::u16string& name) const;
  // Runs the command of that name when it can run; false when there is none or it cannot.
  bool execute(const std::u16string& name, const std::any& argument = {});
  const std::vector<std::shared_ptr<UserCmd>>& commands() const { return commands_; }

 private:
  std::vector<std::shared_ptr<UserCmd>> commands_;
};

// A group of commands switched on and off together; while the group is off each live member
// carries one disable count from it. New groups are off. Saved as "UCE " and one byte.
class UserCmdEnabled final : public ContextHolder {
 public:
  UserCmdEnabled() = default;
  // Releases the counts it holds.
  ~UserCmdEnabled() override;

  // A live command joins (disabled at once while the group is off).
  void add(const std::weak_ptr<UserCmd>& command);
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

  // Back to the default state (off).
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  // Another tag: false, nothing changed; IOFormatException for short data.
  bool read(vell::io::InputStream& in) override;

 private:
  bool defaultEnabled_ = false;
  bool enabled_ = false;
  std::vector<std::weak_ptr<UserCmd>> commands_;
};

}  // namespace kiv
