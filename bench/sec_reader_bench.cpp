// Opening a large synthetic scenario (32 MiB of CODE, 100,000 options, 10,000 resources), and the
// CODE unscrambler alone, each beside its reference in the same run: reading the same file's
// bytes, and copying the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/script/sec_reader.h"
#include "engine/script/sec_scramble.h"
#include "framework/io/stream_file.h"
#include "framework/platform/utf.h"
#include "tests/support/sec_writer.h"

namespace {

using namespace vell::testsupport;

constexpr std::size_t kCodeBytes = 32u << 20;

const std::string& scenarioPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vell_bench_scenario.sec5").string();
    std::vector<Opt::Entry> options;
    options.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      if (i % 2) {
        options.push_back({"opt" + std::to_string(i), Opt::integer(i)});
      } else {
        options.push_back({"opt" + std::to_string(i), Opt::str(u"value of an option")});
      }
    }
    std::vector<ResEntry> resources;
    resources.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      resources.push_back({"res" + std::to_string(i), "image", "file-iar",
                           {{"path", "images/set" + std::to_string(i % 37) + ".iar"}, {"arc-index", i}}});
    }
    CodeBuilder code;
    code.fill(kCodeBytes, 0x41);
    SecWriter w = basicScenario();
    w.options(Opt::map(std::move(options))).resources(std::move(resources)).code(std::move(code));
    w.writeFile(p);
    return p;
  }();
  return path;
}

void BM_SecReaderOpen(benchmark::State& state) {
  const std::u16string path = vell::platform::utf8ToUtf16(scenarioPath());
  for (auto _ : state) {
    kiv::SecReader r;
    if (!r.open(path)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(r.code().data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(scenarioPath())));
}
BENCHMARK(BM_SecReaderOpen)->Unit(benchmark::kMillisecond);

// Reference: the same file's bytes read through the same stream, nothing parsed.
void BM_ReferenceFileRead(benchmark::State& state) {
  const std::u16string path = vell::platform::utf8ToUtf16(scenarioPath());
  const std::size_t size = std::filesystem::file_size(scenarioPath());
  std::vector<std::uint8_t> buf(size);
  for (auto _ : state) {
    vell::io::FileInputStream in(path);
    std::size_t got = 0;
    while (got < size) {
      const std::uint32_t r = in.read(buf.data() + got, static_cast<std::uint32_t>(std::min<std::size_t>(size - got, 1u << 30)));
      if (r == 0) break;
      got += r;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(BM_ReferenceFileRead)->Unit(benchmark::kMillisecond);

void BM_Unscramble(benchmark::State& state) {
  std::vector<std::uint8_t> code(kCodeBytes);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  for (auto _ : state) {
    kiv::secscramble::unscramble(code.data(), code.size());
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(code.size()));
}
BENCHMARK(BM_Unscramble)->Unit(benchmark::kMillisecond);

// Reference: copying the same number of bytes.
void BM_ReferenceMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kCodeBytes, 1), b(kCodeBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(a.size()));
}
BENCHMARK(BM_ReferenceMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
