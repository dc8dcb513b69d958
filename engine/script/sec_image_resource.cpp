/*
 * Turns a scenario resource index into a shared image. loadImageResource() asks the cache first
 * and otherwise has readImageResource() check the entry and load the file, then records the result
 * weakly, so the caller's pointer is what keeps the image alive.
 */
#include "engine/script/sec_image_resource.h"

#include "engine/script/media_failure.h"
#include "engine/script/sec_reader.h"
#include "framework/image/iar.h"
#include "framework/image/qtf.h"

namespace kiv {

namespace {
// IAR entries come with their auxiliary rectangles, which the layers use.
SecImagePtr loadArchiveImage(bool qtf, const std::u16string& path, std::int32_t index) {
  if (qtf) return vell::image::loadQtfFile(path, index);
  return vell::image::loadIar(path, index, true);
}
}  // namespace

ImageResourceCache& ImageResourceCache::instance() {
  static ImageResourceCache cache;
  return cache;
}

SecImagePtr ImageResourceCache::find(std::uint32_t index) const {
  auto it = entries_.find(index);
  // An entry whose image has been released locks to null, which callers see just like an index
  // that was never stored.
  return it == entries_.end() ? nullptr : it->second.lock();
}

void ImageResourceCache::store(std::uint32_t index, const SecImagePtr& image) { entries_[index] = image; }

SecImagePtr readImageResource(const SecReader& reader, std::int32_t index) {
  const SecResourceEntry* e = reader.getResource(index);
  if (!e || e->kind != "image") return nullptr;
  const bool qtf = e->storage == "file-qtf";
  if (!qtf && e->storage != "file-iar") return nullptr;
  const std::u16string path = e->getFilePath(std::u16string(), reader);
  const std::int32_t arcIndex = e->getArcIndex();
  if (path.empty() || arcIndex < 0) return nullptr;
  SecImagePtr image = loadArchiveImage(qtf, path, arcIndex);
  // Only a failed load is reported; an entry of another kind or storage, or without a usable path,
  // gives null silently.
  if (!image) reportMediaFailure(MediaKind::kImage, path, arcIndex);
  return image;
}

SecImagePtr loadImageResource(std::int32_t index, const SecReader& reader) {
  if (index == -1) return nullptr;
  ImageResourceCache& cache = ImageResourceCache::instance();
  const std::uint32_t key = static_cast<std::uint32_t>(index);
  if (SecImagePtr live = cache.find(key)) return live;
  SecImagePtr image = readImageResource(reader, index);
  // A null result is stored too, yet find() still returns null for it, so the next request tries
  // the load again.
  cache.store(key, image);
  return image;
}

}  // namespace kiv
