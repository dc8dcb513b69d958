#pragma once
// Window icons among the program resources: the resource of type "ICON" and the icon's name
// holds an IAR archive (iar.h) whose first entry is the icon, an ARGB, RGB or grey image (the
// latter two opaque).
#include <string_view>

#include "framework/platform/window.h"

namespace vell::image {

// The icon's pixels; empty when there is no such resource, its archive does not load or its
// first entry has another kind. Fits vell::core::setWindowIconLoader.
platform::WindowIcon loadIconResource(std::u16string_view name);

}  // namespace vell::image
