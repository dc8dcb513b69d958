/*
 * Keeps an ordered chain of filters and runs a picture through it in two stages. One stage walks
 * the chain with geometry alone and settles which picture is drawn. The other computes pixels on
 * request: it walks back to learn which rectangle each step needs, then runs the filters forward
 * over those parts. It relies on the geometry list left by the first stage, so that stage must run
 * again after the chain changes.
 */
#include "engine/layers/filter_sequence.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/script/sec_resource.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"

namespace kiv::imagefilter {

namespace {

using i64 = std::int64_t;
using vell::image::Image;
using vell::image::ImageBARGB;

// The longest type or resource name read.
constexpr std::uint32_t kMaxNameBytes = 0x100000;

// Whether the entry's parameter range first .. first + count - 1 holds the index.
bool holds(const FilterSequence::Entry& e, std::int32_t index) {
  // Summed in 64 bits, because a first index near the 32-bit limit plus the count could overflow.
  // First 100 with 3 parameters holds 100 to 102; a filter without parameters holds nothing.
  return index >= e.firstParameterIndex && i64{index} < i64{e.firstParameterIndex} + e.filter->getParameterCount();
}

// A new transparent ARGB picture of the geometry (negative sizes as 0), carrying its display
// factors in an auxiliary rectangles record whose first rectangle is 0.
std::shared_ptr<ImageBARGB> makePicture(const ImageGeometry& g) {
  auto image = ImageBARGB::create(std::max(g.width, 0), std::max(g.height, 0), true);
  image->setOrigin(g.originX, g.originY);
  image->setAuxRects(std::make_unique<vell::image::ImageAuxRects>(vell::image::ImageAuxRects{
      Rect(), Rect(g.scaleNumX, g.scaleDenX, g.scaleNumY, g.scaleDenY)}));
  return image;
}

}  // namespace

FilterSequence::FilterSequence() = default;
FilterSequence::~FilterSequence() = default;

// ---------------------------------------------------------------- filters

std::int32_t FilterSequence::nextFilterId() const {
  if (entries_.empty()) return 0;
  std::int32_t highest = entries_.front().id;
  for (const Entry& e : entries_) highest = std::max(highest, e.id);
  // Wraps as 32-bit arithmetic does: after the largest id comes the smallest.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(highest) + 1u);
}

std::int32_t FilterSequence::setFilter(std::int32_t id, std::int32_t orderKey, std::shared_ptr<Filter> filter,
                                       std::int32_t firstParameterIndex) {
  if (id == kDefault) id = nextFilterId();
  // Counted while an entry with the same id is still listed, so a replacement does not inherit its
  // numbers: if the only filter, id 0, holds 100 to 102, setting id 0 again with the default index
  // gives 103.
  if (firstParameterIndex == kDefault) firstParameterIndex = parameterIndexEnd();
  if (orderKey == kDefault) orderKey = id;
  if (filter) insertEntry(Entry{id, orderKey, std::move(filter), firstParameterIndex});
  return id;
}

void FilterSequence::insertEntry(Entry entry) {
  std::erase_if(entries_, [&](const Entry& e) { return e.id == entry.id; });
  // Finds the first greater key, so equal keys stay in order of insertion: key 3 added to 1, 3, 5
  // lands just before 5. Erasing the old entry first keeps the ids unique.
  const auto at = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.orderKey > entry.orderKey; });
  entries_.insert(at, std::move(entry));
  changed_ = true;
}

void FilterSequence::removeFilter(std::int32_t id) {
  if (std::erase_if(entries_, [id](const Entry& e) { return e.id == id; }) != 0) changed_ = true;
}

void FilterSequence::clearFilters() {
  entries_.clear();
  changed_ = true;
}

Filter* FilterSequence::findFilter(std::int32_t id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return e.filter.get();
  return nullptr;
}

// ---------------------------------------------------------------- parameters

const FilterSequence::Entry* FilterSequence::entryHolding(std::int32_t index) const {
  // Ranges may overlap, since a caller can choose any first index; the earlier entry in the
  // sequence then wins. The pointer leads into entries_ and is good only until that vector
  // changes.
  for (const Entry& e : entries_)
    if (holds(e, index)) return &e;
  return nullptr;
}

bool FilterSequence::setParameter(std::int32_t index, std::int32_t value) {
  const Entry* e = entryHolding(index);
  if (!e) return false;
  if (e->filter->setParameter(static_cast<std::int32_t>(i64{index} - e->firstParameterIndex), value)) changed_ = true;
  return true;
}

std::optional<std::int32_t> FilterSequence::getParameter(std::int32_t index) const {
  const Entry* e = entryHolding(index);
  if (!e) return std::nullopt;
  return e->filter->getParameter(static_cast<std::int32_t>(i64{index} - e->firstParameterIndex));
}

const LayerAttributeInfo* FilterSequence::getParameterDescriptor(std::int32_t index) const {
  const Entry* e = entryHolding(index);
  return e ? e->filter->getParameterInfo(static_cast<std::int32_t>(i64{index} - e->firstParameterIndex)) : nullptr;
}

bool FilterSequence::setFilterParameter(std::int32_t id, std::int32_t i, std::int32_t value) {
  Filter* f = findFilter(id);
  if (!f) return false;
  if (f->setParameter(i, value)) changed_ = true;
  return true;
}

std::int32_t FilterSequence::parameterIndexEnd() const {
  i64 end = kFirstParameterIndex;
  // Gaps are not reused: ranges 100 to 102 and 200 to 201 give 202.
  for (const Entry& e : entries_) end = std::max(end, i64{e.firstParameterIndex} + e.filter->getParameterCount());
  return static_cast<std::int32_t>(std::min<i64>(end, std::numeric_limits<std::int32_t>::max()));
}

// ---------------------------------------------------------------- evaluation

std::shared_ptr<Image> FilterSequence::apply(const std::shared_ptr<Image>& source) {
  // Follows the last filter that acts. A replacing filter followed by a computing one ends as
  // kFiltered and needs an output image; the other way round it ends as kReplaced, and the
  // replacing picture is the answer.
  enum class Mode { kNone, kReplaced, kFiltered } mode = Mode::kNone;
  ImageGeometry g(source.get());
  std::vector<ImageGeometry> geometries{g};
  std::shared_ptr<Image> picture = source;
  for (const Entry& e : entries_) {
    if (e.filter->isIdentity()) {
      // passes unchanged
    } else if (e.filter->replacesSource()) {
      picture = e.filter->getImage();
      g = ImageGeometry(picture.get());
      mode = Mode::kReplaced;
    } else {
      picture.reset();
      g = e.filter->getOutputGeometry(g);
      mode = Mode::kFiltered;
    }
    // Identity filters add an item too, repeating the geometry before them, so that index k + 1
    // always belongs to filter k.
    geometries.push_back(g);
  }
  validRect_ = Rect();
  if (mode != Mode::kFiltered) {
    source_.reset();
    output_.reset();
    geometries_.clear();
    result_ = picture;
  } else {
    // The source is kept even when a replacing filter comes first: the region walk decides.
    source_ = source;
    output_ = makePicture(geometries.back());
    geometries_ = std::move(geometries);
    result_ = output_;
  }
  return result_;
}

void FilterSequence::applyToRegion(const Rect& region) {
  if (!output_) return;
  Rect r = Rect::intersection(region, ImageGeometry(output_.get()).rect());
  if (r.isEmpty() || validRect_.containsRect(r)) return;
  // The computed part stays one rectangle.
  r = Rect::united(r, validRect_);

  // Walk back from the last filter: the rectangle each filter must produce, and the picture the
  // chain starts from (the source, a replacing filter's picture, or nothing).
  const std::size_t n = entries_.size();
  // Used as a stack: r at the bottom is the last filter's output, and above it lies the input each
  // filter needs, which is also the output wanted from the filter before it.
  std::vector<Rect> needed{r};
  std::shared_ptr<Image> picture = source_;
  std::size_t start = 0;
  for (std::size_t k = n; k-- > 0;) {
    const Filter& f = *entries_[k].filter;
    const Rect need = f.getNeededRect(needed.back(), geometries_[k]);
    // Nothing from before a replacing filter can show, so the walk stops and the forward run
    // begins after it.
    if (f.replacesSource()) {
      picture = f.getImage();
      start = k + 1;
      break;
    }
    // An empty output gives later filters nothing to read, so they start without a picture. On
    // both breaks `need` is not pushed, which leaves n - start + 1 rectangles.
    if (geometries_[k + 1].isEmpty()) {
      picture.reset();
      start = k + 1;
      break;
    }
    needed.push_back(need);
  }
  // Trailing identity filters are not run.
  std::size_t end = n;
  while (end > 0 && entries_[end - 1].filter->isIdentity()) --end;

  if (start < end) {
    for (std::size_t i = start; i < end; ++i) {
      // Drops filter i's input rectangle, leaving its output rectangle on top. With three filters
      // and start 0 there are four rectangles, and the first pop uncovers what filter 0 must
      // produce. Popping before the identity test keeps the stack in step.
      needed.pop_back();
      Filter& f = *entries_[i].filter;
      if (f.isIdentity()) continue;
      // Taken from the actual picture rather than geometries_, because an intermediate picture
      // covers only its needed part and has its own origin.
      const ImageGeometry out = f.getOutputGeometry(ImageGeometry(picture.get()));
      const Rect part = Rect::intersection(needed.back(), out.rect());
      if (part.isEmpty()) {
        picture.reset();
        continue;
      }
      std::shared_ptr<Image> target;
      if (i + 1 == end) {
        target = output_;
      } else {
        ImageGeometry partGeometry = out;
        // A part starting at x = -20 with width 50 gets originX 20, so layer position -20 falls on
        // pixel 0 and the picture is no larger than needed.
        partGeometry.originX = -part.x;
        partGeometry.originY = -part.y;
        partGeometry.width = part.width;
        partGeometry.height = part.height;
        target = makePicture(partGeometry);
      }
      {
        // Adding the origin turns layer coordinates into pixels, and the clip limits drawing to
        // the wanted part. The enclosing block ends the clip before target moves on to become the
        // next input.
        const vell::screen2d::ImageClipScope clip(*target, part.translated(target->originX(), target->originY()));
        f.apply(*target, picture.get());
      }
      picture = std::move(target);
    }
  } else if (picture) {
    const Rect cover = Rect::intersection(ImageGeometry(picture.get()).rect(), r);
    if (!cover.isEmpty())
      output_->copyImageOpacity(picture.get(), cover.x, cover.y, cover.x, cover.y, cover.width, cover.height, 255);
  }
  // Recorded even where nothing was drawn, so an area that stays transparent is not computed again
  // before the next apply.
  validRect_ = r;
}

// ---------------------------------------------------------------- saved form

void FilterSequence::write(vell::io::OutputStream& out, const SecReader* resources) const {
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(entries_.size()));
  for (const Entry& e : entries_) {
    vell::io::writeInt32(out, e.id);
    vell::io::writeInt32(out, e.orderKey);
    vell::io::writeInt32(out, e.firstParameterIndex);
    vell::io::writeString(out, e.filter->getTypeName());
    const std::int32_t count = e.filter->getParameterCount();
    vell::io::writeInt32(out, count);
    for (std::int32_t i = 0; i < count; ++i) {
      const LayerAttributeInfo* info = e.filter->getParameterInfo(i);
      const std::int32_t value = e.filter->getParameter(i);
      if (info && info->resourceKind != 0) {
        out.writeByte(1);
        if (resources) {
          writeResourceRef(out, value, *resources);
        } else {
          vell::io::writeString(out, std::string());
        }
      } else {
        out.writeByte(0);
        vell::io::writeInt32(out, value);
      }
    }
  }
}

std::shared_ptr<FilterSequence> FilterSequence::read(vell::io::InputStream& in, const SecReader* resources) {
  auto sequence = std::make_shared<FilterSequence>();
  // Each entry needs bytes of its own, so a count the data does not hold ends at the short read.
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::int32_t id = vell::io::readInt32(in);
    const std::int32_t orderKey = vell::io::readInt32(in);
    const std::int32_t firstParameterIndex = vell::io::readInt32(in);
    std::shared_ptr<Filter> filter = createFilter(vell::io::readString(in, kMaxNameBytes), resources);
    if (!filter) return nullptr;
    const std::uint32_t parameters = vell::io::readUInt32(in);
    // Runs to the saved count, not the filter's own, so the stream stands at the next entry even
    // when the filter now takes fewer parameters.
    for (std::uint32_t i = 0; i < parameters; ++i) {
      const std::uint8_t flag = vell::io::readUInt8(in);
      std::int32_t value;
      if (flag > 1) vell::io::throwFormatError();
      if (flag == 1) {
        if (resources) {
          value = readResourceRef(in, *resources);
        } else if (!vell::io::readString(in, kMaxNameBytes).empty()) {
          vell::io::throwFormatError();
        } else {
          value = -1;
        }
      } else {
        value = vell::io::readInt32(in);
      }
      // Saved parameters past the filter's own are ignored here.
      filter->setParameter(static_cast<std::int32_t>(std::min<std::uint32_t>(i, std::numeric_limits<std::int32_t>::max())),
                           value);
    }
    // As saved: no value here asks for a default.
    sequence->insertEntry(Entry{id, orderKey, std::move(filter), firstParameterIndex});
  }
  // insertEntry has marked the sequence changed if any entry was read. Of two saved entries with
  // the same id, the later one stays.
  return sequence;
}

}  // namespace kiv::imagefilter
