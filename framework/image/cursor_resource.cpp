/*
 * Turns a named program resource into a cursor picture by decoding its archive entry and copying
 * out size, origin and pixels.
 */
#include "framework/image/cursor_resource.h"

#include "framework/image/iar.h"
#include "framework/platform/resources.h"

namespace vell::image {

std::optional<platform::CursorImage> loadCursorResource(std::u16string_view name) {
  const auto bytes = platform::findResource(u"CURSOR", name);
  if (!bytes) return std::nullopt;
  const std::shared_ptr<Image> entry = loadIarMemory(*bytes, 0, false);
  if (!entry || entry->pixelFormat() != kFormatBARGB) return std::nullopt;
  platform::CursorImage c;
  c.width = entry->width();
  c.height = entry->height();
  c.hotX = entry->originX();
  c.hotY = entry->originY();
  if (c.hotX < 0 || c.hotY < 0 || c.hotX >= c.width || c.hotY >= c.height) return std::nullopt;
  c.pixels.reserve(static_cast<std::size_t>(c.width) * c.height);
  // Row by row, so pixel (x, y) lands at index y * width + x. getPixel counts from the origin,
  // hence the subtraction.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) c.pixels.push_back(entry->getPixel(x - c.hotX, y - c.hotY));
  return c;
}

}  // namespace vell::image
