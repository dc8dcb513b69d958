#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario.
// It only uses commands the engine runs today; it grows as the engine does.
#include <cstdint>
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
// rule, and holds 2 for kSampleHoldMs before its last commands.
inline constexpr std::int32_t kSampleCrossfadeMs = 600;
inline constexpr std::int32_t kSampleWipeMs = 800;
inline constexpr std::int32_t kSampleHoldMs = 1500;
std::vector<std::uint8_t> sampleArchive();

testsupport::SecWriter sampleScenario();

}  // namespace vell::samples
