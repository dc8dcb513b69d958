#pragma once
// The project's font configuration (VELL_BENCH_FONTCONFIG_TEMPLATE, the tests' fonts.conf.in)
// with its cache in a folder of its own under the temporary folder, removed at exit, so the
// benchmarks draw with the fonts the tests draw with.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "framework/platform/font.h"

namespace vell::bench {

class PrivateFonts {
 public:
  PrivateFonts() {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("vell-bench-fonts-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    std::ifstream in(VELL_BENCH_FONTCONFIG_TEMPLATE);
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    const std::string marker = "@VELL_FONTCONFIG_CACHE@";
    if (const auto at = conf.find(marker); at != std::string::npos) conf.replace(at, marker.size(), (dir_ / "cache").string());
    const auto path = dir_ / "fonts.conf";
    std::ofstream(path) << conf;
    ok_ = conf.find(marker) == std::string::npos && vell::platform::useFontConfigFile(path.string());
  }
  ~PrivateFonts() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivateFonts(const PrivateFonts&) = delete;
  PrivateFonts& operator=(const PrivateFonts&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

// The fonts set up at the first call; false (the benchmark skipped with an error) when they fail.
inline bool usePrivateFonts(benchmark::State& state) {
  static const PrivateFonts fonts;
  if (!fonts.ok()) state.SkipWithError("the font configuration failed");
  return fonts.ok();
}

}  // namespace vell::bench
