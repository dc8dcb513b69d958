#pragma once
// The filter sequence of one image-drawing layer: the ordered filters its picture passes before
// it is drawn. Each filter's parameters get global numbers (parameter i of a filter is
// firstParameterIndex + i, from 100 up), through which scripts and animations reach them as
// layer attributes. The filtered picture is computed lazily: `apply` only prepares the output
// for a new source picture, and `applyToRegion` computes the part the screen is about to draw.
//
// Saved form (all integers 32-bit little-endian; a string is a u32 byte count and the bytes):
//   u32 count
//   count times:
//     u32 id, u32 orderKey, u32 firstParameterIndex
//     string type name (at most 0x100000 bytes)
//     u32 parameter count
//     per parameter: a flag byte, then for flag 0 a u32 value, for flag 1 the name of the
//       resource the value indexes (empty for -1 or an index that names no resource)
//   A parameter whose descriptor has a resource kind is written with flag 1; any other flag
//   value is malformed. On reading, a
//   resource name is looked up in the current scenario (the table may have been renumbered),
//   extra saved parameters are ignored, short data, a type name over the limit or a resource
//   name the scenario does not have raise IOFormatException, and an unknown type name makes
//   `read` answer null.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/layers/filter.h"

namespace vell::image {
class Image;
class ImageBARGB;
}  // namespace vell::image
namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv::imagefilter {

class FilterSequence {
 public:
  // Passed to `setFilter` for any of id, orderKey and firstParameterIndex, it asks for its
  // default: the next filter id, the parameter index end, the filter id.
  static constexpr std::int32_t kDefault = INT32_MIN;
  // The first global parameter number.
  static constexpr std::int32_t kFirstParameterIndex = 100;

  struct Entry {
    std::int32_t id = 0;
    std::int32_t orderKey = 0;
    std::shared_ptr<Filter> filter;
    std::int32_t firstParameterIndex = 0;
  };

  FilterSequence();
  ~FilterSequence();
  FilterSequence(const FilterSequence&) = delete;
  FilterSequence& operator=(const FilterSequence&) = delete;

  // ---- Filters
  // Resolves the defaults (in the order id, firstParameterIndex, orderKey, against the
  // sequence as it is), then, unless the filter is empty, replaces the entry with that id (if
  // any) by the new one, placed after every entry whose order key is not greater, and marks the
  // sequence changed. Answers the id used, also for an empty filter.
  std::int32_t setFilter(std::int32_t id, std::int32_t orderKey, std::shared_ptr<Filter> filter,
                         std::int32_t firstParameterIndex);
  // Removes the entry with that id and marks the change; nothing when there is none.
  void removeFilter(std::int32_t id);
  // Removes every entry and marks the change (also when it was empty).
  void clearFilters();
  // The filter under that id, or null.
  Filter* findFilter(std::int32_t id) const;
  // One more than the highest id (signed comparison; INT32_MAX is followed by INT32_MIN), 0
  // when empty.
  std::int32_t nextFilterId() const;
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  // ---- Parameters by global number: the first entry in sequence order whose range holds it.
  // True when some entry holds the index, changed or not.
  bool setParameter(std::int32_t index, std::int32_t value);
  std::optional<std::int32_t> getParameter(std::int32_t index) const;
  const LayerAttributeInfo* getParameterDescriptor(std::int32_t index) const;
  // Parameter i of the filter with that id; false when no entry has the id.
  bool setFilterParameter(std::int32_t id, std::int32_t i, std::int32_t value);
  // The largest firstParameterIndex + parameter count of the entries, at least 100.
  std::int32_t parameterIndexEnd() const;

  // ---- Change mark: set by every change of filters or parameter values, read and cleared by
  // the owning layer, which then calls `apply` again before drawing.
  bool isChanged() const { return changed_; }
  void clearChanged() { changed_ = false; }

  // ---- Evaluation
  // Prepares the chain for a new source picture and answers the picture to draw: the source
  // itself when no filter acts, the replacing filter's picture when the last acting filter
  // replaces its input (possibly null), else the sequence's own output image (transparent
  // until `applyToRegion` computes it).
  std::shared_ptr<vell::image::Image> apply(const std::shared_ptr<vell::image::Image>& source);
  // Makes the output image correct inside the layer rectangle. The computed part is kept as
  // one rectangle: a request inside it does nothing, any other request recomputes the bounding
  // box of both. Nothing without an output image.
  void applyToRegion(const Rect& region);
  // What `apply` answered last.
  const std::shared_ptr<vell::image::Image>& result() const { return result_; }
  // The part of the output computed since the last `apply` (empty after it).
  const Rect& validRect() const { return validRect_; }

  // ---- Saved form (see above). The resource table may be null: resources then save as empty
  // names and only empty names load.
  void write(vell::io::OutputStream& out, const SecReader* resources) const;
  static std::shared_ptr<FilterSequence> read(vell::io::InputStream& in, const SecReader* resources);

 private:
  const Entry* entryHolding(std::int32_t index) const;
  // Replaces the entry with the same id, placed after every entry whose order key is not
  // greater.
  void insertEntry(Entry entry);

  std::vector<Entry> entries_;
  bool changed_ = false;
  std::shared_ptr<vell::image::Image> source_;
  std::shared_ptr<vell::image::ImageBARGB> output_;
  // [0] the picture entering the chain, [k + 1] after filter k; only while there is an output.
  std::vector<ImageGeometry> geometries_;
  Rect validRect_;
  std::shared_ptr<vell::image::Image> result_;
};

}  // namespace kiv::imagefilter
