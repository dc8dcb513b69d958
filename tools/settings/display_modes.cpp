/*
 * Walks the display's modes by index and sorts their parts into three separate lists.
 */
#include "tools/settings/display_modes.h"

#include <algorithm>

#include "framework/platform/window.h"

namespace proptool {
namespace {

template <typename T>
void addOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// Each part is tested on its own, so the lists do not record which combinations exist. With
// minimums of 640 x 480 and 32 bits, a mode of 800 x 600 at 16 bits adds its resolution but not
// its depth.
void enumDisplayModes(std::vector<Resolution>& resolutions, std::vector<int>& depths, std::vector<int>& rates,
                      int minWidth, int minHeight, int minDepth, int minRate, const std::u16string& device) {
  const std::u16string display = device.empty() ? u"\\\\.\\DISPLAY1" : device;
  vell::platform::DEVMODE mode;
  // The index runs from 0 until the platform reports no further mode; if the first call fails, the
  // lists stay as they were.
  for (std::uint32_t i = 0; vell::platform::enumDisplaySettings(display, i, mode); ++i) {
    const int width = static_cast<int>(mode.dmPelsWidth);
    const int height = static_cast<int>(mode.dmPelsHeight);
    const int bits = static_cast<int>(mode.dmBitsPerPel);
    const int rate = static_cast<int>(mode.dmDisplayFrequency);
    if (width >= minWidth && height >= minHeight) addOnce(resolutions, Resolution{width, height});
    if (bits >= minDepth) addOnce(depths, bits);
    if (rate >= minRate) addOnce(rates, rate);
  }
}

}  // namespace proptool
