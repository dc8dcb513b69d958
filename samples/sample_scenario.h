#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario,
// with its pictures in an archive and its sound files beside it. It only uses commands the engine
// runs today; it grows as the engine does.
//
// It shows a scene through the image layer command: a background picture as layer 1 and a
// character sprite with soft edges over it as layer 2. It plays background music (an Ogg Vorbis
// file) with three clicks over it (a WAV file), each click waited for to its end, then waits for
// the music to end: a few seconds of sound. Then it calculates (a loop and a subroutine) and
// holds the scene for kHoldCount more passes of a short loop, and ends.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample leaves behind, so a test can see that it ran to its end.
inline constexpr std::uint32_t kCounter = 0;  // counted up to kLoopCount by the loop
inline constexpr std::uint32_t kDoubled = 1;  // kCounter doubled by the subroutine
inline constexpr std::uint32_t kDone = 2;     // 1 once the last command before the end ran
inline constexpr std::uint32_t kHeld = 3;     // counted up to kHoldCount while the scene shows
inline constexpr std::uint32_t kClicks = 4;     // clicks heard to their end
inline constexpr std::uint32_t kMusicDone = 5;  // 1 once the music had ended
inline constexpr std::int32_t kLoopCount = 10;
inline constexpr std::int32_t kHoldCount = 500000;
inline constexpr std::int32_t kClickCount = 3;

inline constexpr char16_t kSampleTitle[] = u"tessaro09sys";
inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

// The scene: layer ids and where the sprite stands (its picture's origin is its top left).
inline constexpr std::int32_t kBackgroundLayer = 1;
inline constexpr std::int32_t kCharacterLayer = 2;
inline constexpr std::int32_t kCharacterX = 260;
inline constexpr std::int32_t kCharacterY = 150;

// The archive beside the scenario: its image resources "bg" (resource 0) and "chara" (1).
inline constexpr char kSampleArchive[] = "sample.iar";

// The sound files beside the scenario, its audio resources "music" (2) and "click" (3), and their
// lengths at 44100 Hz.
inline constexpr char kMusicFile[] = "sample-music.ogg";
inline constexpr char kClickFile[] = "sample-click.wav";
inline constexpr std::uint32_t kSoundRate = 44100;
inline constexpr std::uint32_t kMusicFrames = kSoundRate * 5 / 2;  // 2.5 s
inline constexpr std::uint32_t kClickFrames = kSoundRate / 4;      // 0.25 s

// A 640 x 480 24-bit picture: a sky graded to the horizon, hills and a ground with a pattern.
std::shared_ptr<image::Image> drawSampleBackground();
// A 120 x 200 ARGB picture: a figure whose edges are partly transparent.
std::shared_ptr<image::Image> drawSampleCharacter();
// The archive's bytes: the two pictures, in resource order.
std::vector<std::uint8_t> sampleArchive();
// The sound files by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds();

testsupport::SecWriter sampleScenario();

// Writes the scenario to the path, the archive and the sound files beside it (std::runtime_error
// on failure).
void writeSample(const std::string& scenarioPath);

}  // namespace vell::samples
