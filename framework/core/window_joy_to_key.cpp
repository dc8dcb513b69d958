#include "framework/core/window_joy_to_key.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/platform/platform.h"

namespace vell::core {
namespace pf = platform;

namespace {

constexpr std::int64_t kFutureLimitNs = 60'000'000'000;  // samples further ahead are taken anyway
constexpr LPARAM kPressParam = 1;
constexpr LPARAM kRepeatParam = 0x40000001;
constexpr LPARAM kReleaseParam = static_cast<LPARAM>(0xC0000001u);

int axisState(std::uint32_t v, std::int32_t low, std::int32_t high) {
  const auto s = static_cast<std::int32_t>(v);
  return s < low ? -1 : s > high ? 1 : 0;
}

}  // namespace

// ---- JoystickRecord

JoystickRecord::JoystickRecord(std::uint32_t id_, const pf::JOYCAPS& caps_) : id(id_), caps(caps_) {
  const auto xMin = static_cast<std::int32_t>(caps.wXmin), xMax = static_cast<std::int32_t>(caps.wXmax);
  const auto yMin = static_cast<std::int32_t>(caps.wYmin), yMax = static_cast<std::int32_t>(caps.wYmax);
  // The differences in 64 bits: a range reported as 0..0xFFFFFFFF must not overflow.
  const auto quarterX = static_cast<std::int32_t>((std::int64_t{xMax} - xMin) >> 2);
  const auto quarterY = static_cast<std::int32_t>((std::int64_t{yMax} - yMin) >> 2);
  xLow = static_cast<std::int32_t>(std::int64_t{xMin} + quarterX);
  xHigh = static_cast<std::int32_t>(std::int64_t{xMax} - quarterX);
  yLow = static_cast<std::int32_t>(std::int64_t{yMin} + quarterY);
  yHigh = static_cast<std::int32_t>(std::int64_t{yMax} - quarterY);
  lastSample = neutral();
}

pf::JOYINFOEX JoystickRecord::neutral() const {
  return pf::JOYINFOEX{caps.wXmin + (caps.wXmax - caps.wXmin) / 2, caps.wYmin + (caps.wYmax - caps.wYmin) / 2, 0};
}

void JoystickRecord::push(std::uint64_t timeNs, const pf::JOYINFOEX& sample) {
  times[writeIndex] = timeNs;
  samples[writeIndex] = sample;
  writeIndex = (writeIndex + 1) % kRingSize;
  if (writeIndex == readIndex) readIndex = (readIndex + 1) % kRingSize;
}

// ---- JoyCapturingDeviceWin32

JoyCapturingDeviceWin32::~JoyCapturingDeviceWin32() {
  releaseAll();
  if (started_ && pf::getJoystickSampleListener() == this) pf::setJoystickSampleListener(nullptr);
}

bool JoyCapturingDeviceWin32::addJoystick(std::uint32_t id) {
  std::lock_guard<std::mutex> l(lock);
  for (const auto& r : joysticks_)
    if (r->id == id) return true;
  pf::JOYCAPS caps;
  if (pf::joyGetDevCaps(id, caps) != pf::JOYERR_NOERROR) return false;
  auto record = std::make_shared<JoystickRecord>(id, caps);
  // The state found at the search is the first sample, compared with the neutral state.
  pf::JOYINFOEX now;
  if (pf::joyGetPosEx(id, now) == pf::JOYERR_NOERROR) record->push(getClockNs(), now);
  joysticks_.push_back(std::move(record));
  start();
  return true;
}

void JoyCapturingDeviceWin32::releaseAll() {
  std::lock_guard<std::mutex> l(lock);
  for (const auto& r : joysticks_) pf::joyRelease(r->id);
  joysticks_.clear();
}

std::vector<std::shared_ptr<JoystickRecord>> JoyCapturingDeviceWin32::snapshot() {
  std::lock_guard<std::mutex> l(lock);
  return joysticks_;
}

bool JoyCapturingDeviceWin32::empty() {
  std::lock_guard<std::mutex> l(lock);
  return joysticks_.empty();
}

void JoyCapturingDeviceWin32::start() {
  // The platform reports the controllers' changes from the main thread's event pump; once
  // started, this device receives them until it is destroyed.
  started_ = true;
  pf::setJoystickSampleListener(this);
}

void JoyCapturingDeviceWin32::onJoystickSample(std::uint32_t id, std::uint32_t timeMs, const pf::JOYINFOEX& info) {
  std::lock_guard<std::mutex> l(lock);
  for (const auto& r : joysticks_) {
    if (r->id != id) continue;
    // The sample's own time on the clock's scale (it may lie a little ahead).
    const auto ahead = static_cast<std::int32_t>(timeMs - pf::timeGetTime());
    r->push(getClockNs() + static_cast<std::uint64_t>(static_cast<std::int64_t>(ahead) * 1'000'000), info);
    return;
  }
}

// ---- WindowJoyToKey

WindowJoyToKey::WindowJoyToKey(Window& window) : impl_(std::make_unique<WindowJoyToKeyWin32>(window)) {}
WindowJoyToKey::~WindowJoyToKey() = default;

WindowJoyToKeyWin32::WindowJoyToKeyWin32(Window& window)
    : window_(WindowWin32::fromWindow(&window) ? &window : nullptr),
      targetWindow_(0),
      win32_(WindowWin32::fromWindow(&window)) {
  // The keyboard's repeat settings; the platform does not tell them, so the defaults apply.
  firstDelayMs_ = firstDelayFor(2);
  repeatIntervalMs_ = repeatIntervalFor(10);
  if (win32_) {
    targetWindow_ = win32_->getRaw().hwnd;
    win32_->getRaw().addListener(this);
  }
}

WindowJoyToKeyWin32::~WindowJoyToKeyWin32() {
  if (win32_) win32_->getRaw().removeListener(this);
  heldKeys_.clear();
  cancel();
}

std::int32_t WindowJoyToKeyWin32::firstDelayFor(std::int32_t d) {
  return std::clamp<std::int32_t>(250 + d * 750 / 3, 250, 1000);
}

std::int32_t WindowJoyToKeyWin32::repeatIntervalFor(std::int32_t s) {
  const std::int32_t rate = std::clamp<std::int32_t>(25 + s * 275 / 31, 25, 200);  // tenths of a repeat per second
  return 10000 / rate;
}

void WindowJoyToKeyWin32::setRepeat(std::int32_t firstDelayMs, std::int32_t repeatIntervalMs) {
  firstDelayMs_ = firstDelayMs;
  repeatIntervalMs_ = repeatIntervalMs;
}

void WindowJoyToKeyWin32::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) enable();
  else disable();
}

void WindowJoyToKeyWin32::enable() {
  if (!enabled_) return;
  device_.addJoystick(0);
  device_.addJoystick(1);
  if (!device_.empty()) scheduleFixedDelay(JoyCapturingDeviceWin32::kPeriodMs, JoyCapturingDeviceWin32::kPeriodMs);
}

void WindowJoyToKeyWin32::disable() {
  ++generation_;
  heldKeys_.clear();  // no releases are sent for the keys that were down
  cancel();
  device_.releaseAll();
}

void WindowJoyToKeyWin32::onWindowDestroyed() {
  window_ = nullptr;
  win32_ = nullptr;
  targetWindow_ = 0;
}

LRESULT WindowJoyToKeyWin32::onMessage(HWND, std::uint32_t message, WPARAM wParam, LPARAM, bool& consumed) {
  consumed = false;
  if (message == pf::WM_ACTIVATE) {
    // The low word tells the state; a minimised window's deactivation is still one.
    if (pf::loWord(wParam) == pf::WA_INACTIVE) disable();
    else enable();
  } else if (message == pf::WM_DEVICECHANGE && wParam == pf::DBT_DEVNODES_CHANGED) {
    disable();  // the controllers are searched again
    enable();
  }
  return 0;
}

void WindowJoyToKeyWin32::press(std::int32_t code) {
  const std::uint64_t generation = generation_;
  if (targetWindow_) pf::sendMessage(targetWindow_, pf::WM_KEYDOWN, static_cast<WPARAM>(code), kPressParam);
  // A handler that switched the feature off has forgotten the held keys: this one must not
  // come back and repeat after the next enable.
  if (generation != generation_) return;
  auto it = std::find_if(heldKeys_.begin(), heldKeys_.end(), [&](const auto& k) { return k.first == code; });
  if (it != heldKeys_.end()) it->second = firstDelayMs_;
  else heldKeys_.emplace_back(code, firstDelayMs_);
}

void WindowJoyToKeyWin32::release(std::int32_t code) {
  if (targetWindow_) pf::sendMessage(targetWindow_, pf::WM_KEYUP, static_cast<WPARAM>(code), kReleaseParam);
  auto it = std::find_if(heldKeys_.begin(), heldKeys_.end(), [&](const auto& k) { return k.first == code; });
  if (it != heldKeys_.end()) heldKeys_.erase(it);
}

void WindowJoyToKeyWin32::compare(const JoystickRecord& r, const pf::JOYINFOEX& prev, const pf::JOYINFOEX& cur) {
  const std::int32_t base = kKeyBase + kKeysPerController * static_cast<std::int32_t>(r.id);
  const std::uint64_t generation = generation_;
  auto axis = [&](std::uint32_t before, std::uint32_t after, std::int32_t low, std::int32_t high, std::int32_t negKey,
                  std::int32_t posKey) {
    const int a = axisState(before, low, high), b = axisState(after, low, high);
    if (a == b) return;
    if (a != 0) release(a < 0 ? negKey : posKey);
    if (generation != generation_) return;
    if (b != 0) press(b < 0 ? negKey : posKey);
  };
  axis(prev.dwXpos, cur.dwXpos, r.xLow, r.xHigh, base + 0, base + 2);
  if (generation != generation_) return;
  axis(prev.dwYpos, cur.dwYpos, r.yLow, r.yHigh, base + 1, base + 3);
  for (int b = 0; b < 16 && generation == generation_; ++b) {
    const bool was = (prev.dwButtons >> b) & 1, is = (cur.dwButtons >> b) & 1;
    if (was && !is) release(base + 16 + b);
    else if (!was && is) press(base + 16 + b);
  }
}

void WindowJoyToKeyWin32::run() {
  const std::uint64_t now = firedDue();
  const std::uint64_t generation = generation_;
  for (const std::shared_ptr<JoystickRecord>& r : device_.snapshot()) {
    for (;;) {
      pf::JOYINFOEX prev, cur;
      {
        std::lock_guard<std::mutex> l(device_.lock);
        if (r->readIndex == r->writeIndex) break;
        const auto delta = static_cast<std::int64_t>(now - r->times[r->readIndex]);
        if (delta < 0 && delta > -kFutureLimitNs) break;  // newer than the timer time: later
        prev = r->lastSample;
        cur = r->samples[r->readIndex];
        r->lastSample = cur;
        r->readIndex = (r->readIndex + 1) % JoystickRecord::kRingSize;
      }
      compare(*r, prev, cur);  // the messages go out without the lock
      // A key handler may have switched the feature off: nothing more this run.
      if (generation != generation_) return;
    }
  }
  // Keyboard-like repeat, counting 8 ms per run whatever time really passed.
  for (std::size_t i = 0; i < heldKeys_.size() && generation == generation_; ++i) {
    heldKeys_[i].second -= static_cast<std::int32_t>(JoyCapturingDeviceWin32::kPeriodMs);
    if (heldKeys_[i].second <= 0) {
      heldKeys_[i].second = repeatIntervalMs_;
      const std::int32_t code = heldKeys_[i].first;
      if (targetWindow_) pf::sendMessage(targetWindow_, pf::WM_KEYDOWN, static_cast<WPARAM>(code), kRepeatParam);
    }
  }
}

}  // namespace vell::core
