#include "framework/platform/window_surface.h"

#include "framework/platform/platform.h"

namespace vell::platform {
namespace detail {
bool sdlPresentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                        const std::vector<RECT>& blackRects);
void sdlSetTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
bool headlessPresentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                             const std::vector<RECT>& blackRects);
void headlessSetTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
}  // namespace detail

bool presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                     const std::vector<RECT>& blackRects) {
  return backendKind() == BackendKind::Headless ? detail::headlessPresentToWindow(hwnd, picture, copies, blackRects)
                                                : detail::sdlPresentToWindow(hwnd, picture, copies, blackRects);
}

void setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  if (backendKind() == BackendKind::Headless) detail::headlessSetTextInputRect(hwnd, x, y, width, height);
  else detail::sdlSetTextInputRect(hwnd, x, y, width, height);
}

}  // namespace vell::platform
