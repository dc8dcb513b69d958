#pragma once
// The program's own cursors, drawn at build time and embedded as resources of type "CURSOR"
// (an IAR archive of one ARGB entry whose origin is the hot spot, framework/image/
// cursor_resource.h): "ID_CURSOR_20" a ring with a centre dot (hot spot at the centre),
// "ID_CURSOR_21" a wedge pointing right (hot spot at its tip), "ID_CURSOR_HAND" a hand with its
// index finger up (hot spot at the fingertip). Black with a white edge, 32 x 32.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/image/image.h"

namespace vell::samples {

inline constexpr int kCursorSize = 32;

// The names drawn; empty for any other.
std::shared_ptr<image::ImageBARGB> drawAppCursor(std::string_view name);
// The resource's bytes; empty for a name that is not drawn.
std::vector<std::uint8_t> appCursorArchive(std::string_view name);

}  // namespace vell::samples
