#include "framework/platform/window_surface.h"

#include "framework/platform/backend.h"

namespace vell::platform {

bool presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                     const std::vector<RECT>& blackRects) {
  return detail::backend().presentToWindow(hwnd, picture, copies, blackRects);
}

void setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  detail::backend().setTextInputRect(hwnd, x, y, width, height);
}

}  // namespace vell::platform
