#pragma once
// Ours beside a reference in one process. The machine's speed drifts over seconds (shared hosts,
// clock changes, neighbours on the same core) and moves different code by different factors, so
// figures of separate benchmarks taken at different moments give ratios that can be off by a
// third. Here every benchmark iteration is one round: a block of calls of each contender in
// turn, the blocks of a round timed within a few milliseconds of each other, so a round's
// contenders see the same conditions. The figures are medians over the rounds.
//
//   timeInterleaved(state, 1, {{"ours", [&] { ours(); }, restore}, {"pixman", [&] { theirs(); }, restore}});
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vell::bench {

struct Contender {
  std::string name;
  std::function<void()> run;      // timed
  std::function<void()> prepare;  // untimed, before every run; may be empty
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds of `calls` runs of each contender, in the order given: ours first, the reference second,
// any others (a memory ceiling, say) after. Counters: "<name>_us", each contender's median time
// per call in microseconds; "ratio", the median over the rounds of the reference's time over
// ours (above 1: ours is faster); "<name>_ratio" the same for each further contender.
inline void timeInterleaved(benchmark::State& state, int calls, const std::vector<Contender>& contenders) {
  using Clock = std::chrono::steady_clock;
  const std::size_t n = contenders.size();
  std::vector<std::vector<double>> perCall(n);
  for (auto _ : state) {
    for (std::size_t c = 0; c < n; ++c) {
      const Contender& k = contenders[c];
      double seconds = 0;
      if (k.prepare) {
        for (int i = 0; i < calls; ++i) {
          k.prepare();
          const auto start = Clock::now();
          k.run();
          seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
      } else {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) k.run();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
      }
      perCall[c].push_back(seconds / calls);
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    state.counters[contenders[c].name + "_us"] = median(perCall[c]) * 1e6;
    if (c == 0) continue;
    std::vector<double> ratios;
    for (std::size_t r = 0; r < perCall[0].size(); ++r) ratios.push_back(perCall[c][r] / perCall[0][r]);
    state.counters[c == 1 ? std::string("ratio") : contenders[c].name + "_ratio"] = median(ratios);
  }
}

}  // namespace vell::bench
