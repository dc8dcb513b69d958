#pragma once
// Turns up to two game controllers into keys: the stick's directions and the first 16 buttons
// become the key codes 272..335, sent to the window as WM_KEYDOWN and WM_KEYUP (so keyboard
// listeners see them like keys) with keyboard-like repeat.
//
// Sampling and delivery are split: the capturing device keeps a ring of time-stamped samples
// per controller, filled as the controller's state changes; a timer task drains the rings
// every 8 ms, compares each sample with the previous one and sends the key messages.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/core/timer_task.h"
#include "framework/core/window_win32.h"
#include "framework/platform/joystick.h"

namespace vell::core {

struct JoystickRecord {
  static constexpr std::size_t kRingSize = 1250;

  JoystickRecord(std::uint32_t id, const platform::JOYCAPS& caps);
  // Appends a sample; a full ring drops its oldest (it keeps at most 1249 unread).
  void push(std::uint64_t timeNs, const platform::JOYINFOEX& sample);
  std::size_t unread() const { return (writeIndex + kRingSize - readIndex) % kRingSize; }
  // The state with the stick centred and no button down.
  platform::JOYINFOEX neutral() const;

  std::uint32_t id;
  platform::JOYCAPS caps;
  // A quarter of the range in from each end.
  std::int32_t xLow, xHigh, yLow, yHigh;
  std::array<std::uint64_t, kRingSize> times{};
  std::array<platform::JOYINFOEX, kRingSize> samples{};
  std::size_t readIndex = 0;
  std::size_t writeIndex = 0;
  // The sample last handed to the main thread; a new record starts from the neutral state.
  platform::JOYINFOEX lastSample;
};

class JoyCapturingDeviceWin32 final : public platform::JoystickSampleListener {
 public:
  static constexpr std::uint32_t kPeriodMs = 8;

  JoyCapturingDeviceWin32() = default;
  ~JoyCapturingDeviceWin32() override;
  JoyCapturingDeviceWin32(const JoyCapturingDeviceWin32&) = delete;
  JoyCapturingDeviceWin32& operator=(const JoyCapturingDeviceWin32&) = delete;

  // Opens controller `id` and starts sampling it; true when it is (now or already) captured.
  bool addJoystick(std::uint32_t id);
  // Releases every controller (sampling stops with nothing to sample).
  void releaseAll();
  std::vector<std::shared_ptr<JoystickRecord>> snapshot();
  bool empty();

  // Samples arrive as the controllers' states change.
  void onJoystickSample(std::uint32_t id, std::uint32_t timeMs, const platform::JOYINFOEX& info) override;

  std::mutex lock;  // guards `joysticks` and every record's ring

 private:
  void start();

  std::vector<std::shared_ptr<JoystickRecord>> joysticks_;
  bool started_ = false;
};

class WindowJoyToKeyImpl {
 public:
  virtual ~WindowJoyToKeyImpl() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() = 0;
};

class WindowJoyToKey {
 public:
  explicit WindowJoyToKey(Window& window);
  ~WindowJoyToKey();
  WindowJoyToKey(const WindowJoyToKey&) = delete;
  WindowJoyToKey& operator=(const WindowJoyToKey&) = delete;
  void setEnabled(bool enabled) { impl_->setEnabled(enabled); }
  bool isEnabled() { return impl_->isEnabled(); }
  WindowJoyToKeyImpl* getImpl() const { return impl_.get(); }

 private:
  std::unique_ptr<WindowJoyToKeyImpl> impl_;
};

class WindowJoyToKeyWin32 final : public WindowJoyToKeyImpl, public TimerTask, public WindowWin32RawListener {
 public:
  static constexpr std::int32_t kKeyBase = 272;
  static constexpr std::int32_t kKeysPerController = 32;

  explicit WindowJoyToKeyWin32(Window& window);
  ~WindowJoyToKeyWin32() override;

  void setEnabled(bool enabled) override;
  bool isEnabled() override { return enabled_; }
  void enable();
  void disable();

  void run() override;
  void onWindowDestroyed() override;
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;

  // The repeat timing from the keyboard settings: delay 0..3 and speed 0..31.
  static std::int32_t firstDelayFor(std::int32_t delaySetting);
  static std::int32_t repeatIntervalFor(std::int32_t speedSetting);
  void setRepeat(std::int32_t firstDelayMs, std::int32_t repeatIntervalMs);
  std::int32_t getFirstDelayMs() const { return firstDelayMs_; }
  std::int32_t getRepeatIntervalMs() const { return repeatIntervalMs_; }
  JoyCapturingDeviceWin32& getDevice() { return device_; }

 private:
  void compare(const JoystickRecord& record, const platform::JOYINFOEX& prev, const platform::JOYINFOEX& cur);
  void press(std::int32_t code);
  void release(std::int32_t code);

  Window* window_;
  HWND targetWindow_;
  WindowWin32* win32_;
  bool enabled_ = false;
  JoyCapturingDeviceWin32 device_;
  std::int32_t firstDelayMs_ = 500;
  std::int32_t repeatIntervalMs_ = 100;
  std::vector<std::pair<std::int32_t, std::int32_t>> heldKeys_;  // (key code, countdown ms)
  std::uint64_t generation_ = 0;  // counts disables, so a run stops when one happens inside it
};

}  // namespace vell::core
