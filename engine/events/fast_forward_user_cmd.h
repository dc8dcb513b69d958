#pragma once
// The six user commands through which the player switches fast-forward. Each listens to the
// fast-forward state and holds one disable count on itself while its condition fails; the
// condition is evaluated when the command is built and whenever an event of the state arrives.
// Every execution finishes at once with result 1. Those that start skipping also skip the
// command the scenario is executing, so a wait in progress ends at once.
//
//   "FastForwardOn"            enabled while Off and allowed; turnOn(-1)
//   "FastForwardOnForced"      enabled while Off and the scenario permits skipping; Forced
//   "FastForwardOnFastest"     as "FastForwardOn", with speed 0 (no pause at click waits)
//   "FastForwardOff"           enabled while not Off; Off
//   "FastForwardOffExclusive"  the same, priority 1 and exclusive (stops skipping without
//                              running the lower-priority commands of its key)
//   "FastForwardToggle"        enabled while allowed; Off when on, else as "FastForwardOn"
#include <cstdint>
#include <memory>
#include <string>

#include "engine/events/exec_speed.h"
#include "engine/events/user_cmd.h"

namespace kiv {

class Decoder;

class UserCmdFastForward : public UserCmd, public ExecSpeedListener {
 public:
  ~UserCmdFastForward() override;

  void modeChanged(const ExecSpeedEvent&) override { updateEnabled(); }
  void readStateChanged(const ExecSpeedEvent&) override { updateEnabled(); }
  void updateEnabled() { disabler_.setEnabled(this, condition()); }

 protected:
  UserCmdFastForward(std::u16string name, std::int32_t priority, bool exclusive, Decoder* decoder, std::shared_ptr<ExecSpeed> speed);
  // The subclass's enabling condition; the constructor of the concrete class evaluates it.
  virtual bool condition() const = 0;
  // The executing command's skip, when the Decoder is executing one.
  void skipExecutingCommand();

  Decoder* decoder_;
  std::shared_ptr<ExecSpeed> speed_;

 private:
  UserCmdDisabler disabler_;
};

class UserCmdFastForwardOn final : public UserCmdFastForward {
 public:
  UserCmdFastForwardOn(Decoder* decoder, std::shared_ptr<ExecSpeed> speed);
  void execute() override;

 private:
  bool condition() const override;
};

class UserCmdFastForwardOnForced final : public UserCmdFastForward {
 public:
  UserCmdFastForwardOnForced(Decoder* decoder, std::shared_ptr<ExecSpeed> speed);
  void execute() override;

 private:
  bool condition() const override;
};

class UserCmdFastForwardOnFastest final : public UserCmdFastForward {
 public:
  UserCmdFastForwardOnFastest(Decoder* decoder, std::shared_ptr<ExecSpeed> speed);
  void execute() override;

 private:
  bool condition() const override;
};

class UserCmdFastForwardOff final : public UserCmdFastForward {
 public:
  UserCmdFastForwardOff(std::shared_ptr<ExecSpeed> speed, std::u16string name, std::int32_t priority, bool exclusive);
  void execute() override;

 private:
  bool condition() const override;
};

class UserCmdFastForwardToggle final : public UserCmdFastForward {
 public:
  UserCmdFastForwardToggle(Decoder* decoder, std::shared_ptr<ExecSpeed> speed);
  void execute() override;

 private:
  bool condition() const override;
};

}  // namespace kiv
