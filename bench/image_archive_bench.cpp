// The image archives' LZ decoder on a 1280 x 720 ARGB character picture and on a noisy opaque
// 1280 x 720 background, each beside zlib's inflate of the same pixels, and the IAR load time of
// each entry kind of a small archive file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench/pair_timing.h"
#include "framework/image/iar.h"
#include "framework/image/image.h"
#include "framework/image/lz_decoder.h"
#include "tests/support/iar_writer.h"
#include "tests/support/lz_writer.h"

namespace {

using namespace vell;
constexpr int kW = 1280, kH = 720;

// A picture like an adventure game's character layer: a soft-edged figure with shading over a
// transparent background, a gradient sky band, flat areas and a band of fine noise.
std::shared_ptr<image::ImageBARGB> picture() {
  auto img = image::ImageBARGB::create(kW, kH);
  std::mt19937 rng(1);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = row + 4 * x;
      const double dx = (x - 640) / 300.0, dy = (y - 400) / 330.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (y < 120) {  // sky band
        p[0] = static_cast<std::uint8_t>(200 + y / 3);
        p[1] = static_cast<std::uint8_t>(120 + y / 2);
        p[2] = 60;
        p[3] = 255;
      } else if (r < 1.0) {  // figure with shading and a noisy cloth band
        const int shade = static_cast<int>(180 - 90 * r);
        const bool cloth = y > 450 && y < 560;
        const int n = cloth ? static_cast<int>(rng() % 24) : 0;
        p[0] = static_cast<std::uint8_t>(shade / 2 + n);
        p[1] = static_cast<std::uint8_t>(shade - 20 + n);
        p[2] = static_cast<std::uint8_t>(shade + 40 + n / 2);
        p[3] = r > 0.98 ? static_cast<std::uint8_t>((1.0 - r) * 50 * 255) : 255;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0;  // transparent background
      }
    }
  }
  return img;
}

// A noisy opaque background: smooth gradients under fine grain, as a photographed or painted
// backdrop is, so the coder finds few long matches and emits mostly literals and short ones.
std::shared_ptr<image::ImageBRGB> noisyBackground() {
  auto img = image::ImageBRGB::create(kW, kH);
  std::mt19937 rng(2);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int x = 0; x < kW; ++x) {
      const int grain = static_cast<int>(rng() % 9) - 4;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(x * 200 / kW + 30 + grain, 0, 255));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y * 180 / kH + 40 + grain, 0, 255));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp((x + y) * 100 / (kW + kH) + 90 + grain, 0, 255));
    }
  }
  return img;
}

std::vector<std::uint8_t> pixelsOf(const image::Image& img) {
  const std::size_t n = static_cast<std::size_t>(img.rowStride()) * img.height();
  return std::vector<std::uint8_t>(img.pixels(), img.pixels() + n);
}

// Argument 0: the character picture (flat areas, a figure, a band of noise), 1: the noisy
// background. Our LZ decoder and zlib's inflate (at its default level) of the same pixels as a
// timed pair (pair_timing.h); throughput counted in bytes of output.
void BM_Decode(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  const std::vector<std::uint8_t> raw = noisy ? pixelsOf(*noisyBackground()) : pixelsOf(*picture());
  const std::vector<std::uint8_t> stream = testsupport::lzCompress(raw);
  uLongf packedSize = compressBound(raw.size());
  std::vector<std::uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
  packed.resize(packedSize);
  std::vector<std::uint8_t> ours(raw.size()), theirs(raw.size());
  bool failed = false;
  vell::bench::timeInterleaved(
      state, 1,
      {{"lz",
        [&] {
          std::size_t written = 0;
          const auto r = image::lzDecompress(stream.data(), stream.size(), ours.data(), ours.size(), &written);
          failed |= r != image::LzResult::kOk || written != raw.size();
          benchmark::DoNotOptimize(ours.data());
        },
        {}},
       {"zlib",
        [&] {
          uLongf n = theirs.size();
          failed |= uncompress(theirs.data(), &n, packed.data(), packed.size()) != Z_OK || n != raw.size();
          benchmark::DoNotOptimize(theirs.data());
        },
        {}}});
  if (failed || ours != raw || theirs != raw) state.SkipWithError("a decoder's output differs");
  state.SetLabel(noisy ? "noisy opaque background" : "character picture");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
  state.counters["lz_stream_bytes"] = static_cast<double>(stream.size());
  state.counters["zlib_stream_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->MinTime(1.0)->Unit(benchmark::kMillisecond);

// One archive file: 0 the ARGB picture (LZ), 1 an RGB background (stored), 2 its packed form
// (LZ), 3 a difference image over entry 1 changing a 200 x 100 window (LZ), 4 a composite of
// the background and the figure (the picture), 5 a 64 x 64 indexed icon with its palette.
const std::u16string& archivePath() {
  static const std::u16string path = [] {
    const auto figure = picture();
    auto background = image::ImageBRGB::create(kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) background->setPixel(x, y, 0xFF000000u | (y * 255 / kH) << 16 | (x * 255 / kW) << 8 | 0x40);
    }
    testsupport::PackedPicture pic{kW, kH, {}};
    pic.pixels.reserve(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t c = figure->getPixel(x, y);
        const std::uint8_t a = static_cast<std::uint8_t>(c >> 24);
        pic.pixels.push_back({a == 0 ? testsupport::PackedKind::kTransparent
                                     : a == 255 ? testsupport::PackedKind::kOpaque
                                                : testsupport::PackedKind::kTranslucent,
                              static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                              static_cast<std::uint8_t>(c >> 16), a});
      }
    }
    std::vector<testsupport::IarDiffRow> rows;
    for (int y = 0; y < 100; ++y) {
      testsupport::IarDiffRun run{540, {}};
      for (int x = 0; x < 200; ++x) run.pixels.insert(run.pixels.end(), {std::uint8_t(x), std::uint8_t(y), 0x99});
      rows.push_back({run});
    }
    auto icon = image::ImageBI::create(64, 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) icon->pixelAddress(x, y)[0] = static_cast<std::uint8_t>(x ^ y);
    }
    for (int i = 0; i < 256; ++i) icon->palette()[i] = 0xFF000000u | static_cast<std::uint32_t>(i) * 0x010101u;
    const std::vector<testsupport::IarEntry> entries = {
        testsupport::iarPlain(*figure, true),
        testsupport::iarPlain(*background, false),
        testsupport::iarPacked(pic, true, true),
        testsupport::iarDifference(kW, kH, false, 1, 300, rows, true),
        testsupport::iarComposite(kW, kH, true, testsupport::IarCommands().draw(1).draw(0)),
        testsupport::iarPlain(*icon, true),
    };
    const auto file = std::filesystem::temp_directory_path() / "vell_bench_archive.iar";
    const std::vector<std::uint8_t> bytes = testsupport::writeIar(entries);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file.u16string();
  }();
  return path;
}

void iarLoad(benchmark::State& state) {
  const std::u16string& path = archivePath();
  const auto index = static_cast<std::int32_t>(state.range(0));
  static const char* const kNames[] = {"ARGB 1280x720 LZ", "RGB 1280x720 stored", "packed ARGB LZ",
                                       "difference 200x100 over RGB", "composite of two", "indexed 64x64 LZ"};
  state.SetLabel(kNames[index]);
  for (auto _ : state) {
    auto img = image::loadIar(path, index, true);
    if (!img) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(img.get());
  }
}
BENCHMARK(iarLoad)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
