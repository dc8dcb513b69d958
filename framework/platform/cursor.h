#pragma once
// Mouse cursors (LoadCursor, CreateIconIndirect, SetCursor): the window system's standard
// cursors and cursors made from a picture with a hot spot, shown over the program's windows.
// Handles are never freed: a program loads each cursor once and keeps it until exit.
#include <cstdint>
#include <vector>

namespace vell::platform {

using HCURSOR = std::uintptr_t;  // 0: no cursor

// The standard cursors (IDC_ARROW .. IDC_SIZEWE).
enum class SystemCursor : std::int32_t {
  kArrow = 0, kCross, kHand, kIBeam, kWait, kHelp, kSizeAll, kSizeNESW, kSizeNS, kSizeNWSE, kSizeWE,
};

// A cursor picture: 0xAARRGGBB pixels (not premultiplied), rows top first, and the hot spot.
struct CursorImage {
  std::int32_t width = 0, height = 0;
  std::int32_t hotX = 0, hotY = 0;
  std::vector<std::uint32_t> pixels;
};

// The same handle for the same cursor each time; 0 when the window system has none (a window
// system without a help cursor gets a drawn one).
HCURSOR loadSystemCursor(SystemCursor which);
// 0 for a picture that is empty, larger than 256 x 256, short of pixels or with its hot spot
// outside it, or that the window system refuses.
HCURSOR createCursor(const CursorImage& image);
// Shows the cursor over the program's windows (0: the arrow); answers the previous one.
HCURSOR setCursor(HCURSOR cursor);
HCURSOR currentCursor();

// The question-mark cursor drawn for window systems that have none.
CursorImage drawnHelpCursor();

}  // namespace vell::platform
