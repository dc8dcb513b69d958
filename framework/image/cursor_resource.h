#pragma once
// Cursors among the program resources: the resource of type "CURSOR" and the cursor's name holds
// an IAR archive (iar.h) whose first entry is the cursor picture, an ARGB image whose origin is
// the hot spot (the point that lies at the image's (0, 0)).
#include <optional>
#include <string_view>

#include "framework/platform/cursor.h"

namespace vell::image {

// The cursor's picture; nothing when there is no such resource, its archive does not load, its
// first entry is not an ARGB image or its hot spot lies outside it.
std::optional<platform::CursorImage> loadCursorResource(std::u16string_view name);

}  // namespace vell::image
