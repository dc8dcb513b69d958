/*
 * Finds an icon resource, decodes entry 0 of the archive in it and copies the pixels row by row
 * from the top into a window icon.
 */
#include "framework/image/icon.h"

#include "framework/image/iar.h"
#include "framework/platform/resources.h"

namespace vell::image {

platform::WindowIcon loadIconResource(std::u16string_view name) {
  const auto bytes = platform::findResource(u"ICON", name);
  if (!bytes) return {};
  const std::shared_ptr<Image> entry = loadIarMemory(*bytes, 0, false);
  if (!entry) return {};
  const std::int32_t format = entry->pixelFormat();
  // getPixel gives 0 for other formats, which would make a blank icon instead of an empty result.
  if (format != kFormatBARGB && format != kFormatBRGB && format != kFormatBS) return {};
  platform::WindowIcon icon;
  icon.width = entry->width();
  icon.height = entry->height();
  icon.pixels.reserve(static_cast<std::size_t>(icon.width) * icon.height);
  // Every pixel of the entry, whatever its origin.
  for (int y = 0; y < icon.height; ++y)
    for (int x = 0; x < icon.width; ++x) icon.pixels.push_back(entry->getPixel(x - entry->originX(), y - entry->originY()));
  return icon;
}

}  // namespace vell::image
