// Opening a synthetic scenario (at 10x: 32 MiB of CODE, 100,000 options, 10,000 resources), and
// the CODE unscrambler alone, each timed as a pair with its reference: reading the same file's
// bytes, and copying the same number of bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/pair_timing.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_scramble.h"
#include "framework/io/stream_file.h"
#include "framework/platform/utf.h"
#include "tests/support/sec_writer.h"

namespace {

using namespace vell::testsupport;

// The scenario at size 1 (3.2 MiB of CODE, 10,000 options, 1,000 resources) or 10, written once
// into the temporary folder and removed at exit.
class Scenario {
 public:
  // The scale is part of the file name, so both sizes can exist side by side.
  explicit Scenario(int scale)
      : path_((std::filesystem::temp_directory_path() / ("vell_bench_scenario_" + std::to_string(scale) + "x.sec5"))
                  .string()) {
    const int optionCount = 10000 * scale;
    // These five named options come first, then the generated ones: 10,005 entries at scale 1.
    std::vector<Opt::Entry> options = {{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                                       {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                                       {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                                       {"CodePage", Opt::integer(0)},
                                       {"Title", Opt::str(u"Sample")}};
    options.reserve(options.size() + static_cast<std::size_t>(optionCount));
    for (int i = 0; i < optionCount; ++i) {
      // Odd numbers become integer options and even ones strings, so the reader meets both kinds
      // in equal number.
      if (i % 2) {
        options.push_back({"opt" + std::to_string(i), Opt::integer(i)});
      } else {
        options.push_back({"opt" + std::to_string(i), Opt::str(u"value of an option")});
      }
    }
    std::vector<ResEntry> resources;
    // The paths repeat after 37 archives while the index keeps counting: res40 points to
    // images/set3.iar with index 40.
    for (int i = 0; i < 1000 * scale; ++i) {
      resources.push_back({"res" + std::to_string(i), "image", "file-iar",
                           {{"path", "images/set" + std::to_string(i % 37) + ".iar"}, {"arc-index", i}}});
    }
    CodeBuilder code;
    code.fill(codeBytes(scale), 0x41);
    // One chunk of each kind.
    SecWriter w;
    w.charset(65001, 65001, 65001)
        .options(Opt::map(std::move(options)))
        .resources(std::move(resources))
        .types({{"GameVariables", TypeDesc::record({{"flag", TypeDesc::prim(0)}, {"count", TypeDesc::prim(2)}})},
                {"SystemVariables", TypeDesc::record({{"seen", TypeDesc::prim(2)}})}})
        .variables(0, 1)
        .code(std::move(code));
    w.writeFile(path_);
    // Taken from the finished file, so it covers the other chunks as well as CODE; the reference
    // read uses it as its length.
    size_ = std::filesystem::file_size(path_);
  }
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  ~Scenario() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would remove the file in its destructor while the other object still names it.
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // Multiplies before dividing: scale 1 gives 3,355,443 bytes and scale 10 exactly 33,554,432,
  // where dividing first would lose two bytes.
  static std::size_t codeBytes(int scale) { return static_cast<std::size_t>(scale) * (32u << 20) / 10; }
  // The first call writes both files, whichever scale it asks for, so call it outside the timed
  // part. A scale other than 1 gets the large one.
  static const Scenario& at(int scale) {
    static const Scenario one(1), ten(10);
    return scale == 1 ? one : ten;
  }
  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
};

// Opening the scenario beside reading its bytes through the same stream into memory allocated
// for the call (the reader allocates for each open too), nothing parsed.
void BM_SecReaderOpen(benchmark::State& state) {
  const Scenario& scenario = Scenario::at(static_cast<int>(state.range(0)));
  const std::u16string path = vell::platform::utf8ToUtf16(scenario.path());
  const std::size_t size = scenario.size();
  // Shared by both timed functions and checked once after the timing, so a failure on either side
  // rejects the pair.
  bool ok = true;
  vell::bench::timeInterleaved(
      state, 1,
      {{"ours",
        [&] {
          kiv::SecReader r;
          // The open stands left of the && so that it still runs after an earlier failure; the
          // other way round, later rounds would time no work.
          ok = r.open(path) && ok;
          benchmark::DoNotOptimize(r.code().data());
        },
        {}},
       {"file_read", [&] {
          // The vector is zeroed on creation, so the reference pays for allocating and first
          // touching its memory as well as for the read.
          std::vector<std::uint8_t> buf(size);
          vell::io::FileInputStream in(path);
          std::size_t got = 0;
          // A read may return fewer bytes than asked for, hence the loop. Each request is capped
          // at 1 GiB to fit the 32-bit length.
          while (got < size) {
            const std::uint32_t r =
                in.read(buf.data() + got, static_cast<std::uint32_t>(std::min<std::size_t>(size - got, 1u << 30)));
            // An early end of the file leaves the loop here instead of spinning; got is then short
            // and ok turns false.
            if (r == 0) break;
            got += r;
          }
          ok = got == size && ok;
          benchmark::DoNotOptimize(buf.data());
        },
        {}}});
  if (!ok) state.SkipWithError("open failed");
  // The size of the whole file, so slightly more than the CODE alone.
  state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_SecReaderOpen)->ArgName("scale")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The CODE unscrambler beside copying the same number of bytes.
void BM_Unscramble(benchmark::State& state) {
  const std::size_t bytes = Scenario::codeBytes(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> code(bytes);
  // A pattern that shifts by one every 512 bytes, so the blocks are not plain repeats: byte 0 is 0
  // and byte 512 is 1.
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  // Allocated once outside the timing, so the reference measures the copy alone.
  std::vector<std::uint8_t> copy(bytes);
  vell::bench::timeInterleaved(state, 1,
                               {{"ours",
                                 [&] {
                                   // Works in place and the buffer is not restored, so each call
                                   // starts from the bytes the previous one left.
                                   kiv::secscramble::unscramble(code.data(), code.size());
                                   benchmark::DoNotOptimize(code.data());
                                 },
                                 {}},
                                {"memcpy", [&] {
                                   // Only reads code, so the copy does not alter the input of the
                                   // next unscrambling.
                                   std::memcpy(copy.data(), code.data(), code.size());
                                   benchmark::DoNotOptimize(copy.data());
                                 },
                                 {}}});
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_Unscramble)->ArgName("scale")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
