// The saved filter sequence of any content, read against a fixed scenario: the read must
// succeed, answer null or throw IOFormatException, never crash or allocate for a count the data
// does not hold. A sequence that loads saves again to bytes that load to the same bytes, and it
// filters a picture: a region computed alone matches the same region of the whole picture
// (noise laid under later filters is left out of that comparison: its pattern follows the
// memory of the picture it is drawn into).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/layers/filter_sequence.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "fuzz/filter_sequence_scenario.h"

namespace {

using kiv::imagefilter::FilterSequence;
using kiv::imagefilter::ImageGeometry;

struct HeadlessPlatform {
  HeadlessPlatform() {
    vell::platform::selectHeadless();
    vell::platform::initialize();
  }
};

const kiv::SecReader& scenario() {
  static const HeadlessPlatform platform;
  static const filterfuzz::Scenario s;
  if (!s.reader) __builtin_trap();
  return *s.reader;
}

std::shared_ptr<FilterSequence> load(std::span<const std::uint8_t> bytes) {
  vell::io::MemoryInputStream in(bytes);
  try {
    return FilterSequence::read(in, &scenario());
  } catch (const vell::io::IOException&) {
    return nullptr;
  }
}

std::vector<std::uint8_t> save(const FilterSequence& s) {
  vell::io::ByteArrayOutputStream out;
  s.write(out, &scenario());
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

bool noiseUnderAnotherFilter(const FilterSequence& s) {
  bool noise = false;
  for (const auto& e : s.entries()) {
    if (noise && !e.filter->isIdentity()) return true;
    if (std::string_view(e.filter->getTypeName()) == "NOISE_OVERLAY_FILTER" && !e.filter->isIdentity()) noise = true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto sequence = load({data, size});
  if (!sequence) return 0;
  const std::vector<std::uint8_t> once = save(*sequence);
  const auto again = load(once);
  if (!again || save(*again) != once) __builtin_trap();

  const auto picture = filterfuzz::source();
  const auto whole = sequence->apply(picture);
  const auto part = again->apply(picture);
  if (!whole || whole == picture) return 0;
  const vell::Rect all = ImageGeometry(whole.get()).rect();
  // Keep the whole computation affordable; the limits bound it anyway.
  if (all.area() > 512 * 512) return 0;
  sequence->applyToRegion(all);
  const vell::Rect region(all.x + all.width / 3, all.y + all.height / 4, all.width / 2 + 1, all.height / 3 + 1);
  again->applyToRegion(region);
  if (noiseUnderAnotherFilter(*sequence)) return 0;
  const vell::Rect done = again->validRect();
  for (std::int64_t y = done.y; y < done.bottom(); ++y)
    for (std::int64_t x = done.x; x < done.right(); ++x)
      if (whole->getPixel(static_cast<int>(x), static_cast<int>(y)) != part->getPixel(static_cast<int>(x), static_cast<int>(y)))
        __builtin_trap();
  return 0;
}
