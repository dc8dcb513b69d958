#pragma once
// Image resources of the scenario, loaded through one process-wide cache of weak references: an
// image stays loaded only while a layer, widget or command holds it, and a second load of the
// same index returns the same image as long as one holder remains.
#include <cstdint>
#include <map>
#include <memory>

namespace vell::image {
class Image;
}

namespace kiv {

class SecReader;
using SecImagePtr = std::shared_ptr<vell::image::Image>;

class ImageResourceCache {
 public:
  static ImageResourceCache& instance();
  // The live image of that index, or null.
  SecImagePtr find(std::uint32_t index) const;
  // Stores a weak reference under the index (an empty one for a failed load). Entries are never
  // removed; a released image's entry is refilled by the next load.
  void store(std::uint32_t index, const SecImagePtr& image);
  std::size_t size() const { return entries_.size(); }
  bool contains(std::uint32_t index) const { return entries_.count(index) != 0; }

 private:
  std::map<std::uint32_t, std::weak_ptr<vell::image::Image>> entries_;
};

// The image of a resource entry of kind "image" (storages "file-qtf" and "file-iar", with
// "path" and "arc-index"), read anew; null when it cannot be loaded. Marks the entry as seen.
SecImagePtr readImageResource(const SecReader& reader, std::int32_t index);
// Through the cache; index -1 gives null at once without a cache entry.
SecImagePtr loadImageResource(std::int32_t index, const SecReader& reader);

}  // namespace kiv
