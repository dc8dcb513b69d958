#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario,
// with its pictures in an archive beside it. It only uses commands the engine runs today; it
// grows as the engine does.
#include <cstdint>
#include <string>
#include <vector>

#include "samples/sample_pictures.h"
#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample leaves behind, so a test can see that it ran to its end.
inline constexpr std::uint32_t kCounter = 0;  // counted up to kLoopCount by the loop
inline constexpr std::uint32_t kDoubled = 1;  // kCounter doubled by the subroutine
inline constexpr std::uint32_t kDone = 2;     // 1 once the last command before the end ran
inline constexpr std::int32_t kLoopCount = 10;

inline constexpr char16_t kSampleTitle[] = u"tessaro09sys";

// The scenario shows background 0 of samplePictures(), crossfades to 1, wipes to 2 through the
// rule, and holds 2 for kSampleHoldMs. Then the character stands on it as an image layer and the
// scene is held as long again before the last commands.
inline constexpr std::int32_t kSampleCrossfadeMs = 600;
inline constexpr std::int32_t kSampleWipeMs = 800;
inline constexpr std::int32_t kSampleHoldMs = 1500;

// The character's layer and where it stands (its picture's origin is its top left).
inline constexpr std::int32_t kCharacterLayer = 10;
inline constexpr std::int32_t kCharacterX = 260;
inline constexpr std::int32_t kCharacterY = 150;

// The archive's bytes: the pictures, in resource order.
std::vector<std::uint8_t> sampleArchive();

testsupport::SecWriter sampleScenario();

// Writes the scenario to the path and the archive beside it (std::runtime_error on failure).
void writeSample(const std::string& scenarioPath);

}  // namespace vell::samples
