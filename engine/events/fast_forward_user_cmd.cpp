/*
 * Ties the player's fast-forward commands to one shared ExecSpeed. The base class subscribes to
 * it, so its events re-evaluate the condition of each live command, including the one that caused
 * the change. The condition is pure virtual in the base, so each concrete constructor makes the
 * first evaluation itself. Commands that switch skipping on set the mode before they skip the
 * command in progress.
 */
#include "engine/events/fast_forward_user_cmd.h"

#include "engine/script/decoder.h"

namespace kiv {

UserCmdFastForward::UserCmdFastForward(std::u16string name, std::int32_t priority, bool exclusive, Decoder* decoder,
                                       std::shared_ptr<ExecSpeed> speed)
    : UserCmd(std::move(name), priority, exclusive), decoder_(decoder), speed_(std::move(speed)) {
  // The listener is a raw pointer to this object. The destructor takes it back while speed_ is
  // still held, so speed must not be null.
  speed_->addListener(this);
}

UserCmdFastForward::~UserCmdFastForward() { speed_->removeListener(this); }

void UserCmdFastForward::skipExecutingCommand() {
  // The Off commands are built without a Decoder, so null is a normal value for this member.
  if (!decoder_) return;
  const Decoder::State state = decoder_->state();
  // A paused execution still has a command in progress, so it is skipped like a running one.
  if (state != Decoder::kExecuting && state != Decoder::kExecutingPaused) return;
  if (CodeCmdExecutor* executor = decoder_->currentExecutor()) executor->skipFeed();
}

// ---- "FastForwardOn"

UserCmdFastForwardOn::UserCmdFastForwardOn(Decoder* decoder, std::shared_ptr<ExecSpeed> speed)
    : UserCmdFastForward(u"FastForwardOn", 0, false, decoder, std::move(speed)) {
  updateEnabled();
}

bool UserCmdFastForwardOn::condition() const { return speed_->mode == ExecSpeed::kOff && speed_->isAllowed(); }

void UserCmdFastForwardOn::execute() {
  speed_->turnOn(-1);
  skipExecutingCommand();
  finish(1);
}

// ---- "FastForwardOnForced"

UserCmdFastForwardOnForced::UserCmdFastForwardOnForced(Decoder* decoder, std::shared_ptr<ExecSpeed> speed)
    : UserCmdFastForward(u"FastForwardOnForced", 0, false, decoder, std::move(speed)) {
  updateEnabled();
}

// Asks for the enabled flag alone, where "FastForwardOn" asks isAllowed().
bool UserCmdFastForwardOnForced::condition() const { return speed_->mode == ExecSpeed::kOff && speed_->enabled; }

void UserCmdFastForwardOnForced::execute() {
  // A run while another skipping mode is on raises it to kForced; one already forced keeps its
  // speed.
  if (speed_->mode != ExecSpeed::kForced && speed_->enabled) {
    const bool wasOff = speed_->mode == ExecSpeed::kOff;
    speed_->speed = -1;
    speed_->mode = ExecSpeed::kForced;
    // Fired after both fields are set, because listeners read the new state inside the call. Going
    // from another skipping mode to kForced fires nothing here.
    if (wasOff) speed_->fireEvent(ExecSpeedEvent::kModeChanged);
  }
  skipExecutingCommand();
  finish(1);
}

// ---- "FastForwardOnFastest"

UserCmdFastForwardOnFastest::UserCmdFastForwardOnFastest(Decoder* decoder, std::shared_ptr<ExecSpeed> speed)
    : UserCmdFastForward(u"FastForwardOnFastest", 0, false, decoder, std::move(speed)) {
  updateEnabled();
}

bool UserCmdFastForwardOnFastest::condition() const { return speed_->mode == ExecSpeed::kOff && speed_->isAllowed(); }

void UserCmdFastForwardOnFastest::execute() {
  speed_->turnOn(0);
  skipExecutingCommand();
  finish(1);
}

// ---- "FastForwardOff", "FastForwardOffExclusive"

UserCmdFastForwardOff::UserCmdFastForwardOff(std::shared_ptr<ExecSpeed> speed, std::u16string name, std::int32_t priority,
                                             bool exclusive)
    : UserCmdFastForward(std::move(name), priority, exclusive, nullptr, std::move(speed)) {
  updateEnabled();
}

bool UserCmdFastForwardOff::condition() const { return speed_->mode != ExecSpeed::kOff; }

void UserCmdFastForwardOff::execute() {
  speed_->turnOff();
  finish(1);
}

// ---- "FastForwardToggle"

UserCmdFastForwardToggle::UserCmdFastForwardToggle(Decoder* decoder, std::shared_ptr<ExecSpeed> speed)
    : UserCmdFastForward(u"FastForwardToggle", 0, false, decoder, std::move(speed)) {
  updateEnabled();
}

bool UserCmdFastForwardToggle::condition() const { return speed_->isAllowed(); }

void UserCmdFastForwardToggle::execute() {
  // Asked again at execution; when skipping is not allowed the command changes nothing but still
  // finishes.
  if (speed_->isAllowed()) {
    if (speed_->mode != ExecSpeed::kOff) {
      speed_->turnOff();
    } else {
      speed_->turnOn(-1);
      skipExecutingCommand();
    }
  }
  finish(1);
}

}  // namespace kiv
