#pragma once
// The fast-forward (skip) state of the running scenario: whether skipping is on and in which
// mode, which check point is current and whether it was read before, and whether the scenario
// permits skipping. This is the part the scenario commands use; the user commands, settings
// and saved block join it with the waits.
#include <cstdint>
#include <vector>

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

// The read marks of the scenario's check points: one bit per check point.
struct CpmCheckBits {
  std::vector<bool> bits;
  std::uint32_t bitCount() const { return static_cast<std::uint32_t>(bits.size()); }
};

class ExecSpeed {
 public:
  enum Mode : std::int32_t { kOff = 0, kAuto = 1, kOn = 2, kForced = 3 };
  static constexpr std::uint32_t kNoCheckPoint = 0xFFFFFFFF;

  explicit ExecSpeed(CpmCheckBits* checkList) : checkList_(checkList) {}

  bool isOn() const { return mode != kOff; }
  bool isCheckPointRead() const;
  bool isAllowed() const { return enabled && (alwaysFastForward || isCheckPointRead()); }
  bool canAutoFastForward() const { return isAllowed() && autoFastForward; }

  // Marks the point being left as read, moves to the new one, re-validates the mode and starts
  // Auto mode at a read point when the settings allow it.
  void setCheckPoint(std::uint32_t id);
  // Ends a mode that is no longer allowed.
  void validateMode();
  // Posts the event to every listener (the member by the event's kind).
  void fireEvent(const ExecSpeedEvent::Kind kind);

  void addListener(ExecSpeedListener* listener);
  void removeListener(ExecSpeedListener* listener);

  CpmCheckBits* checkList() const { return checkList_; }

  std::int32_t mode = kOff;
  std::int32_t speed = 0;
  std::uint32_t checkPoint = kNoCheckPoint;
  bool enabled = true;
  bool alwaysFastForward = false;
  bool autoFastForward = false;
  std::int32_t speedSetting = 0;

 private:
  CpmCheckBits* checkList_;
  std::vector<ExecSpeedListener*> listeners_;
};

}  // namespace kiv
