#pragma once
// The fast-forward (skip) state of the running scenario: whether skipping is on and in which
// mode (Off, Auto started by the engine at read text, On asked for by the player, Forced past
// unread text), which check point is current and whether it was read before, and whether the
// scenario permits skipping. Listeners hear of changes only through posted messages, so they see
// the state at delivery time.
//
// Saved block (game context, no tag)
//   u8 enabled (1 or 0), then the current check point as a check-point reference of the
//   CpmCheckList. Short data raises IOFormatException. A loaded game never goes on skipping: the
//   mode comes back Off.
#include <cstdint>
#include <vector>

#include "engine/script/context_holder.h"
#include "framework/core/message.h"

namespace kiv {

class ExecSpeed;

struct ExecSpeedEvent {
  enum Kind : std::int32_t { kModeChanged = 0, kReadStateChanged = 1 };
  ExecSpeed* source = nullptr;
  std::int32_t kind = kModeChanged;
};

class ExecSpeedListener : public vell::core::MessageListener {
 public:
  virtual void modeChanged(const ExecSpeedEvent& event) = 0;
  virtual void readStateChanged(const ExecSpeedEvent& event) = 0;
};

class CpmCheckList;

class ExecSpeed final : public ContextHolder {
 public:
  enum Mode : std::int32_t { kOff = 0, kAuto = 1, kOn = 2, kForced = 3 };
  static constexpr std::uint32_t kNoCheckPoint = 0xFFFFFFFF;
  static constexpr std::int32_t kMaxSpeed = 10000;

  explicit ExecSpeed(CpmCheckList* checkList) : checkList_(checkList) {}

  bool isOn() const { return mode != kOff; }
  std::int32_t effectiveSpeed() const { return speed == -1 ? speedSetting : speed; }
  bool isCheckPointRead() const;
  bool isAllowed() const { return enabled && (alwaysFastForward || isCheckPointRead()); }
  bool canAutoFastForward() const { return isAllowed() && autoFastForward; }

  // From Off or Auto, when allowed: On with the speed (-1: the setting's; else within
  // 0..kMaxSpeed). Only a start from Off is announced.
  void turnOn(std::int32_t speed);
  // Switches skipping off with a mode-changed event; nothing when it is off.
  void turnOff();
  void setEnabled(bool value);

  // Marks the point being left as read, moves to the new one, re-validates the mode and starts
  // Auto mode at a read point when the settings allow it.
  void setCheckPoint(std::uint32_t id);
  // Ends a mode that is no longer allowed.
  void validateMode();
  // Posts the event to every listener (the member by the event's kind).
  void fireEvent(const ExecSpeedEvent::Kind kind);

  void addListener(ExecSpeedListener* listener);
  void removeListener(ExecSpeedListener* listener);

  CpmCheckList* checkList() const { return checkList_; }

  // A new game: skipping off, no check point, enabled, both events fired.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  std::int32_t mode = kOff;
  std::int32_t speed = 0;
  std::uint32_t checkPoint = kNoCheckPoint;
  bool enabled = true;
  bool alwaysFastForward = false;
  bool autoFastForward = false;
  std::int32_t speedSetting = 0;

 private:
  // Skipping off, then the restored point and flag, and both events.
  void reset(std::uint32_t point, bool enabledFlag);

  CpmCheckList* checkList_;
  std::vector<ExecSpeedListener*> listeners_;
};

}  // namespace kiv
