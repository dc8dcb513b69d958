// Writes the seed corpus of the filter-sequence fuzz target: sequences of every filter type,
// alone and chained, with pictures named by resource, saved by the sequence itself.
#include <memory>
#include <utility>
#include <vector>

#include "engine/layers/filter_sequence.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "fuzz/filter_sequence_scenario.h"
#include "fuzz/seed_files.h"

namespace {

using kiv::imagefilter::FilterSequence;

// One filter to build: the name createFilter looks up, and index and value pairs handed to
// setParameter in list order. Indices may be skipped, as the noise filter does with 5 to 7.
struct Planned {
  const char* type;
  std::vector<std::pair<int, std::int32_t>> parameters;
};

// Each call builds a fresh sequence, so ids start again at 0 and no filter carries over between
// seeds. An empty list saves a sequence without filters.
void writeSeed(SeedFiles& seeds, const kiv::SecReader& r, const std::vector<Planned>& filters) {
  FilterSequence s;
  std::int32_t id = 0;
  for (const Planned& p : filters) {
    std::shared_ptr<kiv::imagefilter::Filter> f = kiv::imagefilter::createFilter(p.type, &r);
    for (const auto& [i, v] : p.parameters) f->setParameter(i, v);
    // Parameters are set before this point because the move leaves f null. Ids follow list order:
    // {hwave, blur, vwave} get 0, 1 and 2.
    s.setFilter(id++, FilterSequence::kDefault, std::move(f), FilterSequence::kDefault);
  }
  vell::io::ByteArrayOutputStream out;
  s.write(out, &r);
  // The view does not copy the stream's buffer, and its explicit length keeps zero bytes inside
  // the state.
  seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vell::platform::selectHeadless();
  vell::platform::initialize();
  const filterfuzz::Scenario scenario;
  if (!scenario.reader) return 1;
  const kiv::SecReader* r = scenario.reader.get();
  SeedFiles seeds(argv[1], ".flts");
  const Planned blur{"BOX_BLUR_FILTER", {{0, 2}, {1, 1}, {2, 120}}};
  const Planned hwave{"HOR_WAVE_FILTER", {{0, 3}, {1, 7}, {2, 45}}};
  const Planned vwave{"VER_WAVE_FILTER", {{0, -2}, {1, 5}}};
  const Planned mask{"MASK_FILTER", {{0, 0}, {1, 200}, {2, 1}, {3, -2}, {4, 100}, {5, 20}}};
  const Planned overlay{"COLOR_OVERLAY_FILTER", {{0, 255}, {1, 40}, {2, 9}, {3, 128}}};
  const Planned blend{"IMAGE_BLEND_FILTER", {{0, 1}, {1, 100}}};
  // Differs from blend only in parameter 1, 255 instead of 100.
  const Planned replace{"IMAGE_BLEND_FILTER", {{0, 1}, {1, 255}}};
  const Planned noise{"NOISE_OVERLAY_FILTER", {{0, 7}, {1, 1}, {2, 2}, {3, 0}, {4, 7}, {8, 90}, {9, 3}}};
  writeSeed(seeds, *r, {});
  for (const Planned& p : {blur, hwave, vwave, mask, overlay, blend, replace, noise}) writeSeed(seeds, *r, {p});
  writeSeed(seeds, *r, {hwave, blur, vwave});
  writeSeed(seeds, *r, {replace, blur, mask});
  writeSeed(seeds, *r, {mask, blend, overlay, noise});
  // Parameters are left out here on purpose of variety: the mask sets only 0 and 1, the blur skips
  // 1.
  writeSeed(seeds, *r, {{"MASK_FILTER", {{0, 2}, {1, 255}}}, {"BOX_BLUR_FILTER", {{0, 1024}, {2, 0}}}});
  return 0;
}
