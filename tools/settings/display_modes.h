#pragma once
// The full-screen modes the settings tool offers: the display modes of the primary display
// (the platform's, from SDL), each part kept on its own list when it reaches its minimum.
#include <string>
#include <vector>

namespace proptool {

struct Resolution {
  int width = 0;
  int height = 0;
  bool operator==(const Resolution&) const = default;
};

// Appends, in the display's order and each value once: the resolutions of at least
// minWidth x minHeight, the colour depths of at least minDepth bits and the refresh rates of at
// least minRate hertz. `device` names the display ("\\.\DISPLAY1"...); empty is the primary one.
void enumDisplayModes(std::vector<Resolution>& resolutions, std::vector<int>& depths, std::vector<int>& rates,
                      int minWidth, int minHeight, int minDepth, int minRate, const std::u16string& device = {});

}  // namespace proptool
