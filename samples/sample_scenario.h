#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario.
// It only uses commands the engine runs today; it grows as the engine does.
#include <cstdint>
#include <string>

#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample leaves behind, so a test can see that it ran to its end.
inline constexpr std::uint32_t kCounter = 0;  // counted up to kLoopCount by the loop
inline constexpr std::uint32_t kDoubled = 1;  // kCounter doubled by the subroutine
inline constexpr std::uint32_t kDone = 2;     // 1 once the last command before the end ran
inline constexpr std::int32_t kLoopCount = 10;
// The system variable counting the starts from the beginning (kept across games): a game
// resumed from the save does not count.
inline constexpr std::uint32_t kSeen = 0;
// Saved in the game's save folder after the subroutine, before kDone is set.
inline constexpr char16_t kSaveName[] = u"sample.sdt";

inline constexpr char16_t kSampleTitle[] = u"tessaro09sys";
inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

// `application`: the registry's application name, which also names the main window's class (a
// process registers a class once, so a run of the game in a process that already ran it needs
// another name).
testsupport::SecWriter sampleScenario(const std::u16string& application = kSampleTitle);

}  // namespace vell::samples
