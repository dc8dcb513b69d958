#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario.
// It only uses commands the engine runs today; it grows as the engine does.
//
// It plays background music (an Ogg Vorbis file) with three clicks over it (a WAV file), each
// click waited for to its end, then waits for the music to end: a few seconds of sound. The two
// sound files lie beside the scenario under the names below.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample leaves behind, so a test can see that it ran to its end.
inline constexpr std::uint32_t kCounter = 0;  // counted up to kLoopCount by the loop
inline constexpr std::uint32_t kDoubled = 1;  // kCounter doubled by the subroutine
inline constexpr std::uint32_t kDone = 2;     // 1 once the last command before the end ran
inline constexpr std::uint32_t kClicks = 3;  // clicks heard to their end
inline constexpr std::uint32_t kMusicDone = 4;  // 1 once the music had ended
inline constexpr std::int32_t kLoopCount = 10;
inline constexpr std::int32_t kClickCount = 3;

// The sound files and their lengths at 44100 Hz.
inline constexpr char kMusicFile[] = "sample-music.ogg";
inline constexpr char kClickFile[] = "sample-click.wav";
inline constexpr std::uint32_t kSoundRate = 44100;
inline constexpr std::uint32_t kMusicFrames = kSoundRate * 5 / 2;  // 2.5 s
inline constexpr std::uint32_t kClickFrames = kSoundRate / 4;      // 0.25 s

inline constexpr char16_t kSampleTitle[] = u"tessaro09sys";
inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

testsupport::SecWriter sampleScenario();
// The sound files by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds();

}  // namespace vell::samples
