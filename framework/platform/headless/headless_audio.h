#pragma once
// The headless backend's virtual sound device. Opening it always succeeds (the null device of
// audio_device.h is how a test asks for a machine without sound); nothing is rendered until the
// test pumps it, so positions, notifications and stop times are the same on every run.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vell::platform::headless {

// One step of the SDL device's period, 10 ms.
constexpr std::uint32_t kAudioStepFrames = 441;

// Renders `frames` stereo frames (interleaved, 2 x frames samples) in steps of `stepFrames`.
// Every open device renders each step (their sum is clipped to 16 bits, as a system mixer
// would); with `settle`, each renderer then settles, so the refills a step woke are done before
// the next step. Silence when no device is open.
std::vector<std::int16_t> pumpAudio(std::uint32_t frames, std::uint32_t stepFrames = kAudioStepFrames,
                                    bool settle = true);
std::size_t openAudioDeviceCount();

}  // namespace vell::platform::headless
